#include "HexView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "ListViewLook.h"
#include "io/TextUtils.h"

namespace {

constexpr int kRow = HexView::kBytesPerRow;
constexpr int kMargin = 4;

// A typed hex digit's value; nullopt for any other character.
std::optional<std::uint64_t> HexDigit(QChar typed) {
    const char ascii = typed.toLatin1();
    if (typed.unicode() >= 0x80) return std::nullopt;
    return ParseHexValue64(std::string_view(&ascii, 1), 1);
}

QString HexOf(std::uint64_t value, int digits) { return QString::fromStdString(HexText64(value, digits)); }

}  // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MeasureFont();
}

void HexView::MeasureFont() {
    const QFontMetrics metrics(font());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QChar(u'0')));
    // The whole height, descent included, and a pixel above and below.
    rowHeight_ = metrics.height() + 2;
    UpdateScrollRange();
}

void HexView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) MeasureFont();
    QAbstractScrollArea::changeEvent(event);
}

std::optional<std::uint8_t> HexView::ShownByte(std::int64_t offset) const {
    if (offset == halfTyped_ && halfTyped_ >= 0) return halfValue_;
    return bytes_.Shown(offset);
}

void HexView::FinishHalfTyped() {
    if (halfTyped_ < 0) return;
    const std::int64_t offset = halfTyped_;
    halfTyped_ = -1;
    bytes_.Set(offset, halfValue_);
}

void HexView::focusOutEvent(QFocusEvent* event) {
    FinishHalfTyped();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void HexView::BytesReset() {
    // Another file, or the same read again: a digit half typed is dropped.
    cursor_ = anchor_ = bytes_.Size() > 0 ? 0 : -1;
    inText_ = false;
    halfTyped_ = -1;
    verticalScrollBar()->setValue(0);
    UpdateScrollRange();
    viewport()->update();
}

std::int64_t HexView::RowCount() const { return (bytes_.Size() + kRow - 1) / kRow; }

std::int64_t HexView::ReachableBytes() const {
    const std::int64_t rows = std::int64_t{INT_MAX} + VisibleRows();
    return std::min(bytes_.Size(), rows * kRow);
}

int HexView::VisibleRows() const { return std::max(1, viewport()->height() / rowHeight_ - 1); }

std::int64_t HexView::TopRow() const { return verticalScrollBar()->value(); }

int HexView::OffsetDigits() const { return bytes_.Size() > 0xFFFFFFFFLL ? 16 : 8; }

// Offset column, a blank, the 16 bytes as "XX " with one more blank after
// the eighth, a blank, then the 16 characters.
int HexView::HexX(int column) const {
    return kMargin + (OffsetDigits() + 2 + 3 * column + (column >= kRow / 2 ? 1 : 0)) * charWidth_ -
           horizontalScrollBar()->value();
}

int HexView::TextX(int column) const { return HexX(kRow) + (1 + column) * charWidth_; }

QSize HexView::sizeHint() const {
    return {TextX(kRow) + horizontalScrollBar()->value() + kMargin + charWidth_ +
                verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
            rowHeight_ * 24};
}

QSize HexView::minimumSizeHint() const { return {12 * charWidth_, 4 * rowHeight_}; }

void HexView::UpdateScrollRange() {
    // A scroll bar counts in ints: rows past that are not reached (32 GiB).
    const std::int64_t last = std::max<std::int64_t>(0, RowCount() - VisibleRows());
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::int64_t>(last, INT_MAX)));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    const int width = TextX(kRow) + horizontalScrollBar()->value() + kMargin;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

std::optional<std::pair<std::int64_t, std::int64_t>> HexView::Selection() const {
    if (cursor_ < 0) return std::nullopt;
    return std::pair{std::min(cursor_, anchor_), std::max(cursor_, anchor_)};
}

void HexView::SelectBytes(std::int64_t first, std::int64_t last) {
    if (bytes_.Size() <= 0 || first < 0 || first >= ReachableBytes()) return;
    last = std::clamp(last, first, bytes_.Size() - 1);
    FinishHalfTyped();
    // The anchor at the end, so the cursor rests on the first byte.
    cursor_ = first;
    anchor_ = last;
    halfTyped_ = -1;
    ScrollToShow(first, true);
    viewport()->update();
}

void HexView::MoveCursor(std::int64_t offset, bool text, bool extend) {
    if (bytes_.Size() <= 0) return;
    offset = std::clamp<std::int64_t>(offset, 0, ReachableBytes() - 1);
    FinishHalfTyped();
    if (!extend || anchor_ < 0) anchor_ = offset;
    cursor_ = offset;
    inText_ = text;
    halfTyped_ = -1;
    ScrollToShow(offset, false);
    viewport()->update();
    emit CursorMoved(offset);
}

void HexView::ScrollToShow(std::int64_t offset, bool toTop) {
    const std::int64_t row = offset / kRow;
    const std::int64_t top = TopRow();
    if (toTop && (row < top || row >= top + VisibleRows())) {
        // A structure far away is shown from its first row, a little below the top.
        verticalScrollBar()->setValue(
            static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(0, row - 2), INT_MAX)));
    } else if (row < top) {
        verticalScrollBar()->setValue(static_cast<int>(std::min<std::int64_t>(row, INT_MAX)));
    } else if (row >= top + VisibleRows()) {
        verticalScrollBar()->setValue(static_cast<int>(std::min<std::int64_t>(row - VisibleRows() + 1, INT_MAX)));
    }
}

QRect HexView::CellRect(std::int64_t offset, bool text) const {
    if (offset < 0 || offset >= bytes_.Size()) return {};
    const std::int64_t row = offset / kRow - TopRow();
    if (row < 0 || row > VisibleRows()) return {};
    const int column = static_cast<int>(offset % kRow);
    const int y = static_cast<int>(row + 1) * rowHeight_;  // below the column heading
    return text ? QRect(TextX(column), y, charWidth_, rowHeight_) : QRect(HexX(column), y, 2 * charWidth_, rowHeight_);
}

std::int64_t HexView::ByteAt(QPoint point, bool* text) const {
    const int row = point.y() / rowHeight_ - 1;
    if (row < 0) return -1;
    int column = -1;
    bool inText = false;
    if (point.x() >= TextX(0) - charWidth_ / 2) {
        column = (point.x() - TextX(0)) / charWidth_;
        inText = true;
    } else {
        for (int c = kRow - 1; c >= 0; --c) {
            if (point.x() >= HexX(c) - charWidth_ / 2) {
                column = c;
                break;
            }
        }
    }
    if (column < 0 || column >= kRow) return -1;
    const std::int64_t offset = (TopRow() + row) * kRow + column;
    if (offset >= bytes_.Size()) return -1;
    if (text != nullptr) *text = inText;
    return offset;
}

QString HexView::SelectedHexText() const {
    const auto selection = Selection();
    if (!selection) return {};
    const std::int64_t last = std::min(selection->second, selection->first + kMaxCopyBytes - 1);
    QString text;
    text.reserve(static_cast<qsizetype>((last - selection->first + 1) * 3));
    for (std::int64_t offset = selection->first; offset <= last; ++offset) {
        const std::optional<std::uint8_t> byte = ShownByte(offset);
        if (!byte) break;
        if (!text.isEmpty()) text += u' ';
        text += HexOf(*byte, 2);
    }
    return text;
}

QString HexView::CursorOffsetText() const {
    return cursor_ < 0 ? QString() : HexOf(static_cast<std::uint64_t>(cursor_), OffsetDigits());
}

void HexView::contextMenuEvent(QContextMenuEvent* event) {
    bool text = false;
    const std::int64_t offset = ByteAt(event->pos(), &text);
    const auto selection = Selection();
    // A click outside the selection moves to the byte clicked first.
    if (offset >= 0 && (!selection || offset < selection->first || offset > selection->second))
        MoveCursor(offset, text, false);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyBytes = menu->addAction(QStringLiteral("&Copy bytes"), this,
                                         [this] { QGuiApplication::clipboard()->setText(SelectedHexText()); });
    copyBytes->setShortcut(QKeySequence::Copy);
    menu->addAction(QStringLiteral("Copy &offset"), this,
                    [this] { QGuiApplication::clipboard()->setText(CursorOffsetText()); });
    for (QAction* action : menu->actions()) action->setEnabled(cursor_ >= 0);
    menu->popup(event->globalPos());
}

void HexView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.fillRect(viewport()->rect(), colours.color(QPalette::Base));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int baseline = 1 + metrics.ascent();

    // The column heading.
    painter.fillRect(QRect(0, 0, viewport()->width(), rowHeight_), colours.color(QPalette::Button));
    painter.setPen(colours.color(QPalette::ButtonText));
    painter.drawText(kMargin - horizontalScrollBar()->value(), baseline, QStringLiteral("Offset"));
    for (int column = 0; column < kRow; ++column) {
        painter.drawText(HexX(column), baseline, HexOf(static_cast<std::uint64_t>(column), 2));
        painter.drawText(TextX(column), baseline, HexOf(static_cast<std::uint64_t>(column), 1));
    }

    const auto selection = Selection();
    const QColor highlight = colours.color(QPalette::Highlight);
    const QColor highlightedText = colours.color(QPalette::HighlightedText);
    const QColor text = colours.color(QPalette::Text);
    const QColor pending = ChangedValueColour(colours);
    const std::int64_t top = TopRow();
    const int rows = VisibleRows() + 1;
    for (int i = 0; i < rows; ++i) {
        const std::int64_t row = top + i;
        if (row >= RowCount()) break;
        const int y = (i + 1) * rowHeight_;
        painter.setPen(colours.color(QPalette::PlaceholderText));
        painter.drawText(kMargin - horizontalScrollBar()->value(), y + baseline,
                         HexOf(static_cast<std::uint64_t>(row * kRow), OffsetDigits()));
        for (int column = 0; column < kRow; ++column) {
            const std::int64_t offset = row * kRow + column;
            const std::optional<std::uint8_t> byte = ShownByte(offset);
            if (!byte) break;
            const bool selected = selection && offset >= selection->first && offset <= selection->second;
            const QColor background =
                selected ? highlight : ByteTint(colours, bytes_.Kinds().At(static_cast<std::uint64_t>(offset)));
            // The hex cell's background runs into the blank after it, so a run reads as one band.
            const int hexWidth = (column == kRow - 1 || column == kRow / 2 - 1 ? 2 : 3) * charWidth_;
            painter.fillRect(QRect(HexX(column), y, hexWidth, rowHeight_), background);
            painter.fillRect(QRect(TextX(column), y, charWidth_, rowHeight_), background);
            const bool typed = bytes_.Pending(offset) || offset == halfTyped_;
            painter.setPen(selected ? highlightedText : typed ? pending : text);
            painter.drawText(HexX(column), y + baseline, HexOf(*byte, 2));
            painter.drawText(TextX(column), y + baseline, QString(QChar(ByteGlyph(*byte))));
        }
    }
    // The cursor: a frame on its cell, and a dotted one on the same byte's other column.
    if (cursor_ >= 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(text, 1, hasFocus() ? Qt::SolidLine : Qt::DotLine));
        const QRect active = CellRect(cursor_, inText_);
        if (!active.isEmpty()) painter.drawRect(active.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(text, 1, Qt::DotLine));
        const QRect twin = CellRect(cursor_, !inText_);
        if (!twin.isEmpty()) painter.drawRect(twin.adjusted(0, 0, -1, -1));
    }
}

bool HexView::TypeOver(const QString& typedText) {
    if (cursor_ < 0 || typedText.size() != 1 || !bytes_.Settable()) return false;
    const QChar typed = typedText.at(0);
    const std::int64_t offset = cursor_;
    if (inText_) {
        if (typed.unicode() < 0x20 || typed.unicode() > 0xFF || typed.unicode() == 0x7F) return false;
        if (bytes_.Set(offset, static_cast<std::uint8_t>(typed.unicode())) && offset + 1 < bytes_.Size())
            MoveCursor(offset + 1, true, false);
        viewport()->update();
        return true;
    }
    const std::optional<std::uint64_t> typedDigit = HexDigit(typed);
    if (!typedDigit) return false;
    const auto digit = static_cast<int>(*typedDigit);
    if (halfTyped_ == offset) {
        // The second digit: the low half, the byte set, then on to the next.
        halfValue_ = static_cast<std::uint8_t>((halfValue_ & 0xF0) | digit);
        FinishHalfTyped();
        if (offset + 1 < bytes_.Size()) MoveCursor(offset + 1, false, false);
    } else {
        const std::uint8_t shown = bytes_.Shown(offset).value_or(0);
        halfValue_ = static_cast<std::uint8_t>((digit << 4) | (shown & 0x0F));
        anchor_ = offset;
        halfTyped_ = offset;
    }
    viewport()->update();
    return true;
}

void HexView::keyPressEvent(QKeyEvent* event) {
    if (cursor_ < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const std::int64_t page = std::int64_t{VisibleRows()} * kRow;
    std::optional<std::int64_t> to;
    switch (event->key()) {
        case Qt::Key_Left:
            to = cursor_ - 1;
            break;
        case Qt::Key_Right:
            to = cursor_ + 1;
            break;
        case Qt::Key_Up:
            to = cursor_ >= kRow ? cursor_ - kRow : cursor_;
            break;
        case Qt::Key_Down:
            to = cursor_ + kRow < bytes_.Size() ? cursor_ + kRow : cursor_;
            break;
        case Qt::Key_PageUp:
            to = cursor_ >= page ? cursor_ - page : cursor_ % kRow;
            break;
        case Qt::Key_PageDown:
            to = cursor_ + page < bytes_.Size() ? cursor_ + page : bytes_.Size() - 1;
            break;
        case Qt::Key_Home:
            to = control ? 0 : cursor_ - cursor_ % kRow;
            break;
        case Qt::Key_End:
            to = control ? bytes_.Size() - 1 : cursor_ - cursor_ % kRow + kRow - 1;
            break;
        default:
            break;
    }
    if (to) {
        MoveCursor(*to, inText_, extend);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(SelectedHexText());
        return;
    }
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plain && TypeOver(event->text())) return;
    QAbstractScrollArea::keyPressEvent(event);
}

void HexView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    bool text = false;
    const std::int64_t offset = ByteAt(event->position().toPoint(), &text);
    if (offset < 0) return;
    dragging_ = true;
    MoveCursor(offset, text, (event->modifiers() & Qt::ShiftModifier) != 0);
}

void HexView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    bool text = false;
    const std::int64_t offset = ByteAt(event->position().toPoint(), &text);
    if (offset < 0 || offset == cursor_) return;
    // Dragging extends the run without asking the tree at every byte.
    cursor_ = offset;
    ScrollToShow(offset, false);
    viewport()->update();
}

void HexView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) dragging_ = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}
