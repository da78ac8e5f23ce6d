#pragma once
// The export directory: the DLL's name, its ordinal base and every exported
// function with its ordinal, address, name and forwarder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageReader.h"

class BinaryFile;

// An export table has at most 65536 ordinals; names beyond that are hostile.
inline constexpr std::size_t kMaxExportFunctions = 65536;
inline constexpr std::size_t kMaxExportNames = 65536;
inline constexpr std::size_t kMaxExportNameBytes = 4u << 20;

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
    // By ordinal; a function with several names appears once per name.
    // Unnamed slots of address 0 are gaps in the ordinals, not functions.
    std::vector<TExportEntry> Functions;
};

TExportList ReadExports(BinaryFile& source, const TFileStruct& summary);
