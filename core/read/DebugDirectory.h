#pragma once
// The debug directory: each entry's type, address, file offset and size, and
// for CodeView records the PDB path, GUID and age.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/FieldTable.h"
#include "pe/Structures.h"
#include "read/ImageReader.h"

inline constexpr std::uint32_t kDebugTypeCodeView = 2;
// Debug directories longer than this many 28-byte entries are read only
// this far: real images hold a handful.
inline constexpr std::int64_t kMaxDebugEntries = 256;
inline constexpr std::int64_t kDebugEntrySize = StructSize(kDebugEntryFields, false);

// What the debug reader keeps at most; a reader that reaches a cap stops or
// cuts there and says so in the list's note.
struct DebugLimits {
    std::size_t Entries = static_cast<std::size_t>(kMaxDebugEntries);
    std::size_t PathLength = kMaxReaderNameLength;  // bytes of one PDB path
};

struct TDebugEntry {
    StructValues Fields;  // the entry itself (kDebugEntryFields)
    // A CodeView record ("RSDS" with a GUID, or "NB10" with a signature):
    bool HasCodeView = false;
    std::string PdbPath;
    std::string Guid;  // "{8-4-4-4-12}" upper-case hex; for NB10 the signature as 8 hex digits
    std::uint32_t Age = 0;
};

struct TDebugList : ReadNote {
    std::vector<TDebugEntry> Entries;
};

// "CODEVIEW", "POGO", ... or "UNKNOWN".

// Reads the debug directory through reader; a CodeView record is read at
// its own file offset (PointerToRawData), within its SizeOfData.
TDebugList ReadDebugDirectory(ImageReader& reader, const DebugLimits& limits = {});
