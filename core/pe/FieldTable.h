#pragma once
// One row per field of an on-disk structure: its label, JSON key, offset and
// width in each layout, and what kind of value it holds. Reading, the
// structure tree, `info --all` and `info --json` are loops over such a
// table, so a new field is one new row.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a field lies in one layout of its structure: its offset from the
// structure's start and its width in bytes (0: the layout has no such field).
struct FieldLayout {
    std::uint16_t Offset = 0;
    std::uint8_t Width = 0;
    constexpr bool Exists() const { return Width != 0; }
};

// What a field's value is; it decides how the value is shown.
enum class FieldKind : std::uint8_t {
    Value,       // a plain number, shown in hex
    Va,          // a virtual address (the image base included)
    Rva,         // an address relative to the image base
    FileOffset,  // an offset in the file
    Size,        // a size in bytes
    Count,       // a number of things, also shown in decimal
    Flags,       // bits with names
    TimeStamp,   // seconds since 1970, shown as a UTC date
    Enum,        // one of a set of named values
};

struct FieldSpec {
    std::string_view Label;    // "Size Of Zero Fill"
    std::string_view JsonKey;  // "sizeOfZeroFill"
    FieldLayout Narrow;        // PE32, and the one layout of a structure that has one
    FieldLayout Wide;          // PE32+ (pointer-sized fields are 8 bytes)
    FieldKind Kind = FieldKind::Value;
    // The names of a value (an enum's name, flag names joined by " | "); a
    // Count, TimeStamp has its own; nullptr: none.
    std::string (*Names)(std::uint64_t value) = nullptr;

    constexpr const FieldLayout& In(bool wide) const { return wide ? Wide : Narrow; }
};

// A row with the same place in both layouts.
constexpr FieldSpec Row(std::string_view label, std::string_view key, std::uint16_t offset, std::uint8_t width,
                        FieldKind kind = FieldKind::Value, std::string (*names)(std::uint64_t) = nullptr) {
    return {label, key, {offset, width}, {offset, width}, kind, names};
}

// The row of a table by its JSON key; at compile time a key the table lacks
// does not compile.
template <typename Table>
constexpr const FieldSpec& RowByKey(const Table& table, std::string_view key) {
    for (const FieldSpec& row : table) {
        if (row.JsonKey == key) return row;
    }
    throw "no such field";
}

// What the meaning column shows for a value of this row: its names, its
// decimal form for a count, its date for a time stamp; "" for none.
std::string MeaningOf(const FieldSpec& row, std::uint64_t value);

// The bytes a structure takes in one layout: the end of its last field.
constexpr std::uint32_t StructSize(std::span<const FieldSpec> table, bool wide) {
    std::uint32_t end = 0;
    for (const FieldSpec& row : table) {
        const FieldLayout& at = row.In(wide);
        if (at.Exists() && std::uint32_t{at.Offset} + at.Width > end) end = std::uint32_t{at.Offset} + at.Width;
    }
    return end;
}

// One structure's fields as read: a value for each row the structure's
// size covers and the file holds.
struct StructValues {
    enum class State : std::uint8_t {
        Read,     // the value is here
        Missing,  // the size covers it but the image or the file ends first
        Absent,   // the layout has no such field, or the structure's size stops before it
    };
    struct Field {
        State What = State::Absent;
        std::uint64_t Value = 0;
    };
    std::span<const FieldSpec> Table;
    bool Wide = false;
    std::uint32_t Rva = 0;
    // The file offset of the structure's first byte; nullopt where it has no
    // file bytes (a virtual tail, or an address outside the image).
    std::optional<std::uint64_t> FileOffset;
    std::vector<Field> Fields;  // one per row of Table

    // Every field the size covers was read.
    bool Complete() const;
    // The value of the row with this JSON key; nullopt when it was not read.
    std::optional<std::uint64_t> Get(std::string_view key) const;
    // The same, 0 when it was not read.
    std::uint64_t Value(std::string_view key) const { return Get(key).value_or(0); }
};

// The same over bytes already read; their start lies at fileOffset when set.
StructValues DecodeStruct(std::span<const std::uint8_t> bytes, std::span<const FieldSpec> table, bool wide,
                          std::uint32_t size = 0xFFFFFFFFu);
