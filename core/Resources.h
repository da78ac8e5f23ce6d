#pragma once
// The resource tree: every leaf with its type, name, language, address and
// size, and the strings of the version information.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImageReader.h"

class BinaryFile;

// Real programs hold a few thousand resources at most.
inline constexpr std::size_t kMaxResourceLeaves = 65536;
inline constexpr std::size_t kMaxResourceDirectories = 16384;
inline constexpr std::size_t kMaxResourceNameLength = 1024;  // UTF-16 units
// Version information larger than this is not read.
inline constexpr std::uint32_t kMaxVersionInfoSize = 1u << 20;

// One level's key: a name or a number.
struct TResourceKey {
    std::optional<std::string> Name;  // UTF-8; nullopt for an id
    std::uint32_t Id = 0;
    bool operator==(const TResourceKey&) const = default;
};

struct TResourceLeaf {
    TResourceKey Type;
    TResourceKey Name;
    TResourceKey Language;
    std::uint32_t Rva = 0;
    std::uint32_t Size = 0;
    std::uint32_t CodePage = 0;
};

struct TResourceList : ReadNote {
    std::vector<TResourceLeaf> Leaves;  // in tree order
    // The first version resource's strings, in file order (the first string
    // table's value wins for a repeated key); nullopt when there is none.
    std::optional<std::vector<std::pair<std::string, std::string>>> VersionStrings;
};

// "RT_ICON" for a predefined type id, the name for a named type, otherwise the id in decimal.
std::string ResourceTypeText(const TResourceKey& type);
// The name, or the id in decimal.
std::string ResourceKeyText(const TResourceKey& key);

TResourceList ReadResources(BinaryFile& source, const TFileStruct& summary);
