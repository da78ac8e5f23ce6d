#include "HeaderTables.h"

#include "describe/Structures.h"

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
    return tables;
}
