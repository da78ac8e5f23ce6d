// The journal as something that is written into targets: only entries that
// prove themselves, from a folder of the user's own, put back only onto a
// file that holds what their write can have left; and every outcome told as
// it is.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "InterruptedWrites.h"
#include "write/Journal.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"
#include "write/WriteTransaction.h"

namespace {

constexpr std::int64_t kChangeAt = 0x40;
// These eight bytes go to 0x40 to 0x47. The tests describe an interrupted write by how many of
// them reached the file: 0 is untouched, 3 or 5 is part way, 8 is all.
const Bytes kNewBytes = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};

Bytes OneSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".data", 0x300, 0x1000, 0x400, 0x400, kDataSectionFlags, NonZeroPattern(0x300, 7));
    return builder.Build();
}

// A target, and a journal of its own in a private folder beside it.
struct Bench {
    // The order of these members matters, as they are initialised from top to bottom: the folder
    // must exist before the paths in it are formed, and Target must be written before Before is
    // read from it.
    TempDir Folder;
    // The part after "state" is what the user's journal adds to XDG_STATE_HOME. The sparse file
    // test relies on this when it points that variable at this folder's "state".
    std::string JournalFolder = Folder.FilePath("state/brantle/journal");
    Journal OwnJournal{JournalFolder};
    std::string Target;
    Bytes Before;

    explicit Bench(const Bytes& image = OneSectionImage())
        : Target(Folder.WriteFile("target.exe", image)), Before(ReadWholeFile(Target)) {}

    BinaryFile Open() const {
        BinaryFile file;
        EXPECT_TRUE(file.Open(Target, OpenMode::ReadWrite));
        return file;
    }
    FileIdentity Identity() const { return *IdentityOfPath(Target); }

    // What a process leaves when it dies while writing kNewBytes at
    // kChangeAt: a pending entry, and written of the new bytes.
    JournalEntry Interrupted(std::size_t written) {
        // With written at 3, the target then holds DE AD BE followed by five old bytes. The
        // returned entry carries the Id that the path helpers below need to find its file.
        JournalEntry entry = LeaveInterruptedWrite(OwnJournal, Target, kChangeAt, kNewBytes, written);
        EXPECT_FALSE(entry.Id.empty());
        return entry;
    }
    // The folder of the target's entries, named by its device and inode.
    std::string FileFolder(const JournalEntry& entry) const {
        // An Id starts with the folder's name and goes on with "-T", so the part before the first
        // "-T" is the folder.
        return JournalFolder + "/" + entry.Id.substr(0, entry.Id.find("-T"));
    }
    // The extension carries an entry's state: ".pending" while the write is open, ".done" once it
    // is complete, ".damaged" when it was set aside. The Id before it stays the same.
    std::string EntryFile(const JournalEntry& entry) const { return FileFolder(entry) + "/" + entry.Id + ".pending"; }

    Recovery Recover(RecoveryMode mode = RecoveryMode::Apply) {
        // Opens the target afresh, as a later process would, and closes it on return, so callers
        // can read the result straight away.
        BinaryFile file = Open();
        return PutBackWrites(file, LockKind::Exclusive, &OwnJournal, mode);
    }
    std::vector<JournalEntry> Pending() const { return OwnJournal.PendingFor(Identity()); }
};

std::string Joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += note + "\n";
    return text;
}

// Writes bytes over the file in place, as cp does: the same inode.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    // Truncating in place rather than replacing the file keeps its identity, so a journal entry
    // still names it after the contents change. The mode counts only when the file is new, as in
    // the inode test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void FlipByteAt(const std::string& path, std::int64_t offset) {
    Bytes bytes = ReadWholeFile(path);
    // A negative offset counts from the end, so -1 is the last byte.
    const auto at = static_cast<std::size_t>(offset < 0 ? static_cast<std::int64_t>(bytes.size()) + offset : offset);
    bytes[at] ^= 0x20;
    // The file may be read-only to its owner, and then opening it for writing would fail for
    // anyone but root.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    WriteFileBytes(path, bytes);
}

TEST(JournalTrust, AnEntryThatCannotProveItselfIsNeverAppliedAndTheTargetStaysAsItIs) {
    struct Case {
        const char* What;
        std::function<void(Bench&, const JournalEntry&)> Tamper;
        const char* Said;
        bool SetAside;
    };
    // The cases fall into two groups. Where the entry's contents fail their check, the file is
    // renamed to ".damaged". Where the owner or the mode of the entry or of a folder is wrong, it
    // is refused but left in place. The old bytes come first in the file, which is why offset 2
    // hits them and offset 40 hits the description.
    const Case cases[] = {
        {"a flipped byte among the old bytes",
         [](Bench& bench, const JournalEntry& entry) { FlipByteAt(bench.EntryFile(entry), 2); },
         "do not match their digest", true},
        {"a flipped byte in the description",
         [](Bench& bench, const JournalEntry& entry) { FlipByteAt(bench.EntryFile(entry), 40); },
         "does not match its digest", true},
        {"cut short by one byte",
         [](Bench& bench, const JournalEntry& entry) {
             ASSERT_EQ(
                 ::truncate(bench.EntryFile(entry).c_str(), std::filesystem::file_size(bench.EntryFile(entry)) - 1), 0);
         },
         "cut short", true},
        {"an entry of the first format, which has no digest",
         [](Bench& bench, const JournalEntry& entry) {
             Bytes bytes = ReadWholeFile(bench.EntryFile(entry));
             // Appended behind an intact entry, this makes the file end in the old footer. The end
             // of the file is thus what tells the format, and the digest further up must not
             // rescue it.
             const std::string footer = "\nBRANTLE-JOURNAL 0000000000000010\n";
             bytes.insert(bytes.end(), footer.begin(), footer.end());
             WriteFileBytes(bench.EntryFile(entry), bytes);
         },
         "format 1", true},
        {"an entry another user owns",
         [](Bench& bench, const JournalEntry& entry) {
             // The id has to differ from that of the user running the test. On Linux giving a file
             // away takes root's privilege, so this case needs it.
             ASSERT_EQ(::chown(bench.EntryFile(entry).c_str(), 65534, 65534), 0);
         },
         "belongs to user 65534", false},
        {"an entry others may write",
         [](Bench& bench, const JournalEntry& entry) { ::chmod(bench.EntryFile(entry).c_str(), 0666); },
         "others may write to it", false},
        {"a folder others may write",
         [](Bench& bench, const JournalEntry&) { ::chmod(bench.JournalFolder.c_str(), 0777); },
         "is not private to this user: others may write to it", false},
        {"the file's own folder, which others may write",
         [](Bench& bench, const JournalEntry& entry) { ::chmod(bench.FileFolder(entry).c_str(), 0777); },
         "is not private to this user: others may write to it", false},
        {"a folder another user owns",
         [](Bench& bench, const JournalEntry&) { ASSERT_EQ(::chown(bench.JournalFolder.c_str(), 65534, 65534), 0); },
         "is not private to this user: it belongs to user 65534", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bench bench;
        const JournalEntry entry = bench.Interrupted(3);  // part written: a recovery would write
        // The target holds three new bytes and five old ones here. A recovery that believed the
        // entry would have to change it, so an unchanged file shows that the entry was refused.
        const Bytes partWritten = ReadWholeFile(bench.Target);
        c.Tamper(bench, entry);
        const Recovery recovery = bench.Recover();
        EXPECT_EQ(ReadWholeFile(bench.Target), partWritten);
        EXPECT_FALSE(recovery.Wrote);
        EXPECT_NE(Joined(recovery.Notes).find(c.Said), std::string::npos) << Joined(recovery.Notes);
        // Compared with the flag instead of just expected, so the test also fails when an entry
        // refused for its owner or mode gets renamed.
        EXPECT_EQ(std::filesystem::exists(bench.FileFolder(entry) + "/" + entry.Id + ".damaged"), c.SetAside);
    }
}

TEST(JournalTrust, RecoveryWritesOnlyOntoWhatTheInterruptedWriteCanHaveLeft) {
    struct Case {
        const char* What;
        std::size_t Written;  // of the new bytes, before the process died
        std::function<void(Bench&)> Then;
        const char* Said;
        bool Old;       // the file is the old one after recovery
        bool Kept;      // the entry stays pending
        bool Complete;  // recorded as done
    };
    // What the target holds decides the outcome. All old bytes: the entry is dropped. New bytes up
    // to some point and old ones after it: the old ones are put back. All new bytes: the write is
    // recorded as done. Anything else, or a file too short to hold the range, is left alone with
    // its entry pending.
    const Case cases[] = {
        {"killed before the target was touched", 0, {}, "had not changed it yet", true, false, false},
        {"killed part way", 5, {}, "was rolled back", true, false, false},
        {"killed once every new byte was written", kNewBytes.size(), {}, "recorded as done", false, false, true},
        {"another program copied a file over it since (same inode)", 5,
         [](Bench& bench) {
             Bytes other = bench.Before;
             // Writes 0x90 to 0x9F over 0x40 to 0x4F. None of the first eight equals the new byte
             // for its place, so the range cannot pass for a write that stopped part way.
             for (std::size_t i = 0; i < 16; ++i) other[kChangeAt + i] = static_cast<std::uint8_t>(0x90 + i);
             WriteFileBytes(bench.Target, other);
         },
         "changed since an interrupted write (set, ", false, true, false},
        {"the file was cut short since", 5, [](Bench& bench) { ASSERT_EQ(::truncate(bench.Target.c_str(), 0x30), 0); },
         "changed since an interrupted write", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bench bench;
        bench.Interrupted(c.Written);
        // An empty std::function throws when called, and the first three cases have nothing to do
        // here.
        if (c.Then) c.Then(bench);
        // Taken after the later change, not before it. For a case that does not end with the old
        // file, recovery must leave exactly this: the finished new bytes, or what the other
        // program or the cut left.
        const Bytes beforeRecovery = ReadWholeFile(bench.Target);
        const Recovery recovery = bench.Recover();
        EXPECT_NE(Joined(recovery.Notes).find(c.Said), std::string::npos) << Joined(recovery.Notes);
        if (c.Old) {
            EXPECT_EQ(ReadWholeFile(bench.Target), bench.Before);
        } else {
            EXPECT_EQ(ReadWholeFile(bench.Target), beforeRecovery);
        }
        EXPECT_EQ(bench.Pending().size(), c.Kept ? 1u : 0u);
        EXPECT_EQ(recovery.Unresolved, c.Kept ? 1u : 0u);
        BinaryFile file = bench.Open();
        // A write enters the history only when all its new bytes were found. One that was rolled
        // back, never started or is still in doubt gives nothing to undo.
        EXPECT_EQ(WriteHistory(file, &bench.OwnJournal).size(), c.Complete ? 1u : 0u);
        if (c.Kept) {
            EXPECT_NE(Joined(recovery.Notes).find("--discard` forgets that write"), std::string::npos);
            // Forgetting it leaves the file as it is.
            const Recovery forgotten = bench.Recover(RecoveryMode::Discard);
            EXPECT_EQ(ReadWholeFile(bench.Target), beforeRecovery);
            EXPECT_TRUE(bench.Pending().empty());
            EXPECT_EQ(forgotten.Unresolved, 0u);
        }
    }
}

TEST(JournalTrust, ADryRunAndAReadOnlyLookWriteNothing) {
    Bench bench;
    bench.Interrupted(5);
    const Bytes partWritten = ReadWholeFile(bench.Target);
    // A dry run judges the entry as a real one would, but words its note as what would happen.
    const Recovery dry = bench.Recover(RecoveryMode::DryRun);
    EXPECT_NE(Joined(dry.Notes).find("would be rolled back"), std::string::npos) << Joined(dry.Notes);
    BinaryFile reading;
    ASSERT_TRUE(reading.Open(bench.Target, OpenMode::ReadOnly));
    const std::vector<std::string> notes = LookForInterruptedWrites(reading, &bench.OwnJournal);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("it is read as it is now"), std::string::npos) << notes[0];
    // Checked after both looks, so a write by either of them, or an entry settled by either, would
    // show here.
    EXPECT_EQ(ReadWholeFile(bench.Target), partWritten);
    EXPECT_EQ(bench.Pending().size(), 1u);
}

TEST(JournalTrust, AnEntryBornAtZeroMatchesOnlyAFileWithNoTimeOfBirth) {
    Bench bench;
    // The test needs a real time of birth to set against the zero; without one the two identities
    // would match rightly.
    if (bench.Identity().BornNs == 0) GTEST_SKIP() << "this file system keeps no time of birth";
    JournalEntry entry;
    entry.Target = bench.Target;
    entry.File = bench.Identity();
    // Device and inode stay those of the target, so the time of birth is the one thing that can
    // keep the entry away. Zero must not act as a wildcard.
    entry.File.BornNs = 0;
    entry.Command = "set";
    entry.OldSize = entry.NewSize = static_cast<std::int64_t>(bench.Before.size());
    entry.NewRanges = 1;
    BinaryFile file = bench.Open();
    const Bytes planted(kNewBytes.size(), 0x41);
    // Begin takes the old bytes with their ranges, then the new bytes, and records them without
    // writing to the target. The planted 0x41 bytes stand as old ones, which a recovery that
    // accepted the entry might put back.
    ASSERT_TRUE(bench.OwnJournal
                    .Begin(entry, {{{kChangeAt, static_cast<std::int64_t>(kNewBytes.size()), "Field"}, planted}},
                           kNewBytes, file.NativeHandle())
                    .ok());
    EXPECT_TRUE(bench.Pending().empty());
    // No notes at all: the entry is not reported as doubtful either, because it does not concern
    // this file.
    EXPECT_TRUE(bench.Recover().Notes.empty());
    EXPECT_EQ(ReadWholeFile(bench.Target), bench.Before);
}

TEST(JournalTrust, AWriteWhoseEntryCannotBeMarkedCompleteSaysSoAndRecoveryKeepsTheNewBytes) {
    Bench bench;
    BinaryFile file = bench.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits[kSubsystemField] = 3;
    Result<WritePlan> plan = PlanSave(file, loaded, edits, SectionRowsFromSummary(loaded));
    ASSERT_TRUE(plan.ok());
    plan.value().NewSize = static_cast<std::int64_t>(bench.Before.size()) + 0x200;  // a step to stop at
    // A folder where the complete entry is to go makes the rename fail.
    std::string blocker;
    const WriteOptions options{
        &bench.OwnJournal, [&] {
            // The callback may run at more than one step, and the folder must be created once.
            if (!blocker.empty()) return;
            for (const auto& item : std::filesystem::recursive_directory_iterator(bench.JournalFolder)) {
                const std::string name = item.path().string();
                // The entry's name is not known until ApplyWrite has begun it, so the callback
                // looks for it. Dropping the eight characters of ".pending" and adding ".done"
                // gives the name the entry will be renamed to.
                if (name.ends_with(".pending")) blocker = name.substr(0, name.size() - 8) + ".done";
            }
            // Created after the loop has ended, so the folder being walked does not change under
            // the iterator.
            std::filesystem::create_directory(blocker);
        }};
    const Status written = ApplyWrite(file, plan.value(), options);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().Kind, FailureKind::CannotWrite);
    // The target has changed although the call failed, so a caller must not tell the user that
    // nothing happened.
    EXPECT_FALSE(written.error().NothingWritten);
    EXPECT_NE(written.error().Message.find("holds the new bytes, but the journal"), std::string::npos)
        << written.error().Message;
    EXPECT_NE(written.error().Message.find("Is a directory"), std::string::npos) << written.error().Message;
    const Bytes after = ReadWholeFile(bench.Target);
    EXPECT_NE(after, bench.Before);
    // With the folder gone the ".done" name is free again, and recovery can carry out the rename
    // that failed.
    std::filesystem::remove(blocker);
    file.Close();

    const Recovery recovery = bench.Recover();
    EXPECT_NE(Joined(recovery.Notes).find("recorded as done"), std::string::npos) << Joined(recovery.Notes);
    EXPECT_EQ(ReadWholeFile(bench.Target), after);
    BinaryFile again = bench.Open();
    ASSERT_EQ(WriteHistory(again, &bench.OwnJournal).size(), 1u);
    ASSERT_TRUE(UndoLastWrite(again, WriteOptions{&bench.OwnJournal, {}}).ok());
    // The plan also made the file 0x200 bytes longer. Comparing whole files shows that undo
    // restores the length as well as the changed field.
    EXPECT_EQ(ReadWholeFile(bench.Target), bench.Before);
}

TEST(JournalTrust, AWriteLargerThanTheLimitIsRefusedBeforeTheTargetIsTouched) {
    Bench bench;
    // A second Journal object over the same folder, with its limit in bytes as the second
    // argument.
    Journal small(bench.JournalFolder, 1024);
    BinaryFile file = bench.Open();
    const std::vector<std::uint8_t> big(4096, 0x55);
    JournalEntry entry;
    entry.Target = bench.Target;
    entry.File = bench.Identity();
    entry.Command = "set";
    entry.NewRanges = 1;
    // Old and new bytes both count: 4096 of each make the 8192 in the message, against a limit of
    // 1024. The refusal comes from Begin, which is called before any write to the target.
    const Status begun = small.Begin(
        entry, {{{0, static_cast<std::int64_t>(big.size()), "bytes"}, Bytes(big.size(), 0)}}, big, file.NativeHandle());
    ASSERT_FALSE(begun.ok());
    EXPECT_EQ(begun.error().Kind, FailureKind::Refused);
    EXPECT_NE(begun.error().Message.find("at most 1024 bytes (BRANTLE_JOURNAL_LIMIT)"), std::string::npos)
        << begun.error().Message;
    EXPECT_NE(begun.error().Message.find("must keep 8192"), std::string::npos) << begun.error().Message;
}

TEST(JournalTrust, ASparseFileIsKeptHoleForHoleAndPutBackSo) {
    // A program of 4 KiB followed by 5 GiB of holes: a rebuild drops the
    // holes, and the journal keeps what the file holds, not its length.
    Bench bench;
    constexpr std::int64_t kSparseSize = std::int64_t{5} << 30;
    // Lengthening a file with truncate allocates no blocks on a file system that supports holes,
    // so the 5 GiB cost no disk space.
    ASSERT_EQ(::truncate(bench.Target.c_str(), kSparseSize), 0);
    {
        struct stat info {};
        ASSERT_EQ(::stat(bench.Target.c_str(), &info), 0);
        // st_blocks counts units of 512 bytes whatever the file system's block size is. More than
        // 64 MiB allocated means the length was filled in rather than left as a hole.
        if (info.st_blocks * 512 > (std::int64_t{64} << 20)) GTEST_SKIP() << "this file system keeps no holes";
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    // Copied into a string, because setenv may invalidate the pointer getenv returned.
    const std::string previous = state ? state : "";
    ::setenv("XDG_STATE_HOME", bench.Folder.FilePath("state").c_str(), 1);
    BinaryFile file = bench.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    // No journal is passed, so the rebuild uses the user's own. XDG_STATE_HOME must therefore
    // point into the bench's folder by now, or the entry would land in the real journal and the
    // sum below would miss it.
    const Result<RebuildSizes> rebuilt =
        RebuildTarget(file, loaded, SectionRowsFromSummary(loaded), RebuildQuestions{});
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().Message;
    EXPECT_LT(std::filesystem::file_size(bench.Target), 1u << 20);
    std::uint64_t journalBytes = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(bench.JournalFolder)) {
        struct stat info {};
        ASSERT_EQ(::stat(item.path().c_str(), &info), 0);
        // Adds up allocated blocks, not lengths, since a journal file may have holes itself and
        // look 5 GiB long.
        journalBytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    EXPECT_LT(journalBytes, 1u << 20);
    // This looks for the user's journal as well, so the variable is put back only afterwards.
    ASSERT_TRUE(UndoLastWrite(file).ok());
    if (previous.empty()) {
        ::unsetenv("XDG_STATE_HOME");
    } else {
        ::setenv("XDG_STATE_HOME", previous.c_str(), 1);
    }
    struct stat info {};
    ASSERT_EQ(::stat(bench.Target.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kSparseSize);
    // The length alone would also be right if undo had written 5 GiB of zeros; the block count
    // shows that the holes came back as holes.
    EXPECT_LT(info.st_blocks * 512, std::int64_t{64} << 20);
    // Only the program at the front is compared. Reading the whole file would take 5 GiB of
    // memory.
    Bytes head(bench.Before.size());
    ASSERT_EQ(file.ReadAt(0, head), head.size());
    EXPECT_EQ(head, bench.Before);
}

TEST(JournalTrust, TheUsersJournalIsInTheirHomeFolderFromThePasswordDatabaseNeverInHomeOrTmp) {
    // Both variables belong to the whole process. They are saved here and restored before the
    // first assertion, so a failing check cannot leave them changed for later tests.
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string kept = state ? state : "";
    const char* home = std::getenv("HOME");
    const std::string keptHome = home ? home : "";
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/tmp/somebody-else", 1);
    // Three ways to mislead the lookup: HOME naming another folder, HOME missing, and then, with
    // HOME still missing, a state folder given as a relative path. Each must fall back to the
    // password database.
    const std::string folder = Journal::ForUser().Folder();
    ::unsetenv("HOME");
    const std::string withoutHome = Journal::ForUser().Folder();
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    const std::string relative = Journal::ForUser().Folder();
    if (!kept.empty())
        ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    if (!keptHome.empty()) ::setenv("HOME", keptHome.c_str(), 1);

    // Looked up by the effective user id, the one that decides which files the process may open.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::string expected = std::string(user->pw_dir) + "/.local/state/brantle/journal";
    EXPECT_EQ(folder, expected);
    EXPECT_EQ(withoutHome, expected);
    EXPECT_EQ(relative, expected);
}

TEST(JournalTrust, AnInterruptedUndoIsFinishedOrRolledBackAsTheFileShows) {
    for (const bool allWritten : {true, false}) {
        SCOPED_TRACE(allWritten ? "every byte of the undo written" : "half of the undo written");
        Bench bench;
        // A complete write, then an undo of it that a process did not finish.
        bench.Interrupted(kNewBytes.size());
        // All eight bytes are in place, so this recovery completes the entry. That gives the
        // history the write which the undo below refers to.
        ASSERT_EQ(bench.Recover().Notes.size(), 1u);  // recorded as done
        BinaryFile file = bench.Open();
        const std::vector<JournalEntry> history = WriteHistory(file, &bench.OwnJournal);
        ASSERT_EQ(history.size(), 1u);
        const Bytes afterWrite = ReadWholeFile(bench.Target);
        JournalEntry undo;
        undo.Target = bench.Target;
        undo.File = bench.Identity();
        undo.Command = "undo";
        undo.OldSize = undo.NewSize = static_cast<std::int64_t>(afterWrite.size());
        undo.NewRanges = 1;
        // Ties the undo to the write it takes back. When the undo is completed, this is how that
        // write leaves the history.
        undo.Undoes = history.back().Id;
        // An undo is journalled like any other write with the roles exchanged: the bytes it will
        // write are the original ones, and the old bytes it keeps are kNewBytes.
        const Bytes planned(bench.Before.begin() + kChangeAt, bench.Before.begin() + kChangeAt + kNewBytes.size());
        ASSERT_TRUE(bench.OwnJournal
                        .Begin(undo, {{{kChangeAt, static_cast<std::int64_t>(kNewBytes.size()), "Field"}, kNewBytes}},
                               planned, file.NativeHandle())
                        .ok());
        // In the half case 0x40 to 0x43 are original again while 0x44 to 0x47 still hold the
        // write's bytes.
        ASSERT_TRUE(file.WriteAt(kChangeAt, std::span(planned).first(allWritten ? planned.size() : 4)));
        file.Close();

        const Recovery recovery = bench.Recover();
        BinaryFile again = bench.Open();
        if (allWritten) {
            EXPECT_NE(Joined(recovery.Notes).find("recorded as done"), std::string::npos) << Joined(recovery.Notes);
            EXPECT_EQ(ReadWholeFile(bench.Target), bench.Before);
            EXPECT_TRUE(WriteHistory(again, &bench.OwnJournal).empty()) << "the undone write is gone from history";
        } else {
            EXPECT_NE(Joined(recovery.Notes).find("was rolled back"), std::string::npos) << Joined(recovery.Notes);
            // Rolling back the undo means putting the write's bytes back, so the file returns to
            // its state after the write and not to the original.
            EXPECT_EQ(ReadWholeFile(bench.Target), afterWrite);
            EXPECT_EQ(WriteHistory(again, &bench.OwnJournal).size(), 1u) << "the write can still be undone";
        }
        EXPECT_TRUE(bench.Pending().empty());
    }
}

// A small ext2 file system in a loop device: its files have no time of
// birth, and a new file takes the inode of the one deleted before it.
class FileSystemWithoutBirthTimes {
public:
    FileSystemWithoutBirthTimes() {
        // Mounting needs root. Leaving mounted_ false lets the test skip itself instead of
        // failing.
        if (::geteuid() != 0) return;
        const std::string image = folder_.FilePath("ext2.img");
        mountPoint_ = folder_.FilePath("mounted");
        std::filesystem::create_directory(mountPoint_);
        // Inodes of 128 bytes have no room for a time of birth, hence -I 128; -F makes mkfs accept
        // a plain file. The commands are joined with &&, so a zero status means that the mount
        // itself worked.
        const std::string make =
            "dd if=/dev/zero of='" + image + "' bs=1M count=8 status=none && mkfs.ext2 -q -F -I 128 '" + image +
            "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mountPoint_ + "' >/dev/null 2>&1";
        mounted_ = std::system(make.c_str()) == 0;
    }
    ~FileSystemWithoutBirthTimes() {
        // The body of a destructor runs before the members are destroyed, so the file system is
        // unmounted before folder_, which holds both the image and the mount point, goes away.
        if (mounted_) (void)std::system(("umount '" + mountPoint_ + "' >/dev/null 2>&1").c_str());
    }
    // A copy would unmount the same mount point a second time.
    FileSystemWithoutBirthTimes(const FileSystemWithoutBirthTimes&) = delete;
    FileSystemWithoutBirthTimes& operator=(const FileSystemWithoutBirthTimes&) = delete;
    bool Mounted() const { return mounted_; }
    std::string FilePath(const std::string& name) const { return mountPoint_ + "/" + name; }

private:
    TempDir folder_;
    std::string mountPoint_;
    bool mounted_ = false;
};

TEST(JournalTrust, AnInterruptedWriteToADeletedFileIsNotAppliedToTheFileThatTakesItsInode) {
    // Declared first so that it is destroyed last: the BinaryFile below is gone by then, and an
    // open file would keep the file system busy.
    const FileSystemWithoutBirthTimes fileSystem;
    if (!fileSystem.Mounted())
        GTEST_SKIP() << "no ext2 file system could be mounted here (needs root and a loop device)";
    // The journal lies outside the mounted file system, so its own files cannot take the inode
    // that the deletion frees.
    const TempDir state;
    Journal journal(state.FilePath("journal"));
    const std::string deleted = fileSystem.FilePath("old.exe");
    WriteFileBytes(deleted, OneSectionImage());
    ASSERT_EQ(IdentityOfPath(deleted)->BornNs, 0) << "this file system keeps a time of birth";
    ASSERT_FALSE(LeaveInterruptedWrite(journal, deleted, kChangeAt, kNewBytes, 3).Id.empty());  // died there
    // Read before the unlink, after which the path leads nowhere.
    const std::uint64_t inode = IdentityOfPath(deleted)->Inode;
    ASSERT_EQ(::unlink(deleted.c_str()), 0);
    const std::string next = fileSystem.FilePath("new.exe");
    Bytes other = OneSectionImage();
    // The new file has the same size and contents as the deleted one, apart from the first byte of
    // the changed range. The contents there are thus what must give it away.
    other[kChangeAt] ^= 0x55;
    WriteFileBytes(next, other);
    // A file system is free to choose another inode, and then there would be nothing to confuse.
    if (IdentityOfPath(next)->Inode != inode) GTEST_SKIP() << "the new file did not take the deleted one's inode";

    BinaryFile file;
    ASSERT_TRUE(file.Open(next, OpenMode::ReadWrite));
    // Device, inode and the missing time of birth all agree, so identity lets the entry through
    // and the check of the bytes has to stop it.
    ASSERT_EQ(journal.PendingFor(*IdentityOf(file.NativeHandle())).size(), 1u) << "the entry names this inode";
    const Recovery recovery = PutBackWrites(file, LockKind::Exclusive, &journal);
    EXPECT_FALSE(recovery.Wrote);
    // The entry is kept as unresolved rather than dropped, as for any file that changed after an
    // interrupted write.
    EXPECT_EQ(recovery.Unresolved, 1u);
    EXPECT_NE(Joined(recovery.Notes).find("changed since an interrupted write"), std::string::npos)
        << Joined(recovery.Notes);
    EXPECT_EQ(ReadWholeFile(next), other);
}

}  // namespace
