#include "TargetLoader.h"

namespace {

constexpr const char* kCannotOpenText = "Cannot open the specified file !!";
constexpr const char* kNotPeText = "The specified file isn'nt a valid PE format !!";

LoadOutcome Failure(const char* message, const std::string& path) {
    return {false, std::string(message) + ": " + path};
}

}  // namespace

LoadOutcome LoadSummary(const std::string& path, TFileStruct& summary) {
    summary = TFileStruct{};
    ReadPeInfo(path, summary);
    switch (summary.Status) {
        case kStatusLoaded:
            return {true, {}};
        case kStatusNotPe:
            return Failure(kNotPeText, path);
        default:
            return Failure(kCannotOpenText, path);
    }
}

LoadOutcome LoadTarget(const std::string& path, LoadedTarget& target) {
    if (LoadOutcome summary = LoadSummary(path, target.Summary); !summary.Ok) {
        return summary;
    }
    ClearImportList(target.Imports);
    std::int32_t dllCount = 0;
    // The file can change or vanish between the two reads; the import reader
    // then has sentences of its own.
    switch (ReadImports(path, target.Imports, dllCount)) {
        case ImportStatus::Read:
            return {true, {}};
        case ImportStatus::NotPe:
            return Failure(kImportNotPeText, path);
        case ImportStatus::CannotOpen:
            break;
    }
    return Failure(kImportCannotOpenText, path);
}
