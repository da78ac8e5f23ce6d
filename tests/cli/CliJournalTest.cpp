// brantle-cli and the journal: commands that only read never write a file
// whose write was interrupted (nor open it for writing), writing commands
// put back only what the file shows they can, the limit holds, and a file
// whose name is not UTF-8 is written, listed and undone like any other.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "InterruptedWrites.h"
#include "PeBuilder.h"
#include "TestImages.h"
#include "io/BinaryFile.h"
#include "write/Journal.h"
#include "write/WriteTransaction.h"

namespace {

// The interrupted write covers eight bytes, 0x40 to 0x47. The rollback test below compares that
// same range with a literal 8, so a change to the length of kNewBytes has to be made there too.
constexpr std::int64_t kChangeAt = 0x40;
const Bytes kNewBytes = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};

// The user's journal moved into a folder of the test's own while it lives.
class OwnState {
public:
    // The variable has to be set before Journal::ForUser() or the program looks for the journal,
    // so each test builds this right after its TempDir. Being declared second, it is also
    // destroyed first, while the folder still exists.
    explicit OwnState(const TempDir& folder) { ::setenv("XDG_STATE_HOME", folder.FilePath("state").c_str(), 1); }
    // The limit is cleared here although only one test sets it: left in the environment, it would
    // reach every later test in the same process.
    ~OwnState() {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("BRANTLE_JOURNAL_LIMIT");
    }
    // A copy's destructor would unset the variables while the original is still in use.
    OwnState(const OwnState&) = delete;
    OwnState& operator=(const OwnState&) = delete;
};

// What a process leaves when it dies part way through writing kNewBytes at
// kChangeAt: a pending entry in the user's journal, and part of the bytes.
void LeaveInterruptedWrite(const std::string& path, std::size_t written) {
    Journal journal = Journal::ForUser();
    // A failed ASSERT returns from this helper only, and the calling test goes on. With written =
    // 3 the file holds DE AD BE at 0x40 and its old bytes from 0x43 on.
    ASSERT_FALSE(LeaveInterruptedWrite(journal, path, kChangeAt, kNewBytes, written).Id.empty());
}

// Looks the entries up by the identity of the opened file, not by its path. The file is opened
// read-only so that counting cannot disturb what the tests compare.
std::size_t PendingCount(const std::string& path) {
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, OpenMode::ReadOnly));
    return Journal::ForUser().PendingFor(*IdentityOf(file.NativeHandle())).size();
}

// A file that cannot be opened gives an empty string. For the strace log that means no flags are
// found, and the O_RDONLY check then fails.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shell returns 0 only when strace is found and runs.
bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The flags every open of path had in an strace log: "" when it was never
// opened; each open's flags otherwise, one a line.
std::string OpenFlagsOf(const std::string& log, const std::string& path) {
    std::istringstream lines(log);
    std::string line;
    std::string flags;
    // strace prints a path in quotes, so including them keeps a longer name that merely contains
    // this path from matching.
    const std::string quoted = "\"" + path + "\"";
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(quoted);
        if (at == std::string::npos || line.find("open") == std::string::npos) continue;
        // The flags follow the path: from openat(AT_FDCWD, "/t/target.exe", O_RDONLY) = 3 this
        // keeps ", O_RDONLY) = 3".
        flags += line.substr(at + quoted.size()) + "\n";
    }
    return flags;
}

TEST(CliJournal, CommandsThatOnlyReadNeverWriteAFileWithAnInterruptedWrite) {
    const TempDir folder;
    const OwnState state(folder);
    const std::string target = folder.WriteFile("target.exe", SampleImage());
    LeaveInterruptedWrite(target, 3);
    // The baseline is the part-written file, not the sample image, so even a correct rollback by
    // one of these commands counts as a change.
    const Bytes partWritten = ReadWholeFile(target);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    // All commands run in turn on the same target. Each needs at least two words, since the loop
    // reads command[1].
    const std::vector<std::vector<std::string>> commands = {
        {"info", target},
        {"info", "--json", target},
        {"info", "--all", target},
        {"scan", folder.Path()},
        {"report", target, "-o", folder.FilePath("report.txt")},
        {"convert", target, "--rva", "1000"},
        {"history", target},
        {"section", target, "list"},
    };
    const bool strace = HaveStrace();
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        std::vector<std::string> args = command;
        // strace -o starts the log afresh on each run, so the flags read below belong to the
        // current command alone.
        const std::string log = folder.FilePath("strace.log");
        CliRun run;
        if (strace) {
            // Through strace, which runs the program: the same program,
            // watched for how it opens the target.
            run = RunCliThrough({"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log}, args);
        } else {
            run = RunCli(args);
        }
        // 0 and 1 both pass here; 3, which refused writes return in the tests below, does not.
        EXPECT_LT(run.ExitCode, 2) << run.Err;
        EXPECT_NE(run.Err.find("has an interrupted write (set, "), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("it is read as it is now"), std::string::npos) << run.Err;
        if (strace) {
            const std::string flags = OpenFlagsOf(ReadText(log), target);
            // An empty log would pass the two checks after this one, so an open for reading has to
            // be seen first.
            EXPECT_NE(flags.find("O_RDONLY"), std::string::npos) << flags;
            EXPECT_EQ(flags.find("O_RDWR"), std::string::npos) << flags;
            EXPECT_EQ(flags.find("O_WRONLY"), std::string::npos) << flags;
        }
        if (command[1] == "--json") {
            EXPECT_NE(run.Out.find("has an interrupted write (set, "), std::string::npos) << "among the warnings";
        }
    }
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(ReadWholeFile(target), partWritten);
    // The modification time also catches a write that put back identical bytes, which comparing
    // contents would miss.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Still pending: reading neither rolled the write back nor forgot it.
    EXPECT_EQ(PendingCount(target), 1u);
}

TEST(CliJournal, AWritingCommandPutsBackOnlyWhatTheFileShowsItCan) {
    const TempDir folder;
    const OwnState state(folder);
    const Bytes image = SampleImage();

    // Part written: rolled back, then the command's own write.
    const std::string rolled = folder.WriteFile("rolled.exe", image);
    LeaveInterruptedWrite(rolled, 3);
    const CliRun set = RunCli({"set", rolled, "Subsystem=2"});
    EXPECT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_NE(set.Err.find("was rolled back"), std::string::npos) << set.Err;
    const Bytes afterSet = ReadWholeFile(rolled);
    // Only the eight interrupted bytes are compared with the image, because the set command has by
    // now changed the file elsewhere.
    EXPECT_TRUE(std::equal(afterSet.begin() + kChangeAt, afterSet.begin() + kChangeAt + 8, image.begin() + kChangeAt));
    EXPECT_EQ(PendingCount(rolled), 0u);

    // Changed by another program since: nothing is written until the user
    // forgets the write.
    const std::string changed = folder.WriteFile("changed.exe", image);
    LeaveInterruptedWrite(changed, 3);
    {
        // 0x77 occurs nowhere in kNewBytes, so the range no longer looks like a partly finished
        // write. The block ends the file object's life before the program runs.
        BinaryFile file;
        ASSERT_TRUE(file.Open(changed, OpenMode::ReadWrite));
        const Bytes other(8, 0x77);
        ASSERT_TRUE(file.WriteAt(kChangeAt, other));
    }
    const Bytes foreign = ReadWholeFile(changed);
    const CliRun refused = RunCli({"set", changed, "Subsystem=2"});
    EXPECT_EQ(refused.ExitCode, 3) << refused.Err;
    EXPECT_NE(refused.Err.find(changed + " changed since an interrupted write (set, "), std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Err.find("`brantle-cli recover " + changed + " --discard` forgets that write."),
              std::string::npos)
        << refused.Err;
    EXPECT_EQ(ReadWholeFile(changed), foreign);
    // A dry run succeeds and keeps the entry, while the real recover after it returns 3 for the
    // same file.
    const CliRun dry = RunCli({"recover", changed, "--dry-run"});
    EXPECT_EQ(dry.ExitCode, 0) << dry.Err;
    EXPECT_EQ(PendingCount(changed), 1u);
    const CliRun stays = RunCli({"recover", changed});
    EXPECT_EQ(stays.ExitCode, 3) << stays.Out;
    EXPECT_EQ(ReadWholeFile(changed), foreign);
    const CliRun discard = RunCli({"recover", changed, "--discard"});
    EXPECT_EQ(discard.ExitCode, 0) << discard.Err;
    EXPECT_NE(discard.Out.find("was forgotten"), std::string::npos) << discard.Out;
    // Discarding drops only the journal entry; the other program's bytes stay as they are.
    EXPECT_EQ(ReadWholeFile(changed), foreign);
    // The very command refused above now succeeds, as no pending entry stands in its way.
    EXPECT_EQ(RunCli({"set", changed, "Subsystem=2"}).ExitCode, 0);
    const CliRun none = RunCli({"recover", changed});
    // Having nothing to recover counts as success.
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_NE(none.Out.find("The journal holds no interrupted write to"), std::string::npos) << none.Out;
}

// The limit of 1024 bytes lies between what the two commands must keep: too little for the
// rebuild's old bytes, enough for those of one header field. Running set second also shows that
// the refused rebuild did not use up the room.
TEST(CliJournal, ARebuildWhoseOldBytesExceedTheLimitIsRefusedBeforeTheTargetIsTouched) {
    const TempDir folder;
    const OwnState state(folder);
    const std::string target = folder.WriteFile("target.exe", SampleImage());
    const Bytes before = ReadWholeFile(target);
    ::setenv("BRANTLE_JOURNAL_LIMIT", "1024", 1);
    const CliRun rebuild = RunCli({"rebuild", target});
    EXPECT_EQ(rebuild.ExitCode, 3) << rebuild.Err;
    EXPECT_NE(
        rebuild.Err.find("the journal keeps at most 1024 bytes (BRANTLE_JOURNAL_LIMIT), and this write must keep"),
        std::string::npos)
        << rebuild.Err;
    EXPECT_EQ(ReadWholeFile(target), before);
    // A small write still fits.
    EXPECT_EQ(RunCli({"set", target, "Subsystem=2"}).ExitCode, 0);
}

TEST(CliJournal, AFileWhoseNameIsNotUtf8IsWrittenListedAndUndone) {
    const TempDir folder;
    const OwnState state(folder);
    // In the first name E9 has no continuation bytes. In the second, FF and FE never occur in
    // UTF-8, and C3 is a lead byte followed by a plain "(".
    for (const char* name : {"caf\xE9.exe", "bad-\xFF\xFE-\xC3(.exe"}) {
        SCOPED_TRACE(name);
        const std::string target = folder.WriteFile(name, SampleImage());
        const Bytes before = ReadWholeFile(target);
        const CliRun set = RunCli({"set", target, "Subsystem=2"});
        ASSERT_EQ(set.ExitCode, 0) << set.Err;
        // Without a visible change here, the comparison after undo would prove nothing.
        EXPECT_NE(ReadWholeFile(target), before);
        const CliRun history = RunCli({"history", "--json", target});
        ASSERT_EQ(history.ExitCode, 0) << history.Err;
        const std::string escaped =
            std::string(name)[3] == '\xE9' ? "caf\\udce9.exe" : "bad-\\udcff\\udcfe-\\udcc3(.exe";
        EXPECT_NE(history.Out.find(escaped), std::string::npos) << history.Out;
        EXPECT_NE(history.Out.find("\"command\": \"set\""), std::string::npos) << history.Out;
        const CliRun undo = RunCli({"undo", target});
        ASSERT_EQ(undo.ExitCode, 0) << undo.Err;
        EXPECT_EQ(ReadWholeFile(target), before);
    }
}

TEST(CliJournal, RootWritingAnotherUsersFileUsesItsOwnJournalAndKeepsTheOwnerAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may write another user's file";
    const TempDir folder;
    const OwnState state(folder);
    const std::string target = folder.WriteFile("theirs.exe", SampleImage());
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const CliRun set = RunCli({"set", target, "Subsystem=2"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    struct stat journal {};
    ASSERT_EQ(::stat(folder.FilePath("state/brantle/journal").c_str(), &journal), 0);
    // The journal belongs to root, who ran the command, not to the target's owner 65534.
    EXPECT_EQ(journal.st_uid, 0u);
    EXPECT_EQ(journal.st_mode & 07777, 0700u);
    EXPECT_EQ(RunCli({"undo", target}).ExitCode, 0);
    // The status is read again because undo is a second write that could lose the owner or mode.
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(CliJournal, AJournalThatIsNotPrivateIsNotUsedAndSaidOnce) {
    const TempDir folder;
    const OwnState state(folder);
    // Three images, so that a warning given once per file would show up more than once in a scan.
    for (const char* name : {"a.exe", "b.exe", "c.exe"}) folder.WriteFile(name, SampleImage());
    const std::string journal = folder.FilePath("state/brantle/journal");
    ASSERT_EQ(RunCli({"set", folder.FilePath("a.exe"), "Subsystem=2"}).ExitCode, 0);  // makes the journal
    // The mode is loosened only after a first write has created the folder; before that there is
    // nothing to chmod.
    ASSERT_EQ(::chmod(journal.c_str(), 0777), 0);
    const CliRun scan = RunCli({"scan", folder.Path()});
    // Reading goes on without the journal and only reports it, whereas the set below is refused
    // with 3.
    EXPECT_EQ(scan.ExitCode, 0) << scan.Err;
    const std::string said = "the journal " + journal + " is not private to this user: others may write to it";
    const std::size_t first = scan.Err.find(said);
    EXPECT_NE(first, std::string::npos) << scan.Err;
    // Searches on from just past the first match. If there was none, npos + 1 wraps to 0 and the
    // whole text is searched, again finding nothing.
    EXPECT_EQ(scan.Err.find(said, first + 1), std::string::npos) << "said more than once:\n" << scan.Err;
    const Bytes before = ReadWholeFile(folder.FilePath("b.exe"));
    const CliRun set = RunCli({"set", folder.FilePath("b.exe"), "Subsystem=2"});
    EXPECT_EQ(set.ExitCode, 3) << set.Err;
    EXPECT_NE(set.Err.find(said + "; nothing was written."), std::string::npos) << set.Err;
    EXPECT_EQ(ReadWholeFile(folder.FilePath("b.exe")), before);
}

}  // namespace
