#include "read/HeaderTables.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"

namespace {

constexpr std::uint64_t kSymbolSize = 18;

std::uint64_t LoadedField(const TFileStruct& summary, std::string_view key) {
    const std::size_t index = IndexOfField(HeaderFieldByKey(key));
    return summary.FieldMissing[index] ? 0 : summary.FieldValues[index];
}

// Where the string table starts: right after the symbol table. nullopt when
// the file has no symbol table.
std::optional<std::int64_t> StringTableStart(const TFileStruct& summary) {
    const std::uint64_t symbols = LoadedField(summary, "pointerToSymbolTable");
    if (symbols == 0) return std::nullopt;
    // At most 2^32 + 2^32 * 18: no overflow in 64 bits.
    return static_cast<std::int64_t>(symbols + LoadedField(summary, "numberOfSymbols") * kSymbolSize);
}

// The zero-terminated string at offset within the table of tableSize bytes
// at start; nullopt when it lies outside the table or the file, or runs on
// past kMaxLongSectionName bytes.
std::optional<std::string> TableString(ImageReader& reader, std::int64_t start, std::uint32_t tableSize,
                                       std::uint32_t offset) {
    if (offset < 4 || offset >= tableSize) return std::nullopt;
    const std::int64_t at = start + offset;
    const std::int64_t inFile = reader.FileSize() - at;
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>({inFile, tableSize - offset, static_cast<std::int64_t>(kMaxLongSectionName) + 1}));
    if (inFile <= 0 || length == 0) return std::nullopt;
    std::array<std::uint8_t, kMaxLongSectionName + 1> bytes{};
    if (!reader.Read(at, std::span(bytes.data(), length))) return std::nullopt;
    const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), 0);
    if (end == bytes.begin() + static_cast<std::ptrdiff_t>(length)) return std::nullopt;
    return std::string(bytes.begin(), end);
}

}  // namespace

std::optional<std::uint32_t> LongNameOffset(std::string_view name) {
    // objdump and the linkers write "/" and up to seven decimal digits.
    if (name.size() < 2 || name.size() > 8 || name[0] != '/') return std::nullopt;
    std::uint32_t offset = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 1, end, offset);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return offset;
}

THeaderTables ReadHeaderTables(ImageReader& reader, const TFileStruct& summary) {
    THeaderTables tables;
    tables.DosHeader = ReadStructAtOffset(reader, 0, kDosHeaderFields);
    // The summary kept the headers that start inside the file, so this
    // list is no longer than the file allows.
    tables.SectionHeaders.reserve(summary.Sections.size());
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        const std::int64_t at =
            std::int64_t{summary.SectionTableOffset} + PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(i);
        tables.SectionHeaders.push_back(ReadStructAtOffset(reader, at, kSectionHeaderFields));
    }
    tables.LongSectionNames.resize(summary.Sections.size());
    const std::optional<std::int64_t> strings = StringTableStart(summary);
    const std::optional<std::uint32_t> tableSize = strings ? reader.U32(*strings) : std::nullopt;
    if (!tableSize) return tables;
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        if (const std::optional<std::uint32_t> offset = LongNameOffset(summary.Sections[i].Name))
            tables.LongSectionNames[i] = TableString(reader, *strings, *tableSize, *offset);
    }
    return tables;
}
