#include "LayoutView.h"

#include <QBrush>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "LayoutViewLook.h"

namespace {
constexpr int kMargin = 8;
constexpr int kRowSpacing = 10;
constexpr int kToolSpacing = 4;  // below the buttons, and between them
constexpr int kZoneGap = 6;      // the break between a bar and its part past the end
constexpr int kMinBeyondWidth = 48;
constexpr int kOverlapBand = 4;  // the red band over stretches claimed twice
constexpr int kTextPadding = 6;
// Rows for names outside a bar, on each side: enough to stagger a crowd of
// small sections, few enough that a tall window gives its height to the bars.
constexpr int kMaxLabelRows = 3;
// A pixel of a long bar may hold thousands of regions: the tooltip names a few.
constexpr std::size_t kMaxNamedOthers = 8;
// A notch of the wheel, and a key press, zoom by these.
constexpr double kWheelZoom = 1.25;
constexpr double kKeyZoom = 1.5;
constexpr int kKeyPanSteps = 10;  // an arrow key pans a tenth of the view

int PixelsOf(std::int64_t pixels) { return static_cast<int>(pixels); }  // within kMaxPictureWidth
}  // namespace

// Where a bar's two zones lie on screen at the current zoom: [MainLeft,
// MainRight) shows [0, Length) to scale; [BeyondLeft, BeyondRight) shows
// [Length, Extent), to a scale of its own, only when something runs past the
// end. Whole is the whole bar, most of it off screen when zoomed in; Visible
// is the part on screen.
struct LayoutView::Zones {
    QRect Whole;
    QRect Visible;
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
        if (inMain) return MainLeft + PixelsOf(PixelOfOffset(offset, Length, MainRight - MainLeft));
        return BeyondLeft + PixelsOf(PixelOfOffset(offset - Length, Extent - Length, BeyondRight - BeyondLeft));
    }

    std::optional<std::uint64_t> OffsetAt(int x) const {
        if (x < Visible.left() || x > Visible.right()) return std::nullopt;
        if (x >= MainLeft && x < MainRight) return OffsetOfPixel(x - MainLeft, Length, MainRight - MainLeft);
        if (HasBeyond() && x >= BeyondLeft && x < BeyondRight)
            return Length + OffsetOfPixel(x - BeyondLeft, Extent - Length, BeyondRight - BeyondLeft);
        return std::nullopt;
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

// How the picture is stacked from the top: the buttons, then each bar with
// its rows of names above and below it (the first row below also holds the
// offsets at its ends) and the note on sections without room, then the
// scroll bar and the legend. The bars take most of the height left over.
struct LayoutView::Frame {
    int FontHeight = 0;
    int ToolHeight = 0;
    int RowHeight = 0;  // one row of names outside a bar
    int RowsAbove = 0;
    int RowsBelow = 1;
    int BarHeight = 0;
    std::array<int, 2> BarTop{};
    std::array<int, 2> NoteTop{};  // the sections without room on a bar
    int ScrollTop = 0;
    int ScrollHeight = 0;
    int LegendTop = 0;
    int Fixed = 0;  // the height of everything but the bars and their rows past the first below

    int MinBarHeight() const { return FontHeight + 8; }
    int Top(Bar which) const { return BarTop[which == Bar::File ? 0 : 1]; }
    int NoteTopOf(Bar which) const { return NoteTop[which == Bar::File ? 0 : 1]; }
    // The top of a label's box in a row outside a bar, next to the bar.
    int RowTop(Bar which, int row) const {
        if (row < 0) return Top(which) + row * RowHeight;
        return Top(which) + BarHeight + (row - 1) * RowHeight + (RowHeight - FontHeight);
    }
};

LayoutView::LayoutView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    const auto button = [this](const QString& text, const QString& tip) {
        auto* tool = new QToolButton(this);
        tool->setText(text);
        tool->setToolTip(tip);
        tool->setAutoRaise(true);
        tool->setFocusPolicy(Qt::NoFocus);  // the keys stay with the picture
        tool->setCursor(Qt::ArrowCursor);   // not the picture's hand
        return tool;
    };
    zoomIn_ = button(QStringLiteral("Zoom in"), QStringLiteral("Zoom in (+, or the mouse wheel)"));
    zoomOut_ = button(QStringLiteral("Zoom out"), QStringLiteral("Zoom out (-, or the mouse wheel)"));
    fit_ = button(QStringLiteral("Fit"), QStringLiteral("Show the whole file (0 or F)"));
    connect(zoomIn_, &QToolButton::clicked, this, &LayoutView::ZoomIn);
    connect(zoomOut_, &QToolButton::clicked, this, &LayoutView::ZoomOut);
    connect(fit_, &QToolButton::clicked, this, &LayoutView::Fit);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setCursor(Qt::ArrowCursor);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        BarViewport moved = Viewport();
        SetViewport(::PanBy(moved, value - moved.Offset));
    });
    PlaceControls();
    SyncControls();
}

void LayoutView::SetLayout(FileLayoutMap layout) {
    const bool sameLengths =
        loaded_ && layout.File.Length == layout_.File.Length && layout.Memory.Length == layout_.Memory.Length &&
        layout.File.Extent() == layout_.File.Extent() && layout.Memory.Extent() == layout_.Memory.Extent();
    layout_ = std::move(layout);
    loaded_ = true;
    if (!sameLengths) viewport_ = {};
    PlaceControls();  // a line for sections without room may come or go
    SyncControls();
    update();
}

void LayoutView::Clear() {
    layout_ = {};
    loaded_ = false;
    viewport_ = {};
    PlaceControls();
    SyncControls();
    update();
}

const LayoutBar& LayoutView::BarOf(Bar which) const { return which == Bar::File ? layout_.File : layout_.Memory; }

std::uint64_t LayoutView::Longest() const { return std::max(layout_.File.Extent(), layout_.Memory.Extent()); }

int LayoutView::BarsLeft() const {
    const QFontMetrics metrics = fontMetrics();
    const int labelWidth = std::max(metrics.horizontalAdvance(QStringLiteral("File")),
                                    metrics.horizontalAdvance(QStringLiteral("Memory"))) +
                           kTextPadding + 4;
    return kMargin + labelWidth;
}

int LayoutView::BarsRight() const { return std::max(BarsLeft() + 2 * kMinBeyondWidth, width() - kMargin); }

BarViewport LayoutView::Viewport() const {
    const int barsWidth = BarsRight() - BarsLeft();
    if (viewport_.Width <= 0 || viewport_.Content <= 0) return MakeViewport(barsWidth, 1.0, 0, Longest());
    if (viewport_.Width == barsWidth) return MakeViewport(barsWidth, viewport_.Zoom(), viewport_.Offset, Longest());
    // Resized since: the same zoom, the same part of the picture at the left.
    const BarViewport resized = MakeViewport(barsWidth, viewport_.Zoom(), 0, Longest());
    const double start = static_cast<double>(viewport_.Offset) / static_cast<double>(viewport_.Content);
    return MakeViewport(barsWidth, resized.Zoom(), std::llround(start * static_cast<double>(resized.Content)),
                        Longest());
}

double LayoutView::Zoom() const { return Viewport().Zoom(); }

double LayoutView::MaxZoom() const { return ::MaxZoom(BarsRight() - BarsLeft(), Longest()); }

void LayoutView::SetViewport(const BarViewport& viewport) {
    if (viewport == viewport_) return;
    viewport_ = viewport;
    SyncControls();
    update();
}

void LayoutView::ZoomAt(double factor, int x) {
    const BarViewport view = Viewport();
    SetViewport(ZoomAround(view, view.Zoom() * factor, x - BarsLeft(), Longest()));
}

void LayoutView::ZoomIn() { ZoomAt(kKeyZoom, (BarsLeft() + BarsRight()) / 2); }

void LayoutView::ZoomOut() { ZoomAt(1.0 / kKeyZoom, (BarsLeft() + BarsRight()) / 2); }

void LayoutView::Fit() { SetViewport(MakeViewport(BarsRight() - BarsLeft(), 1.0, 0, Longest())); }

void LayoutView::PanBy(int pixels) { SetViewport(::PanBy(Viewport(), pixels)); }

// The scroll bar and the buttons follow the view; the buttons that would do
// nothing are off.
void LayoutView::SyncControls() {
    const BarViewport view = Viewport();
    {
        const QSignalBlocker quiet(scroll_);
        scroll_->setRange(0, PixelsOf(std::max(view.MaxOffset(), std::int64_t{0})));
        scroll_->setPageStep(std::max(view.Width, 1));
        scroll_->setSingleStep(std::max(view.Width / kKeyPanSteps, 1));
        scroll_->setValue(PixelsOf(view.Offset));
    }
    scroll_->setEnabled(view.MaxOffset() > 0);
    zoomIn_->setEnabled(loaded_ && view.Zoom() < MaxZoom());
    zoomOut_->setEnabled(view.Zoom() > 1.0);
    fit_->setEnabled(view.Zoom() > 1.0);
    if (!dragFrom_) {
        if (view.MaxOffset() > 0)
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
    }
}

LayoutView::Frame LayoutView::FrameOf() const {
    Frame frame;
    const QFontMetrics metrics = fontMetrics();
    frame.FontHeight = metrics.height();
    frame.ToolHeight = zoomIn_->sizeHint().height();
    frame.RowHeight = frame.FontHeight + 2;
    frame.ScrollHeight = scroll_->sizeHint().height();
    const auto noteLines = [this](Bar which) { return BarOf(which).Empty.empty() ? 0 : 1; };
    const std::vector<QPoint> legend = LegendPlaces();
    const int legendHeight = legend.empty() ? 0 : legend.back().y() + frame.FontHeight + 2;
    const int top = kMargin + frame.ToolHeight + kToolSpacing;
    frame.Fixed = top + (noteLines(Bar::File) + noteLines(Bar::Memory)) * frame.FontHeight +
                  2 * (frame.RowHeight + kRowSpacing) + frame.ScrollHeight + kRowSpacing + legendHeight + kMargin;

    // Rows of names as many as fit in half the room a bar has: the bar keeps
    // the other half, and all that a tall window adds past three rows.
    const int perBar = std::max(0, (height() - frame.Fixed) / 2);
    const auto rowsSpace = [&frame](int rows) { return (rows + std::max(rows, 1) - 1) * frame.RowHeight; };
    frame.RowsAbove = 0;
    for (int rows = kMaxLabelRows; rows > 0; --rows) {
        if (rowsSpace(rows) <= perBar / 2 && perBar - rowsSpace(rows) >= frame.MinBarHeight()) {
            frame.RowsAbove = rows;
            break;
        }
    }
    frame.RowsBelow = std::max(frame.RowsAbove, 1);
    frame.BarHeight = std::max(frame.MinBarHeight(), perBar - rowsSpace(frame.RowsAbove));

    int y = top;
    for (const Bar which : {Bar::File, Bar::Memory}) {
        const std::size_t at = which == Bar::File ? 0 : 1;
        frame.BarTop[at] = y + frame.RowsAbove * frame.RowHeight;
        frame.NoteTop[at] = frame.BarTop[at] + frame.BarHeight + frame.RowsBelow * frame.RowHeight;
        y = frame.NoteTop[at] + noteLines(which) * frame.FontHeight + kRowSpacing;
    }
    frame.ScrollTop = y;
    frame.LegendTop = y + frame.ScrollHeight + kRowSpacing;
    return frame;
}

void LayoutView::PlaceControls() {
    const Frame frame = FrameOf();
    int x = BarsLeft();
    for (QToolButton* tool : {zoomIn_, zoomOut_, fit_}) {
        const QSize size = tool->sizeHint();
        tool->setGeometry(x, kMargin, size.width(), frame.ToolHeight);
        x += size.width() + kToolSpacing;
    }
    scroll_->setGeometry(BarsLeft(), frame.ScrollTop, BarsRight() - BarsLeft(), frame.ScrollHeight);
}

LayoutView::Zones LayoutView::ZonesOf(Bar which) const { return ZonesOf(which, FrameOf()); }

LayoutView::Zones LayoutView::ZonesOf(Bar which, const Frame& frame) const {
    const BarViewport view = Viewport();
    const LayoutBar& bar = BarOf(which);
    const int left = BarsLeft();

    // The zones at the whole picture's width, then magnified alike, so that
    // zooming keeps every byte where the pointer was.
    const int fitWidth = view.Width;
    int mainRight = fitWidth;
    int beyondLeft = fitWidth;
    Zones zones;
    zones.Length = bar.Length;
    zones.Extent = bar.Extent();
    if (zones.HasBeyond()) {
        if (zones.Length == 0) {
            mainRight = beyondLeft = 0;  // nothing lies inside: the whole bar is past the end
        } else {
            const int beyondWidth = std::clamp(fitWidth / 6, kMinBeyondWidth, fitWidth / 2);
            beyondLeft = fitWidth - beyondWidth;
            mainRight = beyondLeft - kZoneGap;
        }
    }
    const auto magnified = [&](int x) {
        return static_cast<int>(static_cast<std::int64_t>(x) * view.Content / std::max(fitWidth, 1));
    };
    const int origin = left - PixelsOf(view.Offset);
    zones.Whole = QRect(origin, frame.Top(which), PixelsOf(view.Content), frame.BarHeight);
    zones.Visible = QRect(left, frame.Top(which), view.Width, frame.BarHeight);
    zones.MainLeft = origin;
    zones.MainRight = origin + magnified(mainRight);
    zones.BeyondLeft = origin + magnified(beyondLeft);
    zones.BeyondRight = origin + PixelsOf(view.Content);
    return zones;
}

QRect LayoutView::BarRect(Bar which) const { return ZonesOf(which).Visible; }

QRect LayoutView::RegionRect(Bar which, std::size_t region) const {
    const LayoutBar& bar = BarOf(which);
    if (region >= bar.Regions.size()) return {};
    return ZonesOf(which).RegionRect(bar.Regions[region]);
}

std::optional<std::uint64_t> LayoutView::OffsetAt(Bar which, int x) const {
    if (!loaded_) return std::nullopt;
    return ZonesOf(which).OffsetAt(x);
}

std::optional<LayoutView::Hit> LayoutView::RegionAt(QPoint point) const {
    const Frame frame = FrameOf();
    for (const Bar which : {Bar::File, Bar::Memory}) {
        const Zones zones = ZonesOf(which, frame);
        if (!zones.Visible.contains(point)) continue;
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
    if (!hit) {
        // A name written off the bar tells about its region as the region does.
        for (const Label& label : Labels()) {
            if (!label.Outside || !label.Box.contains(point)) continue;
            const LayoutBar& bar = BarOf(label.Which);
            if (label.Region >= bar.Regions.size()) break;
            return RegionDescription(bar.Regions[label.Region], label.Which == Bar::File).join(QLatin1Char('\n'));
        }
        return {};
    }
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

// An offset written under a bar, in the first row of names below it.
struct LayoutView::Mark {
    int Left = 0;
    int Width = 0;
    QString Text;
};

// The offsets at the ends of the part in view, and where the bar ends with
// something past it, left to right as long as they do not collide.
std::vector<LayoutView::Mark> LayoutView::MarksOf(const Zones& zones) const {
    std::vector<Mark> marks;
    if (!loaded_) return marks;
    const QFontMetrics metrics = fontMetrics();
    const QRect visible = zones.Visible;
    const int visibleRight = visible.left() + visible.width();
    int taken = visible.left() - kTextPadding;
    const auto add = [&](int x, std::uint64_t offset, bool alignRight) {
        Mark mark;
        mark.Text = LayoutHex(offset);
        mark.Width = metrics.horizontalAdvance(mark.Text);
        mark.Left = alignRight ? x - mark.Width : x;
        if (mark.Left < taken + kTextPadding) return;
        taken = mark.Left + mark.Width;
        marks.push_back(std::move(mark));
    };
    add(visible.left(), zones.OffsetAt(visible.left()).value_or(0), false);
    if (zones.MainRight > zones.MainLeft && zones.MainRight > visible.left() && zones.MainRight <= visibleRight)
        add(zones.MainRight, zones.Length, true);
    if (zones.HasBeyond() && zones.BeyondRight > visible.left() && zones.BeyondRight <= visibleRight)
        add(zones.BeyondRight, zones.Extent, true);
    if (zones.BeyondRight > visibleRight && zones.MainRight != visibleRight) {
        // Zoomed in: the first byte after the part in view.
        if (const std::optional<std::uint64_t> last = zones.OffsetAt(visibleRight - 1))
            add(visibleRight, *last + 1, true);
    }
    return marks;
}

std::vector<LayoutView::Label> LayoutView::Labels() const {
    const Frame frame = FrameOf();
    std::vector<Label> labels = LabelsOf(Bar::File, frame, ZonesOf(Bar::File, frame));
    std::vector<Label> memory = LabelsOf(Bar::Memory, frame, ZonesOf(Bar::Memory, frame));
    labels.insert(labels.end(), memory.begin(), memory.end());
    return labels;
}

std::vector<LayoutView::Label> LayoutView::LabelsOf(Bar which, const Frame& frame, const Zones& zones) const {
    std::vector<Label> labels;
    if (!loaded_) return labels;
    const LayoutBar& bar = BarOf(which);
    const QFontMetrics metrics = fontMetrics();

    // The regions on screen, widest first; a crowd of thousands is cut to the
    // widest few hundred before any text is measured.
    struct Candidate {
        std::size_t Region;
        QRect Rect;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
        const QRect rect = zones.RegionRect(bar.Regions[i]).intersected(zones.Visible);
        if (!rect.isEmpty()) candidates.push_back({i, rect});
    }
    const auto wider = [](const Candidate& a, const Candidate& b) {
        return a.Rect.width() != b.Rect.width() ? a.Rect.width() > b.Rect.width() : a.Region < b.Region;
    };
    const std::size_t kept = std::min(candidates.size(), kMaxLabelRequests);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
                      wider);
    candidates.resize(kept);

    std::vector<LabelRequest> requests;
    std::vector<QString> texts;
    requests.reserve(kept);
    texts.reserve(kept);
    for (const Candidate& candidate : candidates) {
        const LayoutRegion& region = bar.Regions[candidate.Region];
        QString text = RegionLabel(region);
        const bool minor = region.Kind == LayoutRegionKind::Gap || region.Kind == LayoutRegionKind::BeyondEnd;
        requests.push_back({candidate.Rect.left(), candidate.Rect.left() + candidate.Rect.width(),
                            metrics.horizontalAdvance(text) + kTextPadding, minor ? 1 : 0});
        texts.push_back(std::move(text));
    }

    std::vector<LabelBlock> blocked;
    for (const Mark& mark : MarksOf(zones)) blocked.push_back({1, mark.Left, mark.Left + mark.Width});
    const int top = zones.Visible.top();
    const int bottom = top + zones.Visible.height();
    for (const LabelPlacement& place :
         PlaceLabels(requests, zones.Visible.left(), zones.Visible.left() + zones.Visible.width(), frame.RowsAbove,
                     frame.RowsBelow, blocked)) {
        Label label;
        label.Which = which;
        label.Region = candidates[place.Request].Region;
        label.Text = texts[place.Request];
        label.Outside = place.Row != 0;
        if (place.Row == 0) {
            label.Box =
                QRect(place.Left, top + (frame.BarHeight - frame.FontHeight) / 2, place.Width, frame.FontHeight);
        } else {
            label.Box = QRect(place.Left, frame.RowTop(which, place.Row), place.Width, frame.FontHeight);
            label.Leader = place.Row < 0 ? QLine(place.LeaderX, label.Box.bottom() + 1, place.LeaderX, top - 1)
                                         : QLine(place.LeaderX, bottom, place.LeaderX, label.Box.top() - 1);
        }
        labels.push_back(std::move(label));
    }
    return labels;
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
        QToolTip::showText(help->globalPos(), ToolTipAt(help->pos()), this,
                           RegionRect(hit->Which, hit->Region).intersected(BarRect(hit->Which)));
        return true;
    }
    return QWidget::event(event);
}

void LayoutView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) PlaceControls();
    QWidget::changeEvent(event);
}

void LayoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
    SyncControls();
}

void LayoutView::keyPressEvent(QKeyEvent* event) {
    const int step = std::max((BarsRight() - BarsLeft()) / kKeyPanSteps, 1);
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:  // + without Shift
            ZoomIn();
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            ZoomOut();
            break;
        case Qt::Key_0:
        case Qt::Key_F:
            Fit();
            break;
        case Qt::Key_Left:
            PanBy(-step);
            break;
        case Qt::Key_Right:
            PanBy(step);
            break;
        case Qt::Key_Home:
            PanBy(-PixelsOf(kMaxPictureWidth));
            break;
        case Qt::Key_End:
            PanBy(PixelsOf(kMaxPictureWidth));
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void LayoutView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() != 0) {
        // A notch is 120; finer wheels and touchpads zoom by a part of a notch.
        ZoomAt(std::pow(kWheelZoom, delta.y() / 120.0), static_cast<int>(event->position().x()));
    } else if (delta.x() != 0) {
        PanBy(-delta.x() * std::max((BarsRight() - BarsLeft()) / kKeyPanSteps, 1) / 120);
    }
    event->accept();
}

void LayoutView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Viewport().MaxOffset() > 0) {
        dragFrom_ = event->position().toPoint();
        dragOffset_ = Viewport().Offset;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LayoutView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
        const int moved = event->position().toPoint().x() - dragFrom_->x();
        BarViewport view = Viewport();
        view.Offset = dragOffset_;
        SetViewport(::PanBy(view, -moved));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void LayoutView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragFrom_ && event->button() == Qt::LeftButton) {
        dragFrom_.reset();
        SyncControls();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

QSize LayoutView::sizeHint() const {
    // Two rows of names on each side of bars as tall as three rows.
    const Frame frame = FrameOf();
    return {640, frame.Fixed + 2 * 6 * frame.RowHeight};
}

QSize LayoutView::minimumSizeHint() const {
    const Frame frame = FrameOf();
    return {kMargin * 2 + fontMetrics().horizontalAdvance(QStringLiteral("Memory")) + 2 * kMinBeyondWidth + 160,
            frame.Fixed + 2 * frame.MinBarHeight()};
}

void LayoutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Frame frame = FrameOf();
    PaintBar(painter, Bar::File, frame);
    PaintBar(painter, Bar::Memory, frame);
    PaintLegend(painter);
}

void LayoutView::PaintBar(QPainter& painter, Bar which, const Frame& frame) const {
    const QFontMetrics metrics = fontMetrics();
    const QPalette& colours = palette();
    const Zones zones = ZonesOf(which, frame);
    const LayoutBar& bar = BarOf(which);
    const bool inFile = which == Bar::File;
    const QRect visible = zones.Visible;

    painter.setPen(colours.color(QPalette::WindowText));
    const QRect labelRect(kMargin, visible.top(), visible.left() - kMargin - kTextPadding, visible.height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                     inFile ? QStringLiteral("File") : QStringLiteral("Memory"));

    // Regions off screen are skipped, and the rest cut to a little past the
    // screen, so that a bar millions of pixels wide costs what a narrow one does.
    painter.save();
    painter.setClipRect(visible);
    const QRect reach = visible.adjusted(-2, 0, 2, 0);

    // Wide regions first, then the ones widened to be seen, so those stay on
    // top. Where thousands of regions share a pixel, a run of equal rectangles
    // is painted once, as its last one (the one RegionAt reports).
    std::vector<std::pair<QRect, const LayoutRegion*>> wide;
    std::vector<std::pair<QRect, const LayoutRegion*>> widened;
    for (const LayoutRegion& region : bar.Regions) {
        const QRect rect = zones.RegionRect(region);
        if (!rect.intersects(reach)) continue;
        const int trueWidth = zones.XOf(region.End(), true) - zones.XOf(region.Start, false);
        (trueWidth < kMinRegionWidth ? widened : wide).emplace_back(rect, &region);
    }
    for (const auto* pass : {&wide, &widened}) {
        for (std::size_t i = 0; i < pass->size(); ++i) {
            const auto& [rect, region] = (*pass)[i];
            if (i + 1 < pass->size() && (*pass)[i + 1].first == rect) continue;
            PaintRegion(painter, rect.intersected(reach), *region, colours);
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
            const QRect rect = zones.RegionRect(piece).intersected(reach);
            if (rect.isEmpty()) return;
            painter.fillRect(rect, QBrush(kOverlapColour, Qt::FDiagPattern));
            painter.fillRect(QRect(rect.left(), visible.top(), rect.width(), kOverlapBand), kOverlapColour);
        };
        mark(span.Start, std::min(span.End, zones.Length));
        mark(std::max(span.Start, zones.Length), span.End);
    }

    painter.setPen(colours.color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    const auto outline = [&](int left, int right) {
        const QRect rect = QRect(left, visible.top(), right - left, visible.height()).intersected(reach);
        if (!rect.isEmpty()) painter.drawRect(rect.adjusted(0, 0, -1, -1));
    };
    if (zones.MainRight > zones.MainLeft) outline(zones.MainLeft, zones.MainRight);
    if (zones.HasBeyond()) outline(zones.BeyondLeft, zones.BeyondRight);
    painter.restore();

    if (!loaded_) {
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(visible, Qt::AlignCenter, QStringLiteral("No target"));
        return;
    }
    PaintLabels(painter, LabelsOf(which, frame, zones));

    painter.setPen(colours.color(QPalette::WindowText));
    const int marksTop = frame.RowTop(which, 1);
    for (const Mark& mark : MarksOf(zones)) painter.drawText(QPoint(mark.Left, marksTop + metrics.ascent()), mark.Text);

    if (!bar.Empty.empty()) {
        QStringList names;
        for (const LayoutRegion& empty : bar.Empty) {
            names << RegionLabel(empty);    // "#3" for a section with no name
            if (names.size() >= 64) break;  // more than a line can show anyway
        }
        const QString note = (inFile ? QStringLiteral("No raw data: %1") : QStringLiteral("No size in memory: %1"))
                                 .arg(names.join(QStringLiteral(", ")));
        painter.drawText(QPoint(visible.left(), frame.NoteTopOf(which) + metrics.ascent()),
                         metrics.elidedText(note, Qt::ElideRight, visible.width()));
    }
}

void LayoutView::PaintLabels(QPainter& painter, const std::vector<Label>& labels) const {
    const QPalette& colours = palette();
    QColor leader = colours.color(QPalette::WindowText);
    leader.setAlpha(160);
    for (const Label& label : labels) {
        const LayoutRegion& region = BarOf(label.Which).Regions[label.Region];
        if (label.Outside) {
            painter.setPen(leader);
            painter.drawLine(label.Leader);
            painter.setPen(colours.color(QPalette::WindowText));
            painter.drawText(label.Box, Qt::AlignCenter, label.Text);
            continue;
        }
        // Inside a bar over every fill; on hatching, on a plain patch.
        if (region.Kind == LayoutRegionKind::Gap || region.Kind == LayoutRegionKind::BeyondEnd)
            painter.fillRect(label.Box.adjusted(kTextPadding / 2 - 2, 0, 2 - kTextPadding / 2, 0),
                             colours.color(QPalette::Base));
        painter.setPen(LabelColour(region, colours));
        painter.drawText(label.Box, Qt::AlignCenter, label.Text);
    }
}

// Where each legend entry's swatch goes, from the legend's top left, wrapped
// to the width.
std::vector<QPoint> LayoutView::LegendPlaces() const {
    const QFontMetrics metrics = fontMetrics();
    const int swatchWidth = metrics.height() + 4;
    std::vector<QPoint> places;
    int x = kMargin;
    int y = 0;
    for (const LegendEntry& entry : LegendEntries()) {
        const int itemWidth = swatchWidth + 4 + metrics.horizontalAdvance(entry.Text) + 3 * kTextPadding;
        if (x > kMargin && x + itemWidth > width() - kMargin) {
            x = kMargin;
            y += metrics.height() + 2;
        }
        places.emplace_back(x, y);
        x += itemWidth;
    }
    return places;
}

void LayoutView::PaintLegend(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    const QPalette& colours = palette();
    const int swatchWidth = metrics.height() + 4;
    const int swatchHeight = metrics.height() - 4;
    const int top = FrameOf().LegendTop;
    const std::vector<LegendEntry> entries = LegendEntries();
    const std::vector<QPoint> places = LegendPlaces();
    for (std::size_t i = 0; i < entries.size() && i < places.size(); ++i) {
        const LegendEntry& entry = entries[i];
        const int y = top + places[i].y();
        const QRect swatch(places[i].x(), y + 2, swatchWidth, swatchHeight);
        PaintRegion(painter, swatch, entry.Sample, colours);
        if (entry.Sample.Overlaps) {
            painter.fillRect(swatch, QBrush(kOverlapColour, Qt::FDiagPattern));
            painter.fillRect(swatch.left(), swatch.top(), swatch.width(), 3, kOverlapColour);
        }
        painter.setPen(colours.color(QPalette::WindowText));
        painter.drawText(QPoint(swatch.right() + 5, y + metrics.ascent()), entry.Text);
    }
}
