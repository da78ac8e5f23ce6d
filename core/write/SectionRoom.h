#pragma once
// Whether the section table has room for its rows. A header written past the
// slots the file already has must not cover anything else of the file: it
// has to end within the headers (SizeOfHeaders), before the first section's
// raw data, and before any data directory's data that lies behind the table
// (the bound imports, which linkers put there, or any other).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

// The title line of every refusal.
inline constexpr const char* kNoRoomText = "There is no room for another section header in this file !!";

// Header slots the file had at load: the declared count, but only the
// headers that were there to read.
std::size_t ExistingSectionSlots(const TFileStruct& loaded);

// Checks a whole table before it is saved. Slots below ExistingSectionSlots
// may always be rewritten; every later slot k must end, at
// SectionTableOffset + 40 (k + 1), at or before sizeOfHeaders, at or before
// the lowest non-zero ROffset among the rows with raw data (RSize != 0), and
// must not reach into the data of a data directory (RVA and size non-zero)
// that starts at or after SectionTableOffset: its RVA is taken as a file
// offset, which it is within the headers (the certificate entry holds one
// anyway). More than kMaxSectionRows rows never fit. A table that does not
// fit is a NoRoom failure: kNoRoomText, then '\r' and why.
Status CheckSectionTableRoom(const TFileStruct& loaded, std::uint32_t sizeOfHeaders, std::span<const SectionRow> rows);

// Whether one more row can be added to rowsNow (the window's "Add Section"
// and the command line ask before composing the row), by the same rules.
// sizeOfHeaders is the value the save would write: the window's Size Of
// Headers box after an edit, the loaded value on the command line.
Status CanAddSection(const TFileStruct& loaded, std::uint32_t sizeOfHeaders, std::span<const SectionRow> rowsNow);
