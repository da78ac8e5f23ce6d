#pragma once
// One 40-byte entry of the section table, apart from the other structures
// because the summary reader's layout constants come from it.

#include <array>
#include <cstdint>
#include <string>

#include "pe/FieldTable.h"

// "CNT_CODE | MEM_EXECUTE | MEM_READ" for a section's flags.
std::string SectionFlagNames(std::uint64_t flags);

// The offset before the size, as the section list has always shown them.
inline constexpr std::array<FieldSpec, 10> kSectionHeaderFields{{
    Row("Name", "name", 0, 8),
    Row("Virtual Offset", "vOffset", 12, 4, FieldKind::Rva),
    Row("Virtual Size", "vSize", 8, 4, FieldKind::Size),
    Row("Raw Offset", "rOffset", 20, 4, FieldKind::FileOffset),
    Row("Raw Size", "rSize", 16, 4, FieldKind::Size),
    Row("Pointer To Relocations", "pointerToRelocations", 24, 4, FieldKind::FileOffset),
    Row("Pointer To Line Numbers", "pointerToLinenumbers", 28, 4, FieldKind::FileOffset),
    Row("Number Of Relocations", "numberOfRelocations", 32, 2, FieldKind::Count),
    Row("Number Of Line Numbers", "numberOfLinenumbers", 34, 2, FieldKind::Count),
    Row("Flags", "flags", 36, 4, FieldKind::Flags, SectionFlagNames),
}};
