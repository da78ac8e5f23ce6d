// Exit statuses and messages of the program as a whole, and where the report
// goes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

// Command lines are run through RunCli and judged by exit status, standard output and standard
// error. The table holds failures: status 1 for a file that cannot be used, 2 for a wrong command
// line, 3 for a folder given as the file. Its placeholder words become paths in a temporary folder
// made for each case. Separate tests then pin the exact failure line, its JSON form, the version
// and help texts and a failed write, and the last group compares a report saved with -o to the one
// printed.
constexpr const char* kCannotOpen = "Cannot open the specified file !!";
constexpr const char* kNotPe = "The specified file isn'nt a valid PE format !!";

// Words in args: MISSING is a path that does not exist, TEXTFILE a file that
// is not a PE file, TARGET a valid PE file.
struct ExitCase {
    // Also used as the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    // Looked for anywhere in standard error, so a case may give just an option's name.
    const char* ErrContains;
};

// The last case has two faults, a missing file (status 1) and bad hex (status 2). Expecting 2
// shows that the arguments are checked before the file is opened.
const ExitCase kExitCases[] = {
    {"InfoMissingFile", {"info", "MISSING"}, 1, kCannotOpen},
    {"ReportMissingFile", {"report", "MISSING"}, 1, kCannotOpen},
    {"ConvertMissingFile", {"convert", "MISSING", "--rva", "1000"}, 1, kCannotOpen},
    {"InfoFolder", {"info", "FOLDER"}, 3, "is not a regular file."},
    {"InfoNotPe", {"info", "TEXTFILE"}, 1, kNotPe},
    {"JsonNotPe", {"info", "--json", "TEXTFILE"}, 1, kNotPe},
    {"ReportNotPe", {"report", "TEXTFILE"}, 1, kNotPe},
    {"ConvertNotPe", {"convert", "TEXTFILE", "--va", "1"}, 1, kNotPe},
    {"NoSubcommand", {}, 2, "A subcommand is required"},
    {"UnknownSubcommand", {"dump", "TARGET"}, 2, "Unknown command 'dump'"},
    {"InfoWithoutFile", {"info"}, 2, "FILE is required"},
    {"UnknownOption", {"info", "TARGET", "--yaml"}, 2, "--yaml"},
    {"ExtraArgument", {"info", "TARGET", "TARGET"}, 2, "not expected"},
    {"OutputWithoutPath", {"report", "TARGET", "-o"}, 2, "-o"},
    {"ConvertBadHexBeforeFileIsRead", {"convert", "MISSING", "--va", "xyz"}, 2, "--va"},
};

class CliExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(CliExitTest, ExitStatusAndMessage) {
    const ExitCase& test = GetParam();
    const TempFile target = WriteTempFile(SampleImage());
    const std::string textFile = target.Dir.WriteFile("notes.txt", Bytes{'M', 'Z', 'h', 'i', '\n'});
    std::vector<std::string> args;
    // Only whole words are replaced: "info", "MISSING" becomes info and the path of missing.exe,
    // which is never created, while options and values pass through as they are.
    for (const std::string& arg : test.Args) {
        if (arg == "MISSING") {
            args.push_back(target.Dir.FilePath("missing.exe"));
        } else if (arg == "TEXTFILE") {
            args.push_back(textFile);
        } else if (arg == "FOLDER") {
            args.push_back(target.Dir.Path());
        } else if (arg == "TARGET") {
            args.push_back(target.Path);
        } else {
            args.push_back(arg);
        }
    }

    const CliRun run = RunCli(args);

    EXPECT_EQ(run.ExitCode, test.ExitCode) << run.Err;
    // Holds for each case in the table, so a reader of standard output never takes a failure for a
    // report.
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(test.ErrContains), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliExitTest, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return info.param.Name; });

TEST(CliExitTest, FailureLineNamesTheFile) {
    const TempDir folder;
    const std::string missing = folder.FilePath("gone.exe");
    const CliRun run = RunCli({"info", missing});
    EXPECT_EQ(run.Err, std::string(kCannotOpen) + ": " + missing + "\n");
}

TEST(CliExitTest, WithJsonTheFailureIsOneJsonObjectNamingTheFile) {
    const TempDir folder;
    const std::string missing = folder.FilePath("gone.exe");
    const TempFile text = WriteTempFile(Bytes{'{', '}', '\n'}, "notes.exe");
    const struct {
        std::string Path;
        const char* Error;
    } cases[] = {{missing, kCannotOpen}, {text.Path, kNotPe}};
    for (const auto& c : cases) {
        const CliRun run = RunCli({"info", c.Path, "--json"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        // parse throws if other text follows the JSON value, so a second message on standard error
        // would fail here.
        const nlohmann::json error = nlohmann::json::parse(run.Err);
        // The comparison ignores key order and spacing, but an additional key makes the objects
        // differ.
        EXPECT_EQ(error, (nlohmann::json{{"error", std::string(c.Error) + ": " + c.Path}, {"file", c.Path}}));
    }
}

TEST(CliExitTest, VersionAndHelpSucceed) {
    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "brantle-cli 1.1\nReleased under the MIT licence.\n");

    // The first list spells out its type so that the loop can deduce it; the second is converted
    // to that type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"convert", "--help"}}) {
        const CliRun help = RunCli(args);
        EXPECT_EQ(help.ExitCode, 0) << args.back();
        EXPECT_NE(help.Out.find("Usage:"), std::string::npos) << help.Out;
        EXPECT_EQ(help.Err, "");
    }
}

TEST(CliExitTest, FailedWriteToStandardOutputIsReported) {
    const TempFile target = WriteTempFile(SampleImage());
    // On Linux /dev/full opens normally and refuses each write as if the disk were full, so the
    // failure shows only once the report is written or flushed.
    const CliRun run = RunCli({"report", target.Path}, "/dev/full");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot write to standard output.\n");
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliReportOutputTest, FileGetsTheBytesOfStandardOutputUnderTheExactName) {
    const TempFile target = WriteTempFile(SampleImage());
    // The name has no extension, so the check for report.txt at the end would catch one being
    // added.
    const std::string output = target.Dir.FilePath("report");

    const CliRun toStdout = RunCli({"report", target.Path});
    const CliRun toFile = RunCli({"report", target.Path, "-o", output});

    ASSERT_EQ(toFile.ExitCode, 0) << toFile.Err;
    EXPECT_EQ(toFile.Out, "");
    EXPECT_EQ(ReadText(output), toStdout.Out);
    EXPECT_FALSE(std::filesystem::exists(output + ".txt"));
}

TEST(CliReportOutputTest, ReplacesAnExistingFileWhole) {
    const TempFile target = WriteTempFile(SampleImage());
    // If a shorter report were written over these 100000 bytes without cutting the file, a tail of
    // x would remain and the comparison would fail.
    const std::string longer(100000, 'x');
    const std::string output = target.Dir.WriteFile("old.txt", Bytes(longer.begin(), longer.end()));

    const CliRun run = RunCli({"report", target.Path, "--output", output});

    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadText(output), RunCli({"report", target.Path}).Out);
    // Nothing but the target and the report is left behind in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.Dir.Path()), {}), 2);
}

TEST(CliReportOutputTest, UnwritableDestinationFailsAndNamesIt) {
    const TempFile target = WriteTempFile(SampleImage());
    // The parent folder does not exist and is not created here, so the report has nowhere to go.
    // It must not be printed on standard output instead.
    const std::string output = target.Dir.FilePath("no-such-folder/report.txt");

    const CliRun run = RunCli({"report", target.Path, "-o", output});

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(output), std::string::npos) << run.Err;
}

}  // namespace
