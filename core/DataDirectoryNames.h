#pragma once
// The names the data-directory entries go by on the command line:
// "Debug.Rva=…" and "debug.size=…" name the two dwords of entry 6.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "PeSummary.h"

// Indexed like TFileStruct::DataDirectories.
inline constexpr std::array<std::string_view, PeLayout::kDataDirectoryCount> kDataDirectoryNames{
    "Export",    "Import", "Resources",  "Exception",   "Security", "BaseReloc",   "Debug", "Architecture",
    "GlobalPtr", "Tls",    "LoadConfig", "BoundImport", "Iat",      "DelayImport", "Clr",   "Reserved"};

// One dword of one entry: its RVA (or file offset, for Security) or its size.
struct DirectoryPart {
    std::size_t Index = 0;
    bool IsSize = false;
};

// The entry and part that "NAME.Rva" or "NAME.Size" names, in any case;
// nullopt for any other text.
std::optional<DirectoryPart> DirectoryPartByName(std::string_view name);

// "Debug.Rva", "Iat.Size".
std::string DirectoryPartName(const DirectoryPart& part);
