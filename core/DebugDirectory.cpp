/*
 * Lists the entries of an image's debug directory and decodes the CodeView records among them.
 * ReadDebugDirectory maps the directory's RVA to a file offset, reads fixed-size entries from
 * there and passes each CodeView entry to ReadCodeView, which follows the entry's own file
 * pointer. Trouble with the directory is noted on the list, and entries already read are kept.
 */
#include "DebugDirectory.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "BinaryFile.h"
#include "ByteAccess.h"
#include "TextUtils.h"

namespace {

constexpr std::uint32_t kRsds = 0x53445352;  // "RSDS"
constexpr std::uint32_t kNb10 = 0x3031424E;  // "NB10"

// Indexed by the type number, so the order is fixed: CODEVIEW stands at 2, like
// kDebugTypeCodeView. The empty strings hold the places of 17 to 19, which DebugTypeText reports
// as UNKNOWN.
constexpr std::array<std::string_view, 21> kTypeNames{
    "UNKNOWN",     "COFF",          "CODEVIEW", "FPO",        "MISC",  "EXCEPTION",  "FIXUP",
    "OMAP_TO_SRC", "OMAP_FROM_SRC", "BORLAND",  "RESERVED10", "CLSID", "VC_FEATURE", "POGO",
    "ILTCG",       "MPX",           "REPRO",    "",           "",      "",           "EX_DLLCHARACTERISTICS"};

// The first three fields are stored little-endian and the last eight bytes in plain order: bytes
// 78 56 34 12 at the start print as 12345678.
std::string GuidText(std::span<const std::uint8_t, 16> g) {
    auto hex = [](std::uint32_t value, int digits) { return HexText(value, digits); };
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about a
    // literal on the left of operator+.
    std::string text(1, '{');
    text += hex(LittleEndian32(g.data()), 8);
    text += '-';
    text += hex(static_cast<std::uint32_t>(g[4] | g[5] << 8), 4);
    text += '-';
    text += hex(static_cast<std::uint32_t>(g[6] | g[7] << 8), 4);
    text += '-';
    for (std::size_t i = 8; i < 16; ++i) {
        // Splits the last eight bytes into groups of two and six, the 4 and 12 digits that end the
        // text.
        if (i == 10) text += '-';
        text += hex(g[i], 2);
    }
    return text + "}";
}

void ReadCodeView(ImageReader& reader, TDebugEntry& entry) {
    const std::int64_t at = entry.PointerToRawData;
    const auto signature = reader.U32(at);
    if (!signature) return;
    const std::size_t pathRoom = std::min<std::size_t>(entry.SizeOfData, kMaxReaderNameLength);
    // The fixed part is 24 bytes: signature at 0, GUID at 4, age at 20, then the path. A smaller
    // record is left undecoded.
    if (*signature == kRsds && entry.SizeOfData >= 24) {
        std::array<std::uint8_t, 16> guid{};
        if (!reader.Read(at + 4, guid)) return;
        entry.HasCodeView = true;
        entry.Guid = GuidText(guid);
        entry.Age = reader.U32(at + 20).value_or(0);
        // The path gets what the record has left: SizeOfData 60 leaves 36 bytes if the name cap is
        // no smaller than 60. The inner min keeps the unsigned subtraction from wrapping below
        // zero.
        entry.PdbPath = reader.Name(at + 24, pathRoom - std::min<std::size_t>(pathRoom, 24));
    } else if (*signature == kNb10 && entry.SizeOfData >= 16) {
        entry.HasCodeView = true;
        entry.Guid = HexText(reader.U32(at + 8).value_or(0), 8);
        entry.Age = reader.U32(at + 12).value_or(0);
        entry.PdbPath = reader.Name(at + 16, pathRoom - std::min<std::size_t>(pathRoom, 16));
    }
}

}  // namespace

std::string DebugTypeText(std::uint32_t type) {
    if (type < kTypeNames.size() && !kTypeNames[type].empty()) return std::string(kTypeNames[type]);
    return "UNKNOWN";
}

TDebugList ReadDebugDirectory(BinaryFile& source, const TFileStruct& summary) {
    TDebugList list;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kDebug];
    if (summary.Status != kStatusLoaded || directory.Rva == 0 || directory.Size == 0) return list;
    ImageReader reader(source, summary);
    const auto start = reader.OffsetOf(directory.Rva);
    if (!start) {
        list.Stop("The debug directory lies outside the file.");
        return list;
    }
    // Rounds down, so a trailing piece smaller than one entry is ignored.
    std::int64_t count = directory.Size / kDebugEntrySize;
    if (count > kMaxDebugEntries) {
        list.Stop("The debug list is incomplete: only the first " + std::to_string(kMaxDebugEntries) +
                  " entries are read.");
        count = kMaxDebugEntries;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, kDebugEntrySize> raw{};
        if (!reader.Read(*start + kDebugEntrySize * i, raw)) {
            list.Stop("The debug list is incomplete: the debug directory runs past the end of the file.");
            break;
        }
        TDebugEntry entry;
        entry.Characteristics = LittleEndian32(&raw[0]);
        entry.TimeDateStamp = LittleEndian32(&raw[4]);
        entry.MajorVersion = static_cast<std::uint16_t>(raw[8] | raw[9] << 8);
        entry.MinorVersion = static_cast<std::uint16_t>(raw[10] | raw[11] << 8);
        entry.Type = LittleEndian32(&raw[12]);
        entry.SizeOfData = LittleEndian32(&raw[16]);
        entry.AddressOfRawData = LittleEndian32(&raw[20]);
        entry.PointerToRawData = LittleEndian32(&raw[24]);
        // A zero file pointer gives no place in the file to read from. The entry is listed either
        // way, with HasCodeView false if no record was decoded.
        if (entry.Type == kDebugTypeCodeView && entry.PointerToRawData != 0) ReadCodeView(reader, entry);
        list.Entries.push_back(std::move(entry));
    }
    return list;
}
