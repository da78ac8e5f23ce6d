#include "TargetLoader.h"

#include <iostream>

#include "BinaryFile.h"
#include "FileLock.h"
#include "OutputWriter.h"
#include "TextUtils.h"
#include "WriteTransaction.h"

namespace {

// A failure of the load with the file named after the core's sentence,
// printable: scan puts the message in its lines as it is.
Failure NamingFile(FailureKind kind, const std::string& message, const std::string& path) {
    return {kind, message + ": " + PrintableName(path)};
}

// The summary's status as the sentence the user sees, naming the file.
Status StatusNamingFile(const TFileStruct& summary, const std::string& path) {
    if (const Status loaded = SummaryStatus(summary); !loaded) {
        return NamingFile(loaded.error().Kind, loaded.error().Message, path);
    }
    return {};
}

}  // namespace

Status OpenForReading(const std::string& path, BinaryFile& source, std::vector<std::string>* notes) {
    if (!source.Open(path, OpenMode::ReadOnly)) {
        if (source.NotRegularFile()) {
            return Failure{FailureKind::Refused, PrintableName(path) + " is not a regular file.", true};
        }
        return {};  // a closed source reads as "cannot open"
    }
    if (Status locked = LockFile(source, LockKind::Shared); !locked) return locked;
    // One look into the folder of this file's entries, which is missing for
    // nearly every file.
    const Journal journal = Journal::ForUser();
    for (const std::string& note : LookForInterruptedWrites(source, &journal)) {
        std::cerr << "Warning: " << PrintableMessage(note, source.Path()) << '\n';
        if (notes) notes->push_back(note);
    }
    return {};
}

Status PutBackInterruptedWrites(BinaryFile& file, LockKind held) {
    const Journal journal = Journal::ForUser();
    const Recovery recovery = PutBackWrites(file, held, &journal);
    for (const std::string& note : recovery.Notes) {
        std::cerr << PrintableMessage(note, file.Path()) << '\n';
    }
    if (recovery.Unresolved > 0) {
        return Failure{FailureKind::Refused,
                       "Cannot write " + file.Path() +
                           " while the journal holds an interrupted write to it that was not put back; nothing "
                           "was written.",
                       true};
    }
    return {};
}

Status LoadSummary(const std::string& path, TFileStruct& summary) {
    summary = TFileStruct{};
    BinaryFile source;
    if (Status opened = OpenForReading(path, source); !opened) return opened;
    source.EnableReadCache();
    ReadPeInfo(source, summary);
    return StatusNamingFile(summary, path);
}

Status LoadTarget(const std::string& path, LoadedTarget& target, LoadDepth depth) {
    // One handle and one page cache for the whole load: the headers are read
    // once and the import walk reuses the pages the summary read.
    BinaryFile source;
    target.JournalNotes.clear();
    if (Status opened = OpenForReading(path, source, &target.JournalNotes); !opened) return opened;
    source.EnableReadCache();
    target.Summary = TFileStruct{};
    ReadPeInfo(source, target.Summary);
    if (Status summary = StatusNamingFile(target.Summary, path); !summary) {
        return summary;
    }
    ClearImportList(target.Imports);
    std::int32_t dllCount = 0;
    if (const Status imports = ReadImports(source, target.Summary, target.Imports, dllCount); !imports) {
        return NamingFile(imports.error().Kind, imports.error().Message, path);
    }
    if (depth != LoadDepth::SummaryAndImports) {
        target.Contents = ReadFileContents(source, target.Summary,
                                           depth == LoadDepth::WholeFile ? WholeFilePass::Read : WholeFilePass::Skip);
    }
    return {};
}
