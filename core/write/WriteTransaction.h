#pragma once
// Every change to a target goes through here, as one transaction: the bytes
// to replace are checked to be the ones the change was planned against, kept
// in the journal and put on the disk, then the target is written in place
// (its inode, links, owner, mode and attributes stay) and flushed, and the
// journal entry is marked complete. A failure or an interruption part way
// puts the old bytes back; a process that dies part way leaves a pending
// entry that the next writing command puts back (only onto a file that holds
// what that write can have left).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "io/FileIdentity.h"
#include "io/FileLock.h"
#include "write/Journal.h"
#include "write/WritePlan.h"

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
// change), else ChangedOnDisk. write makes the new content in out, a new
// empty file of the journal's, reading the old one from oldCopy (the target,
// not to be written), and leaves out holding exactly the new content; it
// stops when held says so. The whole old content and a digest of each page
// of the new one then go to the journal, and the new content is written
// over the target's bytes, hole for hole.
using WholeFileWriter =
    std::function<Status(BinaryFile& oldCopy, BinaryFile& target, const DeferTerminationSignals& held)>;
Status ApplyWholeFileWrite(BinaryFile& target, const std::string& command, const FileIdentity& expected,
                           const WholeFileWriter& write, const WriteOptions& options = {});

// What putting back the interrupted writes to a file did.
struct Recovery {
    // One sentence for each write found, and for each problem of the journal.
    std::vector<std::string> Notes;
    // Writes still pending afterwards: the file holds what none of their
    // steps can have left (another program changed it), or they could not
    // be put back. A write to the file waits until they are resolved.
    std::size_t Unresolved = 0;
    // Whether the target was written (a dry run writes nothing).
    bool Wrote = false;
};

enum class RecoveryMode {
    Apply,    // put back or finish each write, as the file shows it can be
    DryRun,   // say what Apply would do, write nothing
    Discard,  // forget each pending write, leaving the file as it is
};

// Puts back any write to file that a process left unfinished (found in the
// journal as pending), each only onto a file that holds what that write can
// have left: one that holds all of the new bytes is kept and the write
// recorded as done; one that holds part of them is rolled back; one that
// holds anything else is left alone, its entry kept. The file is opened
// again for writing where it is open only to read. held is the lock the
// caller holds and keeps.
Recovery PutBackWrites(BinaryFile& file, LockKind held, const Journal* journal = nullptr,
                       RecoveryMode mode = RecoveryMode::Apply);
// The same, returning only the sentences.
std::vector<std::string> RecoverInterruptedWrites(BinaryFile& file, LockKind held = LockKind::Shared,
                                                  const Journal* journal = nullptr);

// For commands that only read: one sentence for each write to file that a
// process left unfinished, saying that the file is read as it is; nothing is
// written, and nothing is opened for writing.
std::vector<std::string> LookForInterruptedWrites(BinaryFile& file, const Journal* journal = nullptr);

// The complete writes to file that the journal keeps, oldest first.
std::vector<JournalEntry> WriteHistory(BinaryFile& file, const Journal* journal = nullptr);

// Reverts the most recent complete write to target (open for writing) from
// its journal entry, which is then removed, so that the next undo reverts
// the one before. Refused (nothing written) when the journal keeps no write
// to it, or with ChangedOnDisk when the file no longer holds what that write
// left. Returns the entry undone.
Result<JournalEntry> UndoLastWrite(BinaryFile& target, const WriteOptions& options = {});
