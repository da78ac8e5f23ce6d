#pragma once
// The write journal: before a write touches a target, the bytes it is about
// to replace (and the file's old size) are kept in an entry here and put on
// the disk; the entry is marked complete once the target holds the new
// bytes. An entry left pending by a process that died is rolled back by the
// next Brantle process that opens the file; a complete entry is what undo
// reads backwards.
//
// Layout: one folder (by default $XDG_STATE_HOME/brantle/journal, or
// ~/.local/state/brantle/journal) and one file per entry: ID.pending while
// its write is under way, renamed to ID.done once the target holds the new
// bytes. The file holds the old bytes of its ranges one after another from
// offset 0 (so a whole old file can be read in place), then the new bytes it
// keeps, then its description (JSON) and a fixed footer that gives the
// description's length. ID.after, beside a complete entry, holds the
// target's size and time of last change after the write. An ID starts with
// the target's device and inode, so finding a file's entries reads no other
// entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "FileIdentity.h"

// A stretch of the target whose old bytes an entry keeps.
struct JournalRange {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    std::string Field;  // what the bytes are, where known
};

struct JournalEntry {
    std::string Id;
    std::string Target;  // the path the write was made through
    FileIdentity File;   // device, inode and birth of the target
    std::int64_t TimeNs = 0;
    std::string Command;
    // The old bytes are the whole old file (a rebuild, an undo of one):
    // Ranges is then the one range [0, OldSize).
    bool WholeFile = false;
    std::int64_t OldSize = 0;
    std::int64_t NewSize = 0;
    std::vector<JournalRange> Ranges;
    // ID.new holds the new bytes of the first NewRanges ranges.
    std::size_t NewRanges = 0;
    // The write undoes the complete entry with this ID (empty: it does not).
    std::string Undoes;
    // Once complete: the target's size and time of last change after the
    // write (unknown when the record of them was lost in a crash).
    std::optional<FileIdentity> After;
    bool Complete = false;

    std::int64_t BytesChanged() const;
};

// Where the bytes of a range come from when an entry is written.
struct RangeSource {
    JournalRange Range;
    // The bytes themselves; when empty they are copied from the target.
    std::vector<std::uint8_t> Bytes;
};

class Journal {
public:
    explicit Journal(std::string folder, std::uint64_t limitBytes = kDefaultLimit);
    // The user's journal: $XDG_STATE_HOME/brantle/journal (or
    // ~/.local/state/brantle/journal), limited by BRANTLE_JOURNAL_LIMIT
    // (bytes) or 1 GiB.
    static Journal ForUser();
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t{1} << 30;
    // The most complete entries kept, whatever their size.
    static constexpr std::size_t kMaxEntries = 10000;

    const std::string& Folder() const { return folder_; }

    // Writes a pending entry: the old bytes (from sources, or copied from
    // targetDescriptor), the new bytes and the description, and puts it on the
    // disk. entry.Id is made here.
    Status Begin(JournalEntry& entry, const std::vector<RangeSource>& oldBytes,
                 const std::vector<std::uint8_t>& newBytes, int targetDescriptor);
    // Marks the entry complete with the target's state after the write,
    // then drops the oldest entries over the limit.
    Status Complete(JournalEntry& entry, const FileIdentity& after);
    // Removes every file of the entry.
    void Remove(const JournalEntry& entry);

    // The file's entries, oldest first: the pending ones, or the complete ones.
    std::vector<JournalEntry> PendingFor(const FileIdentity& file) const;
    std::vector<JournalEntry> CompleteFor(const FileIdentity& file) const;
    // Whether any write, to any file, is pending (one look at the folder).
    bool AnyPending() const;
    // Whether a complete entry with this ID is still kept.
    bool HasComplete(const std::string& id) const;

    // Puts the entry's old bytes back into the target and cuts it to the old
    // size, then flushes it.
    Status Restore(const JournalEntry& entry, int targetDescriptor) const;
    // The new bytes the entry keeps (NewRanges ranges, one after another).
    Result<std::vector<std::uint8_t>> NewBytes(const JournalEntry& entry) const;
    // The old bytes, one range after another (for entries of a few ranges).
    Result<std::vector<std::uint8_t>> OldBytes(const JournalEntry& entry) const;
    // The entry's file, whose old bytes start at offset 0 (a whole old file
    // can be read from it in place).
    std::string EntryPath(const JournalEntry& entry) const;

private:
    std::vector<JournalEntry> EntriesFor(const FileIdentity& file, const std::string& suffix) const;
    void Prune(const std::string& keepId);
    Result<std::vector<std::uint8_t>> ReadBytes(const JournalEntry& entry, std::int64_t offset,
                                                std::int64_t length) const;

    std::string folder_;
    std::uint64_t limit_;
};

// "2026-12-14 01:02:03 UTC": when an entry's write was made.
std::string JournalTimeText(std::int64_t ns);

// Copies length bytes from one descriptor to another at the given offsets,
// inside the kernel where the file systems allow it. False when a read or
// write fails or the source ends early.
bool CopyFileBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t length);
