// Writes from the command line as transactions: two commands racing on one
// file, pipes refused at once, --dry-run, undo and history, the report that
// never replaces its input, and the exit statuses.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EditFixtures.h"
#include "PeBuilder.h"
#include "TestImages.h"

// Runs the command-line program as a child process on temporary files, then checks its exit
// status, its output and the bytes left on disk. Most commands go through RunCli or RunOnCopy,
// which return once the result is known. StartCli and ExitOf split that into a start and a wait,
// so that two processes can overlap; the test that acts as another user spawns its own process and
// shares only ExitOf. Expected images are built from SampleImage() by changing fields first and
// recomputing the checksum last, as the checksum depends on the other bytes.
extern char** environ;

namespace {

// Where the sample keeps these fields.
const std::size_t kEntryPoint = HeaderFieldOffset(SampleImage(), "EntryPoint");
const std::size_t kSubsystem = HeaderFieldOffset(SampleImage(), "Subsystem");
const std::size_t kTimeDateStamp = HeaderFieldOffset(SampleImage(), "TimeDateStamp");

// Starts brantle-cli with args, its output thrown away; returns its pid.
pid_t StartCli(const std::vector<std::string>& args) {
    // argv points into these strings, so words must be complete before the pointers are taken and
    // must outlive the spawn call.
    std::vector<std::string> words{BRANTLE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends. A child killed by a signal gives -1, which no test can mistake for
// a real exit status of 0 to 255.
int ExitOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliTransaction, TwoSetsRacingOnOneFileKeepBothChanges) {
    // Whether the two processes really overlap is up to the scheduler, so one round proves little;
    // each round starts from a fresh file.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const TempFile target = WriteTempFile(SampleImage());
        const pid_t first = StartCli({"set", target.Path, "EntryPoint=00001234"});
        // Started before the first is waited for; waiting in between would run the two in sequence
        // and test no race.
        const pid_t second = StartCli({"set", target.Path, "TimeDateStamp=11223344"});
        EXPECT_EQ(ExitOf(first), 0);
        EXPECT_EQ(ExitOf(second), 0);
        const Bytes after = ReadWholeFile(target.Path);
        // Either order of the two writes is fine. If one command read the file before the other
        // wrote it and then wrote back its own stale copy, one of these fields would still hold
        // the sample's value.
        EXPECT_EQ(Get32(after, kEntryPoint), 0x1234u);
        EXPECT_EQ(Get32(after, kTimeDateStamp), 0x11223344u);
    }
}

TEST(CliTransaction, ACommandWaitsForTheLockThenSaysTheFileIsInUse) {
    const Bytes before = SampleImage();
    const TempFile target = WriteTempFile(before);
    // O_CLOEXEC keeps this descriptor out of the command's process, so the test alone holds the
    // lock and closing it here releases it.
    const int held = ::open(target.Path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The lock stays held for the whole run, so the command can't succeed by outwaiting it and has
    // to give up with status 3.
    const CliRun run = RunCli({"set", target.Path, "Subsystem=0003"});
    ::close(held);
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err, target.Path + " is in use by another Brantle command; nothing was written.\n");
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

// Opening a FIFO normally blocks until something opens its other end, and nothing does here, so a
// command that simply opened the path would hang the test. Reading and writing commands are both
// covered.
TEST(CliTransaction, APipeOrAFolderIsRefusedAtOnce) {
    const TempDir folder;
    const std::string pipe = folder.FilePath("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The path is at index 1 in each row; the expected message below is built from it.
    const std::vector<std::vector<std::string>> commands{
        {"info", pipe},
        {"set", pipe, "Subsystem=0002"},
        {"rebuild", pipe},
        {"checksum", pipe},
        {"section", pipe, "list"},
        {"undo", pipe},
        {"history", pipe},
        {"report", pipe},
        {"info", folder.Path()},
        {"set", folder.Path(), "Subsystem=0002"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_EQ(run.Err, command[1] + " is not a regular file.\n");
    }
}

TEST(CliTransaction, DryRunPrintsTheChangesAndWritesNothing) {
    const Bytes before = SampleImage();
    const EditRun text = RunOnCopy(before, {"set"}, {"Subsystem=0001", "EntryPoint=00001234", "--dry-run"});
    EXPECT_EQ(text.Run.ExitCode, 0) << text.Run.Err;
    EXPECT_EQ(text.After, before);
    // The sample's stored checksum was not zero: the plan ends with the new one.
    Bytes written = before;
    // Both fields go in before the checksum is computed, since it covers them.
    SetHeaderField(written, "EntryPoint", 0x1234);
    SetHeaderField(written, "Subsystem", 1);
    PutWrittenChecksum(written);
    char checksumBytes[16];
    const std::size_t checksumAt = HeaderFieldOffset(written, "Checksum");
    std::snprintf(checksumBytes, sizeof checksumBytes, "%02X %02X %02X %02X", written[checksumAt],
                  written[checksumAt + 1], written[checksumAt + 2], written[checksumAt + 3]);
    // The fields come out by offset, not in the order given: Subsystem was named first, yet A8
    // precedes DC. The checksum comes last although D8 is below DC. Values are shown as bytes in
    // file order, low byte first, so 0x1234 reads 34 12 00 00.
    EXPECT_EQ(text.Run.Out, std::string("000000A8  Entry Point  10 10 00 00 → 34 12 00 00\n"
                                        "000000DC  Subsystem  03 00 → 01 00\n"
                                        "000000D8  Checksum  DE C0 01 00 → ") +
                                checksumBytes + "\n");

    const EditRun json = RunOnCopy(before, {"set"}, {"Subsystem=0001", "--dry-run", "--json"});
    EXPECT_EQ(json.After, before);
    const auto changes = nlohmann::json::parse(json.Run.Out);
    ASSERT_EQ(changes.size(), 2u);
    // In JSON the offset is a number, while the old and new values are hex strings of the bytes in
    // file order: 3 in a 16-bit field is "0300".
    EXPECT_EQ(changes[0]["offset"], 0xDC);
    EXPECT_EQ(changes[0]["field"], "Subsystem");
    EXPECT_EQ(changes[0]["old"], "0300");
    EXPECT_EQ(changes[0]["new"], "0100");
    EXPECT_EQ(changes[1]["offset"], 0xD8);
    EXPECT_EQ(changes[1]["field"], "Checksum");

    const EditRun rebuild = RunOnCopy(before, {"rebuild"}, {"--dry-run"});
    EXPECT_EQ(rebuild.Run.ExitCode, 0) << rebuild.Run.Err;
    EXPECT_EQ(rebuild.After, before);
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(rebuild.Run.Out.rfind("size ", 0), 0u) << rebuild.Run.Out;
}

TEST(CliTransaction, SaysWhatItChangedUnlessQuiet) {
    const EditRun said = RunOnCopy(SampleImage(), {"set"}, {"Subsystem=0001", "EntryPoint=00001234"});
    EXPECT_EQ(said.Run.ExitCode, 0);
    // After a real write the values are printed as numbers, 00001010 rather than the dry run's 10
    // 10 00 00. The search stops before the new checksum, so its value is not checked here.
    EXPECT_NE(said.Run.Out.find(": Entry Point 00001010 → 00001234, Subsystem 0003 → 0001, Checksum 0001C0DE → "),
              std::string::npos)
        << said.Run.Out;
    const EditRun quiet = RunOnCopy(SampleImage(), {"set"}, {"Subsystem=0001", "-q"});
    EXPECT_EQ(quiet.Run.ExitCode, 0);
    EXPECT_EQ(quiet.Run.Out, "");
}

// The writes use one name and history and undo the other, so this passes only if the record of a
// write is found by the file itself and not by its path. It also needs each write to keep the
// link: if a command put a new file at the first name, the two names would part.
TEST(CliTransaction, UndoRevertsEachWriteThroughAHardLinkAndHistoryListsThem) {
    const Bytes before = SampleImage();
    const TempFile target = WriteTempFile(before);
    const std::string link = target.Dir.FilePath("second-name.exe");
    ASSERT_EQ(::link(target.Path.c_str(), link.c_str()), 0);
    ASSERT_EQ(RunCli({"set", target.Path, "EntryPoint=00001234", "-q"}).ExitCode, 0);
    ASSERT_EQ(RunCli({"section", target.Path, "add", ".new", "1000", "800", "C0000040", "--append", "-q"}).ExitCode, 0);
    ASSERT_EQ(RunCli({"rebuild", target.Path, "-q"}).ExitCode, 0);

    const CliRun history = RunCli({"history", link, "--json"});
    ASSERT_EQ(history.ExitCode, 0) << history.Err;
    const auto entries = nlohmann::json::parse(history.Out);
    ASSERT_EQ(entries.size(), 3u);
    // Entries are listed oldest first.
    EXPECT_EQ(entries[0]["command"], "set");
    EXPECT_EQ(entries[0]["ranges"][0]["field"], "Entry Point");
    EXPECT_EQ(entries[1]["command"], "section");
    EXPECT_EQ(entries[2]["command"], "rebuild");

    // Undo goes backwards, so these revert the rebuild, then the added section, then the entry
    // point. Only after the third must the bytes equal the original.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RunCli({"undo", link, "-q"}).ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
    // With all three writes undone there is nothing left to revert, which is status 3 and leaves
    // the file alone.
    const CliRun none = RunCli({"undo", link});
    EXPECT_EQ(none.ExitCode, 3);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

TEST(CliTransaction, UndoRefusesAFileChangedSinceThatWrite) {
    const TempFile target = WriteTempFile(SampleImage());
    ASSERT_EQ(RunCli({"set", target.Path, "EntryPoint=00001234", "-q"}).ExitCode, 0);
    Bytes changed = ReadWholeFile(target.Path);
    Put32(changed, kEntryPoint, 0x5555);
    // Writing beside the target and renaming over it leaves the path naming a different file,
    // unlike the in-place change further down.
    target.Dir.WriteFile("target.exe.new", changed);
    ASSERT_EQ(::rename(target.Dir.FilePath("target.exe.new").c_str(), target.Path.c_str()), 0);
    // A new file in its place is no file the journal knows.
    EXPECT_EQ(RunCli({"undo", target.Path}).ExitCode, 3);

    // This gives the new file a write of its own to undo, so the next refusal can only come from
    // the changed bytes.
    ASSERT_EQ(RunCli({"set", target.Path, "Subsystem=0001", "-q"}).ExitCode, 0);
    Bytes now = ReadWholeFile(target.Path);
    // 2 is neither the value before that write (3) nor the one it wrote (1), so the file matches
    // neither side of the recorded change.
    Put16(now, kSubsystem, 2);
    const int fd = ::open(target.Path.c_str(), O_WRONLY);
    // Two bytes are overwritten in place, with no truncation, so it is still the same file and
    // only its content differs from what the command left.
    ASSERT_EQ(::pwrite(fd, now.data() + kSubsystem, 2, kSubsystem), 2);
    ::close(fd);
    const CliRun refused = RunCli({"undo", target.Path});
    EXPECT_EQ(refused.ExitCode, 3);
    EXPECT_EQ(refused.Err, target.Path + " changed on disk since that write; nothing was written.\n");
    EXPECT_EQ(ReadWholeFile(target.Path), now);
}

TEST(CliTransaction, AReportNeverReplacesItsInputOrAnotherImageAndFollowsALink) {
    const Bytes image = SampleImage();
    const TempFile target = WriteTempFile(image);
    const std::string other = target.Dir.WriteFile("other.exe", image);
    // The first output is the report's own input, the second a different file that is also an
    // image; both must survive byte for byte.
    for (const std::string& output : {target.Path, other}) {
        const CliRun run = RunCli({"report", target.Path, "-o", output});
        EXPECT_EQ(run.ExitCode, 3) << output;
        EXPECT_EQ(ReadWholeFile(output), image);
    }
    const std::string report = target.Dir.WriteFile("report.txt", Bytes{'o', 'l', 'd'});
    const std::string link = target.Dir.FilePath("report-link.txt");
    // The link's target is relative, so it resolves in the folder that holds the link and not in
    // the working directory.
    ASSERT_EQ(::symlink("report.txt", link.c_str()), 0);
    ASSERT_EQ(RunCli({"report", target.Path, "-o", link}).ExitCode, 0);
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and hide a link that had been replaced
    // by a plain file.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The old content was 3 bytes, so a longer file shows the report was written through the link
    // to its target.
    EXPECT_GT(ReadWholeFile(report).size(), 3u);
}

// A plain user editing a file of another owner that its group may write:
// the file keeps its owner, group, mode and second name, and a rebuild
// does too.
TEST(CliTransaction, APlainUserKeepsTheOwnerModeAndLinksOfAGroupWritableFile) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root to act as a plain user (setpriv)";
    }
    constexpr uid_t kNobody = 65534;
    const TempDir folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
    const std::string target = folder.WriteFile("target.exe", SampleImage());
    const std::string link = folder.FilePath("second-name.exe");
    ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
    // Owned by root, in the plain user's group, which may write it.
    ASSERT_EQ(::chown(target.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    // The program itself, where the plain user can reach it (the build
    // folder may be private).
    const std::string program = folder.FilePath("brantle-cli");
    std::filesystem::copy_file(BRANTLE_CLI_PATH, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string state = folder.FilePath("state");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
    // A temporary folder inside a private one cannot be reached by a plain user.
    {
        std::vector<std::string> probe{
            "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test", "-w", target};
        std::vector<char*> argv;
        for (std::string& word : probe) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        if (ExitOf(pid) != 0) GTEST_SKIP() << "a plain user cannot reach " << target;
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"set", target, "Subsystem=0001", "-q"}, {"rebuild", target, "-q"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> words{
            "/usr/bin/setpriv",        "--reuid=65534", "--regid=65534", "--clear-groups", "env",
            "XDG_STATE_HOME=" + state, program};
        words.insert(words.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        EXPECT_EQ(ExitOf(pid), 0);
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, kNobody);
        EXPECT_EQ(info.st_mode & 07777, 0664u);
        EXPECT_EQ(info.st_nlink, 2u);
        EXPECT_EQ(ReadWholeFile(link), ReadWholeFile(target));
    }
    EXPECT_EQ(Get16(ReadWholeFile(target), kSubsystem), 1u);
}

TEST(CliTransaction, FlagsAreSetAndClearedByTheirConstantNames) {
    struct Case {
        std::vector<std::string> Command;
        std::size_t Offset;  // of the flag word
        int Width;
        std::uint32_t Set;    // bits that must be set after
        std::uint32_t Clear;  // bits that must be clear after
    };
    // Row i goes with words[i] below, so both lists must keep the same order. Offset and Width
    // locate the flag word: 2 bytes in the headers, 4 in the section header, where slot 0 is the
    // section the command calls 1.
    const Case cases[] = {
        {{"set"}, kSamplePeOffset + 0x16, 2, 0x0020, 0},  // Characteristics+=LARGE_ADDRESS_AWARE
        {{"set"}, kSamplePeOffset + 0x5E, 2, 0x0100, 0x0040},
        {{"section"}, SampleSlot(0) + 36, 4, 0, 0x20000000},
    };
    const std::vector<std::vector<std::string>> words{
        {"Characteristics+=large_address_aware"},
        {"DllCharacteristics+=NX_COMPAT", "DllCharacteristics-=DYNAMIC_BASE"},
        {"edit", "1", "flags-=MEM_EXECUTE"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(words[i][0]);
        Bytes before = SampleImage();
        // Clearing DYNAMIC_BASE is only visible if it was set before. In the second row 0x0040
        // becomes (0x0040 | 0x0100) & ~0x0040 = 0x0100, so both changes to the one field must take
        // effect.
        SetHeaderField(before, "DllCharacteristics", 0x0040);  // DYNAMIC_BASE set
        const EditRun run = RunOnCopy(before, c.Command, words[i]);
        ASSERT_EQ(run.Run.ExitCode, 0) << run.Run.Err;
        const std::uint32_t was = c.Width == 2 ? Get16(before, c.Offset) : Get32(before, c.Offset);
        const std::uint32_t now = c.Width == 2 ? Get16(run.After, c.Offset) : Get32(run.After, c.Offset);
        EXPECT_EQ(now, (was | c.Set) & ~c.Clear);
        ASSERT_EQ(run.After.size(), before.size());
        Bytes expected = before;
        // The flag word was checked above, so it is copied from the result; after the checksum is
        // recomputed, a difference in any other byte fails the comparison.
        for (std::size_t k = c.Offset; k < c.Offset + static_cast<std::size_t>(c.Width); ++k)
            expected[k] = run.After[k];
        PutWrittenChecksum(expected);
        EXPECT_EQ(run.After, expected) << "only the flag word and the checksum change";
    }
    // An unknown flag name is an error in the command's words, status 2, unlike the status 3 of a
    // refused file. The message lists the valid names and nothing is written.
    const EditRun unknown = RunOnCopy(SampleImage(), {"set"}, {"DllCharacteristics+=ASLR"});
    EXPECT_EQ(unknown.Run.ExitCode, 2);
    EXPECT_NE(unknown.Run.Err.find("expected one of HIGH_ENTROPY_VA, DYNAMIC_BASE,"), std::string::npos)
        << unknown.Run.Err;
    EXPECT_EQ(unknown.After, SampleImage());
    // Subsystem holds a single value, not flags, so += is refused even with a name that is a flag
    // elsewhere.
    const EditRun notFlags = RunOnCopy(SampleImage(), {"set"}, {"Subsystem+=DLL"});
    EXPECT_EQ(notFlags.Run.ExitCode, 2);
}

}  // namespace
