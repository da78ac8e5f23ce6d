// The one write path as a transaction: only the bytes asked for, checked
// against the file as it is now, journaled, written in place, put back after
// a failure or a crash, and undone from the journal.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "write/AppendSection.h"
#include "write/Journal.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"
#include "write/WriteTransaction.h"

namespace {

// Where the builder's images keep these fields.
const std::size_t kEntryPoint = HeaderFieldOffset(PeImageBuilder().Build(), "EntryPoint");
// Both offsets come from an image without sections, yet are used on images with ten. That works
// because these header fields lie in front of the section table, so adding sections does not move
// them.
const std::size_t kSubsystem = HeaderFieldOffset(PeImageBuilder().Build(), "Subsystem");

// Ten small sections, so that a rebuild copies in many steps.
Bytes TenSectionImage() {
    // Section i starts at RVA 0x1000 * (i + 1) and file offset 0x400 + 0x400 * i, so .s9 sits at
    // RVA 0xA000, fills 0x2800..0x2C00 and ends the file. Each one supplies 0x300 pattern bytes
    // for 0x400 of raw size. That slack matters: one test below expects a rebuild to come out
    // smaller than this image.
    PeImageBuilder builder;
    for (std::uint32_t i = 0; i < 10; ++i) {
        builder.AddSection(".s" + std::to_string(i), 0x300, 0x1000 * (i + 1), 0x400, 0x400 + 0x400 * i,
                           kDataSectionFlags, NonZeroPattern(0x300, static_cast<std::uint8_t>(i + 1)));
    }
    return builder.Build();
}

// A journal of its own in a folder of its own, and the target beside it.
struct Desk {
    // Must stay the first member. The initialisers of OwnJournal and Target call into Folder, and
    // members are built in declaration order and destroyed in reverse, so the folder also outlives
    // the journal object.
    TempDir Folder;
    Journal OwnJournal{Folder.FilePath("journal")};
    std::string Target;
    Bytes Before;

    // Target is declared before Before, so the image is written to disk first and moved from
    // afterwards. Swapping the two members would write a moved-from image.
    explicit Desk(Bytes image) : Target(Folder.WriteFile("target.exe", image)), Before(std::move(image)) {}
    // The result points at this desk's own journal, so it must not outlive the desk. A test that
    // assigns a new Journal to OwnJournal still gets the new one here, since the address stays the
    // same. The empty second member is the step callback that the kill test fills in.
    WriteOptions Options() { return WriteOptions{&OwnJournal, {}}; }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns something. After a failed open the caller therefore still goes on with
    // the returned object.
    BinaryFile Open() const {
        BinaryFile file;
        EXPECT_TRUE(file.Open(Target, OpenMode::ReadWrite));
        return file;
    }
    // What lies beside the target: nothing but itself and the journals.
    std::vector<std::string> Beside() const {
        // Looks at the top level of the folder and does not descend, so leftovers inside the state
        // folder would go unnoticed. The order of the names is whatever the directory iteration
        // yields.
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(Folder.Path())) {
            const std::string name = item.path().filename().string();
            if (name != "target.exe" && name != "journal" && name != "state") names.push_back(name);
        }
        return names;
    }
};

// The edits and the rows both start from the loaded summary rather than from the file as it is
// now, so the entry point is the one value that differs from the load. This is what lets the tests
// plan from a stale load.
Result<WritePlan> PlanEntryPoint(BinaryFile& file, const TFileStruct& loaded, std::uint32_t value) {
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits[kEntryPointField] = value;
    return PlanSave(file, loaded, edits, SectionRowsFromSummary(loaded));
}

TEST(WriteTransaction, ASaveFromAStaleLoadKeepsWhatAnotherProgramChangedSince) {
    Desk desk(TenSectionImage());
    BinaryFile file = desk.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    // Another program changes the Subsystem after the load.
    Bytes changed = desk.Before;
    // The change is made in the copy first and then sent through a second handle, so that changed
    // holds exactly what the file should contain before our save.
    Put16(changed, kSubsystem, 3);
    BinaryFile other;
    ASSERT_TRUE(other.Open(desk.Target, OpenMode::ReadWrite));
    ASSERT_TRUE(other.WriteAt(kSubsystem, std::span(changed).subspan(kSubsystem, 2)));

    // Planned after the foreign write but from the older summary. The save must succeed, because
    // the foreign bytes at the Subsystem and the planned bytes at the entry point do not overlap.
    Result<WritePlan> plan = PlanEntryPoint(file, loaded, 0x12345678);
    ASSERT_TRUE(plan.ok()) << MessageOf(plan);
    ASSERT_TRUE(ApplyWrite(file, plan.value(), desk.Options()).ok());
    const Bytes after = ReadWholeFile(desk.Target);
    EXPECT_EQ(Get16(after, kSubsystem), 3) << "the other program's change was reverted";
    EXPECT_EQ(Get32(after, kEntryPoint), 0x12345678u);
    // Compared with the file as the other program left it, not with the original image. The full
    // range of four offsets comes out only if the new value differs from the old entry point in
    // each of its four bytes, so a replacement value has to be chosen with that in mind.
    EXPECT_EQ(DifferingOffsets(changed, after), Range(kEntryPoint, 4));
}

TEST(WriteTransaction, RefusesAChangeToBytesThatChangedSinceTheLoadAndWritesNothing) {
    Desk desk(TenSectionImage());
    BinaryFile file = desk.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    // Here the plan exists before the foreign write, and both aim at the same four bytes. The
    // conflict can therefore be noticed only when ApplyWrite compares the file with what the plan
    // expects.
    Result<WritePlan> plan = PlanEntryPoint(file, loaded, 0x1234);
    ASSERT_TRUE(plan.ok());
    Bytes changed = desk.Before;
    Put32(changed, kEntryPoint, 0x7777);
    BinaryFile other;
    ASSERT_TRUE(other.Open(desk.Target, OpenMode::ReadWrite));
    ASSERT_TRUE(other.WriteAt(kEntryPoint, std::span(changed).subspan(kEntryPoint, 4)));

    const Status written = ApplyWrite(file, plan.value(), desk.Options());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().Kind, FailureKind::ChangedOnDisk);
    EXPECT_TRUE(written.error().NothingWritten);
    EXPECT_EQ(written.error().Message, desk.Target + " changed on disk since it was opened; nothing was written.");
    EXPECT_EQ(ReadWholeFile(desk.Target), changed);
    // A refused write must not leave an entry either, or a later undo would try to take back
    // something that never happened.
    EXPECT_TRUE(WriteHistory(file, &desk.OwnJournal).empty());
}

TEST(WriteTransaction, AHeaderFieldUnderTheSectionTableIsWrittenAndTwoChangesOnOneByteAreRefused) {
    // SizeOfOptionalHeader 0x10 puts the section table over the entry point.
    PeImageBuilder builder;
    // The entry point lies 0x10 bytes into the optional header, and the section table begins where
    // SizeOfOptionalHeader says that header ends. With 0x10 the two meet, and the first four bytes
    // of section 1's name are also the entry point.
    builder.Header().SizeOfOptionalHeader = 0x10;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags, NonZeroPattern(0x200, 1));
    Desk desk(builder.Build());
    BinaryFile file = desk.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    ASSERT_EQ(loaded.SectionTableOffset, static_cast<std::int32_t>(kEntryPoint));

    // The rows are passed on as loaded, so just one of the two overlapping fields counts as
    // changed and the plan is accepted, although the write also alters the stored section name.
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits[kEntryPointField] = 0x2345;
    Result<WritePlan> alone = PlanSave(file, loaded, edits, SectionRowsFromSummary(loaded));
    ASSERT_TRUE(alone.ok()) << MessageOf(alone);
    ASSERT_TRUE(ApplyWrite(file, alone.value(), desk.Options()).ok());
    EXPECT_EQ(Get32(ReadWholeFile(desk.Target), kEntryPoint), 0x2345u);

    // The save above changed bytes that belong to the section name as well, so the old summary no
    // longer matches the file and has to be read again before the next plan.
    ReadPeInfo(file, loaded);
    edits = HeaderEditsFromSummary(loaded);
    edits[kEntryPointField] = 0x3456;
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    rows[0].Name = ".code";  // the name's bytes are the entry point's
    // The clash is found while planning, before ApplyWrite is reached: two different values for
    // one byte have no right order.
    const Result<WritePlan> both = PlanSave(file, loaded, edits, rows);
    ASSERT_FALSE(both.ok());
    EXPECT_NE(both.error().Message.find("Entry Point and section header 1 (.code) Name lie on the same bytes"),
              std::string::npos)
        << both.error().Message;
}

TEST(WriteTransaction, AWriteThatFailsPartWayIsPutBackAndLeavesNoEntry) {
    Desk desk(TenSectionImage());
    BinaryFile file = desk.Open();
    TFileStruct loaded;
    ReadPeInfo(file, loaded);
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    // Two separate fields, so that the write has a first part that can succeed and a second that
    // can fail. The entry point takes four bytes, which is the whole budget set below.
    edits[kEntryPointField] = 0x1234;
    edits[kSubsystemField] = 3;
    const Result<WritePlan> plan = PlanSave(file, loaded, edits, SectionRowsFromSummary(loaded));
    ASSERT_TRUE(plan.ok());
    file.SetWriteBudgetForTesting(4);  // the entry point goes in, the subsystem fails
    const Status written = ApplyWrite(file, plan.value(), desk.Options());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().Kind, FailureKind::CannotWrite);
    EXPECT_NE(written.error().Message.find("The file was put back as it was."), std::string::npos);
    EXPECT_EQ(ReadWholeFile(desk.Target), desk.Before);
    EXPECT_TRUE(WriteHistory(file, &desk.OwnJournal).empty());
    // Besides the history, no pending record may remain; otherwise the next open would take the
    // write for an interrupted one and roll it back again.
    EXPECT_TRUE(desk.OwnJournal.PendingFor(*IdentityOf(file.NativeHandle())).empty());
}

// Each kind of write, then undo through a second name of the file: the file
// is byte for byte as before, the same inode, and the journal is empty again.
TEST(WriteTransaction, UndoRestoresTheFileByteForByteThroughAHardLink) {
    struct Case {
        const char* What;
        std::function<Status(Desk&, BinaryFile&, const TFileStruct&)> Write;
    };
    const Case cases[] = {
        {"save",
         [](Desk& desk, BinaryFile& file, const TFileStruct& loaded) {
             Result<WritePlan> plan = PlanEntryPoint(file, loaded, 0x4321);
             return plan ? ApplyWrite(file, plan.value(), desk.Options()) : Status(plan.error());
         }},
        {"append",
         [](Desk& desk, BinaryFile& file, const TFileStruct& loaded) {
             std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
             rows.push_back(
                 {".new", 0xB000, 0x1000, static_cast<std::uint32_t>(desk.Before.size()), 0x3000, kDataSectionFlags});
             HeaderEdits edits = HeaderEditsFromSummary(loaded);
             // The caller has to raise the section count itself: with ten sections loaded it
             // becomes 11, and the index handed to PlanAppend is 10, the row just added.
             edits[kNumberOfSectionsField] = rows.size();
             Result<WritePlan> plan = PlanAppend(file, loaded, edits, rows, rows.size() - 1);
             return plan ? ApplyWrite(file, plan.value(), desk.Options()) : Status(plan.error());
         }},
        {"rebuild",
         [](Desk&, BinaryFile& file, const TFileStruct& loaded) -> Status {
             // RebuildTarget gets no WriteOptions, so it cannot be handed the desk's journal
             // directly as the other two writes are.
             const Result<RebuildSizes> rebuilt =
                 RebuildTarget(file, loaded, SectionRowsFromSummary(loaded), RebuildQuestions{});
             return rebuilt ? Status() : Status(rebuilt.error());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Desk desk(TenSectionImage());
        // A rebuild journals in the user's journal: it is pointed at the desk.
        ::setenv("XDG_STATE_HOME", desk.Folder.FilePath("state").c_str(), 1);
        // Has to name the same path that the rebuild derives from XDG_STATE_HOME, or the history
        // check and the undo below would look into a journal without the entry.
        desk.OwnJournal = Journal(desk.Folder.FilePath("state") + "/brantle/journal");
        const std::string link = desk.Folder.FilePath("link.exe");
        ASSERT_EQ(::link(desk.Target.c_str(), link.c_str()), 0);
        struct stat before {};
        ::stat(desk.Target.c_str(), &before);
        {
            // The block ends the life of the writer's file object and summary, so the undo further
            // down has just the file and the journal to go on.
            BinaryFile file = desk.Open();
            TFileStruct loaded;
            ReadPeInfo(file, loaded);
            const Status written = c.Write(desk, file, loaded);
            ASSERT_TRUE(written.ok()) << MessageOf(written);
        }
        EXPECT_NE(ReadWholeFile(link), desk.Before);
        BinaryFile viaLink;
        ASSERT_TRUE(viaLink.Open(link, OpenMode::ReadWrite));
        // The write went through target.exe and is looked up through link.exe. Finding it shows
        // that the journal knows a file by its identity, not by its path.
        ASSERT_EQ(WriteHistory(viaLink, &desk.OwnJournal).size(), 1u);
        const Result<JournalEntry> undone = UndoLastWrite(viaLink, desk.Options());
        ASSERT_TRUE(undone.ok()) << MessageOf(undone);
        EXPECT_EQ(ReadWholeFile(desk.Target), desk.Before);
        struct stat after {};
        ::stat(desk.Target.c_str(), &after);
        // An undo that built a new file and renamed it into place would give target.exe another
        // inode and leave link.exe on the old one, with a link count of 1 instead of 2.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_TRUE(WriteHistory(viaLink, &desk.OwnJournal).empty());
        // An undo is not itself recorded as a write that can be undone, so a second one finds
        // nothing and is refused.
        const Result<JournalEntry> again = UndoLastWrite(viaLink, desk.Options());
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().Kind, FailureKind::Refused);
        EXPECT_TRUE(desk.Beside() == std::vector<std::string>{"link.exe"} || desk.Beside().size() == 2u);
        ::unsetenv("XDG_STATE_HOME");
    }
}

TEST(WriteTransaction, UndoGoesBackOneWriteAtATimeAndRefusesAFileChangedSince) {
    Desk desk(TenSectionImage());
    BinaryFile file = desk.Open();
    // The summary is read afresh for each write, since the second plan has to expect 0x1111 on
    // disk. The journal then holds two entries, and one undo leads from 0x2222 back to 0x1111.
    for (const std::uint32_t value : {0x1111u, 0x2222u}) {
        TFileStruct loaded;
        ReadPeInfo(file, loaded);
        Result<WritePlan> plan = PlanEntryPoint(file, loaded, value);
        ASSERT_TRUE(plan.ok());
        ASSERT_TRUE(ApplyWrite(file, plan.value(), desk.Options()).ok());
    }
    ASSERT_TRUE(UndoLastWrite(file, desk.Options()).ok());
    EXPECT_EQ(Get32(ReadWholeFile(desk.Target), kEntryPoint), 0x1111u);

    const std::array<std::uint8_t, 4> other{9, 9, 9, 9};
    ASSERT_TRUE(file.WriteAt(kEntryPoint, other));
    // The entry left is the one that wrote 0x1111, but the file now holds 0x09090909. Undoing it
    // would overwrite someone else's bytes, so the undo checks for what its write left behind and
    // stops.
    const Result<JournalEntry> refused = UndoLastWrite(file, desk.Options());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Kind, FailureKind::ChangedOnDisk);
    EXPECT_EQ(refused.error().Message, desk.Target + " changed on disk since that write; nothing was written.");
    EXPECT_EQ(Get32(ReadWholeFile(desk.Target), kEntryPoint), 0x09090909u);
}

// Runs write in a child process that kills itself with SIGKILL at its
// killAt-th step; returns whether it was killed.
bool KilledPartWay(const std::function<void(const std::function<void()>&)>& write, int killAt) {
    // The child works on the real files but on a copy of the parent's memory. Whatever it changes
    // in the desk's objects is lost to the parent, which learns of the write only through the file
    // and the journal on disk. SIGKILL cannot be caught, so no destructor or cleanup runs, as in a
    // crash.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        int steps = 0;
        write([&] {
            // Steps count from 1. If the write takes fewer than killAt steps, the signal is never
            // raised and the child leaves through _exit, which skips the exit handlers inherited
            // from the test program.
            if (++steps == killAt) ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by another signal returns false, as a normal exit does, and the caller then expects a
    // finished file.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A child killed at each step of a rebuild and of an append leaves, once the
// next process has opened the file, the old file or the finished one, and
// nothing beside it.
TEST(WriteTransaction, AProcessKilledAtAnyStepLeavesTheOldFileOrTheNewOneAfterTheNextOpen) {
    struct Case {
        const char* What;
        std::function<void(Desk&, const std::function<void()>&)> Write;
    };
    const Case cases[] = {
        {"rebuild",
         [](Desk& desk, const std::function<void()>& step) {
             BinaryFile file = desk.Open();
             TFileStruct loaded;
             ReadPeInfo(file, loaded);
             RebuildFaults faults;
             faults.AfterCopyStep = step;
             (void)RebuildTarget(file, loaded, SectionRowsFromSummary(loaded), RebuildQuestions{}, &faults);
         }},
        {"append",
         [](Desk& desk, const std::function<void()>& step) {
             BinaryFile file = desk.Open();
             TFileStruct loaded;
             ReadPeInfo(file, loaded);
             std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
             // 640 KiB of zeros: ten blocks.
             rows.push_back(
                 {".new", 0xA0000, 0xB000, 0xA0000, static_cast<std::uint32_t>(desk.Before.size()), kDataSectionFlags});
             HeaderEdits edits = HeaderEditsFromSummary(loaded);
             edits[kNumberOfSectionsField] = rows.size();
             Result<WritePlan> plan = PlanAppend(file, loaded, edits, rows, rows.size() - 1);
             if (plan) (void)ApplyWrite(file, plan.value(), WriteOptions{&desk.OwnJournal, step});
         }},
    };
    for (const Case& c : cases) {
        Bytes finished;
        {
            Desk desk(TenSectionImage());
            ::setenv("XDG_STATE_HOME", desk.Folder.FilePath("state").c_str(), 1);
            c.Write(desk, [] {});
            ::unsetenv("XDG_STATE_HOME");
            finished = ReadWholeFile(desk.Target);
            ASSERT_NE(finished, desk.Before) << c.What;
        }
        bool pastTheEnd = false;
        for (int killAt = 1; killAt <= 40 && !pastTheEnd; ++killAt) {
            SCOPED_TRACE(std::string(c.What) + ", killed at step " + std::to_string(killAt));
            Desk desk(TenSectionImage());
            ::setenv("XDG_STATE_HOME", desk.Folder.FilePath("state").c_str(), 1);
            desk.OwnJournal = Journal(desk.Folder.FilePath("state") + "/brantle/journal");
            const bool killed = KilledPartWay([&](const std::function<void()>& step) { c.Write(desk, step); }, killAt);
            BinaryFile file = desk.Open();
            const std::vector<std::string> notes =
                RecoverInterruptedWrites(file, LockKind::Exclusive, &desk.OwnJournal);
            const Bytes after = ReadWholeFile(desk.Target);
            if (killed) {
                // Killed before the target was touched, part way, or once it
                // held every new byte: old, or new and recorded as done.
                EXPECT_TRUE(after == desk.Before || after == finished);
                for (const std::string& note : notes) {
                    EXPECT_TRUE(note.find("was rolled back") != std::string::npos ||
                                note.find("had not changed it yet") != std::string::npos ||
                                note.find("recorded as done") != std::string::npos)
                        << note;
                }
            } else {
                EXPECT_TRUE(notes.empty());
                EXPECT_EQ(after, finished);
                pastTheEnd = true;
            }
            EXPECT_TRUE(desk.Beside().empty());
            EXPECT_TRUE(desk.OwnJournal.PendingFor(*IdentityOf(file.NativeHandle())).empty());
            ::unsetenv("XDG_STATE_HOME");
        }
        EXPECT_TRUE(pastTheEnd) << "no kill point lay past the end of the write";
    }
}

TEST(WriteTransaction, ARebuildKeepsTheInodeModeAndExtendedAttributes) {
    Desk desk(TenSectionImage());
    ::setenv("XDG_STATE_HOME", desk.Folder.FilePath("state").c_str(), 1);
    ASSERT_EQ(::chmod(desk.Target.c_str(), 0640), 0);
    // Not every file system accepts user attributes. If setting one fails, the attribute check
    // below is skipped instead of failing the test.
    const bool xattrs = ::setxattr(desk.Target.c_str(), "user.brantle.test", "kept", 4, 0) == 0;
    struct stat before {};
    ::stat(desk.Target.c_str(), &before);
    {
        BinaryFile file = desk.Open();
        TFileStruct loaded;
        ReadPeInfo(file, loaded);
        const Result<RebuildSizes> rebuilt =
            RebuildTarget(file, loaded, SectionRowsFromSummary(loaded), RebuildQuestions{});
        ASSERT_TRUE(rebuilt.ok()) << MessageOf(rebuilt);
        // Makes sure the rebuild really shortened the file, so that the comparisons below follow
        // an actual rewrite.
        ASSERT_LT(rebuilt.value().NewSize, static_cast<std::int64_t>(desk.Before.size()));
    }
    struct stat after {};
    ::stat(desk.Target.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (xattrs) {
        // The attribute is stored as four bytes without a terminator; the zeroed buffer supplies
        // the one that the string comparison needs.
        char value[8] = {};
        EXPECT_EQ(::getxattr(desk.Target.c_str(), "user.brantle.test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_TRUE(desk.Beside().empty() || desk.Beside() == std::vector<std::string>{"state"});
    ::unsetenv("XDG_STATE_HOME");
}

TEST(WriteTransaction, ARebuildOfAFileReplacedSinceItsLoadWritesNothing) {
    Desk desk(TenSectionImage());
    TFileStruct loaded;
    // Read by path, so the test holds no handle on the old file while it is replaced.
    ReadPeInfo(desk.Target, loaded);
    // Another program puts a new file in its place.
    Bytes replacement = TenSectionImage();
    // The replacement has the same size and sections as the loaded file and differs in the
    // Subsystem alone, so a comparison of sizes or section rows would not tell the two apart.
    Put16(replacement, kSubsystem, 3);
    // Removed first so that the name gets a newly created file instead of new contents in the old
    // one.
    std::filesystem::remove(desk.Target);
    desk.Folder.WriteFile("target.exe", replacement);
    BinaryFile file = desk.Open();
    const Result<RebuildSizes> rebuilt =
        RebuildTarget(file, loaded, SectionRowsFromSummary(loaded), RebuildQuestions{});
    ASSERT_FALSE(rebuilt.ok());
    EXPECT_EQ(rebuilt.error().Kind, FailureKind::ChangedOnDisk);
    EXPECT_EQ(ReadWholeFile(desk.Target), replacement);
}

}  // namespace
