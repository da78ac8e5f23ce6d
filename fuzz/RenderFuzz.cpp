// Describes arbitrary bytes as the window, info --all and info --json do
// (the described tree, its text and its JSON, the file's layout), then plans
// a save of changed header values and a rebuild from them, writing nothing.
#include "FuzzInput.h"
#include "Utiles.h"
#include "describe/FileLayout.h"
#include "describe/JsonStream.h"
#include "describe/RenderJson.h"
#include "describe/RenderText.h"
#include "describe/StructureTree.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    if (summary.Status != kStatusLoaded) return 0;
    TImportList imports;
    std::int32_t dllCount = 0;
    (void)ReadImports(input, summary, imports, dllCount);
    const TFileContents contents = ReadFileContents(input, summary);
    const StructureNode tree = BuildStructureTree(summary, imports, contents);
    if (DescribedText(tree).empty()) std::abort();  // every tree has a heading line at least
    JsonStream json(2);
    WriteDescribedJson(tree, json);
    const FileLayoutMap layout = BuildFileLayout(summary, static_cast<std::int64_t>(size));
    (void)layout;

    // A save of two changed values, planned against the bytes as they are.
    HeaderEdits edits = HeaderEditsFromSummary(summary);
    edits[kEntryPointField] ^= 0x10;
    edits[kSubsystemField] = size > 0 ? data[0] : 2;
    const std::vector<SectionRow> rows = SectionRowsFromSummary(summary);
    const Result<WritePlan> plan = PlanSave(input, summary, edits, rows);
    if (plan) {
        for (const ByteChange& change : plan.value().Changes) {
            // A change replaces bytes of the file, of the same length.
            if (change.Old.size() != change.New.size() || change.Offset < 0 ||
                change.Offset + static_cast<std::int64_t>(change.Old.size()) > static_cast<std::int64_t>(size))
                std::abort();
        }
    }
    if (!rows.empty()) {
        RebuildQuestions questions;
        questions.PlanOnly = true;
        const Result<RebuildSizes> sizes = RebuildTarget(input, summary, rows, questions);
        if (sizes && sizes.value().NewSize < 0) std::abort();
    }
    return 0;
}
