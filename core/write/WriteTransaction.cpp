/*
 * Writes a plan of byte changes, or a whole new content, into an open file in such a way that a
 * write cut short can be dealt with later. Both write paths lock the target, check that it is
 * still the expected file, record the old bytes in a journal entry, change and flush the target,
 * and then finish the entry or put the old bytes back. An undo runs through the same paths,
 * carrying the id of the entry it reverts. Recovery compares pending entries with the file and
 * keeps, drops or rolls back each write accordingly.
 */
#include "write/WriteTransaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "io/FileDescriptor.h"
#include "io/TerminationSignals.h"
#include "write/SparseCopy.h"
#include "write/WriteProof.h"

namespace {

constexpr std::size_t kZeroBlock = 64 * 1024;
// The staged new content goes into the target in steps of this size;
// between steps the write looks for an interruption.
constexpr std::int64_t kApplyStep = std::int64_t{8} << 20;

// Returned by value, so a journal named in the options is copied and the write works on its own
// object.
Journal JournalOf(const WriteOptions& options) { return options.UseJournal ? *options.UseJournal : Journal::ForUser(); }

std::string Reason() { return std::strerror(errno); }

std::string WhatAndWhen(const JournalEntry& entry) { return entry.Command + ", " + JournalTimeText(entry.TimeNs); }

// Grows the file front to back, so its size stays between the old and the new one, which
// WhatTheWriteLeft accepts for a growing write. From 0 to 150000 it writes 65536, 65536 and 18928
// bytes. False means either a failed write or an interruption; the caller needs the interrupted
// flag to tell them apart, because errno says nothing about the second. A signal that arrives
// during the last block is not seen here but after the flush.
bool AppendZeros(BinaryFile& file, std::int64_t from, std::int64_t to, const DeferTerminationSignals& signals,
                 const WriteOptions& options, bool& interrupted) {
    static const std::array<std::uint8_t, kZeroBlock> zeros{};
    for (std::int64_t at = from; at < to;) {
        if (signals.Interrupted()) {
            interrupted = true;
            return false;
        }
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kZeroBlock));
        if (!file.WriteAt(at, std::span(zeros).first(take))) return false;
        at += static_cast<std::int64_t>(take);
        if (options.AfterStepForTesting) options.AfterStepForTesting();
    }
    return true;
}

// After an undo the file is as it was before the write it reverted, and so
// is its time of last change: an undo of the write before can then tell that
// nothing else changed the file since.
void RestoreModifiedTime(BinaryFile& target, const JournalEntry& undone) {
    // Zero stands for a time that was not recorded, and the file then keeps the time it has.
    if (undone.File.ModifiedNs == 0) return;
    // The first element is the time of last access, which is left alone. The second splits
    // nanoseconds into seconds and a rest: 1'500'000'000 becomes 1 and 500'000'000.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(undone.File.ModifiedNs / 1'000'000'000),
                                static_cast<long>(undone.File.ModifiedNs % 1'000'000'000)}};
    ::futimens(target.NativeHandle(), times);
}

// The end of a write that failed part way: the old bytes go back from the
// journal, and the failure says whether they did.
Failure PutBack(Journal& journal, JournalEntry& entry, int descriptor, Failure failure) {
    // The entry goes only after the old bytes are back; otherwise it has to stay for recovery. If
    // the removal itself fails, that does no harm: a later recovery finds the old bytes in place
    // and drops the entry.
    if (journal.Restore(entry, descriptor)) {
        (void)journal.Remove(entry);
        failure.Message += "\rThe file was put back as it was.";
    } else {
        failure.Message +=
            "\rThe file could not be put back yet: the next Brantle command that writes it (or "
            "brantle-cli recover) will put it back from the journal.";
    }
    return failure;
}

// The end of a write that succeeded: an undo removes the entry it reverted,
// then its own; any other write completes its entry. A completion that
// cannot be recorded leaves the entry pending: the file holds all of the new
// bytes, which the next recovery sees and keeps.
Status Finish(Journal& journal, JournalEntry& entry, int descriptor) {
    const std::string& path = entry.Target;
    if (!entry.Undoes.empty()) {
        // The reverted entry is known here only by its id, so that is all the journal gets to
        // remove it by.
        JournalEntry undone;
        undone.Id = entry.Undoes;
        // The reverted entry must go first. If the process stops between the two removals, the
        // undo's own entry is still pending, and recovery comes through here again. The other way
        // round, history would go on listing a write whose bytes are no longer in the file.
        Status dropped = journal.Remove(undone);
        if (dropped) dropped = journal.Remove(entry);
        if (!dropped) {
            return Failure{FailureKind::CannotWrite, "The undo of " + path + " is done, but " +
                                                         dropped.error().Message +
                                                         ": history may still list the write it reverted."};
        }
        return {};
    }
    FileIdentity after;
    // Read after the last write and flush, so that it holds the time of last change this write
    // left. UndoLastWrite compares the file with it for writes whose bytes the entry does not
    // fully keep.
    if (const std::optional<FileIdentity> identity = IdentityOf(descriptor)) after = *identity;
    if (Status completed = journal.Complete(entry, after); !completed) {
        return Failure{FailureKind::CannotWrite,
                       path + " holds the new bytes, but " + completed.error().Message +
                           ". The write stays pending there; the next writing command on the file (or "
                           "brantle-cli recover) records it as done."};
    }
    return {};
}

// Takes the exclusive lock on a target open for writing, and its identity
// as it is now: the start of every write.
Result<FileIdentity> LockForWriting(BinaryFile& target) {
    // The lock is still held on return, for the rest of the write. UndoLastWrite comes through
    // here and then calls a write path that does so again, so locking a target that is already
    // locked through the same file has to succeed.
    const std::string& path = target.Path();
    if (!target.IsWritable()) {
        return Failure{FailureKind::CannotOpen, "Cannot write " + path + ": it is not open for writing.", true};
    }
    if (Status locked = LockFile(target, LockKind::Exclusive); !locked) return locked.error();
    // Read only once the lock is held: another process may have changed the file while this one
    // waited, and an identity taken earlier would hide that.
    const std::optional<FileIdentity> identity = IdentityOf(target.NativeHandle());
    if (!identity) return Failure{FailureKind::CannotRead, "Cannot read the size of " + path + ".", true};
    return identity.value();
}

// The path for a plan of byte changes. An empty undoes marks an ordinary write; otherwise it is
// the id of the entry being reverted. Everything before Begin only reads the target, so a refusal
// there leaves it untouched. After Begin the order is fixed: append zeros, write the changes, cut,
// flush. RangesLeft judges an interrupted write by that order, so the two must be changed
// together.
Status ApplyWriteUndoing(BinaryFile& target, const WritePlan& plan, const WriteOptions& options,
                         const std::string& undoes) {
    const std::string& path = target.Path();
    const Result<FileIdentity> identity = LockForWriting(target);
    if (!identity) return identity.error();
    const std::int64_t size = identity.value().Size;
    if (!StillNamed(target, identity.value())) return ChangedOnDiskFailure(path);
    if (plan.ExpectedSize >= 0 && size != plan.ExpectedSize) return ChangedOnDiskFailure(path);
    // Each change has to find its old bytes before the first one is written, so a mismatch in the
    // last change still leaves the whole file alone. A short read counts as a mismatch: changes
    // must lie inside the file as it is now, even when the plan makes it larger.
    for (const ByteChange& change : plan.Changes) {
        std::vector<std::uint8_t> now(change.Old.size());
        if (target.ReadAt(change.Offset, now) != now.size() || now != change.Old) return ChangedOnDiskFailure(path);
    }
    const std::int64_t newSize = plan.NewSize >= 0 ? plan.NewSize : size;
    // A plan that changes nothing succeeds without leaving an entry in the journal.
    if (plan.Changes.empty() && newSize == size) return {};

    Journal journal = JournalOf(options);
    JournalEntry entry;
    entry.Target = path;
    entry.File = identity.value();
    entry.Command = plan.Command;
    entry.OldSize = size;
    entry.NewSize = newSize;
    // Counts only the ranges that have new bytes. The range added below for a cut comes after
    // them, so two changes and a cut give three ranges with NewRanges at 2.
    entry.NewRanges = plan.Changes.size();
    entry.Undoes = undoes;
    std::vector<RangeSource> oldBytes;
    std::vector<std::uint8_t> newBytes;
    for (const ByteChange& change : plan.Changes) {
        // The new bytes are laid end to end in plan order, without separators. Readers of the
        // entry find each piece by adding up the range lengths, so New must be as long as Old in
        // each change.
        oldBytes.push_back({{change.Offset, static_cast<std::int64_t>(change.Old.size()), change.Field}, change.Old});
        newBytes.insert(newBytes.end(), change.New.begin(), change.New.end());
    }
    // The part a cut removes is journaled as one more range: cutting 1000 bytes to 600 adds offset
    // 600, length 400. It must be the last one, as it has no counterpart among the new bytes.
    if (newSize < size) oldBytes.push_back({{newSize, size - newSize, "the end of the file"}, {}});

    // From the first byte journaled to the last byte written, an interruption
    // is held back, and acted on between steps.
    DeferTerminationSignals signals;
    // The target may be written only once this has succeeded. A failure here returns directly,
    // since there is nothing to put back yet.
    if (Status begun = journal.Begin(entry, oldBytes, newBytes, target.NativeHandle()); !begun) return begun;
    // The message is built before PutBack runs, so the errno text in it is that of the failed step
    // and not of the restore.
    const auto failed = [&](FailureKind kind, const std::string& what) {
        return PutBack(journal, entry, target.NativeHandle(), Failure{kind, what});
    };
    bool interrupted = false;
    if (newSize > size && !AppendZeros(target, size, newSize, signals, options, interrupted)) {
        return failed(
            interrupted ? FailureKind::Interrupted : FailureKind::CannotWrite,
            interrupted ? "Cannot write " + path + ": interrupted." : "Cannot write " + path + ": " + Reason() + ".");
    }
    // Signals are not looked at between changes; one that arrives here is acted on after the
    // flush.
    for (const ByteChange& change : plan.Changes) {
        if (!target.WriteAt(change.Offset, change.New)) {
            return failed(FailureKind::CannotWrite,
                          "Cannot write " + change.Field + " of " + path + ": " + Reason() + ".");
        }
    }
    // The cut comes last, so that until then the old end is still in the file and recovery can
    // compare it with the entry.
    if (newSize < size && !target.Truncate(newSize))
        return failed(FailureKind::CannotWrite, "Cannot write " + path + ": " + Reason() + ".");
    // The new bytes must be on disk before the entry is completed. Otherwise a power failure could
    // leave a write recorded as done in a file that lacks part of it.
    if (::fsync(target.NativeHandle()) != 0)
        return failed(FailureKind::CannotWrite, "Cannot write " + path + ": " + Reason() + ".");
    // The last point at which an interruption rolls the write back; after it, the write is carried
    // through to its end.
    if (signals.Interrupted()) return failed(FailureKind::Interrupted, "Cannot write " + path + ": interrupted.");
    return Finish(journal, entry, target.NativeHandle());
}

// Writes the staged new content over the target, its data where it has
// some and holes (or zeros) elsewhere, and cuts it to the new size.
Status WriteStagedContent(int staged, BinaryFile& target, const JournalEntry& entry,
                          const DeferTerminationSignals& signals, const WriteOptions& options) {
    const std::string& path = target.Path();
    const int descriptor = target.NativeHandle();
    const auto failed = [&] {
        return Failure{FailureKind::CannotWrite, "Cannot write " + path + ": " + Reason() + "."};
    };
    // Everything before position is already final. For data at 0 to 4096 and 12288 to 16384 in a
    // new size of 20000, the loop zeroes 4096 to 12288, and the call after it 16384 to 20000. The
    // extents must be in ascending order without overlaps.
    std::int64_t position = 0;
    for (const Extent& extent : entry.NewData) {
        // The target still holds its old content, so a gap that was merely skipped would show old
        // bytes. A gap of length 0 is accepted and does nothing.
        if (!ZeroFileRange(descriptor, position, extent.Offset - position)) return failed();
        for (std::int64_t done = 0; done < extent.Length;) {
            // An extent of 20 MiB goes over in steps of 8, 8 and 4 MiB. The target is part old and
            // part new when an interruption is reported, so the caller has to put it back.
            const std::int64_t take = std::min(extent.Length - done, kApplyStep);
            if (!CopyFileBytes(staged, extent.Offset + done, descriptor, extent.Offset + done, take)) return failed();
            done += take;
            if (options.AfterStepForTesting) options.AfterStepForTesting();
            if (signals.Interrupted())
                return Failure{FailureKind::Interrupted, "Cannot write " + path + ": interrupted."};
        }
        position = extent.End();
    }
    // The size must be set whether the file grows or shrinks: a hole punched at the end does not
    // lengthen it, and a smaller content leaves old bytes behind its end.
    if (!ZeroFileRange(descriptor, position, entry.NewSize - position) || !target.Truncate(entry.NewSize))
        return failed();
    return {};
}

// The path for a whole new content. The writer fills a staged file while the target stays readable
// as its source; only then is the staged content copied over the target, which remains the same
// file on disk. A caller that already knows which stretches of the new content hold data passes
// them in newContentData, as the undo does.
Status ApplyWholeFileWriteUndoing(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                                  const WholeFileWriter& write, const WriteOptions& options, const std::string& undoes,
                                  const std::vector<Extent>* newContentData = nullptr) {
    const std::string& path = target.Path();
    const Result<FileIdentity> identity = LockForWriting(target);
    if (!identity) return identity.error();
    // A whole-file write brings no old bytes to compare, so the identity the caller saw earlier
    // takes their place: the file must be the same one, unchanged since, and still reached by its
    // name.
    if (!identity.value().Unchanged(expected) || !StillNamed(target, identity.value()))
        return ChangedOnDiskFailure(path);

    Journal journal = JournalOf(options);
    JournalEntry entry;
    entry.Target = path;
    entry.File = identity.value();
    entry.Command = command;
    entry.WholeFile = true;
    entry.OldSize = identity.value().Size;
    entry.Undoes = undoes;
    // The entry needs its name before the staged file can be created for it. Signals are held back
    // before that file exists, as one that ended the process later would leave it behind.
    journal.NameEntry(entry);
    DeferTerminationSignals signals;

    // The new content is made first, beside the entry, so that its pages'
    // digests are in the journal before the target is touched.
    const Result<std::string> stagedPath = journal.CreateStaged(entry);
    // A refusal keeps its kind; any other reason is reported as a failure to write.
    if (!stagedPath) {
        return Failure{
            stagedPath.error().Kind == FailureKind::Refused ? FailureKind::Refused : FailureKind::CannotWrite,
            "Cannot write " + path + ": " + stagedPath.error().Message + "; nothing was written.", true};
    }
    // Each return from here on has to call this, or the staged file stays in the journal's folder.
    const auto dropStaged = [&] { ::unlink(stagedPath.value().c_str()); };
    BinaryFile staged;
    if (!staged.Open(stagedPath.value(), OpenMode::ReadWrite, LinkPolicy::Refuse)) {
        dropStaged();
        return Failure{FailureKind::CannotWrite,
                       "Cannot write " + path + ": the journal's file for the new content cannot be opened (" +
                           Reason() + "); nothing was written.",
                       true};
    }
    // Handed to BeginWholeFile to produce the new content. The target has not been touched at this
    // stage, so both failures can say that nothing was written.
    const auto make = [&]() -> Status {
        if (Status made = write(target, staged, signals); !made) {
            Failure failure = made.error();
            failure.NothingWritten = true;
            failure.Message += "\rNothing was written: the file is as it was.";
            return failure;
        }
        // Looked at here as well because a writer may ignore the signals it is given, as the one
        // in UndoLastWrite does.
        if (signals.Interrupted()) {
            return Failure{FailureKind::Interrupted, "Cannot write " + path + ": interrupted.\rNothing was written.",
                           true};
        }
        return {};
    };
    // The entry goes in without NewSize and NewData, and WriteStagedContent depends on both, so
    // they have to be filled in by the time this succeeds.
    if (Status begun =
            journal.BeginWholeFile(entry, target.NativeHandle(), staged.NativeHandle(), make, newContentData);
        !begun) {
        dropStaged();
        return begun;
    }
    // From here on the target itself is changed, so a failure has to go through PutBack. The old
    // content comes from the entry, which is why the staged file can be dropped first.
    if (Status written = WriteStagedContent(staged.NativeHandle(), target, entry, signals, options); !written) {
        dropStaged();
        return PutBack(journal, entry, target.NativeHandle(), written.error());
    }
    // Nothing reads the staged file any more. With its descriptor closed, removing the name later
    // frees its blocks.
    staged.Close();
    if (::fsync(target.NativeHandle()) != 0) {
        dropStaged();
        return PutBack(journal, entry, target.NativeHandle(),
                       {FailureKind::CannotWrite, "Cannot write " + path + ": " + Reason() + "."});
    }
    if (signals.Interrupted()) {
        dropStaged();
        return PutBack(journal, entry, target.NativeHandle(),
                       {FailureKind::Interrupted, "Cannot write " + path + ": interrupted."});
    }
    // The result is held so that the staged file is removed whether or not the entry could be
    // completed.
    const Status finished = Finish(journal, entry, target.NativeHandle());
    // Removed once the entry is complete, with no flush of its own: freeing
    // its blocks would otherwise be part of the flush that completes it.
    dropStaged();
    return finished;
}

// Opens the file again for writing through the descriptor it is open with
// (the same file, whatever its path names now).
FileDescriptor ReopenForWriting(const BinaryFile& file) {
    // Opening this link gives a second, independent descriptor on the same file with its own
    // access mode; the file's permissions are still checked. A failed open gives -1, and
    // PutBackWrites tests for a descriptor below zero before it restores.
    const std::string self = "/proc/self/fd/" + std::to_string(file.NativeHandle());
    return FileDescriptor(::open(self.c_str(), O_RDWR | O_CLOEXEC));
}

std::string ForgetHint(const std::string& path) {
    return "`brantle-cli recover " + path + " --discard` forgets that write.";
}

}  // namespace

// The text promises that nothing was written, so this fits only before the first byte goes into
// the target.
Failure ChangedOnDiskFailure(const std::string& path) {
    return Failure{FailureKind::ChangedOnDisk, path + " changed on disk since it was opened; nothing was written.",
                   true};
}

// The file's name must still lead to the open file: a file deleted or
// replaced since it was opened would take the write where nobody sees it.
bool StillNamed(const BinaryFile& target, const FileIdentity& identity) {
    // A path that leads nowhere counts as not naming the file. Only the file itself is compared,
    // not its size or time, which callers check separately.
    const std::optional<FileIdentity> named = IdentityOfPath(target.Path());
    return named && named->SameFile(identity);
}

Status ApplyWrite(BinaryFile& target, const WritePlan& plan, const WriteOptions& options) {
    // The empty id marks a write that reverts nothing, so Finish completes its entry instead of
    // removing it.
    return ApplyWriteUndoing(target, plan, options, {});
}

Status ApplyWholeFileWrite(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                           const WholeFileWriter& write, const WriteOptions& options) {
    return ApplyWholeFileWriteUndoing(target, command, expected, write, options, {});
}

// Only reports: it takes no lock and puts nothing back. An identity that cannot be read gives an
// empty list, the same answer as a file without pending writes.
std::vector<std::string> LookForInterruptedWrites(BinaryFile& file, const Journal* journalToUse) {
    std::vector<std::string> notes;
    const std::optional<FileIdentity> identity = IdentityOf(file.NativeHandle());
    if (!identity) return notes;
    const Journal journal = journalToUse ? *journalToUse : Journal::ForUser();
    JournalNotes problems;
    for (const JournalEntry& entry : journal.PendingFor(identity.value(), &problems)) {
        notes.push_back(file.Path() + " has an interrupted write (" + WhatAndWhen(entry) +
                        ") in the journal; it is read as it is now. `brantle-cli recover " + file.Path() +
                        "` puts it back.");
    }
    for (const std::string& problem : problems) notes.push_back(file.Path() + ": " + problem);
    return notes;
}

// Settles the pending writes of a file, newest first. Discard removes entries without looking at
// the file, DryRun only says what would happen, and Apply acts. An entry is checked for being
// whole, then compared with the file: all new bytes keep the write, all old bytes drop the entry,
// a mixture is rolled back, and anything else is left alone. Wrote is set only when old bytes were
// written back.
Recovery PutBackWrites(BinaryFile& file, LockKind held, const Journal* journalToUse, RecoveryMode mode) {
    Recovery recovery;
    std::vector<std::string>& notes = recovery.Notes;
    const std::optional<FileIdentity> identity = IdentityOf(file.NativeHandle());
    if (!identity) return recovery;
    Journal journal = journalToUse ? *journalToUse : Journal::ForUser();
    JournalNotes problems;
    const auto tell = [&] {
        for (const std::string& problem : problems) notes.push_back(file.Path() + ": " + problem);
        problems.clear();
    };
    if (journal.PendingFor(identity.value(), &problems).empty()) {  // the usual case: one folder read
        tell();
        return recovery;
    }
    // The second look below collects these problems again, so keeping them would report each one
    // twice.
    problems.clear();

    // Only one process may put the file back; then look again, as another
    // may have done it while this one waited.
    if (held != LockKind::Exclusive) {
        // Without the exclusive lock the writer may still be at work, and its half-done write must
        // not be taken for an interrupted one.
        if (Status locked = LockFile(file, LockKind::Exclusive); !locked) {
            recovery.Notes.push_back(locked.error().Message);
            ++recovery.Unresolved;
            return recovery;
        }
    }
    const std::vector<JournalEntry> pending = journal.PendingFor(identity.value(), &problems);
    tell();
    FileDescriptor writable;
    // Opened for writing only when there is something to put back, the file was opened read-only,
    // and the mode may change it.
    if (!pending.empty() && !file.IsWritable() && mode == RecoveryMode::Apply) writable = ReopenForWriting(file);
    const int reading = file.NativeHandle();
    const int writing = file.IsWritable() ? file.NativeHandle() : writable.Get();
    const std::string& path = file.Path();
    // The newest first: each is put back onto what the ones after it left.
    for (auto entry = pending.rbegin(); entry != pending.rend(); ++entry) {
        const std::string what = WhatAndWhen(*entry);
        // Comes before the checks on purpose of order: a damaged entry, or one whose file has
        // changed since, can still be forgotten this way, which is what ForgetHint points the user
        // to.
        if (mode == RecoveryMode::Discard) {
            if (Status dropped = journal.Remove(*entry); !dropped) {
                notes.push_back("The interrupted write to " + path + " (" + what +
                                ") cannot be forgotten: " + dropped.error().Message + ".");
                ++recovery.Unresolved;
                continue;
            }
            notes.push_back("The interrupted write to " + path + " (" + what +
                            ") was forgotten; the file was left as it is.");
            continue;
        }
        // An entry that is not whole can neither judge the file nor restore it, so this precedes
        // the first use of its bytes. Only Apply changes the journal here.
        if (Status whole = journal.Verify(*entry); !whole) {
            if (mode == RecoveryMode::Apply) journal.SetAside(*entry);
            notes.push_back(path + ": " + whole.error().Message + " The file was left as it is.");
            continue;
        }
        // A failure here means the target or the entry could not be read, which proves nothing
        // about the write, so the entry stays.
        const Result<WriteLeft> left = WhatTheWriteLeft(journal, *entry, reading);
        if (!left) {
            notes.push_back(left.error().Message);
            ++recovery.Unresolved;
            continue;
        }
        // Some byte or the size fits neither side of the write. Putting the old bytes back would
        // overwrite somebody else's change, so both file and entry are kept and the user decides.
        if (left.value() == WriteLeft::Other) {
            notes.push_back(path + " changed since an interrupted write (" + what + "); it was not put back. " +
                            ForgetHint(path));
            ++recovery.Unresolved;
            continue;
        }
        // Stops before the first action. Each entry counts as unresolved because it is still
        // pending afterwards; the default case can only be All, as Other was dealt with above.
        if (mode == RecoveryMode::DryRun) {
            switch (left.value()) {
                case WriteLeft::Nothing:
                    notes.push_back("An interrupted write to " + path + " (" + what +
                                    ") had not changed it yet: its entry would be dropped.");
                    break;
                case WriteLeft::Part:
                    notes.push_back("An interrupted write to " + path + " (" + what +
                                    ") would be rolled back: the file would be as it was before it.");
                    break;
                default:
                    notes.push_back("An interrupted write to " + path + " (" + what +
                                    ") had written all of its bytes: it would be kept and recorded as done.");
                    break;
            }
            ++recovery.Unresolved;
            continue;
        }
        if (left.value() == WriteLeft::All) {
            // The file holds every new byte: the write is kept, and recorded
            // as the writing command would have.
            if (writing >= 0) ::fsync(writing);
            // A copy, because Finish takes an entry it may change and the pending list is const.
            JournalEntry finished = *entry;
            // For an undo, that drops the entry it reverted (if it was not
            // dropped already) and its own.
            const Status recorded = Finish(journal, finished, reading);
            if (!recorded) {
                notes.push_back(recorded.error().Message);
                ++recovery.Unresolved;
                continue;
            }
            notes.push_back("An interrupted write to " + path + " (" + what +
                            ") had written all of its bytes: it was kept and recorded as done.");
            continue;
        }
        // The old bytes are all in place, so dropping the entry is enough, and that works for a
        // file that cannot be opened for writing.
        if (left.value() == WriteLeft::Nothing) {
            if (Status dropped = journal.Remove(*entry); !dropped) {
                notes.push_back(dropped.error().Message);
                ++recovery.Unresolved;
                continue;
            }
            notes.push_back("An interrupted write to " + path + " (" + what +
                            ") had not changed it yet: the file is as it was before it.");
            continue;
        }
        // Tested this late because only a roll-back needs write access; the outcomes above are
        // settled without it.
        if (writing < 0) {
            notes.push_back(path + " holds an unfinished write (" + what +
                            ") that cannot be put back: the file cannot be opened for writing (" + Reason() + ").");
            ++recovery.Unresolved;
            continue;
        }
        if (Status restored = journal.Restore(*entry, writing); !restored) {
            notes.push_back(restored.error().Message);
            ++recovery.Unresolved;
            continue;
        }
        // Set before the entry is removed, since the file has changed even if the removal fails.
        // An entry that stayed behind would next be found with the old bytes in place and be
        // dropped.
        recovery.Wrote = true;
        (void)journal.Remove(*entry);
        notes.push_back("An interrupted write to " + path + " (" + what +
                        ") was rolled back: the file is as it was before it.");
    }
    // Gives a caller that came with a shared lock the same lock back. In other cases the exclusive
    // lock is not given up here.
    if (held == LockKind::Shared) (void)LockFile(file, LockKind::Shared);
    return recovery;
}

// Passes on the notes alone. A caller that has to know whether something was written or left
// unresolved needs PutBackWrites.
std::vector<std::string> RecoverInterruptedWrites(BinaryFile& file, LockKind held, const Journal* journal) {
    return PutBackWrites(file, held, journal, RecoveryMode::Apply).Notes;
}

// Lists completed writes only; pending ones belong to recovery. An unreadable identity looks the
// same as an empty history.
std::vector<JournalEntry> WriteHistory(BinaryFile& file, const Journal* journalToUse) {
    const std::optional<FileIdentity> identity = IdentityOf(file.NativeHandle());
    if (!identity) return {};
    const Journal journal = journalToUse ? *journalToUse : Journal::ForUser();
    return journal.CompleteFor(identity.value());
}

// Reverts the newest completed write by making a new one in the opposite direction, journaled like
// any other, so an interrupted undo can be recovered too. Success removes both entries, so calling
// it again goes one write further back. The entry returned is the one that was reverted.
Result<JournalEntry> UndoLastWrite(BinaryFile& target, const WriteOptions& options) {
    const std::string& path = target.Path();
    const Result<FileIdentity> identity = LockForWriting(target);
    if (!identity) return identity.error();
    Journal journal = JournalOf(options);
    const std::vector<JournalEntry> entries = journal.CompleteFor(identity.value());
    if (entries.empty()) {
        return Failure{FailureKind::Refused,
                       "The journal keeps no write to " + path +
                           " to undo (it keeps the most recent writes up to its limit).\rNothing was written.",
                       true};
    }
    // The journal has to list entries oldest first for this to be the latest write. The reference
    // points into the local list, so it stays valid after the journal drops the entry.
    const JournalEntry& last = entries.back();
    const auto changed = [&] {
        return Failure{FailureKind::ChangedOnDisk, path + " changed on disk since that write; nothing was written.",
                       true};
    };
    // The size is compared for every kind of write. A write of ranges that kept the size needs no
    // time check below: its own bytes are compared later, and changes elsewhere in the file do not
    // stand in the way of the undo.
    if (identity.value().Size != last.NewSize) return changed();
    // Bytes the entry does not keep (a rebuild's, an append's zeros) are
    // known unchanged by the file's time of last change.
    if (last.WholeFile || last.NewSize != last.OldSize) {
        if (!last.After) {
            return Failure{FailureKind::Refused,
                           "Cannot tell whether " + path +
                               " changed since that write (the journal lost its record "
                               "of the file after it); nothing was written.",
                           true};
        }
        if (last.After->ModifiedNs != identity.value().ModifiedNs) return changed();
    }
    // Never written back from an entry that is not whole.
    if (Status whole = journal.Verify(last); !whole) {
        journal.SetAside(last);
        Failure failure = whole.error();
        failure.Kind = FailureKind::Refused;
        failure.NothingWritten = true;
        failure.Message += "\rNothing was written.";
        return failure;
    }

    if (last.WholeFile) {
        // Rebuilds the old content in the staged file from the entry, not from the target, which
        // is why the first parameter is unused. Only the stretches that held data are copied, at
        // their old offsets, so the gaps between them stay holes.
        const WholeFileWriter restore = [&](BinaryFile&, BinaryFile& out, const DeferTerminationSignals&) -> Status {
            const Result<FileDescriptor> old = journal.OpenEntry(last);
            if (!old) return old.error();
            for (const Extent& extent : last.OldData) {
                if (!CopyFileBytes(old.value().Get(), extent.Offset, out.NativeHandle(), extent.Offset, extent.Length))
                    return Failure{FailureKind::CannotWrite,
                                   "Cannot write " + path + " from the journal: " + Reason() + "."};
            }
            // Needed when the old file ended in a hole: with data only at 0 to 4096 and an old
            // size of 10000, the copy alone would leave 4096 bytes.
            if (!out.Truncate(last.OldSize))
                return Failure{FailureKind::CannotWrite,
                               "Cannot write " + path + " from the journal: " + Reason() + "."};
            return {};
        };
        // The old file goes back hole for hole.
        if (Status undone =
                ApplyWholeFileWriteUndoing(target, "undo", identity.value(), restore, options, last.Id, &last.OldData);
            !undone)
            return undone.error();
        // Has to follow the write, which would otherwise set the time of last change anew.
        RestoreModifiedTime(target, last);
        return last;
    }

    const Result<std::vector<std::uint8_t>> oldBytes = journal.OldBytes(last);
    if (!oldBytes) return oldBytes.error();
    const Result<std::vector<std::uint8_t>> newBytes = journal.NewBytes(last);
    if (!newBytes) return newBytes.error();
    WritePlan plan;
    plan.Command = "undo";
    plan.ExpectedSize = last.NewSize;
    plan.NewSize = last.OldSize;
    // Position in both byte lists, which run in step because each range has as many old bytes as
    // new ones. Lengths of 4 and 2 give the slices 0 to 4 and 4 to 6.
    std::size_t at = 0;
    for (std::size_t i = 0; i < last.NewRanges; ++i) {
        const auto begin = static_cast<std::ptrdiff_t>(at);
        const auto end = static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(last.Ranges[i].Length));
        // The roles are swapped: what the write put there is what the file must hold now, and what
        // it replaced is what goes in.
        plan.Changes.push_back({last.Ranges[i].Offset,
                                {newBytes.value().begin() + begin, newBytes.value().begin() + end},
                                {oldBytes.value().begin() + begin, oldBytes.value().begin() + end},
                                last.Ranges[i].Field,
                                {},
                                {}});
        at += static_cast<std::size_t>(last.Ranges[i].Length);
    }
    // The file's bytes must still be what the write left.
    for (const ByteChange& change : plan.Changes) {
        // ApplyWriteUndoing compares the same bytes again, but a mismatch found here is reported
        // as a change since that write rather than since the file was opened.
        std::vector<std::uint8_t> now(change.Old.size());
        if (target.ReadAt(change.Offset, now) != now.size() || now != change.Old) return changed();
    }
    // The plan names a size even when it stays the same, so the sizes are compared instead of
    // asking whether the plan is empty. No entry is made for such an undo; only the reverted one
    // has to go.
    if (plan.Changes.empty() && plan.NewSize == identity.value().Size) {
        // Nothing to write back.
        if (Status dropped = journal.Remove(last); !dropped) {
            return Failure{FailureKind::CannotWrite,
                           "The undo of " + path + " is done, but " + dropped.error().Message + "."};
        }
        return last;
    }
    if (Status undone = ApplyWriteUndoing(target, plan, options, last.Id); !undone) return undone.error();
    RestoreModifiedTime(target, last);
    return last;
}
