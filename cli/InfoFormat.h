#pragma once
// What `brantle-cli info` prints about a loaded target, as aligned text or as
// JSON. Both forms show the same values in the same order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "PeSummary.h"
#include "TargetLoader.h"

// One of the main window's fourteen header boxes: its label, the key used in
// JSON, the summary field it shows and the hex digits of its text.
struct HeaderBox {
    std::string_view Label;
    std::string_view Key;
    std::int32_t TFileStruct::*Field;
    int Digits;
};

inline constexpr std::array<HeaderBox, 14> kHeaderBoxes{{
    {"Entry Point", "entryPoint", &TFileStruct::EntryPoint, 8},
    {"Image Base", "imageBase", &TFileStruct::ImageBase, 8},
    {"Size Of Image", "sizeOfImage", &TFileStruct::SizeOfImage, 8},
    {"Base Of Code", "baseOfCode", &TFileStruct::BaseOfCode, 8},
    {"Base Of Data", "baseOfData", &TFileStruct::BaseOfData, 8},
    {"Section Alignment", "sectionAlignment", &TFileStruct::SectionAlignment, 8},
    {"File Alignment", "fileAlignment", &TFileStruct::FileAlignment, 8},
    {"Subsystem", "subsystem", &TFileStruct::Subsystem, 4},
    {"Number Of Sections", "numberOfSections", &TFileStruct::NumberOfSections, 4},
    {"Time Date Stamp", "timeDateStamp", &TFileStruct::TimeDateStamp, 8},
    {"Size Of Headers", "sizeOfHeaders", &TFileStruct::SizeOfHeaders, 8},
    {"Characteristics", "characteristics", &TFileStruct::Characteristics, 4},
    {"Checksum", "checksum", &TFileStruct::CheckSum, 8},
    {"Size Of Optional Header", "sizeOfOptionalHeader", &TFileStruct::SizeOfOptionalHeader, 4},
}};

// The five data-directory entries the summary holds.
struct DirectoryEntry {
    std::string_view Label;
    std::string_view Key;
    std::int32_t TFileStruct::*Rva;
    std::int32_t TFileStruct::*Size;
};

inline constexpr std::array<DirectoryEntry, 5> kDirectoryEntries{{
    {"Export", "export", &TFileStruct::ExportTable, &TFileStruct::ExportTableSize},
    {"Import", "import", &TFileStruct::ImportTable, &TFileStruct::ImportTableSize},
    {"Resources", "resources", &TFileStruct::Resources, &TFileStruct::ResourcesSize},
    {"TLS", "tls", &TFileStruct::TlsTable, &TFileStruct::TlsTableSize},
    {"IAT", "iat", &TFileStruct::Iat, &TFileStruct::IatSize},
}};

// The notes that qualify what is shown: a PE32+ image, a section table cut by
// the end of the file, an incomplete import list. Empty texts are omitted.
std::string Pe32PlusNote(const TFileStruct& summary);
std::string SectionsTruncatedNote(const TFileStruct& summary);

// A field's 32-bit pattern as the unsigned value scripts expect.
inline std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::string FormatInfoText(const LoadedTarget& target);
// The section table as info shows it: a heading and one line per section;
// withRowNumbers puts each row's number (from 1) in front.
std::string FormatSectionTable(const TFileStruct& summary, bool withRowNumbers);
std::string FormatInfoJson(const LoadedTarget& target);
