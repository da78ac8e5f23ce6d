#pragma once
// The file offsets that a PE image keeps outside its section table, and
// where they go when the rebuilder moves the bytes they point at: the COFF
// symbol table, the certificate table and the raw data of debug directory
// entries. A pointer at bytes the rebuilt file still holds follows them; a
// pointer at bytes it dropped becomes 0, so that no reader goes looking
// past the end of the rebuilt file.

#include <cstdint>
#include <optional>
#include <span>

#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "read/DebugDirectory.h"
#include "write/SaveEdits.h"

struct TRawPlacement;

// A stretch of the target's bytes and where the rebuilt file holds them.
struct MovedRange {
    std::int64_t OldOffset = 0;
    std::int64_t NewOffset = 0;
    std::int64_t Length = 0;
};

// Where the old range [offset, offset + length) lies in the rebuilt file,
// when one kept stretch holds all of it (a length of 0 counts as 1: the
// pointer itself must land on kept bytes). nullopt when it was dropped.
std::optional<std::int64_t> MovedOffset(std::span<const MovedRange> kept, std::int64_t offset, std::int64_t length);

// Rewrites, in the rebuilt file out, PointerToSymbolTable (with
// NumberOfSymbols), the certificate directory entry and the PointerToRawData
// of every debug directory entry that lies in a row's kept bytes. info gives
// the header positions and the data directories as loaded; rows and
// placements the new place of each row's data. A pointer that is 0 is left
// alone, so an image without these tables comes out as before. False when a
// read or write of out fails.
bool MoveFilePointers(BinaryFile& out, const TFileStruct& info, std::span<const SectionRow> rows,
                      std::span<const TRawPlacement> placements, std::span<const MovedRange> kept);
