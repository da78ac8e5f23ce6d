#pragma once
// The values the main window shows for a loaded target, as the user changed
// them and "Save changes" would write them: the fourteen header values, the
// header fields without a box, the sixteen directory entries and the section
// rows. The window's boxes and lists are views of this one store; nothing is
// read back from a widget. Undo and redo keep whole copies of it
// (EditHistory.h), so every member must compare with == and count what it
// holds in Footprint().

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

// A row of the section list and whether saving appends zero-filled raw data
// for it (the end of the file grows, and Size Of Image with it).
struct PendingSectionRow {
    SectionRow Row;
    bool AppendRawData = false;
    // The entry of the loaded section table the row was read from; nullopt
    // for a row the user added.
    std::optional<std::size_t> LoadedIndex;

    bool operator==(const PendingSectionRow&) const = default;
};

// Entries of HeaderFields: 1 to 14 the header values (HeaderFieldIndex + 1),
// 15 to 18 the section dialog's working VOffset, VSize, ROffset and RSize.
inline constexpr std::size_t kHeaderFieldEntries = 19;
inline constexpr std::size_t kHeaderValueEntries = kHeaderFieldCount;            // 1 to 14
inline constexpr std::size_t kFirstWorkingFieldEntry = kHeaderValueEntries + 1;  // 15 to 18

struct PendingValues {
    std::array<std::uint32_t, kHeaderFieldEntries> HeaderFields{};
    // The Image Base value's whole 64 bits in a PE32+ target, where
    // HeaderFields[2] holds its low half.
    std::uint64_t ImageBase64 = 0;
    // Entries 1 to 14 and the whole Image Base as loaded: a value typed back
    // to what it was is no longer a change.
    std::array<std::uint32_t, kHeaderValueEntries + 1> LoadedFields{};
    std::uint64_t LoadedImageBase64 = 0;
    // The header fields without an entry, the directory entries (the
    // entries' own fields in here are unused) and the bytes typed in the hex
    // view.
    HeaderEdits Others;
    std::vector<PendingSectionRow> Sections;

    // Everything as loaded from summary: nothing pending.
    void Load(const TFileStruct& summary);

    // A value the user set (entries 1 to 18).
    void SetValue(std::size_t entry, std::uint32_t value);
    // Whether entry (1 to 14) differs from the load; the Image Base entry
    // also when only the high half of a PE32+ image base does.
    bool ValueChanged(std::size_t entry) const;

    // Whether row (from 0) would not be written as loaded: a row the user
    // added, or one whose name, offsets, sizes or flags differ from the
    // section header it was read from.
    bool RowChanged(std::size_t row, const TFileStruct& loaded) const;

    // A byte typed at offset over loaded (what the file showed there): kept
    // until it is typed back to the byte first loaded.
    void SetByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value);

    // The section rows as they would be written.
    std::vector<SectionRow> SectionRows() const;
    // The row (from 0) whose raw data saving appends, if any.
    std::optional<std::size_t> AppendedRowIndex() const;
    // The entry of loaded's section table whose raw data row (from 0) still
    // covers once saved, so that a digest of the loaded bytes describes it:
    // nullopt for an added row, and for a row whose PointerToRawData or
    // SizeOfRawData changed, whose start the File Alignment value now rounds
    // elsewhere, or whose end lies past the end of a file that a save grows.
    std::optional<std::size_t> LoadedSectionOf(std::size_t row, const TFileStruct& loaded) const;
    // LoadedSectionOf of every row, in one pass over the rows (a list of
    // 65,535 rows asks for all of them).
    std::vector<std::optional<std::size_t>> LoadedSections(const TFileStruct& loaded) const;

    // A header field's value as it would be saved, and whether it differs
    // from the load (an entry's field: whether the user changed it).
    std::uint64_t FieldValue(const HeaderField& field, const TFileStruct& loaded) const;
    bool FieldChanged(const HeaderField& field, const TFileStruct& loaded) const;

    // The fields and directory entries "Save changes" writes: the load, the
    // fields without an entry, then the fourteen values.
    HeaderEdits EditsToSave(const TFileStruct& loaded) const;
    // Whether saving would write anything: a changed value, field or
    // directory entry, or section rows added, removed, changed or appended.
    bool AnyPending(const TFileStruct& loaded) const;

    // Equal in everything an undo step covers: all but the section dialog's
    // working entries, which hold only what its boxes accepted.
    bool SameEdits(const PendingValues& other) const;
    // Takes other's working entries in place of these.
    void KeepWorkingEntriesOf(const PendingValues& other);
    // Roughly the bytes a copy of the store takes, its rows' included.
    std::size_t Footprint() const;

    bool operator==(const PendingValues&) const = default;
};
