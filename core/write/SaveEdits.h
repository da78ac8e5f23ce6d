#pragma once
// Saving edits in place: the fourteen editable header values and the rows of
// the section list, written into the open target at their fixed positions.
// The window's "Save changes" and the command line share this code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "io/Failure.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"
#include "write/WritePlan.h"

// One row of the section list, as the window shows it and the file holds it.
struct SectionRow {
    std::string Name;  // at most 8 bytes reach the file
    std::uint32_t VOffset = 0;
    std::uint32_t VSize = 0;
    std::uint32_t ROffset = 0;
    std::uint32_t RSize = 0;
    std::uint32_t Flags = 0;
    // The Name field as loaded (zeros for a new row). Kept while Name is the
    // name these bytes spell, so a row the user did not rename keeps the
    // bytes after its terminating zero.
    std::array<std::uint8_t, 8> NameBytes{};

    bool operator==(const SectionRow&) const = default;
};

// The 8 bytes to write into a row's Name field: the bytes as loaded when the
// row still has the name they spell, otherwise the name cut to 8 bytes and
// followed by zero bytes.
std::array<std::uint8_t, 8> SectionNameField(const SectionRow& row);

// Positions in HeaderValues: the window's header boxes Edit5 to Edit18 hold
// entries 1 to 14, which are these indices plus one.
enum HeaderFieldIndex : std::size_t {
    kEntryPointField,
    kImageBaseField,
    kSizeOfImageField,
    kBaseOfCodeField,
    kBaseOfDataField,
    kSectionAlignmentField,
    kFileAlignmentField,
    kSubsystemField,
    kNumberOfSectionsField,
    kTimeDateStampField,
    kSizeOfHeadersField,
    kCharacteristicsField,
    kCheckSumField,
    kSizeOfOptionalHeaderField,
    kHeaderFieldCount
};

using HeaderValues = std::array<std::uint64_t, kHeaderFieldCount>;

// The row of the header field table behind each of the fourteen values
// (indexed by HeaderFieldIndex): its label, and its offset and width in the
// layout the summary was read with.
const HeaderField& FieldOfValue(std::size_t index);

// NumberOfSections is a word: no table holds more rows.
inline constexpr std::size_t kMaxSectionRows = 0xFFFF;

// The fourteen values as loaded (words zero-extended).
HeaderValues HeaderValuesFromSummary(const TFileStruct& summary);

// The section list as loaded: one row per section header read.
std::vector<SectionRow> SectionRowsFromSummary(const TFileStruct& summary);

// A byte the user typed over in the hex view: what the file held when it
// was shown, which the write checks is still there, and what goes there.
struct ByteEdit {
    std::uint8_t Loaded = 0;
    std::uint8_t Value = 0;
    bool operator==(const ByteEdit&) const = default;
};
// By file offset; a byte typed back to its loaded value is not kept.
using ByteEdits = std::map<std::int64_t, ByteEdit>;

// Every header field and data-directory entry a save writes: the values as
// loaded, then changed. Fields are indexed like kHeaderFields and hold the
// value at the width the summary's layout gives (up to 8 bytes). Bytes are
// the hex view's edits, anywhere in the file.
struct HeaderEdits {
    std::array<std::uint64_t, kHeaderFieldRows> Fields{};
    std::array<TDataDirectory, PeLayout::kDataDirectoryCount> Directories{};
    ByteEdits Bytes;

    std::uint64_t& operator[](const HeaderField& field) { return Fields[IndexOfField(field)]; }
    std::uint64_t operator[](const HeaderField& field) const { return Fields[IndexOfField(field)]; }
    // The field of one of the fourteen box values.
    std::uint64_t& operator[](HeaderFieldIndex index) { return (*this)[FieldOfValue(index)]; }
    std::uint64_t operator[](HeaderFieldIndex index) const { return (*this)[FieldOfValue(index)]; }

    bool operator==(const HeaderEdits&) const = default;
};

// The fields and all sixteen directory entries as loaded.
HeaderEdits HeaderEditsFromSummary(const TFileStruct& summary);

// Lays the fourteen box values, each at its field's full width (a PE32+
// image base has 64 bits), over edits.
void ApplyHeaderValues(HeaderEdits& edits, const TFileStruct& loaded, const HeaderValues& values);

// Plans a save of the header values, data-directory entries and rows into
// target, the file that loaded was read from (open for reading at least).
//
// Only what differs from the load is planned: each changed field at the
// position and width LayoutOf gives, each changed entry's RVA and size
// dwords, and of each changed row (row k goes into the section header at
// SectionTableOffset + 40k) its name, VSize, VOffset, RSize, ROffset and
// Flags where they changed; bytes 24 to 35 of a header are never touched.
// The bytes before each change are the value as loaded, so that the write
// can check the file still holds them; for a row the table did not have,
// the bytes the file holds there now.
//
// Refused before anything is written: more than kMaxSectionRows rows, a
// table that has no room for its rows (CheckSectionTableRoom with the
// SizeOfHeaders being saved, which is what the file will declare), a changed
// field the layout has no place for, a changed directory entry at or past
// the NumberOfRvaAndSizes being saved or past the end of the optional header
// (SizeOfOptionalHeader being saved), a changed value or row that lies,
// wholly or in part, past the end of a cut-short file, and two changed
// values on the same bytes (a section row over a header field, a byte typed
// in the hex view inside a changed field), and a typed byte past the end of
// the file. Each run of adjacent typed bytes is one change. A refusal is
// a Failure with NothingWritten set (NoRoom for the table, Refused otherwise).
//
// When the file's stored CheckSum was not zero and the user did not set it,
// the plan ends with the checksum of the file as the save leaves it
// (PlanChecksumUpdate), which reads the whole file once.
Result<WritePlan> PlanSave(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                           std::span<const SectionRow> rows);

// PlanSave without the checksum, for a caller that plans more (an append's
// new size) before the checksum can be worked out.
Result<WritePlan> PlanEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                            std::span<const SectionRow> rows);

// Plans the save and writes it through the one write path (ApplyWrite): a
// target not open for writing is CannotOpen, the refusals are PlanSave's,
// the check, journal and write ApplyWrite's. Returns the plan written, for a
// front end that tells what the save changed.
Result<WritePlan> SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                            std::span<const SectionRow> rows);

// The same with the window's fourteen values laid over the loaded header.
Result<WritePlan> SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderValues& values,
                            std::span<const SectionRow> rows);

// The user's edits, made over loaded, laid over the file as it is now
// (current), for a save the user asks to make anyway after the file changed
// on disk: every field, directory entry and row the user changed keeps the
// user's value, everything else takes current's. A section list that gained
// or lost rows is the user's whole.
struct RebasedEdits {
    HeaderEdits Header;
    std::vector<SectionRow> Rows;
};
RebasedEdits RebaseEdits(const TFileStruct& loaded, const TFileStruct& current, const HeaderEdits& edits,
                         std::span<const SectionRow> rows);
// The same for the typed bytes: each one's loaded byte becomes what target
// holds there now, so that the save writes the user's byte over it.
void RebaseTypedBytes(BinaryFile& target, ByteEdits& bytes);
