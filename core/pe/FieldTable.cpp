#include "pe/FieldTable.h"

#include <algorithm>
#include <array>

#include "io/ByteAccess.h"
#include "pe/HeaderNames.h"

std::string MeaningOf(const FieldSpec& row, std::uint64_t value) {
    if (row.Names != nullptr) return row.Names(value);
    if (row.Kind == FieldKind::Count) return std::to_string(value);
    if (row.Kind == FieldKind::TimeStamp) return UtcDateText(static_cast<std::uint32_t>(value));
    return {};
}

bool StructValues::Complete() const {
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
        if (!at.Exists() || end > size) continue;
        if (end > bytes.size()) {
            field.What = StructValues::State::Missing;
            continue;
        }
        field = {StructValues::State::Read, LittleEndianValue(bytes.data() + at.Offset, at.Width)};
    }
    return values;
}
