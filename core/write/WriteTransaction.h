#pragma once
// Every change to a target goes through here, as one transaction: the bytes
// to replace are checked to be the ones the change was planned against, kept
// in the journal and put on the disk, then the target is written in place
// (its inode, links, owner, mode and attributes stay) and flushed, and the
// journal entry is marked complete. A failure or an interruption part way
// puts the old bytes back; a process that dies part way leaves a pending
// entry that the next Brantle process to open the file rolls back.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BinaryFile.h"
#include "Failure.h"
#include "FileIdentity.h"
#include "FileLock.h"
#include "Journal.h"
#include "WritePlan.h"

class DeferTerminationSignals;

struct WriteOptions {
    // The journal to keep the old bytes in; the user's when null.
    Journal* UseJournal = nullptr;
    // Called after each block of a long write (tests interrupt it there).
    std::function<void()> AfterStepForTesting{};
};

// The sentence for a target that no longer holds what a write was planned
// against.
Failure ChangedOnDiskFailure(const std::string& path);

// Whether the target's path still names the open file (not deleted or
// replaced since it was opened).
bool StillNamed(const BinaryFile& target, const FileIdentity& identity);

// Writes plan into target (open for writing) in place. Takes the exclusive
// lock (kept until the caller closes or unlocks the file), checks the file's
// size and every change's old bytes against the file as it is now (a
// difference is ChangedOnDisk, nothing written), journals, writes, flushes
// and completes the entry. An empty plan writes nothing and journals nothing.
Status ApplyWrite(BinaryFile& target, const WritePlan& plan, const WriteOptions& options = {});

// Writes a whole new content into target in place (a rebuild). The target
// must still be the file expected (same inode, size and time of last
// change), else ChangedOnDisk. Its whole old content goes to the journal;
// write then writes the new content over the target's bytes, reading the
// old content from the journal's copy (oldCopy), and leaves the target
// holding exactly the new content (cut to its size); it stops when held
// says so.
using WholeFileWriter =
    std::function<Status(BinaryFile& oldCopy, BinaryFile& target, const DeferTerminationSignals& held)>;
Status ApplyWholeFileWrite(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                           const WholeFileWriter& write, const WriteOptions& options = {});

// Puts back any write to file that a process left unfinished (found in the
// journal as pending): rolls it back, or, for an undo that had finished,
// completes it. Returns one sentence for each, for the user; none when there
// was nothing to do. held is the lock the caller holds and keeps.
std::vector<std::string> RecoverInterruptedWrites(BinaryFile& file, LockKind held = LockKind::Shared,
                                                  const Journal* journal = nullptr);

// The complete writes to file that the journal keeps, oldest first.
std::vector<JournalEntry> WriteHistory(BinaryFile& file, const Journal* journal = nullptr);

// Reverts the most recent complete write to target (open for writing) from
// its journal entry, which is then removed, so that the next undo reverts
// the one before. Refused (nothing written) when the journal keeps no write
// to it, or with ChangedOnDisk when the file no longer holds what that write
// left. Returns the entry undone.
Result<JournalEntry> UndoLastWrite(BinaryFile& target, const WriteOptions& options = {});
