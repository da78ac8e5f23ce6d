#pragma once
// A large PE32 image for measuring loads: many sections, many imported
// functions by name, and tens of megabytes of section data.

#include <cstdint>
#include <string>

struct LargePeShape {
    std::uint32_t SectionCount = 20;
    std::uint32_t DllCount = 40;
    std::uint32_t FunctionsPerDll = 1000;
    std::uint64_t TotalBytes = 50ull << 20;  // the file's size, headers included
    std::uint32_t ImportSectionIndex = 15;   // sections after it, as a linker leaves .CRT, .tls and .reloc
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
