// Builds the text report of arbitrary bytes.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    if (summary.Status != kStatusLoaded) return 0;
    TImportList list;
    std::int32_t count = 0;
    // A loaded summary always has its imports read.
    if (!ReadImports(input, summary, list, count)) std::abort();
    const std::vector<std::string> lines = BuildReportLines(summary, list);
    // The rows follow "[Sections]", a rule, the column heads and a rule (where
    // that heading lies depends on the layout's General Info lines).
    const auto heading = std::find(lines.begin(), lines.end(), "[Sections]");
    if (heading == lines.end()) std::abort();
    const auto first = static_cast<std::size_t>(heading - lines.begin()) + 4;
    if (first + summary.Sections.size() > lines.size()) std::abort();
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        // Every section row is 97 characters: the name cell is cut to its column.
        if (lines[first + i].size() < 97) std::abort();
    }
    const std::string text = JoinReportText(lines);
    (void)text;
    return 0;
}
