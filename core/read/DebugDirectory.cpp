#include "read/DebugDirectory.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/Structures.h"

namespace {

constexpr std::uint32_t kRsds = 0x53445352;  // "RSDS"
constexpr std::uint32_t kNb10 = 0x3031424E;  // "NB10"
constexpr auto kEntrySize = static_cast<std::uint32_t>(kDebugEntrySize);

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
        if (i == 10) text += '-';
        text += hex(g[i], 2);
    }
    return text + "}";
}

// The CodeView record at the entry's own file offset: "RSDS", a GUID, the
// age and the path; or "NB10", a signature, the age and the path. The path
// ends at its zero, at the end of the record (SizeOfData) or at the cap.
void ReadCodeView(ImageReader& reader, const DebugLimits& limits, TDebugEntry& entry, TDebugList& list) {
    const auto at = static_cast<std::int64_t>(entry.Fields.Value("pointerToRawData"));
    const std::uint64_t recordSize = entry.Fields.Value("size");
    const auto signature = reader.U32(at);
    if (!signature) {
        list.Stop("The CodeView record of a debug entry lies past the end of the file.");
        return;
    }
    const bool rsds = *signature == kRsds;
    const std::span<const FieldSpec> fields =
        rsds ? std::span<const FieldSpec>(kCodeViewRsdsFields) : std::span<const FieldSpec>(kCodeViewNb10Fields);
    const std::size_t headerSize = StructSize(fields, false);
    if ((!rsds && *signature != kNb10) || recordSize < headerSize) return;
    std::array<std::uint8_t, 24> header{};
    if (!reader.Read(at, std::span(header).first(headerSize))) {
        list.Stop("The CodeView record of a debug entry runs past the end of the file.");
        return;
    }
    entry.HasCodeView = true;
    const StructValues values = DecodeStruct(std::span(header).first(headerSize), fields, false);
    entry.Age = static_cast<std::uint32_t>(values.Value("age"));
    // The GUID's 16 bytes follow the signature; an NB10 record has a time stamp for it.
    entry.Guid = rsds ? GuidText(std::span(header).subspan<4, 16>())
                      : HexText(static_cast<std::uint32_t>(values.Value("timeStamp")), 8);
    // One byte past the cap tells a path the cap cuts from one it just holds.
    const auto room = static_cast<std::size_t>(recordSize - headerSize);
    const std::size_t want = std::min(room, limits.PathLength + 1);
    const std::int64_t pathAt = at + static_cast<std::int64_t>(headerSize);
    const auto inFile = static_cast<std::size_t>(std::max<std::int64_t>(0, reader.FileSize() - pathAt));
    std::vector<std::uint8_t> bytes(std::min(want, inFile));
    if (!reader.Read(pathAt, bytes)) bytes.clear();
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    entry.PdbPath.assign(bytes.begin(), zero);
    if (zero != bytes.end()) return;
    if (bytes.size() < want) {
        list.Stop("A PDB path runs past the end of the file and is shown cut.");
    } else if (bytes.size() > limits.PathLength) {
        entry.PdbPath.resize(limits.PathLength);
        list.Stop("A PDB path is longer than " + std::to_string(limits.PathLength) + " bytes and is shown cut.");
    }
}

}  // namespace

TDebugList ReadDebugDirectory(ImageReader& reader, const DebugLimits& limits) {
    TDebugList list;
    reader.SetContext("the debug directory");
    const auto directory = reader.Directory(DataDirectoryIndex::kDebug);
    if (!directory || directory->Size == 0) return list;
    if (!reader.Holds(directory->Rva)) {
        list.Stop("The debug directory lies outside the image.");
        return list;
    }
    std::size_t count = directory->Size / kEntrySize;
    if (count > limits.Entries) {
        list.Stop("The debug list is incomplete: only the first " + std::to_string(limits.Entries) +
                  " entries are read.");
        count = limits.Entries;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = directory->Rva + std::uint64_t{kEntrySize} * i;
        TDebugEntry entry;
        if (at <= 0xFFFFFFFFu) entry.Fields = ReadStruct(reader, static_cast<std::uint32_t>(at), kDebugEntryFields);
        if (at > 0xFFFFFFFFu || !entry.Fields.Complete()) {
            list.Stop("The debug list is incomplete: the debug directory runs past the end of the file.");
            break;
        }
        if (entry.Fields.Value("type") == kDebugTypeCodeView && entry.Fields.Value("pointerToRawData") != 0)
            ReadCodeView(reader, limits, entry, list);
        list.Entries.push_back(std::move(entry));
    }
    return list;
}
