#pragma once
// Adding a section that is valid without further edits: its header goes
// after the last one at the next free virtual address, its raw data (zeros)
// at the end of the file, and Size Of Image grows to cover it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

struct FreeOffsets {
    std::uint32_t VOffset = 0;
    std::uint32_t ROffset = 0;
};

// Where a section added after rows would go. VOffset: the highest end of a
// row's virtual range (its VSize, or its RSize when VSize is 0, as the
// loader takes it), at least sizeOfHeaders, rounded up to sectionAlignment.
// ROffset: fileSize rounded up to fileAlignment. nullopt when either does
// not fit 32 bits.
std::optional<FreeOffsets> NextFreeOffsets(std::span<const SectionRow> rows, std::uint32_t sizeOfHeaders,
                                           std::uint32_t sectionAlignment, std::uint32_t fileAlignment,
                                           std::int64_t fileSize);

// A new row at offsets, with its raw size rounded up to fileAlignment (the
// zeros appended are a whole number of file blocks).
SectionRow AppendedRow(const SectionRow& typed, const FreeOffsets& offsets, std::uint32_t fileAlignment);

// Plans zeros from the end of the file up to the end of the raw data of
// rows[appended], whose ROffset must lie at or after the end of the file,
// then the save's changes (PlanSave). Size Of Image becomes at least the end
// of that row's virtual range rounded up to the Section Alignment being saved.
// A stored CheckSum that was not zero becomes the grown file's (as PlanSave).
//
// Refused before anything is written: no such row, raw data that would
// start inside the file, raw data or a virtual range that ends past 4 GiB,
// headers cut short before the end of the optional header or the new table,
// and a table without room.
Result<WritePlan> PlanAppend(BinaryFile& target, const TFileStruct& loaded, HeaderEdits edits,
                             std::span<const SectionRow> rows, std::size_t appended);

// Plans the append and writes it through the one write path (ApplyWrite):
// the zeros first, then the header changes; a write that fails or is
// interrupted part way is put back from the journal (the file cut to its old
// size, the header bytes restored), and the message says so. Returns the
// plan written.
Result<WritePlan> SaveEditsAppending(BinaryFile& target, const TFileStruct& loaded, HeaderEdits edits,
                                     std::span<const SectionRow> rows, std::size_t appended);
