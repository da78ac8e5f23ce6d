#pragma once
// The write journal: before a write touches a target, the bytes it is about
// to replace (and the file's old size) are kept in an entry here and put on
// the disk, with what the write will leave; the entry is marked complete
// once the target holds the new bytes. An entry left pending by a process
// that died is put back by the next writing command, only onto a file that
// holds what that write can have left; a complete entry is what undo reads
// backwards.
//
// What lies here is written into targets, so the folder and every entry
// must belong to the user alone (0700, never a shared place such as /tmp),
// and each entry proves itself: a format version, the target's identity,
// sizes and ranges, and SHA-256 digests over its description and every byte
// it holds. An entry that fails its check is never applied: it is set aside
// as ID.damaged.
//
// Layout: one folder (by default $XDG_STATE_HOME/brantle/journal, or
// ~/.local/state/brantle/journal of the user's home folder in the password
// database), in it one folder per target named by its device and inode
// (D<device>-I<inode>), so that finding a file's entries reads nothing of
// any other file's, and in that one file per entry: ID.writing while it is being made,
// ID.pending once it is whole and on the disk and until its write is done,
// then ID.done. The file holds the old bytes of its ranges one after another
// from offset 0 (a whole old file in place, hole for hole), then the new
// bytes it keeps (a whole-file write: a digest of each page of the new
// content), then its description (JSON) and a fixed footer with the
// description's length and the two digests. ID.after, beside a complete
// entry, holds the target's size and time of last change after the write;
// ID.staged holds a whole-file write's new content while it is being
// written. An ID starts with the target's device and inode too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/Failure.h"
#include "io/FileDescriptor.h"
#include "io/FileIdentity.h"
#include "write/Sha256.h"
#include "write/SparseCopy.h"

// A stretch of the target whose old bytes an entry keeps.
struct JournalRange {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    std::string Field;  // what the bytes are, where known
};

// The size of the pages whose digests prove a whole-file write's new content.
inline constexpr std::int64_t kJournalPageSize = 4096;

struct JournalEntry {
    std::string Id;
    std::string Target;  // the path the write was made through, its exact bytes
    FileIdentity File;   // device, inode and birth of the target
    std::int64_t TimeNs = 0;
    std::string Command;
    // The old bytes are the whole old file (a rebuild, an undo of one):
    // Ranges is then the one range [0, OldSize).
    bool WholeFile = false;
    std::int64_t OldSize = 0;
    std::int64_t NewSize = 0;
    std::vector<JournalRange> Ranges;
    // The entry holds the new bytes of the first NewRanges ranges.
    std::size_t NewRanges = 0;
    // A whole-file entry: the stretches of the old file that hold data (the
    // rest was holes), and those of the new content whose pages have a
    // digest (the rest are zeros), page aligned.
    std::vector<Extent> OldData;
    std::vector<Extent> NewData;
    // The write undoes the complete entry with this ID (empty: it does not).
    std::string Undoes;
    // Once complete: the target's size and time of last change after the
    // write (unknown when the record of them was lost in a crash).
    std::optional<FileIdentity> After;
    bool Complete = false;

    std::int64_t BytesChanged() const;
    // Where the new bytes (or the page digests) begin in the entry's file.
    std::int64_t NewBytesAt() const;
};

// Where the bytes of a range come from when an entry is written.
struct RangeSource {
    JournalRange Range;
    // The bytes themselves; when empty they are copied from the target.
    std::vector<std::uint8_t> Bytes;
};

// What looking for a file's entries found besides the entries: each a
// sentence for the user (a damaged entry set aside, a folder not private).
using JournalNotes = std::vector<std::string>;

class Journal {
public:
    explicit Journal(std::string folder, std::uint64_t limitBytes = kDefaultLimit);
    // The user's journal: $XDG_STATE_HOME/brantle/journal, else
    // ~/.local/state/brantle/journal in the effective user's home folder from
    // the password database (never HOME, which another user may have left),
    // limited by BRANTLE_JOURNAL_LIMIT (bytes) or 1 GiB.
    static Journal ForUser();
    static constexpr std::uint64_t kDefaultLimit = std::uint64_t{1} << 30;
    // The most complete entries kept, whatever their size.
    static constexpr std::size_t kMaxEntries = 10000;
    static constexpr int kFormatVersion = 2;

    const std::string& Folder() const { return folder_; }
    std::uint64_t Limit() const { return limit_; }

    // Gives entry its ID (made from its file, the time and this process).
    void NameEntry(JournalEntry& entry) const;

    // Writes a pending entry of ranges: the old bytes (from sources, or
    // copied from targetDescriptor), the new bytes and the description, and
    // puts it on the disk. Names the entry.
    Status Begin(JournalEntry& entry, const std::vector<RangeSource>& oldBytes,
                 const std::vector<std::uint8_t>& newBytes, int targetDescriptor);
    // Writes a pending whole-file entry (already named): the whole old
    // target hole for hole, copied while makeNewContent makes the new
    // content in stagedDescriptor, then a digest of each page of that
    // content. newContentData, when given, are the stretches of the new
    // content that hold data (the rest are holes); otherwise all of it does.
    // A failure of makeNewContent is returned as it is.
    Status BeginWholeFile(JournalEntry& entry, int targetDescriptor, int stagedDescriptor,
                          const std::function<Status()>& makeNewContent,
                          const std::vector<Extent>* newContentData = nullptr);
    // Marks the entry complete with the target's state after the write,
    // then drops the oldest entries over the limit.
    Status Complete(JournalEntry& entry, const FileIdentity& after);
    // Removes every file of the entry; the reason when one is left.
    Status Remove(const JournalEntry& entry);
    // Renames the entry's file to ID.damaged, where it is never read again.
    void SetAside(const JournalEntry& entry) const;

    // A new file for a whole-file write's new content, beside its entry.
    Result<std::string> CreateStaged(const JournalEntry& entry) const;
    std::string StagedPath(const JournalEntry& entry) const;

    // The file's entries, oldest first: the pending ones, or the complete
    // ones. Entries whose description fails its check are set aside and
    // named in notes (sentences about the file, without its name); a folder
    // that is not private gives no entry and one note.
    std::vector<JournalEntry> PendingFor(const FileIdentity& file, JournalNotes* notes = nullptr) const;
    std::vector<JournalEntry> CompleteFor(const FileIdentity& file, JournalNotes* notes = nullptr) const;
    // Whether a complete entry with this ID is still kept.
    bool HasComplete(const std::string& id) const;

    // Checks every byte of the entry against its digest; a failure says
    // which entry and why. An entry that fails is never to be applied.
    Status Verify(const JournalEntry& entry) const;
    // Puts the entry's old bytes back into the target and cuts it to the old
    // size, then flushes it.
    Status Restore(const JournalEntry& entry, int targetDescriptor) const;
    // The new bytes the entry keeps (NewRanges ranges, one after another).
    Result<std::vector<std::uint8_t>> NewBytes(const JournalEntry& entry) const;
    // The old bytes, one range after another (for entries of a few ranges).
    Result<std::vector<std::uint8_t>> OldBytes(const JournalEntry& entry) const;
    // A whole-file entry's digests of the new content's pages, in order.
    Result<std::vector<Sha256Digest>> PageDigests(const JournalEntry& entry) const;
    // The entry's file, opened to read, checked to be the user's own.
    Result<FileDescriptor> OpenEntry(const JournalEntry& entry) const;
    // The entry's file, whose old bytes start at offset 0 (a whole old file
    // can be read from it in place).
    std::string EntryPath(const JournalEntry& entry) const;

private:
    std::vector<JournalEntry> EntriesFor(const FileIdentity& file, const std::string& suffix,
                                         JournalNotes* notes) const;
    void Prune(const std::string& keepId);
    Result<std::vector<std::uint8_t>> ReadBytes(const JournalEntry& entry, std::int64_t offset,
                                                std::int64_t length) const;
    Status WriteEntry(JournalEntry& entry, FileDescriptor& file) const;

    std::string folder_;
    std::uint64_t limit_;
};

// "2026-12-14 01:02:03 UTC": when an entry's write was made.
std::string JournalTimeText(std::int64_t ns);
