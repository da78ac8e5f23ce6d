// Rebuilds a copy of arbitrary bytes, answering the virtual-size and overlay
// questions from the input, then reads the result back.
#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInputFile input(data, size);
    TFileStruct summary;
    ReadPeInfo(input.Path(), summary);
    if (summary.Status != kStatusLoaded || summary.Sections.empty()) return 0;
    const std::vector<SectionRow> rows = SectionRowsFromSummary(summary);
    const bool fixSizes = size > 0 && (data[size - 1] & 1);
    const bool keepOverlay = size > 0 && (data[size - 1] & 2);
    const Result<RebuildSizes> outcome = RebuildTarget(
        input.Path(), summary, rows,
        RebuildQuestions{[fixSizes] { return fixSizes; }, [keepOverlay](std::int64_t) { return keepOverlay; }});
    if (outcome) {
        TFileStruct rebuilt;
        ReadPeInfo(input.Path(), rebuilt);
        // A rebuilt file is still a PE file with the list's sections.
        if (rebuilt.Status != kStatusLoaded || rebuilt.NumberOfSections != static_cast<std::int32_t>(rows.size())) {
            std::abort();
        }
        // A kept overlay ends the file.
        if (outcome.value().OverlayKept && outcome.value().NewSize < outcome.value().OverlaySize) std::abort();
    }
    return 0;
}
