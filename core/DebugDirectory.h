#pragma once
// The debug directory: each entry's type, address, file offset and size, and
// for CodeView records the PDB path, GUID and age.

#include <cstdint>
#include <string>
#include <vector>

#include "ImageReader.h"
#include "RebuildPointers.h"

class BinaryFile;

inline constexpr std::uint32_t kDebugTypeCodeView = 2;

struct TDebugEntry {
    std::uint32_t Characteristics = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t MajorVersion = 0;
    std::uint16_t MinorVersion = 0;
    std::uint32_t Type = 0;
    std::uint32_t SizeOfData = 0;
    std::uint32_t AddressOfRawData = 0;
    std::uint32_t PointerToRawData = 0;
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
std::string DebugTypeText(std::uint32_t type);

TDebugList ReadDebugDirectory(BinaryFile& source, const TFileStruct& summary);
