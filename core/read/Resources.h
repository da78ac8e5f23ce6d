#pragma once
// The resource tree: every leaf with its type, name, language, address and
// size, and the strings of the version information.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

// Real programs hold a few thousand resources at most.
inline constexpr std::size_t kMaxResourceLeaves = 65536;
inline constexpr std::size_t kMaxResourceDirectories = 16384;
// Directory entries looked at over the whole walk: a few per leaf in a real tree.
inline constexpr std::size_t kMaxResourceEntries = 1u << 18;
inline constexpr std::size_t kMaxResourceNameLength = 1024;  // UTF-16 units
// The names of all leaves' keys by their shown length in UTF-8, a shared
// name counted once per leaf.
inline constexpr std::size_t kMaxResourceNameBytes = 4u << 20;
// Version information past this size is not read; real ones hold a few dozen strings.
inline constexpr std::uint32_t kMaxVersionInfoSize = 1u << 20;
inline constexpr std::size_t kMaxVersionStrings = 1024;

// What the resource reader keeps at most; a reader that reaches a cap stops
// or cuts there and says so in the list's note.
struct ResourceLimits {
    std::size_t Leaves = kMaxResourceLeaves;
    std::size_t Directories = kMaxResourceDirectories;
    std::size_t Entries = kMaxResourceEntries;
    std::size_t NameLength = kMaxResourceNameLength;
    std::size_t NameBytes = kMaxResourceNameBytes;
    std::uint32_t VersionInfoSize = kMaxVersionInfoSize;
    std::size_t VersionStrings = kMaxVersionStrings;
};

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
    // The root directory's own fields (kResourceDirectoryFields): its time
    // stamp, versions and the type level's entry counts; nullopt when the
    // file has no resources or the root cannot be read.
    std::optional<StructValues> RootDirectory;
    std::vector<TResourceLeaf> Leaves;  // in tree order
    // The first version resource's strings, in file order (the first string
    // table's value wins for a repeated key); nullopt when there is none.
    std::optional<std::vector<std::pair<std::string, std::string>>> VersionStrings;
};

// "RT_ICON" for a predefined type id, the name for a named type, otherwise the id in decimal.
std::string ResourceTypeText(const TResourceKey& type);
// The name, or the id in decimal.
std::string ResourceKeyText(const TResourceKey& key);

// Reads the resource tree through reader, the loader's three levels (type,
// name, language), as the loader maps the image.
TResourceList ReadResources(ImageReader& reader, const ResourceLimits& limits = {});
