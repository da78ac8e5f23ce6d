// Builds the text report of arbitrary bytes.
#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    if (summary.Status != kStatusLoaded) return 0;
    TImportList list;
    std::int32_t count = 0;
    ReadImports(input, summary, list, count);
    const std::vector<std::string> lines = BuildReportLines(summary, list);
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        // Every section row is 97 characters: the name cell is cut to its column.
        const std::string& row = lines[30 + 4 + i];
        if (row.size() < 97) std::abort();
    }
    const std::string text = JoinReportText(lines);
    (void)text;
    return 0;
}
