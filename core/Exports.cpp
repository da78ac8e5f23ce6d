/*
 * Builds the list of exported functions by joining the three tables of the export directory.
 * ReadExports reads the directory's fields, loads the address, name and name-ordinal tables
 * through ReadTable, groups the names by address slot, and then walks the slots in order to emit
 * entries. The DLL name, function names and forwarders draw on one running count of name bytes.
 * Damage or a reached limit is noted on the list, which keeps what could be read.
 */
#include "Exports.h"

#include <algorithm>

#include "BinaryFile.h"

namespace {

constexpr std::int64_t kNameRva = 12;
constexpr std::int64_t kBase = 16;
constexpr std::int64_t kNumberOfFunctions = 20;
constexpr std::int64_t kNumberOfNames = 24;
constexpr std::int64_t kAddressOfFunctions = 28;
constexpr std::int64_t kAddressOfNames = 32;
constexpr std::int64_t kAddressOfNameOrdinals = 36;
constexpr std::int64_t kDirectorySize = 40;

// A table of count little-endian values of width bytes at rva; shorter when
// the file ends first (and the list notes it).
template <typename T>
std::vector<T> ReadTable(ImageReader& reader, std::uint32_t rva, std::size_t count, TExportList& list) {
    std::vector<T> values;
    if (count == 0) return values;
    const auto offset = reader.OffsetOf(rva);
    if (!offset) {
        list.Stop("The export list is incomplete: a table of the export directory lies outside the file.");
        return values;
    }
    // Whole values that fit before the end of the file: 10 bytes left hold two of width 4. An
    // offset past the end gives 0 instead of a negative count. Sizing by this also keeps a false
    // count from allocating more than the file can fill.
    const std::int64_t fit = std::max<std::int64_t>(0, (reader.FileSize() - *offset) / std::int64_t{sizeof(T)});
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), fit));
    if (n < count) list.Stop("The export list is incomplete: the export data runs past the end of the file.");
    std::vector<std::uint8_t> bytes(n * sizeof(T));
    if (!reader.Read(*offset, bytes)) {
        list.Stop("The export list is incomplete: the export data could not be read.");
        return values;
    }
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        T value = 0;
        // Puts the lowest byte first: 34 12 becomes 0x1234.
        for (std::size_t b = 0; b < sizeof(T); ++b) value |= static_cast<T>(T{bytes[i * sizeof(T) + b]} << (8 * b));
        values[i] = value;
    }
    return values;
}

}  // namespace

TExportList ReadExports(BinaryFile& source, const TFileStruct& summary) {
    TExportList list;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kExport];
    if (summary.Status != kStatusLoaded || directory.Rva == 0) return list;
    ImageReader reader(source, summary);
    const auto at = reader.OffsetOf(directory.Rva);
    if (!at || *at + kDirectorySize > reader.FileSize()) {
        // An entry that maps nowhere and has size 0 is treated as no export table, without a note.
        if (at || directory.Size != 0) list.Stop("The export directory lies outside the file.");
        return list;
    }
    list.Present = true;
    const std::uint32_t nameRva = reader.U32(*at + kNameRva).value_or(0);
    list.OrdinalBase = reader.U32(*at + kBase).value_or(0);
    std::uint32_t functionCount = reader.U32(*at + kNumberOfFunctions).value_or(0);
    std::uint32_t nameCount = reader.U32(*at + kNumberOfNames).value_or(0);
    // The caps are applied before any table is read: 70000 declared functions become 65536, and
    // the list is marked incomplete.
    if (functionCount > kMaxExportFunctions || nameCount > kMaxExportNames) {
        list.Stop("The export list is incomplete: the directory declares more functions than this program reads (" +
                  std::to_string(kMaxExportFunctions) + ").");
        functionCount = std::min<std::uint32_t>(functionCount, kMaxExportFunctions);
        nameCount = std::min<std::uint32_t>(nameCount, kMaxExportNames);
    }
    std::size_t nameBytes = 0;
    if (const auto nameAt = reader.OffsetOf(nameRva)) list.DllName = reader.Name(*nameAt);
    nameBytes += list.DllName.size();

    const auto addresses =
        ReadTable<std::uint32_t>(reader, reader.U32(*at + kAddressOfFunctions).value_or(0), functionCount, list);
    const auto nameRvas =
        ReadTable<std::uint32_t>(reader, reader.U32(*at + kAddressOfNames).value_or(0), nameCount, list);
    const auto nameIndices =
        ReadTable<std::uint16_t>(reader, reader.U32(*at + kAddressOfNameOrdinals).value_or(0), nameCount, list);

    // The names of each address-table slot.
    std::vector<std::vector<std::string>> names(addresses.size());
    // Element i of both tables describes one name, and either table may have been cut short, so
    // only pairs present in both are used.
    const std::size_t named = std::min(nameRvas.size(), nameIndices.size());
    for (std::size_t i = 0; i < named; ++i) {
        if (nameIndices[i] >= addresses.size()) continue;  // a name for no function
        if (nameBytes >= kMaxExportNameBytes || reader.Spent()) {
            list.Stop("The export list is incomplete: too many name bytes were read.");
            break;
        }
        std::string name;
        if (const auto nameAt = reader.OffsetOf(nameRvas[i])) name = reader.Name(*nameAt);
        nameBytes += name.size();
        // The name-ordinal value is an index into the address table, without the ordinal base. A
        // name that could not be located is added as an empty string, so its slot still counts as
        // named.
        names[nameIndices[i]].push_back(std::move(name));
    }

    const std::uint64_t forwardStart = directory.Rva;
    // Summed in 64 bits, so a directory near the top of the address range cannot wrap: 0xFFFFF000
    // plus 0x2000 gives 0x100001000.
    const std::uint64_t forwardEnd = forwardStart + directory.Size;
    for (std::size_t slot = 0; slot < addresses.size(); ++slot) {
        const std::uint32_t rva = addresses[slot];
        // Skipping a gap does not shift later ordinals, which come from the slot: with base 1 and
        // slot 1 empty, slots 0 and 2 get ordinals 1 and 3.
        if (rva == 0 && names[slot].empty()) continue;
        TExportEntry entry;
        entry.Ordinal = static_cast<std::uint32_t>(list.OrdinalBase + slot);
        entry.Rva = rva;
        // An address inside the directory points to forwarder text, not code. Once the name bytes
        // are used up the text is not read, but the entry is still listed.
        if (rva >= forwardStart && rva < forwardEnd && nameBytes < kMaxExportNameBytes) {
            if (const auto forwardAt = reader.OffsetOf(rva)) entry.Forwarder = reader.Name(*forwardAt);
            nameBytes += entry.Forwarder.size();
        }
        if (names[slot].empty()) {
            list.Functions.push_back(std::move(entry));
            continue;
        }
        for (std::string& name : names[slot]) {
            entry.Name = std::move(name);
            // Copied, not moved, because the next name of this slot reuses the same ordinal,
            // address and forwarder.
            list.Functions.push_back(entry);
        }
    }
    // Checked after the last read, since the forwarder loop above does not test for a spent reader
    // itself.
    if (reader.Spent()) list.Stop("The export list is incomplete: the export data is too scattered to read it all.");
    return list;
}
