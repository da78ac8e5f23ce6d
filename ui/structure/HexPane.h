#pragma once
// The hex pane beside the File structure tree: the hex view of the whole
// file, tinted by what each byte is part of; a status line that says where
// the cursor's byte lies (offset, RVA, section, kind); "Go to" an offset or
// an RVA. Bytes typed over are pending edits, saved with the other edits by
// "Save changes".

#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

#include "describe/FileLayout.h"
#include "pe/PeSummary.h"
#include "read/AddressMap.h"

class BinaryFile;
class HexView;
class QComboBox;
class QLabel;
class QLineEdit;

class HexPane : public QWidget {
    Q_OBJECT
public:
    explicit HexPane(QWidget* parent = nullptr);

    HexView* View = nullptr;
    QLineEdit* GoToBox = nullptr;   // "Go to": hex digits
    QComboBox* GoToKind = nullptr;  // "Offset" or "RVA"
    QLabel* Place = nullptr;        // where the cursor's byte lies, or why Go to found nothing

    // Shows file (open while it is shown; SetTarget or Clear again before it
    // closes), loaded as summary, whose bytes lie as layout says.
    void SetTarget(BinaryFile* file, const TFileStruct& summary, const FileLayoutMap& layout);
    void Clear();
    // Pending bytes changed (an edit, an undo): the view draws them again.
    void BytesChanged();

    // Selects size bytes from offset (cut at the end of the file) and
    // scrolls to the first; ByteChosen is not emitted.
    void SelectBytes(std::uint64_t offset, std::uint64_t size);
    // The first and last byte selected, if any.
    std::optional<std::pair<std::int64_t, std::int64_t>> SelectedBytes() const;
    // The cursor's byte; -1 for none.
    std::int64_t CurrentOffset() const;
    // Goes to typed (hex) as a file offset or an RVA: selects that byte and
    // emits ByteChosen; false, with Place saying why, when there is none.
    bool GoTo(const QString& typed, bool isRva);

signals:
    // The user moved to the byte at offset (a click, the keys, Go to).
    void ByteChosen(std::uint64_t offset);

private:
    void ShowPlace();

    TFileStruct summary_;
    AddressMap map_;
};
