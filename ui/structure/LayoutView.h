#pragma once
// The "Layout" picture: two bars, the file and the image in memory, each to
// scale, with the headers, every section, the gaps, the overlay and whatever
// runs past the end in its own colour; overlaps are marked in red. Every
// region is named, inside it or, where it is too narrow, in a row beside the
// bar with a line to it. Hovering a region tells its name, kind, start, end
// and size. The bars can be zoomed (wheel, + and -, the buttons above) and,
// zoomed in, dragged or scrolled sideways.

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "LayoutGeometry.h"
#include "describe/FileLayout.h"

class QPainter;
class QScrollBar;
class QToolButton;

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

    // A region's name as drawn: its box, and for a name outside the bar the
    // line from the box to the region.
    struct Label {
        Bar Which = Bar::File;
        std::size_t Region = 0;
        QString Text;
        QRect Box;
        bool Outside = false;
        QLine Leader;
    };

    explicit LayoutView(QWidget* parent = nullptr);

    // A layout of other lengths (another file) starts with the whole of it in
    // view; the same file loaded again keeps its zoom.
    void SetLayout(FileLayoutMap layout);
    void Clear();
    const FileLayoutMap& Layout() const { return layout_; }

    // The region drawn at point (the narrowest where several are), if any.
    std::optional<Hit> RegionAt(QPoint point) const;
    // What hovering point shows; empty where there is no region.
    QString ToolTipAt(QPoint point) const;
    // The file offset or RVA drawn at column x of a bar, if x lies on it.
    std::optional<std::uint64_t> OffsetAt(Bar which, int x) const;

    // Right-clicking a region offers these: its tooltip's text, or its start
    // in hex, on the clipboard. False where there is no region.
    bool CopyDetailsAt(QPoint point) const;
    bool CopyStartAt(QPoint point) const;

    // Where the visible part of a bar lies (its part past the end included),
    // and where one of its regions is drawn at the current zoom (it may reach
    // past the visible part): at least kMinRegionWidth wide, so it can be
    // hovered.
    QRect BarRect(Bar which) const;
    QRect RegionRect(Bar which, std::size_t region) const;
    // The names drawn on both bars now.
    std::vector<Label> Labels() const;

    static constexpr int kMinRegionWidth = 3;

    // 1 shows the whole of both bars; more magnifies them sideways.
    double Zoom() const;
    double MaxZoom() const;
    BarViewport Viewport() const;
    // Zooms by factor keeping the byte under column x where it is.
    void ZoomAt(double factor, int x);
    void ZoomIn();   // around the middle
    void ZoomOut();  // around the middle
    void Fit();      // the whole of both bars again
    void PanBy(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Zones;
    struct Frame;
    struct Mark;
    Frame FrameOf() const;
    Zones ZonesOf(Bar which) const;
    Zones ZonesOf(Bar which, const Frame& frame) const;
    const LayoutBar& BarOf(Bar which) const;
    int BarsLeft() const;
    int BarsRight() const;
    std::uint64_t Longest() const;
    std::vector<Mark> MarksOf(const Zones& zones) const;
    std::vector<Label> LabelsOf(Bar which, const Frame& frame, const Zones& zones) const;
    std::vector<QPoint> LegendPlaces() const;
    void SetViewport(const BarViewport& viewport);
    void SyncControls();
    void PlaceControls();
    void PaintBar(QPainter& painter, Bar which, const Frame& frame) const;
    void PaintLabels(QPainter& painter, const std::vector<Label>& labels) const;
    void PaintLegend(QPainter& painter) const;

    FileLayoutMap layout_;
    bool loaded_ = false;
    // The view last zoomed or panned; Viewport() fits it to the width now.
    BarViewport viewport_;
    // Dragging with the left button: where it began, and the offset then.
    std::optional<QPoint> dragFrom_;
    std::int64_t dragOffset_ = 0;

    QToolButton* zoomIn_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* fit_ = nullptr;
    QScrollBar* scroll_ = nullptr;
};
