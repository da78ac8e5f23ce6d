#include "edit/TargetSession.h"

#include <cerrno>
#include <cstring>

#include "io/FileLock.h"
#include "io/TextUtils.h"
#include "write/WriteTransaction.h"

Status TargetSession::OpenForReading(const std::string& path) {
    notes_.clear();
    if (!file_.Open(path, OpenMode::ReadOnly)) {
        if (file_.NotRegularFile()) {
            return Failure{FailureKind::Refused, PrintableName(path) + " is not a regular file.", true};
        }
        return {};  // a closed file reads as "cannot open"
    }
    if (Status locked = LockFile(file_, LockKind::Shared); !locked) return locked;
    // One look into the folder of this file's entries, which is missing for
    // nearly every file.
    notes_ = LookForInterruptedWrites(file_);
    return {};
}

Status TargetSession::OpenForEditing(const std::string& path, bool onlyReads) {
    notes_.clear();
    notWritable_.clear();
    if (!file_.Open(path, OpenMode::ReadWrite)) {
        if (file_.NotRegularFile()) {
            return Failure{FailureKind::Refused, PrintableName(path) + " is not a regular file.", true};
        }
        notWritable_ = std::strerror(errno);
        file_.Open(path, OpenMode::ReadOnly);  // a dry run needs only to read it
    }
    if (!file_.IsOpen()) return {};  // its load says "cannot open"
    if (Status locked = LockFile(file_, LockKind::Exclusive); !locked) return locked;
    if (onlyReads || !file_.IsWritable()) {
        notes_ = LookForInterruptedWrites(file_);
        return {};
    }
    const Recovery recovery = PutBackWrites(file_, LockKind::Exclusive);
    notes_ = recovery.Notes;
    if (recovery.Unresolved > 0) {
        return Failure{FailureKind::Refused,
                       "Cannot write " + path +
                           " while the journal holds an interrupted write to it that was not put back; nothing "
                           "was written.",
                       true};
    }
    return {};
}

Status TargetSession::Load(LoadedTarget& target, LoadDepth depth) {
    target.JournalNotes = notes_;
    // The headers are read once and the import walk reuses the pages the
    // summary read.
    file_.EnableReadCache();
    target.Summary = TFileStruct{};
    ReadPeInfo(file_, target.Summary);
    if (Status summary = SummaryStatus(target.Summary); !summary) return summary;
    ClearImportList(target.Imports);
    target.DllCount = 0;
    if (Status imports = ReadImports(file_, target.Summary, target.Imports, target.DllCount); !imports) return imports;
    if (depth != LoadDepth::SummaryAndImports) {
        target.Contents = ReadFileContents(file_, target.Summary,
                                           depth == LoadDepth::WholeFile ? WholeFilePass::Read : WholeFilePass::Skip);
    }
    return {};
}
