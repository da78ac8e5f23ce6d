#pragma once
// The headers' own structures read through their field tables: the DOS
// header and every section header the summary read, each field with the
// place it came from, for the described tree.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/FieldTable.h"
#include "pe/PeSummary.h"
#include "read/ImageReader.h"

struct THeaderTables {
    StructValues DosHeader;                    // kDosHeaderFields at offset 0
    std::vector<StructValues> SectionHeaders;  // kSectionHeaderFields, one per summary.Sections entry
    // A name "/4" resolved through the COFF string table, one per section
    // header; nullopt for a plain name or one the table does not hold.
    std::vector<std::optional<std::string>> LongSectionNames;
};

// The longest name read from the string table; a longer one is not shown.
inline constexpr std::size_t kMaxLongSectionName = 256;

// The string table offset a section name "/123" stands for; nullopt for any
// other name.
std::optional<std::uint32_t> LongNameOffset(std::string_view name);

// Reads them through reader; a header cut by the end of the file has its
// last fields Missing.
THeaderTables ReadHeaderTables(ImageReader& reader, const TFileStruct& summary);
