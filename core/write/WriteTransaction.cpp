/*
 * Changes a target file in place under an exclusive lock, keeping a journal entry from which the
 * change can be taken back. A patch and a whole-file write follow one order: lock, compare the
 * file with what was expected, journal the old bytes, write, fsync, then finish the entry. A
 * failure once writing has started restores the old bytes from that entry. Undo turns the last
 * complete entry into a reverse write and sends it down the same path, carrying the id of the
 * entry it reverts. Recovery works on pending entries, and that id tells it whether an undo had
 * already finished.
 */
#include "WriteTransaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "FileDescriptor.h"
#include "TerminationSignals.h"

namespace {

// Also the most zeros written between two looks at the interruption flag.
constexpr std::size_t kZeroBlock = 64 * 1024;

Journal JournalOf(const WriteOptions& options) { return options.UseJournal ? *options.UseJournal : Journal::ForUser(); }

// Fills from up to, but not including, to. False means a failed write or an interruption, and
// interrupted is set only for the latter, so the caller must start it as false. Zeros already
// written stay in the file: putting it back is the caller's work.
bool AppendZeros(BinaryFile& file, std::int64_t from, std::int64_t to, const DeferTerminationSignals& signals,
                 const WriteOptions& options, bool& interrupted) {
    static const std::array<std::uint8_t, kZeroBlock> zeros{};
    for (std::int64_t at = from; at < to;) {
        if (signals.Interrupted()) {
            interrupted = true;
            return false;
        }
        // The last block is cut to what is left: 150000 bytes go out as 65536, 65536 and 18928.
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kZeroBlock));
        if (!file.WriteAt(at, std::span(zeros).first(take))) return false;
        at += static_cast<std::int64_t>(take);
        // Runs before the next look at the signals, so an interruption raised here stops the loop
        // before another block, or, after the last block, is met by the check that follows the
        // fsync.
        if (options.AfterStepForTesting) options.AfterStepForTesting();
    }
    return true;
}

// After an undo the file is as it was before the write it reverted, and so
// is its time of last change: an undo of the write before can then tell that
// nothing else changed the file since.
void RestoreModifiedTime(BinaryFile& target, const JournalEntry& undone) {
    // A zero time counts as nothing to restore, and the file keeps the time the undo gave it.
    if (undone.File.ModifiedNs == 0) return;
    // The access time is left alone. The nanosecond count is split into seconds and remainder:
    // 5000000123 becomes 5 s and 123 ns.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(undone.File.ModifiedNs / 1'000'000'000),
                                static_cast<long>(undone.File.ModifiedNs % 1'000'000'000)}};
    ::futimens(target.NativeHandle(), times);
}

// The end of a write that failed part way: the old bytes go back from the
// journal, and the failure says whether they did.
Failure PutBack(Journal& journal, JournalEntry& entry, int descriptor, Failure failure) {
    // The entry goes only once the restore has succeeded. Until then it is the one source of the
    // old bytes, and RecoverInterruptedWrites needs it to try again.
    if (journal.Restore(entry, descriptor)) {
        journal.Remove(entry);
        failure.Message += "\rThe file was put back as it was.";
    } else {
        failure.Message +=
            "\rThe file could not be put back yet: the next Brantle command that opens it will put "
            "it back from the journal.";
    }
    return failure;
}

// The end of a write that succeeded: an undo removes the entry it reverted,
// then its own; any other write completes its entry. A completion that cannot
// be recorded drops the entry, so that the finished write is never rolled
// back.
void Finish(Journal& journal, JournalEntry& entry, int descriptor) {
    if (!entry.Undoes.empty()) {
        JournalEntry undone;
        undone.Id = entry.Undoes;
        // The reverted entry must go first. If the process dies between the two removals, recovery
        // finds the undo pending with its reverted entry gone, and so knows that the undo had
        // finished.
        journal.Remove(undone);
        journal.Remove(entry);
        return;
    }
    // Read after the last write, since UndoLastWrite later compares the file's time with the one
    // recorded here.
    const std::optional<FileIdentity> after = IdentityOf(descriptor);
    if (!after || !journal.Complete(entry, *after)) journal.Remove(entry);
}

// Takes the exclusive lock on a target open for writing, and its identity
// as it is now: the start of every write.
Result<FileIdentity> LockForWriting(BinaryFile& target) {
    const std::string& path = target.Path();
    if (!target.IsWritable()) {
        return Failure{FailureKind::CannotOpen, "Cannot write " + path + ": it is not open for writing.", true};
    }
    if (Status locked = LockFile(target, LockKind::Exclusive); !locked) return locked.error();
    // Read only once the lock is held, so that another writer taking the same lock cannot change
    // the file between this reading and the checks that rest on it.
    const std::optional<FileIdentity> identity = IdentityOf(target.NativeHandle());
    if (!identity) return Failure{FailureKind::CannotRead, "Cannot read the size of " + path + ".", true};
    return identity.value();
}

// undoes is empty for an ordinary write, or the id of the entry this write reverts. Every check on
// the file comes before the journal is touched, so a refusal leaves neither a changed byte nor an
// entry.
Status ApplyWriteUndoing(BinaryFile& target, const WritePlan& plan, const WriteOptions& options,
                         const std::string& undoes) {
    const std::string& path = target.Path();
    const Result<FileIdentity> identity = LockForWriting(target);
    if (!identity) return identity.error();
    const std::int64_t size = identity.value().Size;
    if (!StillNamed(target, identity.value())) return ChangedOnDiskFailure(path);
    // A negative ExpectedSize turns this check off.
    if (plan.ExpectedSize >= 0 && size != plan.ExpectedSize) return ChangedOnDiskFailure(path);
    for (const ByteChange& change : plan.Changes) {
        std::vector<std::uint8_t> now(change.Old.size());
        // A short read counts as a difference: 20 old bytes planned at offset 90 of a 100-byte
        // file cannot all be read, so the plan is refused.
        if (target.ReadAt(change.Offset, now) != now.size() || now != change.Old) return ChangedOnDiskFailure(path);
    }
    // A negative NewSize keeps the present size.
    const std::int64_t newSize = plan.NewSize >= 0 ? plan.NewSize : size;
    // An entry for a write that changed nothing would become the newest one, and the next undo
    // would be spent on it.
    if (plan.Changes.empty() && newSize == size) return {};

    Journal journal = JournalOf(options);
    JournalEntry entry;
    entry.Target = path;
    entry.File = identity.value();
    entry.Command = plan.Command;
    entry.OldSize = size;
    entry.NewSize = newSize;
    entry.NewRanges = plan.Changes.size();
    entry.Undoes = undoes;
    std::vector<RangeSource> oldBytes;
    std::vector<std::uint8_t> newBytes;
    for (const ByteChange& change : plan.Changes) {
        oldBytes.push_back({{change.Offset, static_cast<std::int64_t>(change.Old.size()), change.Field}, change.Old});
        newBytes.insert(newBytes.end(), change.New.begin(), change.New.end());
    }
    // Cutting 1000 bytes to 900 adds the range at 900 with length 100, which has to be journaled
    // before Truncate drops it.
    if (newSize < size) oldBytes.push_back({{newSize, size - newSize, "the end of the file"}, {}});

    // From the first byte journaled to the last byte written, an interruption
    // is held back, and acted on between steps.
    DeferTerminationSignals signals;
    // The target is still untouched here, so a failure is returned as it is, with nothing to put
    // back.
    if (Status begun = journal.Begin(entry, oldBytes, newBytes, target.NativeHandle()); !begun) return begun;
    // From here to Finish each error return must go through this, or a half-written file would be
    // left with its entry pending.
    const auto failed = [&](FailureKind kind, const std::string& what) {
        return PutBack(journal, entry, target.NativeHandle(), Failure{kind, what});
    };
    const std::string writeFailed = "Cannot write " + path + ": the disk is full or the file is read-only.";
    bool interrupted = false;
    // Growing comes first, so a failure to grow is met while the bytes the file already had are
    // untouched.
    if (newSize > size && !AppendZeros(target, size, newSize, signals, options, interrupted)) {
        return failed(interrupted ? FailureKind::Interrupted : FailureKind::CannotWrite,
                      interrupted ? "Cannot write " + path + ": interrupted." : writeFailed);
    }
    for (const ByteChange& change : plan.Changes) {
        if (!target.WriteAt(change.Offset, change.New)) {
            return failed(FailureKind::CannotWrite, "Cannot write " + change.Field + " of " + path +
                                                        ": the disk is full or the file is "
                                                        "read-only.");
        }
    }
    // The cut comes after the changes, so a change reaching past the new end cannot leave the file
    // longer than newSize.
    if (newSize < size && !target.Truncate(newSize)) return failed(FailureKind::CannotWrite, writeFailed);
    // The bytes must be on the disk before Finish completes or removes the entry: a crash could
    // otherwise lose the new bytes when the journal no longer offers to roll back.
    if (::fsync(target.NativeHandle()) != 0) return failed(FailureKind::CannotWrite, writeFailed);
    // The last point where an interruption counts: even a fully written change is rolled back
    // here, while a signal noticed later leaves it standing.
    if (signals.Interrupted()) return failed(FailureKind::Interrupted, "Cannot write " + path + ": interrupted.");
    Finish(journal, entry, target.NativeHandle());
    return {};
}

Status ApplyWholeFileWriteUndoing(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                                  const WholeFileWriter& write, const WriteOptions& options,
                                  const std::string& undoes) {
    const std::string& path = target.Path();
    const Result<FileIdentity> identity = LockForWriting(target);
    if (!identity) return identity.error();
    // No bytes are compared in a whole-file write, so the identity alone shows that the file is
    // the one the caller read.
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
    DeferTerminationSignals signals;
    // One range covers the old file and no new bytes are kept, which is why undoing such a write
    // has to rely on the file's time.
    if (Status begun =
            journal.Begin(entry, {{{0, identity.value().Size, "the whole file"}, {}}}, {}, target.NativeHandle());
        !begun) {
        return begun;
    }
    BinaryFile oldCopy;
    if (!oldCopy.Open(journal.EntryPath(entry), OpenMode::ReadOnly, LinkPolicy::Refuse)) {
        // Nothing has been written to the target yet, so the entry is dropped without a restore.
        journal.Remove(entry);
        return Failure{FailureKind::CannotRead, "Cannot read the journal's copy of " + path + ".\rNothing was written.",
                       true};
    }
    if (Status written = write(oldCopy, target, signals); !written) {
        return PutBack(journal, entry, target.NativeHandle(), written.error());
    }
    if (::fsync(target.NativeHandle()) != 0) {
        return PutBack(journal, entry, target.NativeHandle(),
                       {FailureKind::CannotWrite, "Cannot write " + path + ": the disk is full."});
    }
    if (signals.Interrupted()) {
        return PutBack(journal, entry, target.NativeHandle(),
                       {FailureKind::Interrupted, "Cannot write " + path + ": interrupted."});
    }
    // The writer decides the final size, so it is known only now. It must be set before Finish, as
    // an undo compares the file's size with it.
    entry.NewSize = target.Size();
    Finish(journal, entry, target.NativeHandle());
    return {};
}

}  // namespace

Failure ChangedOnDiskFailure(const std::string& path) {
    return Failure{FailureKind::ChangedOnDisk, path + " changed on disk since it was opened; nothing was written.",
                   true};
}

// The file's name must still lead to the open file: a file deleted or
// replaced since it was opened would take the write where nobody sees it.
bool StillNamed(const BinaryFile& target, const FileIdentity& identity) {
    const std::optional<FileIdentity> named = IdentityOfPath(target.Path());
    // A path whose identity cannot be read counts as no longer naming the file.
    return named && named->SameFile(identity);
}

Status ApplyWrite(BinaryFile& target, const WritePlan& plan, const WriteOptions& options) {
    // The empty id makes Finish complete the entry, so that it can be undone later.
    return ApplyWriteUndoing(target, plan, options, {});
}

Status ApplyWholeFileWrite(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                           const WholeFileWriter& write, const WriteOptions& options) {
    return ApplyWholeFileWriteUndoing(target, command, expected, write, options, {});
}

// Trouble never comes back as an error: it becomes a note, or an empty list when the identity or
// the lock cannot be had.
std::vector<std::string> RecoverInterruptedWrites(BinaryFile& file, LockKind held, const Journal* journalToUse) {
    std::vector<std::string> notes;
    const std::optional<FileIdentity> identity = IdentityOf(file.NativeHandle());
    if (!identity) return notes;
    Journal journal = journalToUse ? *journalToUse : Journal::ForUser();
    if (journal.PendingFor(identity.value()).empty()) return notes;  // the usual case: one folder read

    // Only one process may put the file back; then look again, as another
    // may have done it while this one waited.
    if (!LockFile(file, LockKind::Exclusive)) return notes;
    const std::vector<JournalEntry> pending = journal.PendingFor(identity.value());
    FileDescriptor writable;
    if (!pending.empty() && !file.IsWritable()) {
        // Opening through the descriptor's own link reaches the same open file even if its path
        // now leads elsewhere, which opening by name would not ensure.
        const std::string self = "/proc/self/fd/" + std::to_string(file.NativeHandle());
        writable = FileDescriptor(::open(self.c_str(), O_RDWR | O_CLOEXEC));
    }
    const int descriptor = file.IsWritable() ? file.NativeHandle() : writable.Get();
    // Goes from the end of the list, so that with entries in order of age later writes are taken
    // back first. If A and then B wrote the same bytes, B's old bytes are A's new ones, and only
    // restoring B before A ends with the bytes from before A.
    for (auto entry = pending.rbegin(); entry != pending.rend(); ++entry) {
        const std::string what = entry->Command + ", " + JournalTimeText(entry->TimeNs);
        // Tested before the descriptor, because this case needs only the journal and works on a
        // file that cannot be written.
        if (!entry->Undoes.empty() && !journal.HasComplete(entry->Undoes)) {
            // The undo had written everything and removed the entry it
            // reverted: only its own record was left.
            journal.Remove(*entry);
            notes.push_back("An interrupted undo of " + file.Path() + " (" + what +
                            ") had finished; it was completed.");
            continue;
        }
        if (descriptor < 0) {
            notes.push_back(file.Path() + " holds an unfinished write (" + what +
                            ") that cannot be put back: the file cannot be opened for writing (" +
                            std::strerror(errno) + ").");
            continue;
        }
        // On failure the entry stays pending, so a later opening can try again.
        if (Status restored = journal.Restore(*entry, descriptor); !restored) {
            notes.push_back(restored.error().Message);
            continue;
        }
        journal.Remove(*entry);
        notes.push_back("An interrupted write to " + file.Path() + " (" + what +
                        ") was rolled back: the file is as it was before it.");
    }
    // Goes back from the exclusive lock to the shared one the caller came with.
    if (held == LockKind::Shared) (void)LockFile(file, LockKind::Shared);
    return notes;
}

std::vector<JournalEntry> WriteHistory(BinaryFile& file, const Journal* journalToUse) {
    const std::optional<FileIdentity> identity = IdentityOf(file.NativeHandle());
    if (!identity) return {};
    const Journal journal = journalToUse ? *journalToUse : Journal::ForUser();
    return journal.CompleteFor(identity.value());
}

// Checks that the file still holds what the last write left, then runs the reverse as a
// transaction of its own, so an undo that fails part way is itself rolled back.
Result<JournalEntry> UndoLastWrite(BinaryFile& target, const WriteOptions& options) {
    const std::string& path = target.Path();
    // Locked before the journal is read, so that no other locking writer can add a newer write
    // after the last one is chosen.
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
    const JournalEntry& last = entries.back();
    const auto changed = [&] {
        return Failure{FailureKind::ChangedOnDisk, path + " changed on disk since that write; nothing was written.",
                       true};
    };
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

    if (last.WholeFile) {
        const std::string oldPath = journal.EntryPath(last);
        // Two journal copies are in play: the undo's own entry holds the present content in case
        // this fails, while oldPath holds the content to bring back. The first parameter, the
        // present content, is therefore not used.
        const WholeFileWriter restore = [&](BinaryFile&, BinaryFile& file, const DeferTerminationSignals&) -> Status {
            FileDescriptor old(::open(oldPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            // The cut matters when the file had grown: with 800 old bytes and 1000 now, 800 are
            // copied over and the last 200 dropped.
            if (!old.IsOpen() || !CopyFileBytes(old.Get(), 0, file.NativeHandle(), 0, last.OldSize) ||
                !file.Truncate(last.OldSize)) {
                return Failure{FailureKind::CannotWrite,
                               "Cannot write " + path + " from the journal: the disk is full or the copy is missing."};
            }
            return {};
        };
        if (Status undone = ApplyWholeFileWriteUndoing(target, "undo", identity.value(), restore, options, last.Id);
            !undone)
            return undone.error();
        // Set after all writing is over, since each write would move the time again.
        RestoreModifiedTime(target, last);
        return last;
    }

    const Result<std::vector<std::uint8_t>> oldBytes = journal.OldBytes(last);
    if (!oldBytes) return oldBytes.error();
    const Result<std::vector<std::uint8_t>> newBytes = journal.NewBytes(last);
    if (!newBytes) return newBytes.error();
    WritePlan plan;
    plan.Command = "undo";
    // The sizes swap roles: a write that grew the file from 1000 to 1200 is undone by expecting
    // 1200 and cutting to 1000.
    plan.ExpectedSize = last.NewSize;
    plan.NewSize = last.OldSize;
    std::size_t at = 0;
    for (std::size_t i = 0; i < last.NewRanges; ++i) {
        const auto begin = static_cast<std::ptrdiff_t>(at);
        const auto end = static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(last.Ranges[i].Length));
        // The write's new bytes become Old, the bytes to be found in the file, and its old bytes
        // become New. Both vectors are sliced at the same positions: lengths 4 and 2 give [0, 4)
        // and [4, 6).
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
        // ApplyWriteUndoing compares these bytes again; doing it here first lets the failure say
        // that the file changed since that write.
        std::vector<std::uint8_t> now(change.Old.size());
        if (target.ReadAt(change.Offset, now) != now.size() || now != change.Old) return changed();
    }
    if (plan.Changes.empty() && plan.NewSize == identity.value().Size) {
        journal.Remove(last);  // nothing to write back
        return last;
    }
    if (Status undone = ApplyWriteUndoing(target, plan, options, last.Id); !undone) return undone.error();
    RestoreModifiedTime(target, last);
    return last;
}
