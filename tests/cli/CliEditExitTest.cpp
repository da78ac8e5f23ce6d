// The editing commands on files they cannot use: the loader's messages for a
// missing file and one that is not a PE file, and the core's message for a
// file that cannot be written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "EditFixtures.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

// One table of command lines drives both tests. WithFile puts a real path in place of the word
// FILE, RunCli runs the result, and the exit status, both output streams and the file's bytes
// afterwards are compared. The first test expects these two messages with the path directly after
// them, hence the closing colon and space. The second gives a valid image without write permission
// to the commands that write.
constexpr const char* kCannotOpen = "Cannot open the specified file !!: ";
constexpr const char* kNotPe = "The specified file isn'nt a valid PE format !!: ";

// FILE has to be an argument of its own, since WithFile compares whole words.
const std::vector<std::vector<std::string>> kEditCommands = {
    {"set", "FILE", "Subsystem=2"},
    {"section", "FILE", "list"},
    {"section", "FILE", "edit", "1", "name=.a"},
    {"section", "FILE", "add", ".a", "1000", "100", "0", "0", "0"},
    {"section", "FILE", "remove", "1"},
    {"rebuild", "FILE"},
    {"rebuild", "FILE", "--fix-vsizes"},
};

// Works on a copy, so the table keeps its FILE words for the next path.
std::vector<std::string> WithFile(const std::vector<std::string>& command, const std::string& path) {
    std::vector<std::string> args = command;
    for (std::string& arg : args) {
        if (arg == "FILE") arg = path;
    }
    return args;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += word + " ";
    return text;
}

TEST(CliEditExitTest, MissingFileAndNotPeFailWithTheLoadersMessages) {
    const TempDir folder;
    const std::string missing = folder.FilePath("missing.exe");
    // These five bytes begin with the MZ signature, so a check of those two letters alone would
    // let the file through.
    const Bytes notPe{'M', 'Z', 'h', 'i', '\n'};
    const std::string textFile = folder.WriteFile("notes.txt", notPe);

    for (const auto& command : kEditCommands) {
        const CliRun gone = RunCli(WithFile(command, missing));
        EXPECT_EQ(gone.ExitCode, 1) << Joined(command);
        EXPECT_EQ(gone.Out, "");
        EXPECT_EQ(gone.Err, kCannotOpen + missing + "\n") << Joined(command);

        const CliRun text = RunCli(WithFile(command, textFile));
        EXPECT_EQ(text.ExitCode, 1) << Joined(command);
        EXPECT_EQ(text.Out, "");
        EXPECT_EQ(text.Err, kNotPe + textFile + "\n") << Joined(command);
        EXPECT_EQ(ReadWholeFile(textFile), notPe);
    }
}

TEST(CliEditExitTest, ReadOnlyFileIsReportedAndKept) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
    const Bytes before = SampleImage();
    for (const auto& command : kEditCommands) {
        // The size is tested first because plain rebuild has two words and no index 2.
        if (command.size() > 2 && command[2] == "list") continue;  // reads only
        const TempFile target = WriteTempFile(before);
        // Mode 0444 still lets the command load the image, which leaves the write as the step that
        // fails.
        ASSERT_EQ(::chmod(target.Path.c_str(), 0444), 0);

        const CliRun run = RunCli(WithFile(command, target.Path));

        EXPECT_EQ(run.ExitCode, 1) << Joined(command);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(target.Path), std::string::npos) << run.Err;
        EXPECT_EQ(ReadWholeFile(target.Path), before) << Joined(command);
    }
}

}  // namespace
