/*
 * Reads the resource tree into a flat list of leaves, then decodes the strings of the first
 * version resource. ResourceWalk descends from the root directory with a path of keys, one slot a
 * level, and each leaf copies its type, name and language from that path. Offsets inside the tree
 * count from the root directory, while a leaf's data address is an RVA that the walk's reader
 * translates. VersionBlocks works on a copy of the version data in memory. Damage in the tree
 * leaves a note in the list, and the leaves found before it are kept.
 */
#include "Resources.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "BinaryFile.h"

namespace {

constexpr std::int64_t kDirectoryHeaderSize = 16;
constexpr std::int64_t kNamedEntryCount = 12;
constexpr std::int64_t kIdEntryCount = 14;
constexpr std::int64_t kEntrySize = 8;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kVersionType = 16;
constexpr int kLevels = 3;  // type, name, language

// Indexed by type id, so the empty slots keep later names in place: 14 is RT_GROUP_ICON and 16 is
// RT_VERSION. An id with an empty slot, such as 13, or one above 24 is shown as its number.
constexpr std::array<std::string_view, 25> kTypeNames{
    "",          "RT_CURSOR",       "RT_BITMAP",       "RT_ICON", "RT_MENU",
    "RT_DIALOG", "RT_STRING",       "RT_FONTDIR",      "RT_FONT", "RT_ACCELERATOR",
    "RT_RCDATA", "RT_MESSAGETABLE", "RT_GROUP_CURSOR", "",        "RT_GROUP_ICON",
    "",          "RT_VERSION",      "RT_DLGINCLUDE",   "",        "RT_PLUGPLAY",
    "RT_VXD",    "RT_ANICURSOR",    "RT_ANIICON",      "RT_HTML", "RT_MANIFEST"};

// Fills a list it holds by reference, so the list must outlive the walk. Run sets root_, which the
// other steps add their offsets to, and serves for one walk: visited_ is not cleared, so a second
// Run would take the root for a repeated directory.
class ResourceWalk {
public:
    ResourceWalk(BinaryFile& source, const TFileStruct& summary, TResourceList& list)
        : reader_(source, summary), list_(list) {}

    void Run(std::uint32_t rootRva) {
        const auto root = reader_.OffsetOf(rootRva);
        if (!root) {
            list_.Stop("The resource directory lies outside the file.");
            return;
        }
        root_ = *root;
        // One path serves the whole walk. Each level overwrites its own slot, so the slots above
        // still hold the parents' keys when a leaf is reached.
        std::array<TResourceKey, kLevels> path{};
        Walk(0, 0, path);
        if (reader_.Spent()) list_.Stop("The resource list is incomplete: the resource data is too scattered.");
    }

    ImageReader& Reader() { return reader_; }

private:
    // Reads one directory and recurses into its subdirectories, at most three levels deep. A
    // return after damage leaves only this directory; the caller goes on with its next entry.
    void Walk(std::uint32_t directoryOffset, int level, std::array<TResourceKey, kLevels>& path) {
        // A directory seen before would loop the walk.
        if (!visited_.insert(directoryOffset).second) {
            list_.Stop("The resource list is incomplete: the resource tree loops or shares a directory.");
            return;
        }
        // The root counts too, and the new directory is already in the set: the one numbered 16384
        // is still read, the next is not.
        if (visited_.size() > kMaxResourceDirectories) {
            list_.Stop("The resource list is incomplete: the tree holds too many directories.");
            return;
        }
        const std::int64_t at = root_ + directoryOffset;
        const auto named = reader_.U16(at + kNamedEntryCount);
        const auto ids = reader_.U16(at + kIdEntryCount);
        if (!named || !ids) {
            list_.Stop("The resource list is incomplete: the resource data runs past the end of the file.");
            return;
        }
        // Named and numbered entries are handled alike, since the high bit of the entry's own
        // field tells them apart. Two 16-bit counts add up to at most 131070, which fits an int.
        const int count = *named + *ids;
        for (int i = 0; i < count; ++i) {
            if (list_.Leaves.size() >= kMaxResourceLeaves) {
                list_.Stop("The resource list is incomplete: the file holds more than " +
                           std::to_string(kMaxResourceLeaves) + " resources.");
                return;
            }
            const std::int64_t entry = at + kDirectoryHeaderSize + kEntrySize * i;
            const auto nameField = reader_.U32(entry);
            const auto dataField = reader_.U32(entry + 4);
            if (!nameField || !dataField) {
                list_.Stop("The resource list is incomplete: the resource data runs past the end of the file.");
                return;
            }
            if (level < kLevels) path[static_cast<std::size_t>(level)] = Key(*nameField);
            // The high bit marks a subdirectory and the other 31 bits are its offset from the
            // root: 0x80000018 leads to the directory at root_ + 0x18. Without the bit, the field
            // is the offset of a leaf's data record.
            if ((*dataField & kHighBit) != 0) {
                if (level + 1 >= kLevels) continue;  // deeper than any real tree
                Walk(*dataField & ~kHighBit, level + 1, path);
                // A truncated list alone does not end the loop, so the entries after a damaged
                // subdirectory are still read. Only a full list or a spent reader makes every
                // level return.
                if (list_.Truncated && (list_.Leaves.size() >= kMaxResourceLeaves || reader_.Spent())) return;
            } else {
                AddLeaf(*dataField, level, path);
            }
        }
    }

    // Turns an entry's first field into a key. With the high bit set, the rest is the offset of a
    // 16-bit length followed by that many UTF-16 units; a longer name is cut to
    // kMaxResourceNameLength. When the text cannot be read, the key still counts as named, with no
    // units, and is not mistaken for id 0.
    TResourceKey Key(std::uint32_t field) {
        TResourceKey key;
        if ((field & kHighBit) == 0) {
            key.Id = field;
            return key;
        }
        const std::int64_t at = root_ + (field & ~kHighBit);
        const std::uint16_t length = std::min<std::uint16_t>(reader_.U16(at).value_or(0), kMaxResourceNameLength);
        std::vector<std::uint8_t> bytes(std::size_t{length} * 2);
        std::vector<std::uint16_t> units(length);
        if (reader_.Read(at + 2, bytes)) {
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        } else {
            units.clear();
        }
        key.Name = Utf16ToUtf8(units);
        return key;
    }

    // A leaf may hang above the language level. Only the slots down to its own level are copied,
    // because deeper ones may still hold keys of an earlier branch; a leaf at level 1 keeps the
    // default Language, id 0.
    void AddLeaf(std::uint32_t dataOffset, int level, const std::array<TResourceKey, kLevels>& path) {
        const std::int64_t at = root_ + dataOffset;
        TResourceLeaf leaf;
        for (int l = 0; l <= std::min(level, kLevels - 1); ++l) {
            (l == 0 ? leaf.Type : l == 1 ? leaf.Name : leaf.Language) = path[static_cast<std::size_t>(l)];
        }
        // Without an address or a size the leaf is dropped, while a missing code page merely
        // becomes 0.
        const auto rva = reader_.U32(at);
        const auto size = reader_.U32(at + 4);
        if (!rva || !size) {
            list_.Stop("The resource list is incomplete: the resource data runs past the end of the file.");
            return;
        }
        leaf.Rva = *rva;
        leaf.Size = *size;
        leaf.CodePage = reader_.U32(at + 8).value_or(0);
        list_.Leaves.push_back(std::move(leaf));
    }

    ImageReader reader_;
    TResourceList& list_;
    std::int64_t root_ = 0;
    std::set<std::uint32_t> visited_;
};

// The version information's blocks: length, value length, type, a UTF-16
// key, padding to 4, the value, padding to 4, then child blocks.
class VersionBlocks {
public:
    // Keeps a view, not a copy: the bytes must outlive the object.
    explicit VersionBlocks(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void Strings(std::vector<std::pair<std::string, std::string>>& out) { Block(0, bytes_.size(), 0, out); }

private:
    // Reads 0 past the end of the data, which both callers take as a stop: Text ends at a zero
    // unit, and Block turns down a length below 6.
    std::uint16_t Word(std::size_t at) const {
        return at + 1 < bytes_.size() ? static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8) : 0;
    }
    // Rounds up to a multiple of 4: 62 becomes 64, and 64 stays. Positions count from the start of
    // the version data, not of the block.
    static std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

    // The zero-terminated UTF-16 text from at, not past end; next is set past its zero.
    std::string Text(std::size_t at, std::size_t end, std::size_t& next) const {
        std::vector<std::uint16_t> units;
        while (at + 1 < end) {
            const std::uint16_t unit = Word(at);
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
        const std::size_t length = Word(start);
        // The three words before the key take 6 bytes. Children get this block's end as their
        // limit, so no nested block can reach outside its parent.
        if (length < 6 || start + length > limit) return;
        const std::size_t end = start + length;
        const std::size_t valueLength = Word(start + 2);
        std::size_t afterKey = 0;
        const std::string key = Text(start + 6, end, afterKey);
        std::size_t value = Align4(afterKey);
        if (depth == 3) {
            std::size_t ignored = 0;
            // The stated value length only tells an empty value from a filled one. The text itself
            // runs to its zero or to the block's end.
            const std::string text = valueLength == 0 ? std::string() : Text(value, end, ignored);
            const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& kv) { return kv.first == key; });
            if (!seen) out.emplace_back(key, text);
            return;
        }
        // Other children of the root, such as VarFileInfo, are skipped with all they hold.
        if (depth == 1 && key != "StringFileInfo") return;
        // Only the root has a binary value (the fixed file information).
        std::size_t child = depth == 0 ? Align4(value + valueLength) : value;
        // Each step moves on by at least 6 bytes, so the loop ends. A child at 40 with length 22
        // puts the next at Align4(62) = 64. A child that overruns end is turned down by Block, and
        // the step past it then ends the loop.
        while (child + 6 <= end) {
            const std::size_t childLength = Word(child);
            if (childLength < 6) break;
            Block(child, end, depth + 1, out);
            child = Align4(child + childLength);
        }
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::string ResourceKeyText(const TResourceKey& key) { return key.Name ? *key.Name : std::to_string(key.Id); }

std::string ResourceTypeText(const TResourceKey& type) {
    if (!type.Name && type.Id < kTypeNames.size() && !kTypeNames[type.Id].empty()) {
        return std::string(kTypeNames[type.Id]);
    }
    return ResourceKeyText(type);
}

TResourceList ReadResources(BinaryFile& source, const TFileStruct& summary) {
    TResourceList list;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kResource];
    if (summary.Status != kStatusLoaded || directory.Rva == 0) return list;
    ResourceWalk walk(source, summary, list);
    walk.Run(directory.Rva);
    // The first version leaf settles the result, readable or not. VersionStrings stays nullopt
    // when its data cannot be located, is too large or cannot be read; an empty list means the
    // data was read but gave no strings.
    for (const TResourceLeaf& leaf : list.Leaves) {
        if (leaf.Type.Name || leaf.Type.Id != kVersionType) continue;
        const auto at = walk.Reader().OffsetOf(leaf.Rva);
        if (!at || leaf.Size > kMaxVersionInfoSize) break;
        std::vector<std::uint8_t> bytes(leaf.Size);
        if (!walk.Reader().Read(*at, bytes)) break;
        list.VersionStrings.emplace();
        VersionBlocks(bytes).Strings(*list.VersionStrings);
        break;
    }
    return list;
}
