#pragma once
// The names the data-directory entries go by on the command line:
// "Debug.Rva=…" and "debug.size=…" name the two dwords of entry 6 (the
// names are kDataDirectories' SetName).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pe/PeSummary.h"
#include "pe/Structures.h"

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
