#include "TargetLoader.h"

#include "BinaryFile.h"

namespace {

constexpr const char* kCannotOpenText = "Cannot open the specified file !!";
constexpr const char* kNotPeText = "The specified file isn'nt a valid PE format !!";

LoadOutcome Failure(const char* message, const std::string& path) {
    return {false, std::string(message) + ": " + path};
}

// The summary's status as the sentence the user sees.
LoadOutcome SummaryOutcome(const TFileStruct& summary, const std::string& path) {
    switch (summary.Status) {
        case kStatusLoaded:
            return {true, {}};
        case kStatusNotPe:
            return Failure(kNotPeText, path);
        default:
            return Failure(kCannotOpenText, path);
    }
}

}  // namespace

LoadOutcome LoadSummary(const std::string& path, TFileStruct& summary) {
    summary = TFileStruct{};
    ReadPeInfo(path, summary);
    return SummaryOutcome(summary, path);
}

LoadOutcome LoadTarget(const std::string& path, LoadedTarget& target, LoadDepth depth) {
    // One handle and one page cache for the whole load: the headers are read
    // once and the import walk reuses the pages the summary read.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);  // a closed source reads as "cannot open"
    source.EnableReadCache();
    target.Summary = TFileStruct{};
    ReadPeInfo(source, target.Summary);
    if (LoadOutcome summary = SummaryOutcome(target.Summary, path); !summary.Ok) {
        return summary;
    }
    ClearImportList(target.Imports);
    std::int32_t dllCount = 0;
    switch (ReadImports(source, target.Summary, target.Imports, dllCount)) {
        case ImportStatus::Read:
            if (depth == LoadDepth::WholeFile) target.Contents = ReadFileContents(source, target.Summary);
            return {true, {}};
        case ImportStatus::NotPe:
            return Failure(kImportNotPeText, path);
        case ImportStatus::CannotOpen:
            break;
    }
    return Failure(kImportCannotOpenText, path);
}
