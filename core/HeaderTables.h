#pragma once
// The headers' own structures read through their field tables: the DOS
// header and every section header the summary read, each field with the
// place it came from, for the described tree.

#include <vector>

#include "ImageReader.h"
#include "PeSummary.h"
#include "describe/FieldTable.h"

struct THeaderTables {
    StructValues DosHeader;                    // kDosHeaderFields at offset 0
    std::vector<StructValues> SectionHeaders;  // kSectionHeaderFields, one per summary.Sections entry
};

// Reads them through reader; a header cut by the end of the file has its
// last fields Missing.
THeaderTables ReadHeaderTables(ImageReader& reader, const TFileStruct& summary);
