/*
 * Builds the export list by joining three tables: function addresses by slot, name RVAs, and the
 * slot each name belongs to. ReadExports loads them, groups the names by slot, then walks the
 * slots in order and adds an entry for each name, or a nameless one for a slot that has an address
 * alone. ExportTexts reads the texts and counts the kept ones against a single byte cap, which the
 * joining loops obey through Keep.
 */
#include "read/Exports.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>

#include "io/ByteAccess.h"
#include "pe/Structures.h"

namespace {

// A table of count little-endian values at rva, as far as the image and the
// file hold it; a shorter one leaves a note.
template <typename T>
std::vector<T> ReadTable(ImageReader& reader, std::uint32_t rva, std::size_t count, TExportList& list) {
    std::vector<T> values;
    if (count == 0) return values;
    std::vector<std::uint8_t> bytes(count * sizeof(T));
    // Only whole values count: 10 bytes held of a table of 4-byte values give 2.
    const std::size_t held = reader.ReadRvaSome(rva, bytes) / sizeof(T);
    if (held < count) {
        // Tested first, so that a read cut short by the budget is not blamed on the file.
        if (reader.Spent()) {
            list.Stop("The export list is incomplete: the export data is too scattered to read it all.");
        } else if (held == 0 && !reader.Holds(rva)) {
            list.Stop("The export list is incomplete: a table of the export directory lies outside the image.");
        } else {
            list.Stop("The export list is incomplete: the export data runs past the end of the file.");
        }
    }
    values.resize(held);
    for (std::size_t i = 0; i < held; ++i) {
        T value = 0;
        // Assembled byte by byte, independent of the host's byte order: 34 12 gives 0x1234. The
        // outer cast is needed because a 16-bit value is shifted as an int.
        for (std::size_t b = 0; b < sizeof(T); ++b) value |= static_cast<T>(T{bytes[i * sizeof(T) + b]} << (8 * b));
        values[i] = value;
    }
    return values;
}

// The names and forwarders of one export directory, with the bytes they
// keep counted against one cap.
class ExportTexts {
public:
    ExportTexts(ImageReader& reader, const ExportLimits& limits, TExportList& list)
        : reader_(reader), limits_(limits), list_(list) {}

    // The text returned is not counted yet; the caller passes its shown length to Keep before
    // keeping it.
    std::string Read(std::uint32_t rva, std::string_view what) {
        if (!reader_.Holds(rva)) {
            list_.Stop(std::string(what) + " lies outside the image.");
            return {};
        }
        return reader_.StringAt(rva, limits_.NameLength, list_, what);
    }

    // Counts the shown length of a text about to be kept; false, with the
    // list's note, when it passes the cap.
    bool Keep(std::size_t bytes) {
        // Written as a subtraction so that a large sum cannot wrap, with min keeping the
        // difference from going below zero. With a cap of 100 and 90 kept, 10 more bytes pass and
        // 11 do not; a refused text leaves kept_ as it was.
        if (bytes > limits_.NameBytes - std::min(kept_, limits_.NameBytes)) {
            list_.Stop("The export list is incomplete: its names and forwarders pass " +
                       std::to_string(limits_.NameBytes) + " bytes.");
            return false;
        }
        kept_ += bytes;
        return true;
    }

private:
    ImageReader& reader_;
    const ExportLimits& limits_;
    TExportList& list_;
    std::size_t kept_ = 0;
};

}  // namespace

TExportList ReadExports(ImageReader& reader, const ExportLimits& limits) {
    TExportList list;
    reader.SetContext("the export directory");
    const auto directory = reader.Directory(DataDirectoryIndex::kExport);
    if (!directory) return list;
    const StructValues fields = ReadStruct(reader, directory->Rva, kExportDirectoryFields);
    if (!fields.Complete()) {
        // An unreadable directory goes without a note only when its size is 0 and its RVA is not
        // held, which is taken as having none.
        if (reader.Holds(directory->Rva) || directory->Size != 0) {
            list.Stop("The export directory lies outside the image.");
        }
        return list;
    }
    list.Present = true;
    list.Directory = fields;
    const auto field = [&fields](std::string_view key) { return static_cast<std::uint32_t>(fields.Value(key)); };
    const std::uint32_t nameRva = field("nameRva");
    list.OrdinalBase = field("ordinalBase");
    std::size_t functionCount = field("numberOfFunctions");
    std::size_t nameCount = field("numberOfNames");
    if (functionCount > limits.Functions || nameCount > limits.Names) {
        list.Stop("The export list is incomplete: the directory declares more functions than this program reads (" +
                  std::to_string(limits.Functions) + ").");
        // Both counts come from the file and size the buffers in ReadTable, so they are cut before
        // any table is read.
        functionCount = std::min(functionCount, limits.Functions);
        nameCount = std::min(nameCount, limits.Names);
    }
    ExportTexts texts(reader, limits, list);
    // A directory of zeros (a virtual tail) names no DLL, rather than the
    // "MZ" at RVA 0.
    if (nameRva != 0) list.DllName = texts.Read(nameRva, "The DLL name of the export directory");
    if (!texts.Keep(ShownLength(list.DllName))) list.DllName.clear();

    // Each table may come back shorter than asked, so the code below goes by the vectors' sizes
    // and not by the declared counts.
    const auto addresses = ReadTable<std::uint32_t>(reader, field("addressOfFunctions"), functionCount, list);
    const auto nameRvas = ReadTable<std::uint32_t>(reader, field("addressOfNames"), nameCount, list);
    const auto nameIndices = ReadTable<std::uint16_t>(reader, field("addressOfNameOrdinals"), nameCount, list);

    // The names of each address-table slot.
    std::vector<std::vector<std::string>> names(addresses.size());
    // A name is usable only with both its RVA and its slot index.
    const std::size_t named = std::min(nameRvas.size(), nameIndices.size());
    bool full = false;
    for (std::size_t i = 0; i < named && !full; ++i) {
        // The index is a slot, without the ordinal base: with a base of 5, index 2 names slot 2,
        // whose ordinal is 7.
        if (nameIndices[i] >= addresses.size()) continue;  // a name for no function
        std::string name = texts.Read(nameRvas[i], "An export name");
        full = !texts.Keep(ShownLength(name));
        if (!full) names[nameIndices[i]].push_back(std::move(name));
    }

    const std::uint64_t forwardStart = directory->Rva;
    // Kept in 64 bits, so a directory near 4 GiB does not wrap its end.
    const std::uint64_t forwardEnd = forwardStart + directory->Size;
    for (std::size_t slot = 0; slot < addresses.size() && !full; ++slot) {
        const std::uint32_t rva = addresses[slot];
        // An unused slot is a gap in the ordinals. A slot with a zero address but a name is still
        // listed.
        if (rva == 0 && names[slot].empty()) continue;
        TExportEntry entry;
        entry.Ordinal = static_cast<std::uint32_t>(list.OrdinalBase + slot);
        entry.Rva = rva;
        // An address inside the directory's own range points to a forwarder text instead of code.
        // For a directory at 0x5000 of size 0x200, 0x51FF is inside and 0x5200 is not.
        if (rva >= forwardStart && rva < forwardEnd) {
            entry.Forwarder = texts.Read(rva, "An export forwarder");
        }
        // The forwarder is kept once per entry that shows it.
        const std::size_t forwarderLength = ShownLength(entry.Forwarder);
        if (names[slot].empty()) {
            if (!texts.Keep(forwarderLength)) break;
            list.Functions.push_back(std::move(entry));
            continue;
        }
        // The names were counted when they were gathered, so only the forwarder is added here. The
        // entry is copied, not moved, because the slot's next name uses it again.
        for (std::string& name : names[slot]) {
            if (!texts.Keep(forwarderLength)) {
                full = true;
                break;
            }
            entry.Name = std::move(name);
            list.Functions.push_back(entry);
        }
    }
    // The texts read after the tables can spend the budget too, so it is checked once more.
    if (reader.Spent()) list.Stop("The export list is incomplete: the export data is too scattered to read it all.");
    return list;
}
