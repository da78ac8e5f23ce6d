#pragma once
// The "Layout" picture: two bars, the file and the image in memory, each to
// scale, with the headers, every section, the gaps, the overlay and whatever
// runs past the end in its own colour; overlaps are marked in red. Hovering
// a region tells its name, kind, start, end and size.

#include <QRect>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "FileLayout.h"

class QPainter;

class LayoutView : public QWidget {
    Q_OBJECT

public:
    enum class Bar { File, Memory };

    // A region under a point: which bar, and its index in that bar's Regions.
    struct Hit {
        Bar Which = Bar::File;
        std::size_t Region = 0;
        bool operator==(const Hit&) const = default;
    };

    explicit LayoutView(QWidget* parent = nullptr);

    void SetLayout(FileLayoutMap layout);
    void Clear();
    const FileLayoutMap& Layout() const { return layout_; }

    // The region drawn at point (the narrowest where several are), if any.
    std::optional<Hit> RegionAt(QPoint point) const;
    // What hovering point shows; empty where there is no region.
    QString ToolTipAt(QPoint point) const;

    // Right-clicking a region offers these: its tooltip's text, or its start
    // in hex, on the clipboard. False where there is no region.
    bool CopyDetailsAt(QPoint point) const;
    bool CopyStartAt(QPoint point) const;

    // Where a bar lies (its part past the end included), and where one of its
    // regions is drawn: at least kMinRegionWidth wide, so it can be hovered.
    QRect BarRect(Bar which) const;
    QRect RegionRect(Bar which, std::size_t region) const;

    static constexpr int kMinRegionWidth = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Zones;
    Zones ZonesOf(Bar which) const;
    const LayoutBar& BarOf(Bar which) const;
    int BarTop(Bar which) const;
    int BarHeight() const;
    int RowHeight() const;
    int LegendTop() const;
    void PaintBar(QPainter& painter, Bar which) const;
    void PaintLegend(QPainter& painter) const;

    FileLayoutMap layout_;
    bool loaded_ = false;
};
