#include "write/RebuildPointers.h"

#include <algorithm>
#include <array>

#include "io/ByteAccess.h"
#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"
#include "read/AddressMap.h"
#include "write/Rebuild.h"

namespace {

// COFF file header, from the PE signature.
constexpr std::int64_t kPointerToSymbolTable = HeaderFieldByKey("pointerToSymbolTable").Pe32.Offset;
constexpr std::int64_t kNumberOfSymbols = HeaderFieldByKey("numberOfSymbols").Pe32.Offset;
constexpr std::int64_t kSymbolSize = 18;
// Within one debug directory entry.
constexpr std::int64_t kDebugSizeOfData = RowByKey(kDebugEntryFields, "size").Narrow.Offset;
constexpr std::int64_t kDebugPointerToRawData = RowByKey(kDebugEntryFields, "pointerToRawData").Narrow.Offset;

bool Read32(BinaryFile& file, std::int64_t offset, std::uint32_t& value) {
    std::array<std::uint8_t, 4> bytes{};
    if (file.ReadAt(offset, bytes) != bytes.size()) return false;
    value = LittleEndian32(bytes.data());
    return true;
}

bool Write32(BinaryFile& file, std::int64_t offset, std::uint32_t value) {
    return WriteFileValue(file, static_cast<std::int32_t>(value), offset, kWidthDword);
}

// The new value of a pointer at old data: moved with its bytes, or 0.
std::uint32_t Moved(std::span<const MovedRange> kept, std::uint32_t pointer, std::int64_t length) {
    const auto moved = MovedOffset(kept, pointer, length);
    return moved ? static_cast<std::uint32_t>(*moved) : 0;
}

// Where the debug directory lies in the rebuilt file and how many of its
// entries it holds there, by the rebuilt file's address map: only entries
// wholly inside the raw data that holds its start are the table's.
struct DebugTable {
    std::int64_t Offset = 0;
    std::int64_t Count = 0;
};

std::optional<DebugTable> FindDebugTable(const TFileStruct& layout, const TDataDirectory& directory,
                                         std::span<const SectionRow> rows, std::span<const TRawPlacement> placements) {
    const std::int64_t count = std::min<std::int64_t>(directory.Size / kDebugEntrySize, kMaxDebugEntries);
    if (directory.Rva == 0 || count == 0) return std::nullopt;
    TFileStruct rebuilt = layout;
    rebuilt.Sections.clear();
    for (std::size_t i = 0; i < rows.size() && i < placements.size(); ++i) {
        TSectionEntry entry;
        entry.VOffset = static_cast<std::int32_t>(rows[i].VOffset);
        entry.VSize = static_cast<std::int32_t>(rows[i].VSize);
        entry.ROffset = placements[i].NewROffset;
        entry.RSize = placements[i].NewRSize;
        rebuilt.Sections.push_back(std::move(entry));
    }
    rebuilt.NumberOfSections = static_cast<std::int32_t>(rebuilt.Sections.size());
    const auto place = AddressMap(rebuilt).FromRva(directory.Rva);
    if (!place || place->InHeaders || !place->HasFileBytes) return std::nullopt;
    // The rebuilt file holds the row's kept bytes, not the loader's rounding of them.
    const TRawPlacement& kept = placements[place->Section];
    const std::int64_t room = std::min<std::int64_t>(
        static_cast<std::int64_t>(place->RunLength),
        std::int64_t{kept.NewROffset} + kept.NewRSize - static_cast<std::int64_t>(place->Offset));
    const std::int64_t held = std::min<std::int64_t>(count, room / kDebugEntrySize);
    if (held <= 0) return std::nullopt;
    return DebugTable{static_cast<std::int64_t>(place->Offset), held};
}

}  // namespace

std::optional<std::int64_t> MovedOffset(std::span<const MovedRange> kept, std::int64_t offset, std::int64_t length) {
    const std::int64_t end = offset + std::max<std::int64_t>(length, 1);
    for (const MovedRange& range : kept) {
        if (offset >= range.OldOffset && end <= range.OldOffset + range.Length) {
            return range.NewOffset + (offset - range.OldOffset);
        }
    }
    return std::nullopt;
}

bool MoveFilePointers(BinaryFile& out, const TFileStruct& info, std::span<const SectionRow> rows,
                      std::span<const TRawPlacement> placements, std::span<const MovedRange> kept) {
    using namespace PeLayout;
    // Header fields are patched only where the copied headers hold them: in
    // a file whose optional header is cut short they would land in the new
    // section table.
    const std::int64_t headerEnd = info.SectionTableOffset;
    const auto inHeaders = [headerEnd](std::int64_t at, std::int64_t width) {
        return at >= 0 && at + width <= headerEnd;
    };

    const std::int64_t symbolField = std::int64_t{info.PeOffset} + kPointerToSymbolTable;
    std::uint32_t symbols = 0;
    std::uint32_t symbolCount = 0;
    if (inHeaders(symbolField, 8) && Read32(out, symbolField, symbols) &&
        Read32(out, std::int64_t{info.PeOffset} + kNumberOfSymbols, symbolCount) && symbols != 0) {
        const std::uint32_t moved = Moved(kept, symbols, kSymbolSize * symbolCount);
        if (moved != symbols) {
            if (!Write32(out, symbolField, moved)) return false;
            if (moved == 0 && !Write32(out, std::int64_t{info.PeOffset} + kNumberOfSymbols, 0)) return false;
        }
    }

    const std::int64_t directories =
        std::int64_t{info.PeOffset} + (info.IsPe32Plus() ? kDataDirectoriesPe32Plus : kDataDirectoriesPe32);
    const TDataDirectory certificate = info.DataDirectories[DataDirectoryIndex::kCertificate];
    const std::int64_t certificateField =
        directories + kDataDirectoryEntrySize * static_cast<std::int64_t>(DataDirectoryIndex::kCertificate);
    if (certificate.Rva != 0 && inHeaders(certificateField, kDataDirectoryEntrySize)) {
        const std::uint32_t moved = Moved(kept, certificate.Rva, certificate.Size);
        if (moved != certificate.Rva) {
            if (!Write32(out, certificateField, moved)) return false;
            if (moved == 0 && !Write32(out, certificateField + 4, 0)) return false;
        }
    }

    const auto table = FindDebugTable(info, info.DataDirectories[DataDirectoryIndex::kDebug], rows, placements);
    if (!table) return true;
    for (std::int64_t k = 0; k < table->Count; ++k) {
        const std::int64_t entry = table->Offset + kDebugEntrySize * k;
        std::uint32_t size = 0;
        std::uint32_t pointer = 0;
        if (!Read32(out, entry + kDebugSizeOfData, size) || !Read32(out, entry + kDebugPointerToRawData, pointer)) {
            return false;
        }
        if (pointer == 0) continue;
        const std::uint32_t moved = Moved(kept, pointer, size);
        if (moved != pointer && !Write32(out, entry + kDebugPointerToRawData, moved)) return false;
    }
    return true;
}
