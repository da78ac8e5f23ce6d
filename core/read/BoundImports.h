#pragma once
// The bound import directory: for each DLL whose addresses the linker or a
// binder wrote into the import address table, the DLL's time stamp then and
// the DLLs its exports forward to.

#include <cstdint>
#include <string>
#include <vector>

#include "read/ImageReader.h"

struct TBoundForwarder {
    std::string Module;
    std::uint32_t TimeDateStamp = 0;
};

struct TBoundImport {
    std::string Module;
    std::uint32_t TimeDateStamp = 0;
    std::vector<TBoundForwarder> Forwarders;
};

struct TBoundImportList : ReadNote {
    std::vector<TBoundImport> Modules;
};

// Caps far above real files (a bound file names a few dozen DLLs).
inline constexpr std::size_t kMaxBoundModules = 2048;
inline constexpr std::size_t kMaxBoundForwarders = 4096;  // in all
inline constexpr std::size_t kMaxBoundNameLength = 256;

// Reads the directory up to its closing entry of zeros. Names lie at the
// directory's start plus each entry's 16-bit offset.
TBoundImportList ReadBoundImports(ImageReader& reader);
