#include "LayoutView.h"

#include <QBrush>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "LayoutViewLook.h"

namespace {
constexpr int kMargin = 8;
constexpr int kRowSpacing = 10;
constexpr int kZoneGap = 6;  // the break between a bar and its part past the end
constexpr int kMinBeyondWidth = 48;
constexpr int kOverlapBand = 4;  // the red band over stretches claimed twice
constexpr int kTextPadding = 6;
// A pixel of a long bar may hold thousands of regions: the tooltip names a few.
constexpr std::size_t kMaxNamedOthers = 8;

// The pixel at fraction offset / length of a zone width pixels wide. offset is
// at most 2^34 and width a few thousand, so the product stays far inside 64 bits.
int Scaled(std::uint64_t offset, std::uint64_t length, int width) {
    if (length == 0 || width <= 0) return 0;
    return static_cast<int>(std::min(offset, length) * static_cast<std::uint64_t>(width) / length);
}
}  // namespace

// Where a bar's two zones lie: [MainLeft, MainRight) shows [0, Length) to
// scale; [BeyondLeft, BeyondRight) shows [Length, Extent), to a scale of its
// own, only when something runs past the end.
struct LayoutView::Zones {
    QRect Whole;
    int MainLeft = 0;
    int MainRight = 0;
    int BeyondLeft = 0;
    int BeyondRight = 0;
    std::uint64_t Length = 0;
    std::uint64_t Extent = 0;

    bool HasBeyond() const { return Extent > Length; }

    // An offset at the bar's end belongs to the main zone when it ends a
    // region there, and to the part past the end when it starts one.
    int XOf(std::uint64_t offset, bool endsRegion) const {
        const bool inMain = offset < Length || (offset == Length && (endsRegion || !HasBeyond()));
        if (inMain) return MainLeft + Scaled(offset, Length, MainRight - MainLeft);
        return BeyondLeft + Scaled(offset - Length, Extent - Length, BeyondRight - BeyondLeft);
    }

    QRect RegionRect(const LayoutRegion& region) const {
        const bool inMain = region.Start < Length;
        const int zoneLeft = inMain ? MainLeft : BeyondLeft;
        const int zoneRight = inMain ? MainRight : BeyondRight;
        int left = XOf(region.Start, false);
        int right = XOf(region.End(), true);
        if (right - left < kMinRegionWidth) {
            right = left + kMinRegionWidth;
            if (right > zoneRight) {
                right = zoneRight;
                left = std::max(zoneLeft, right - kMinRegionWidth);
            }
        }
        return QRect(left, Whole.top(), right - left, Whole.height());
    }
};

LayoutView::LayoutView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LayoutView::SetLayout(FileLayoutMap layout) {
    layout_ = std::move(layout);
    loaded_ = true;
    update();
}

void LayoutView::Clear() {
    layout_ = {};
    loaded_ = false;
    update();
}

const LayoutBar& LayoutView::BarOf(Bar which) const { return which == Bar::File ? layout_.File : layout_.Memory; }

int LayoutView::BarHeight() const { return 2 * fontMetrics().height() + 4; }

// A bar, a line for its offsets and a line for the sections it has no room for.
int LayoutView::RowHeight() const { return BarHeight() + 2 * fontMetrics().height() + kRowSpacing; }

int LayoutView::BarTop(Bar which) const { return kMargin + (which == Bar::File ? 0 : RowHeight()); }

int LayoutView::LegendTop() const { return kMargin + 2 * RowHeight(); }

LayoutView::Zones LayoutView::ZonesOf(Bar which) const {
    const QFontMetrics metrics = fontMetrics();
    const int labelWidth = std::max(metrics.horizontalAdvance(QStringLiteral("File")),
                                    metrics.horizontalAdvance(QStringLiteral("Memory"))) +
                           kTextPadding + 4;
    const int left = kMargin + labelWidth;
    const int right = std::max(left + 2 * kMinBeyondWidth, width() - kMargin);
    const LayoutBar& bar = BarOf(which);

    Zones zones;
    zones.Whole = QRect(left, BarTop(which), right - left, BarHeight());
    zones.Length = bar.Length;
    zones.Extent = bar.Extent();
    zones.MainLeft = left;
    zones.MainRight = right;
    zones.BeyondLeft = zones.BeyondRight = right;
    if (zones.HasBeyond()) {
        if (zones.Length == 0) {
            zones.MainRight = zones.BeyondLeft = left;  // nothing lies inside: the whole bar is past the end
        } else {
            const int beyondWidth = std::clamp(zones.Whole.width() / 6, kMinBeyondWidth, zones.Whole.width() / 2);
            zones.BeyondLeft = right - beyondWidth;
            zones.MainRight = zones.BeyondLeft - kZoneGap;
        }
    }
    return zones;
}

QRect LayoutView::BarRect(Bar which) const { return ZonesOf(which).Whole; }

QRect LayoutView::RegionRect(Bar which, std::size_t region) const {
    const LayoutBar& bar = BarOf(which);
    if (region >= bar.Regions.size()) return {};
    return ZonesOf(which).RegionRect(bar.Regions[region]);
}

std::optional<LayoutView::Hit> LayoutView::RegionAt(QPoint point) const {
    for (const Bar which : {Bar::File, Bar::Memory}) {
        const Zones zones = ZonesOf(which);
        if (!zones.Whole.contains(point)) continue;
        // Where regions share pixels the narrowest wins: it is drawn on top,
        // and a tiny section between wide ones must stay reachable.
        std::optional<Hit> best;
        int bestWidth = 0;
        const LayoutBar& bar = BarOf(which);
        for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
            const QRect rect = zones.RegionRect(bar.Regions[i]);
            if (!rect.contains(point)) continue;
            if (!best || rect.width() <= bestWidth) {
                best = Hit{which, i};
                bestWidth = rect.width();
            }
        }
        return best;
    }
    return std::nullopt;
}

QString LayoutView::ToolTipAt(QPoint point) const {
    const std::optional<Hit> hit = RegionAt(point);
    if (!hit) return {};
    const LayoutBar& bar = BarOf(hit->Which);
    const bool inFile = hit->Which == Bar::File;
    QStringList lines = RegionDescription(bar.Regions[hit->Region], inFile);
    // Overlapping regions share the point: name the others too.
    const Zones zones = ZonesOf(hit->Which);
    QStringList others;
    std::size_t otherCount = 0;
    for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
        if (i == hit->Region || !zones.RegionRect(bar.Regions[i]).contains(point)) continue;
        if (++otherCount <= kMaxNamedOthers) others << RegionTitle(bar.Regions[i], inFile);
    }
    if (otherCount > kMaxNamedOthers) others << QStringLiteral("%1 more").arg(otherCount - kMaxNamedOthers);
    if (!others.isEmpty()) lines << QStringLiteral("Also here: %1").arg(others.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

bool LayoutView::CopyDetailsAt(QPoint point) const {
    const QString details = ToolTipAt(point);
    if (details.isEmpty()) return false;
    QGuiApplication::clipboard()->setText(details);
    return true;
}

bool LayoutView::CopyStartAt(QPoint point) const {
    const std::optional<Hit> hit = RegionAt(point);
    if (!hit) return false;
    QGuiApplication::clipboard()->setText(LayoutHex(BarOf(hit->Which).Regions[hit->Region].Start));
    return true;
}

void LayoutView::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint point = event->pos();
    const std::optional<Hit> hit = RegionAt(point);
    if (!hit) {
        event->ignore();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("&Copy Details"), this, [this, point] { CopyDetailsAt(point); });
    menu->addAction(hit->Which == Bar::File ? QStringLiteral("Copy &Start Offset") : QStringLiteral("Copy &Start RVA"),
                    this, [this, point] { CopyStartAt(point); });
    menu->popup(event->globalPos());
}

bool LayoutView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<Hit> hit = RegionAt(help->pos());
        if (!hit) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), ToolTipAt(help->pos()), this, RegionRect(hit->Which, hit->Region));
        return true;
    }
    return QWidget::event(event);
}

QSize LayoutView::sizeHint() const { return {640, LegendTop() + 2 * fontMetrics().height() + 4 + kMargin}; }

QSize LayoutView::minimumSizeHint() const {
    return {kMargin * 2 + fontMetrics().horizontalAdvance(QStringLiteral("Memory")) + 2 * kMinBeyondWidth + 160,
            sizeHint().height()};
}

void LayoutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBar(painter, Bar::File);
    PaintBar(painter, Bar::Memory);
    PaintLegend(painter);
}

void LayoutView::PaintBar(QPainter& painter, Bar which) const {
    const QFontMetrics metrics = fontMetrics();
    const QPalette& colours = palette();
    const Zones zones = ZonesOf(which);
    const LayoutBar& bar = BarOf(which);
    const bool inFile = which == Bar::File;

    painter.setPen(colours.color(QPalette::WindowText));
    const QRect labelRect(kMargin, zones.Whole.top(), zones.Whole.left() - kMargin - kTextPadding,
                          zones.Whole.height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                     inFile ? QStringLiteral("File") : QStringLiteral("Memory"));

    // Wide regions first, then the ones widened to be seen, so those stay on
    // top. Where thousands of regions share a pixel, a run of equal rectangles
    // is painted once, as its last one (the one RegionAt reports).
    std::vector<std::pair<QRect, const LayoutRegion*>> wide;
    std::vector<std::pair<QRect, const LayoutRegion*>> widened;
    for (const LayoutRegion& region : bar.Regions) {
        const int trueWidth = zones.XOf(region.End(), true) - zones.XOf(region.Start, false);
        (trueWidth < kMinRegionWidth ? widened : wide).emplace_back(zones.RegionRect(region), &region);
    }
    for (const auto* pass : {&wide, &widened}) {
        for (std::size_t i = 0; i < pass->size(); ++i) {
            const auto& [rect, region] = (*pass)[i];
            if (i + 1 < pass->size() && (*pass)[i + 1].first == rect) continue;
            PaintRegion(painter, rect, *region, colours);
        }
    }

    // Stretches claimed twice: red hatching over the whole height and a solid
    // band along the top, so that even a thin overlap catches the eye.
    for (const LayoutSpan& span : bar.OverlapSpans) {
        const auto mark = [&](std::uint64_t start, std::uint64_t end) {
            if (start >= end) return;
            LayoutRegion piece;
            piece.Start = start;
            piece.Size = end - start;
            const QRect rect = zones.RegionRect(piece);
            painter.fillRect(rect, QBrush(kOverlapColour, Qt::FDiagPattern));
            painter.fillRect(QRect(rect.left(), zones.Whole.top(), rect.width(), kOverlapBand), kOverlapColour);
        };
        mark(span.Start, std::min(span.End, zones.Length));
        mark(std::max(span.Start, zones.Length), span.End);
    }

    // Names go where they fit, over every fill; on hatching, on a plain patch.
    for (const LayoutRegion& region : bar.Regions) {
        const QRect rect = zones.RegionRect(region);
        if (rect.width() < 2 * kTextPadding) continue;
        const QString name = RegionLabel(region);
        const int nameWidth = metrics.horizontalAdvance(name);
        if (name.isEmpty() || nameWidth + kTextPadding > rect.width()) continue;
        if (region.Kind == LayoutRegionKind::Gap || region.Kind == LayoutRegionKind::BeyondEnd) {
            QRect patch(0, 0, nameWidth + 4, metrics.height());
            patch.moveCenter(rect.center());
            painter.fillRect(patch, colours.color(QPalette::Base));
        }
        painter.setPen(LabelColour(region, colours));
        painter.drawText(rect, Qt::AlignCenter, name);
    }

    painter.setPen(colours.color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    if (zones.MainRight > zones.MainLeft)
        painter.drawRect(
            QRect(zones.MainLeft, zones.Whole.top(), zones.MainRight - zones.MainLeft - 1, zones.Whole.height() - 1));
    if (zones.HasBeyond())
        painter.drawRect(QRect(zones.BeyondLeft, zones.Whole.top(), zones.BeyondRight - zones.BeyondLeft - 1,
                               zones.Whole.height() - 1));
    if (!loaded_) {
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(zones.Whole, Qt::AlignCenter, QStringLiteral("No target"));
        return;
    }

    // The offsets at the ends of the bar, and where it ends with something past it.
    painter.setPen(colours.color(QPalette::WindowText));
    const int textTop = zones.Whole.bottom() + 2;
    const QString first = LayoutHex(0);
    painter.drawText(QPoint(zones.MainLeft, textTop + metrics.ascent()), first);
    const int firstRight = zones.MainLeft + metrics.horizontalAdvance(first) + kTextPadding;
    int lengthLeft = zones.MainRight;
    if (zones.MainRight > zones.MainLeft) {
        const QString length = LayoutHex(zones.Length);
        lengthLeft = zones.MainRight - metrics.horizontalAdvance(length);
        if (lengthLeft >= firstRight) painter.drawText(QPoint(lengthLeft, textTop + metrics.ascent()), length);
    }
    if (zones.HasBeyond()) {
        const QString extent = LayoutHex(zones.Extent);
        const int extentLeft = zones.BeyondRight - metrics.horizontalAdvance(extent);
        if (extentLeft >= std::max(zones.MainRight, firstRight) + kTextPadding)
            painter.drawText(QPoint(extentLeft, textTop + metrics.ascent()), extent);
    }

    if (!bar.Empty.empty()) {
        QStringList names;
        for (const LayoutRegion& empty : bar.Empty) {
            names << RegionLabel(empty);    // "#3" for a section with no name
            if (names.size() >= 64) break;  // more than a line can show anyway
        }
        const QString note = (inFile ? QStringLiteral("No raw data: %1") : QStringLiteral("No size in memory: %1"))
                                 .arg(names.join(QStringLiteral(", ")));
        const int noteTop = textTop + metrics.height();
        painter.drawText(QPoint(zones.Whole.left(), noteTop + metrics.ascent()),
                         metrics.elidedText(note, Qt::ElideRight, zones.Whole.width()));
    }
}

void LayoutView::PaintLegend(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    const QPalette& colours = palette();
    const int swatchWidth = metrics.height() + 4;
    const int swatchHeight = metrics.height() - 4;
    int x = kMargin;
    int y = LegendTop();
    for (const LegendEntry& entry : LegendEntries()) {
        const QString text = entry.Text;
        const int itemWidth = swatchWidth + 4 + metrics.horizontalAdvance(text) + 3 * kTextPadding;
        if (x > kMargin && x + itemWidth > width() - kMargin) {
            x = kMargin;
            y += metrics.height() + 2;
        }
        const QRect swatch(x, y + 2, swatchWidth, swatchHeight);
        PaintRegion(painter, swatch, entry.Sample, colours);
        if (entry.Sample.Overlaps) {
            painter.fillRect(swatch, QBrush(kOverlapColour, Qt::FDiagPattern));
            painter.fillRect(swatch.left(), swatch.top(), swatch.width(), 3, kOverlapColour);
        }
        painter.setPen(colours.color(QPalette::WindowText));
        painter.drawText(QPoint(swatch.right() + 5, y + metrics.ascent()), text);
        x += itemWidth;
    }
}
