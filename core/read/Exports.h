#pragma once
// The export directory: the DLL's name, its ordinal base and every exported
// function with its ordinal, address, name and forwarder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

// An export table has at most 65536 ordinals; names beyond that are hostile.
inline constexpr std::size_t kMaxExportFunctions = 65536;
inline constexpr std::size_t kMaxExportNames = 65536;
// The names and forwarders of all entries by their shown length, a name or
// forwarder counted once per entry that shows it: a large real DLL keeps a
// few MB at most.
inline constexpr std::size_t kMaxExportNameBytes = 8u << 20;

// What the export reader keeps at most; a reader that reaches a cap stops or
// cuts there and says so in the list's note.
struct ExportLimits {
    std::size_t Functions = kMaxExportFunctions;    // address-table slots
    std::size_t Names = kMaxExportNames;            // name-table entries
    std::size_t NameLength = kMaxReaderNameLength;  // bytes of one name or forwarder
    std::size_t NameBytes = kMaxExportNameBytes;    // shown length of all entries' names and forwarders
};

struct TExportEntry {
    std::uint32_t Ordinal = 0;  // ordinal base + index in the address table
    std::uint32_t Rva = 0;
    std::string Name;       // empty: exported by ordinal only
    std::string Forwarder;  // "OTHER.Function" when the address lies inside the directory
};

struct TExportList : ReadNote {
    bool Present = false;  // the export directory entry names a readable table
    std::string DllName;
    std::uint32_t OrdinalBase = 0;
    StructValues Directory;  // the export directory itself (kExportDirectoryFields)
    // By ordinal; a function with several names appears once per name.
    // Unnamed slots of address 0 are gaps in the ordinals, not functions.
    std::vector<TExportEntry> Functions;
};

// Reads the export directory through reader, as the loader maps the image.
TExportList ReadExports(ImageReader& reader, const ExportLimits& limits = {});
