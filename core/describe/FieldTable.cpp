/*
 * Turns raw bytes into StructValues by looping over a FieldSpec table. ReadStruct and
 * ReadStructAtOffset only fetch as many bytes as the image or file can give; both then hand them
 * to DecodeStruct, which alone decides whether each field is Read, Missing or Absent. A short
 * buffer is therefore how a truncated structure is reported.
 */
#include "FieldTable.h"

#include <algorithm>
#include <array>

#include "HeaderNames.h"
#include "ImageReader.h"

std::string MeaningOf(const FieldSpec& row, std::uint64_t value) {
    // A row's own Names function takes precedence over the built-in forms for its kind.
    if (row.Names != nullptr) return row.Names(value);
    if (row.Kind == FieldKind::Count) return std::to_string(value);
    if (row.Kind == FieldKind::TimeStamp) return UtcDateText(static_cast<std::uint32_t>(value));
    return {};
}

bool StructValues::Complete() const {
    // Absent fields do not count against completeness, since the layout or the stated size leaves
    // them out.
    return std::none_of(Fields.begin(), Fields.end(), [](const Field& f) { return f.What == State::Missing; });
}

std::optional<std::uint64_t> StructValues::Get(std::string_view key) const {
    for (std::size_t i = 0; i < Table.size() && i < Fields.size(); ++i) {
        if (Table[i].JsonKey == key) {
            if (Fields[i].What != State::Read) return std::nullopt;
            return Fields[i].Value;
        }
    }
    return std::nullopt;
}

StructValues DecodeStruct(std::span<const std::uint8_t> bytes, std::span<const FieldSpec> table, bool wide,
                          std::uint32_t size) {
    StructValues values;
    values.Table = table;
    values.Wide = wide;
    values.Fields.resize(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const FieldLayout& at = table[i].In(wide);
        StructValues::Field& field = values.Fields[i];
        const std::uint64_t end = std::uint64_t{at.Offset} + at.Width;
        // The field keeps its default state, Absent. With size 6, a 4-byte field at offset 4 ends
        // at 8 and is Absent; with size 8 but only 6 bytes at hand it is Missing.
        if (!at.Exists() || end > size) continue;
        if (end > bytes.size()) {
            field.What = StructValues::State::Missing;
            continue;
        }
        std::uint64_t value = 0;
        // Little-endian, from the last byte down: bytes 34 12 give 0x12, then 0x1234.
        for (std::size_t b = at.Width; b-- > 0;) value = (value << 8) | bytes[at.Offset + b];
        field = {StructValues::State::Read, value};
    }
    return values;
}

namespace {
// The bytes a structure may take: its last field's end, within size.
std::vector<std::uint8_t> Buffer(std::span<const FieldSpec> table, bool wide, std::uint32_t size) {
    // The smaller of the two limits, so a huge stated size cannot cause a huge allocation.
    return std::vector<std::uint8_t>(std::min(StructSize(table, wide), size));
}
}  // namespace

StructValues ReadStruct(ImageReader& reader, std::uint32_t rva, std::span<const FieldSpec> table, std::uint32_t size) {
    std::vector<std::uint8_t> bytes = Buffer(table, reader.Pe32Plus(), size);
    // The end of the address space ends the structure too.
    const std::uint64_t room = 0x100000000ull - rva;
    if (bytes.size() > room) bytes.resize(static_cast<std::size_t>(room));
    // Shrinks the buffer to the count actually read, so DecodeStruct marks the fields beyond it as
    // Missing.
    bytes.resize(reader.ReadRvaSome(rva, bytes));
    StructValues values = DecodeStruct(bytes, table, reader.Pe32Plus(), size);
    values.Rva = rva;
    if (const auto place = reader.Map().FromRva(rva); place && place->HasFileBytes) values.FileOffset = place->Offset;
    return values;
}

StructValues ReadStructAtOffset(ImageReader& reader, std::int64_t offset, std::span<const FieldSpec> table,
                                std::uint32_t size) {
    std::vector<std::uint8_t> bytes = Buffer(table, reader.Pe32Plus(), size);
    const auto inFile = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader.FileSize() - offset));
    // With a negative offset or a failed read the buffer is emptied, which makes each field the
    // size covers Missing.
    if (offset < 0) bytes.clear();
    if (inFile < bytes.size()) bytes.resize(static_cast<std::size_t>(inFile));
    if (!bytes.empty() && !reader.Read(offset, bytes)) bytes.clear();
    StructValues values = DecodeStruct(bytes, table, reader.Pe32Plus(), size);
    if (offset >= 0) values.FileOffset = static_cast<std::uint64_t>(offset);
    return values;
}
