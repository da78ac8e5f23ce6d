#pragma once
// Every field of the file header and the optional header, one row each: the
// summary reader, saving, the report, the window's boxes, `info` and `set`
// are loops over this table. A new field is one new row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pe/FieldTable.h"
#include "pe/PeSummary.h"

// What a field whose bytes lie past the end of the file shows instead of a
// value (TFileStruct::FieldMissing).
inline constexpr std::string_view kMissingFieldText = "past the end of the file";

struct HeaderField {
    std::string_view Label;    // "Entry Point": report, info and the window's caption
    std::string_view JsonKey;  // "entryPoint"; `set` takes it with a capital first letter
    FieldLayout Pe32;
    FieldLayout Pe32Plus;
    // HeaderFields entry (1 to 14) of the main window's box, 0 for none.
    std::uint8_t Box = 0;
    // Listed in the report's General Info.
    bool InReport = false;
    // The summary's own field for this value, where it has one.
    std::int32_t TFileStruct::*Summary = nullptr;
};

// The fourteen fields of the main window come first, in the order of their
// boxes (which is also the report's and `info`'s order); the rest follow in
// file order.
inline constexpr std::array<HeaderField, kHeaderFieldRows> kHeaderFields{{
    {"Entry Point", "entryPoint", {0x28, 4}, {0x28, 4}, 1, true, &TFileStruct::EntryPoint},
    {"Image Base", "imageBase", {0x34, 4}, {0x30, 8}, 2, true, &TFileStruct::ImageBase},
    {"Size Of Image", "sizeOfImage", {0x50, 4}, {0x50, 4}, 3, false, &TFileStruct::SizeOfImage},
    {"Base Of Code", "baseOfCode", {0x2C, 4}, {0x2C, 4}, 4, true, &TFileStruct::BaseOfCode},
    {"Base Of Data", "baseOfData", {0x30, 4}, {0, 0}, 5, true, &TFileStruct::BaseOfData},
    {"Section Alignment", "sectionAlignment", {0x38, 4}, {0x38, 4}, 6, true, &TFileStruct::SectionAlignment},
    {"File Alignment", "fileAlignment", {0x3C, 4}, {0x3C, 4}, 7, true, &TFileStruct::FileAlignment},
    {"Subsystem", "subsystem", {0x5C, 2}, {0x5C, 2}, 8, true, &TFileStruct::Subsystem},
    {"Number Of Sections", "numberOfSections", {0x06, 2}, {0x06, 2}, 9, true, &TFileStruct::NumberOfSections},
    {"Time Date Stamp", "timeDateStamp", {0x08, 4}, {0x08, 4}, 10, true, &TFileStruct::TimeDateStamp},
    {"Size Of Headers", "sizeOfHeaders", {0x54, 4}, {0x54, 4}, 11, true, &TFileStruct::SizeOfHeaders},
    {"Characteristics", "characteristics", {0x16, 2}, {0x16, 2}, 12, true, &TFileStruct::Characteristics},
    {"Checksum", "checksum", {0x58, 4}, {0x58, 4}, 13, true, &TFileStruct::CheckSum},
    {"Size Of Optional Header",
     "sizeOfOptionalHeader",
     {0x14, 2},
     {0x14, 2},
     14,
     true,
     &TFileStruct::SizeOfOptionalHeader},
    // File header.
    {"Machine", "machine", {0x04, 2}, {0x04, 2}},
    {"Pointer To Symbol Table", "pointerToSymbolTable", {0x0C, 4}, {0x0C, 4}},
    {"Number Of Symbols", "numberOfSymbols", {0x10, 4}, {0x10, 4}},
    // Optional header.
    {"Magic", "magic", {0x18, 2}, {0x18, 2}, 0, false, &TFileStruct::Magic},
    {"Major Linker Version", "majorLinkerVersion", {0x1A, 1}, {0x1A, 1}},
    {"Minor Linker Version", "minorLinkerVersion", {0x1B, 1}, {0x1B, 1}},
    {"Size Of Code", "sizeOfCode", {0x1C, 4}, {0x1C, 4}},
    {"Size Of Initialized Data", "sizeOfInitializedData", {0x20, 4}, {0x20, 4}},
    {"Size Of Uninitialized Data", "sizeOfUninitializedData", {0x24, 4}, {0x24, 4}},
    {"Major OS Version", "majorOperatingSystemVersion", {0x40, 2}, {0x40, 2}},
    {"Minor OS Version", "minorOperatingSystemVersion", {0x42, 2}, {0x42, 2}},
    {"Major Image Version", "majorImageVersion", {0x44, 2}, {0x44, 2}},
    {"Minor Image Version", "minorImageVersion", {0x46, 2}, {0x46, 2}},
    {"Major Subsystem Version", "majorSubsystemVersion", {0x48, 2}, {0x48, 2}},
    {"Minor Subsystem Version", "minorSubsystemVersion", {0x4A, 2}, {0x4A, 2}},
    {"Win32 Version Value", "win32VersionValue", {0x4C, 4}, {0x4C, 4}},
    {"Dll Characteristics", "dllCharacteristics", {0x5E, 2}, {0x5E, 2}},
    {"Size Of Stack Reserve", "sizeOfStackReserve", {0x60, 4}, {0x60, 8}},
    {"Size Of Stack Commit", "sizeOfStackCommit", {0x64, 4}, {0x68, 8}},
    {"Size Of Heap Reserve", "sizeOfHeapReserve", {0x68, 4}, {0x70, 8}},
    {"Size Of Heap Commit", "sizeOfHeapCommit", {0x6C, 4}, {0x78, 8}},
    {"Loader Flags", "loaderFlags", {0x70, 4}, {0x80, 4}},
    {"Number Of Rva And Sizes", "numberOfRvaAndSizes", {0x74, 4}, {0x84, 4}},
}};

// The layout of a field that a summary's values follow: a PE32+ image its
// own; PE32 and any other magic the PE32 positions.
inline constexpr const FieldLayout& LayoutOf(const HeaderField& field, const TFileStruct& summary) {
    return summary.IsPe32Plus() ? field.Pe32Plus : field.Pe32;
}

// The row by its JSON key; at compile time a key the table lacks does not compile.
constexpr const HeaderField& HeaderFieldByKey(std::string_view key) {
    for (const HeaderField& field : kHeaderFields) {
        if (field.JsonKey == key) return field;
    }
    throw "no such field";
}

// Where the header values lie in a PE32 image, relative to the "PE"
// signature: the table's own offsets, by key, for code that addresses one
// field by name.
namespace PeLayout {
inline constexpr std::int64_t kNumberOfSections = HeaderFieldByKey("numberOfSections").Pe32.Offset;
inline constexpr std::int64_t kTimeDateStamp = HeaderFieldByKey("timeDateStamp").Pe32.Offset;
inline constexpr std::int64_t kCharacteristics = HeaderFieldByKey("characteristics").Pe32.Offset;
inline constexpr std::int64_t kMagic = HeaderFieldByKey("magic").Pe32.Offset;
inline constexpr std::int64_t kEntryPoint = HeaderFieldByKey("entryPoint").Pe32.Offset;
inline constexpr std::int64_t kBaseOfCode = HeaderFieldByKey("baseOfCode").Pe32.Offset;
inline constexpr std::int64_t kBaseOfData = HeaderFieldByKey("baseOfData").Pe32.Offset;
inline constexpr std::int64_t kImageBase = HeaderFieldByKey("imageBase").Pe32.Offset;
inline constexpr std::int64_t kSectionAlignment = HeaderFieldByKey("sectionAlignment").Pe32.Offset;
inline constexpr std::int64_t kFileAlignment = HeaderFieldByKey("fileAlignment").Pe32.Offset;
inline constexpr std::int64_t kSizeOfImage = HeaderFieldByKey("sizeOfImage").Pe32.Offset;
inline constexpr std::int64_t kSizeOfHeaders = HeaderFieldByKey("sizeOfHeaders").Pe32.Offset;
inline constexpr std::int64_t kCheckSum = HeaderFieldByKey("checksum").Pe32.Offset;
inline constexpr std::int64_t kSubsystem = HeaderFieldByKey("subsystem").Pe32.Offset;
inline constexpr std::int64_t kNumberOfRvaAndSizesPe32 = HeaderFieldByKey("numberOfRvaAndSizes").Pe32.Offset;
inline constexpr std::int64_t kNumberOfRvaAndSizesPe32Plus = HeaderFieldByKey("numberOfRvaAndSizes").Pe32Plus.Offset;
}  // namespace PeLayout

// The row of the main window's box entry (1 to 14); nullptr for another number.
const HeaderField* FieldOfBox(int box);

// The row whose `set` name (the JSON key with a capital first letter) is
// name, in any case; nullptr for none.
const HeaderField* FieldBySetName(std::string_view name);
// The `set` name of a row: "EntryPoint", "Checksum", "ImageBase".
std::string SetNameOf(const HeaderField& field);

// The position of a row in kHeaderFields.
inline std::size_t IndexOfField(const HeaderField& field) {
    return static_cast<std::size_t>(&field - kHeaderFields.data());
}

// Hex digits a field's value is shown with: two per byte.
inline constexpr int DigitsOf(const FieldLayout& layout) { return 2 * layout.Width; }
