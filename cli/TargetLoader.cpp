#include "TargetLoader.h"

#include <iostream>

#include "OutputWriter.h"
#include "io/BinaryFile.h"
#include "io/FileLock.h"
#include "io/TextUtils.h"
#include "write/WriteTransaction.h"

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
    TargetSession session;
    const Status opened = session.OpenForReading(path);
    for (const std::string& note : session.JournalNotes()) {
        std::cerr << "Warning: " << PrintableMessage(note, path) << '\n';
        if (notes) notes->push_back(note);
    }
    source = std::move(session.File());
    return opened;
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
    TargetSession session;
    const Status opened = session.OpenForReading(path);
    for (const std::string& note : session.JournalNotes())
        std::cerr << "Warning: " << PrintableMessage(note, path) << '\n';
    if (!opened) return opened;
    if (const Status loaded = session.Load(target, depth); !loaded) {
        return NamingFile(loaded.error().Kind, loaded.error().Message, path);
    }
    return {};
}
