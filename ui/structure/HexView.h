#pragma once
// The hex view: rows of 16 bytes (offset, the bytes in hex, the same bytes
// as text) drawn straight from HexBytes, so a file of gigabytes has all its
// rows at once and only the rows on screen are read. The cursor is one
// byte, in the hex or the text columns; a selection is a run of bytes.
// Keys and the mouse move and extend them; hex digits typed in the hex
// columns (two per byte, high half first) and characters typed in the text
// columns set bytes through HexBytes.

#include <QAbstractScrollArea>
#include <cstdint>
#include <optional>
#include <utility>

#include "HexBytes.h"

class HexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerRow = 16;

    explicit HexView(QWidget* parent = nullptr);

    HexBytes& Bytes() { return bytes_; }
    const HexBytes& Bytes() const { return bytes_; }
    // The bytes changed under the view (another file, an edit, an undo).
    void BytesReset();
    void BytesChanged() { viewport()->update(); }

    // The byte at offset as the view draws it: a byte whose first hex digit
    // was just typed shows it before it is set.
    std::optional<std::uint8_t> ShownByte(std::int64_t offset) const;

    // The bytes the scroll bar reaches: all of them up to 32 GiB, whose rows
    // a scroll bar can count.
    std::int64_t ReachableBytes() const;

    // The cursor's byte (-1 when there is none) and whether it is in the text columns.
    std::int64_t Cursor() const { return cursor_; }
    bool CursorInText() const { return inText_; }
    // The first and last byte selected (the cursor's byte at least).
    std::optional<std::pair<std::int64_t, std::int64_t>> Selection() const;
    // Selects [first, last] with the cursor on first and shows it; emits nothing.
    void SelectBytes(std::int64_t first, std::int64_t last);
    // Moves the cursor as the user does: emits CursorMoved.
    void MoveCursor(std::int64_t offset, bool text, bool extend);

    // Where a byte's cell is drawn in the viewport (empty when off screen),
    // and the byte under a viewport point (-1 for none).
    QRect CellRect(std::int64_t offset, bool text) const;
    std::int64_t ByteAt(QPoint point, bool* text = nullptr) const;
    // The hex text of the bytes selected, "4D 5A 90", for the clipboard;
    // at most kMaxCopyBytes of them.
    QString SelectedHexText() const;
    static constexpr std::int64_t kMaxCopyBytes = 1 << 20;
    // The cursor's offset in hex, as the offset column shows it.
    QString CursorOffsetText() const;

    QSize sizeHint() const override;
    // Narrower than a row: the row scrolls sideways.
    QSize minimumSizeHint() const override;

signals:
    // The user moved the cursor to offset (a click, the keys, typing).
    void CursorMoved(std::int64_t offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // "Copy bytes" (the selection in hex) and "Copy offset" (the cursor's, in hex).
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The cells' size in the view's font.
    void MeasureFont();
    std::int64_t RowCount() const;
    int VisibleRows() const;
    std::int64_t TopRow() const;
    int OffsetDigits() const;
    int HexX(int column) const;
    int TextX(int column) const;
    void UpdateScrollRange();
    void ScrollToShow(std::int64_t offset, bool toTop);
    bool TypeOver(const QString& text);
    // Sets a byte left with one digit typed: one edit per byte, however typed.
    void FinishHalfTyped();

    HexBytes bytes_;
    std::int64_t cursor_ = -1;
    std::int64_t anchor_ = -1;  // the selection runs from here to the cursor
    bool inText_ = false;
    bool dragging_ = false;
    std::int64_t halfTyped_ = -1;  // the byte whose first hex digit was just typed
    std::uint8_t halfValue_ = 0;   // ... and its value with that digit
    int charWidth_ = 8;
    int rowHeight_ = 16;
};
