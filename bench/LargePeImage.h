#pragma once
// A large PE32 image for measuring loads: many sections, many imported
// functions by name, optionally many exported ones, and tens of megabytes of
// section data.

#include <cstdint>
#include <string>

struct LargePeShape {
    std::uint32_t SectionCount = 20;
    std::uint32_t DllCount = 40;
    std::uint32_t FunctionsPerDll = 1000;
    std::uint64_t TotalBytes = 50ull << 20;  // the file's size, headers included
    std::uint32_t ImportSectionIndex = 15;   // sections after it, as a linker leaves .CRT, .tls and .reloc
    // Functions exported by name (none unless asked for), in their own
    // section, as a large DLL's .edata.
    std::uint32_t ExportCount = 0;
    std::uint32_t ExportSectionIndex = 5;
};

struct LargePeWritten {
    bool Ok = false;
    std::string Error;
    std::uint64_t FileSize = 0;
};

// Writes the image to path (created or replaced). The import directory has a
// descriptor per DLL with both thunk lists filled, so that other PE tools read
// it as a linker's output.
LargePeWritten WriteLargePeImage(const std::string& path, const LargePeShape& shape = {});

// The name of function index of DLL dll: varied lengths, like real exports.
std::string LargeImageFunctionName(std::uint32_t dll, std::uint32_t index);
// The name of export index: the names sort in index order, as the export
// name table must.
std::string LargeImageExportName(std::uint32_t index);
