/*
 * Flattens the resource tree into a list of leaves, then decodes the strings of the first version
 * resource among them. ResourceWalk goes down the directories depth first, keeping the key of each
 * level in a shared path that AddLeaf copies into every leaf. Its caps count over the whole walk,
 * not per directory. VersionBlocks then works on a copy of the resource's bytes, so it needs the
 * leaves to be complete first. Problems go into the list as notes, and what was read before them
 * is kept.
 */
#include "read/Resources.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "io/ByteAccess.h"
#include "pe/Structures.h"

namespace {

constexpr std::uint32_t kDirectoryHeaderSize = StructSize(kResourceDirectoryFields, false);
constexpr std::uint32_t kEntrySize = StructSize(kResourceDirectoryEntryFields, false);
constexpr std::uint32_t kDataEntrySize = StructSize(kResourceDataEntryFields, false);
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kVersionType = 16;
constexpr int kLevels = 3;  // type, name, language

// Indexed by the numeric type id. An empty slot, such as 13, makes ResourceTypeText fall back to
// the number.
constexpr std::array<std::string_view, 25> kTypeNames{
    "",          "RT_CURSOR",       "RT_BITMAP",       "RT_ICON", "RT_MENU",
    "RT_DIALOG", "RT_STRING",       "RT_FONTDIR",      "RT_FONT", "RT_ACCELERATOR",
    "RT_RCDATA", "RT_MESSAGETABLE", "RT_GROUP_CURSOR", "",        "RT_GROUP_ICON",
    "",          "RT_VERSION",      "RT_DLGINCLUDE",   "",        "RT_PLUGPLAY",
    "RT_VXD",    "RT_ANICURSOR",    "RT_ANIICON",      "RT_HTML", "RT_MANIFEST"};

// Does no bounds check: the caller must know that at + 1 lies within bytes.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) { return LittleEndian16(bytes.data() + at); }

class ResourceWalk {
public:
    ResourceWalk(ImageReader& reader, const ResourceLimits& limits, TResourceList& list)
        : reader_(reader), limits_(limits), list_(list) {}

    void Run(std::uint32_t rootRva) {
        if (!reader_.Holds(rootRva)) {
            list_.Stop("The resource directory lies outside the image.");
            return;
        }
        // Must be set before Walk, since RvaOf adds it to every offset.
        root_ = rootRva;
        std::array<TResourceKey, kLevels> path{};
        Walk(0, 0, path);
        if (reader_.Spent()) list_.Stop("The resource list is incomplete: the resource data is too scattered.");
    }

private:
    // A cap ends the whole walk.
    void End(const std::string& why) {
        list_.Stop(why);
        // The entry loop of each Walk on the stack tests this flag, so the recursion unwinds
        // without reading further entries.
        ended_ = true;
    }

    // Unlike End, this leaves ended_ alone: only the current directory or leaf is given up, and
    // the loops above go on with their next entries.
    void RunsPastTheEnd() {
        list_.Stop("The resource list is incomplete: the resource data runs past the end of the file.");
    }

    // Offsets in the tree count from its root.
    std::optional<std::uint32_t> RvaOf(std::uint64_t offset, std::uint32_t room) const {
        // Added in 64 bits, so a large offset cannot wrap round to a low address. With root_
        // 0x4000, offset 0x18 gives 0x4018. The room check lets a caller add up to room to the
        // result in 32 bits, as Key does to step over the length word.
        const std::uint64_t rva = std::uint64_t{root_} + offset;
        if (rva + room > 0xFFFFFFFFu) return std::nullopt;
        return static_cast<std::uint32_t>(rva);
    }

    // Reads one directory and what hangs below it; level is 0 for types, 1 for names and 2 for
    // languages. Offsets stay in visited_ after a directory is done, so one reached from two
    // entries is listed only under the first.
    void Walk(std::uint32_t directoryOffset, int level, std::array<TResourceKey, kLevels>& path) {
        // A directory seen before would loop the walk.
        if (!visited_.insert(directoryOffset).second) {
            list_.Stop("The resource list is incomplete: the resource tree loops or shares a directory.");
            return;
        }
        if (visited_.size() > limits_.Directories) {
            End("The resource list is incomplete: the tree holds more than " + std::to_string(limits_.Directories) +
                " directories.");
            return;
        }
        const auto at = RvaOf(directoryOffset, kDirectoryHeaderSize);
        if (!at) return RunsPastTheEnd();
        StructValues header = ReadStruct(reader_, *at, kResourceDirectoryFields);
        if (!header.Complete()) return RunsPastTheEnd();
        // Named and numbered entries follow each other in one array, so a single loop covers both;
        // Key tells them apart by the high bit.
        const std::size_t count = header.Value("numberOfNamedEntries") + header.Value("numberOfIdEntries");
        // Moves the header away, so count has to be taken from it first.
        if (level == 0) list_.RootDirectory = std::move(header);
        for (std::size_t i = 0; i < count && !ended_; ++i) {
            if (++entries_ > limits_.Entries) {
                return End("The resource list is incomplete: its directories hold more than " +
                           std::to_string(limits_.Entries) + " entries.");
            }
            // Entries start right behind the 16-byte header and take 8 bytes each: entry 2 of the
            // directory at offset 0x30 lies at 0x30 + 16 + 16 = 0x50.
            const auto entryAt =
                RvaOf(std::uint64_t{directoryOffset} + kDirectoryHeaderSize + kEntrySize * i, kEntrySize);
            if (!entryAt) return RunsPastTheEnd();
            const StructValues entry = ReadStruct(reader_, *entryAt, kResourceDirectoryEntryFields);
            if (!entry.Complete()) return RunsPastTheEnd();
            const auto nameField = static_cast<std::uint32_t>(entry.Value("nameOrId"));
            const auto dataField = static_cast<std::uint32_t>(entry.Value("offsetToData"));
            // A clear high bit means the offset of a data entry, a set one that of a subdirectory:
            // 0x80000030 at level 0 walks the directory at 0x30 as level 1. A data entry is
            // accepted at any of the three levels.
            if ((dataField & kHighBit) == 0) {
                path[static_cast<std::size_t>(level)] = Key(nameField);
                AddLeaf(dataField, level, path);
            } else if (level + 1 < kLevels) {
                path[static_cast<std::size_t>(level)] = Key(nameField);
                Walk(dataField & ~kHighBit, level + 1, path);
            } else {
                // The loader looks up type, name and language, and no deeper.
                list_.Stop(
                    "The resource list is incomplete: the tree goes deeper than the three levels the loader reads; "
                    "what lies below them is not listed.");
            }
        }
    }

    // Turns an entry's name field into a number or, with the high bit set, into the text it points
    // to: a 16-bit count of units, then the units with no terminating zero.
    TResourceKey Key(std::uint32_t field) {
        TResourceKey key;
        if ((field & kHighBit) == 0) {
            key.Id = field;
            return key;
        }
        // Set before anything can fail, so an unreadable name comes out as an empty name and not
        // as the number 0.
        key.Name.emplace();
        const auto at = RvaOf(field & ~kHighBit, 2);
        const auto length = at ? reader_.U16At(*at) : std::nullopt;
        if (!length) {
            list_.Stop("A resource name lies outside the image.");
            return key;
        }
        std::size_t units = *length;
        if (units > limits_.NameLength) {
            list_.Stop("A resource name is longer than " + std::to_string(limits_.NameLength) +
                       " UTF-16 units and is shown cut.");
            units = limits_.NameLength;
        }
        std::vector<std::uint8_t> bytes(units * 2);
        const std::size_t got = reader_.ReadRvaSome(*at + 2, bytes);
        if (got < bytes.size()) list_.Stop("A resource name runs past the end of the file and is shown cut.");
        // Sized by what was really read; an odd byte at the cut is dropped with its half unit.
        std::vector<std::uint16_t> text(got / 2);
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = Word(bytes, 2 * i);
        *key.Name = Utf16ToUtf8(text);
        return key;
    }

    void AddLeaf(std::uint32_t dataOffset, int level, const std::array<TResourceKey, kLevels>& path) {
        if (list_.Leaves.size() >= limits_.Leaves) {
            return End("The resource list is incomplete: the file holds more than " + std::to_string(limits_.Leaves) +
                       " resources.");
        }
        TResourceLeaf leaf;
        std::size_t nameBytes = 0;
        // Stops at the leaf's own level: deeper slots of path may still hold keys of an earlier
        // branch. A leaf at level 1 keeps its default Language.
        for (int l = 0; l <= level; ++l) {
            const TResourceKey& key = path[static_cast<std::size_t>(l)];
            (l == 0 ? leaf.Type : l == 1 ? leaf.Name : leaf.Language) = key;
            if (key.Name) nameBytes += ShownLength(*key.Name);
        }
        // Written as a subtraction so that nothing can overflow; nameBytes_ grows only after this
        // test, so it stays within the limit. With a limit of 100 and 90 used, a leaf with 12 more
        // bytes ends the walk. A type name shared by many leaves counts again for each, as each
        // holds its own copy.
        if (nameBytes > limits_.NameBytes - nameBytes_) {
            return End("The resource list is incomplete: the names of its resources pass " +
                       std::to_string(limits_.NameBytes) + " bytes.");
        }
        const auto at = RvaOf(dataOffset, kDataEntrySize);
        if (!at) return RunsPastTheEnd();
        const StructValues data = ReadStruct(reader_, *at, kResourceDataEntryFields);
        if (!data.Complete()) return RunsPastTheEnd();
        // This is an RVA in the image, not an offset from root_ like the others in the tree.
        leaf.Rva = static_cast<std::uint32_t>(data.Value("rva"));
        leaf.Size = static_cast<std::uint32_t>(data.Value("size"));
        leaf.CodePage = static_cast<std::uint32_t>(data.Value("codePage"));
        nameBytes_ += nameBytes;
        list_.Leaves.push_back(std::move(leaf));
    }

    ImageReader& reader_;
    const ResourceLimits& limits_;
    TResourceList& list_;
    std::uint32_t root_ = 0;
    std::set<std::uint32_t> visited_;
    std::size_t entries_ = 0;
    std::size_t nameBytes_ = 0;
    bool ended_ = false;
};

// The version information's blocks: length, value length, type, a UTF-16
// key, padding to 4, the value, padding to 4, then child blocks.
class VersionBlocks {
public:
    // cut: the file ended before the resource did; the blocks it cuts are
    // read as far as they go, but a string it cuts is left out.
    VersionBlocks(std::span<const std::uint8_t> bytes, bool cut, std::size_t maxStrings, ReadNote& note)
        : bytes_(bytes), cut_(cut), maxStrings_(maxStrings), note_(note) {}

    void Strings(std::vector<std::pair<std::string, std::string>>& out) { Block(0, bytes_.size(), 0, out); }

private:
    // Past the end it gives 0, which Block and its child loop take as a length too short for a
    // block, and so stop.
    std::uint16_t WordAt(std::size_t at) const { return at + 1 < bytes_.size() ? Word(bytes_, at) : 0; }
    static std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

    // The zero-terminated UTF-16 text from at, not past end; next is set past its zero.
    std::string Text(std::size_t at, std::size_t end, std::size_t& next) const {
        std::vector<std::uint16_t> units;
        while (at + 1 < end) {
            const std::uint16_t unit = WordAt(at);
            at += 2;
            if (unit == 0) break;
            units.push_back(unit);
        }
        next = at;
        return Utf16ToUtf8(units);
    }

    // Reads the block at start (not past limit); depth 0 is the root, 1 the
    // StringFileInfo, 2 a string table, 3 a string.
    void Block(std::size_t start, std::size_t limit, int depth, std::vector<std::pair<std::string, std::string>>& out) {
        // The length counts the whole block with its 6-byte header of three words; the key starts
        // right after them.
        const std::size_t length = WordAt(start);
        if (full_ || length < 6) return;
        // A block that overruns its parent is dropped, except when the file was cut short: a root
        // of length 768 with 512 bytes read goes on with end at 512.
        if (start + length > limit && !(cut_ && depth < 3)) return;
        const std::size_t end = std::min(start + length, limit);
        const std::size_t valueLength = WordAt(start + 2);
        std::size_t afterKey = 0;
        std::string key = Text(start + 6, end, afterKey);
        // Key and padding decide where the value starts: in a block at 0 with a one-letter key,
        // the text ends at 6 + 4 = 10 and the value begins at 12.
        std::size_t value = Align4(afterKey);
        if (depth == 3) {
            std::size_t ignored = 0;
            // Only a value length of 0 matters here; otherwise the text runs to its zero or the
            // block's end, whatever length is declared.
            std::string text = valueLength == 0 ? std::string() : Text(value, end, ignored);
            if (!keys_.insert(key).second) return;  // the first string table's value wins
            if (out.size() >= maxStrings_) {
                note_.Stop("The version information holds more than " + std::to_string(maxStrings_) +
                           " strings; the rest are not shown.");
                full_ = true;
                return;
            }
            out.emplace_back(std::move(key), std::move(text));
            return;
        }
        if (depth == 1 && key != "StringFileInfo") return;
        // Only the root has a binary value (the fixed file information).
        std::size_t child = depth == 0 ? Align4(value + valueLength) : value;
        while (child + 6 <= end && !full_) {
            const std::size_t childLength = WordAt(child);
            // Without this a length of 0 would leave child in place and loop for good.
            if (childLength < 6) break;
            Block(child, end, depth + 1, out);
            child = Align4(child + childLength);
        }
    }

    std::span<const std::uint8_t> bytes_;
    bool cut_;
    std::size_t maxStrings_;
    ReadNote& note_;
    // Shared by all string tables, so a key repeated in a second language is not added again.
    std::set<std::string> keys_;
    bool full_ = false;
};

// The strings of the version resource leaf, as far as the file holds them.
void ReadVersionStrings(ImageReader& reader, const TResourceLeaf& leaf, const ResourceLimits& limits,
                        TResourceList& list) {
    if (!reader.Holds(leaf.Rva)) {
        list.Stop("The version information lies outside the image.");
        return;
    }
    std::size_t size = leaf.Size;
    if (size > limits.VersionInfoSize) {
        list.Stop("The version information is larger than " + std::to_string(limits.VersionInfoSize) +
                  " bytes; only its start is read.");
        size = limits.VersionInfoSize;
    }
    std::vector<std::uint8_t> bytes(size);
    const std::size_t got = reader.ReadRvaSome(leaf.Rva, bytes);
    const bool cut = got < size;
    if (cut) {
        list.Stop("The version information runs past the end of the file; only the strings before it are shown.");
        // Shrunk so that the bounds checks in VersionBlocks end at the bytes read, not at the
        // zeros behind them.
        bytes.resize(got);
    }
    // Set even if no string is found, which keeps an empty result apart from version information
    // that lies outside the image.
    list.VersionStrings.emplace();
    VersionBlocks(bytes, cut, limits.VersionStrings, list).Strings(*list.VersionStrings);
}

}  // namespace

std::string ResourceKeyText(const TResourceKey& key) { return key.Name ? *key.Name : std::to_string(key.Id); }

std::string ResourceTypeText(const TResourceKey& type) {
    if (!type.Name && type.Id < kTypeNames.size() && !kTypeNames[type.Id].empty()) {
        return std::string(kTypeNames[type.Id]);
    }
    return ResourceKeyText(type);
}

TResourceList ReadResources(ImageReader& reader, const ResourceLimits& limits) {
    TResourceList list;
    reader.SetContext("the resource directory");
    const auto directory = reader.Directory(DataDirectoryIndex::kResource);
    if (!directory) return list;
    ResourceWalk(reader, limits, list).Run(directory->Rva);
    reader.SetContext("the version information");
    // Takes the first match in walk order; further version resources, for example in other
    // languages, are listed as leaves but not decoded.
    const auto version = std::find_if(list.Leaves.begin(), list.Leaves.end(), [](const TResourceLeaf& leaf) {
        return !leaf.Type.Name && leaf.Type.Id == kVersionType;
    });
    if (version != list.Leaves.end()) ReadVersionStrings(reader, *version, limits, list);
    return list;
}
