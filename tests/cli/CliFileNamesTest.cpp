// File names as the commands print them: in JSON the name's own bytes (UTF-8
// as it is, any other byte as \udcXX), in text and in messages with control
// characters escaped, so that a newline, a carriage return or ESC in a name
// can neither split a line nor reach the terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

struct NameCase {
    const char* Name;  // the file's name, bytes
    const char* Json;  // its JSON string's text, without the quotes
};

const NameCase kNameCases[] = {
    {"hello.exe", "hello.exe"},
    {"caf\xC3\xA9.exe", "caf\xC3\xA9.exe"},  // UTF-8 stays UTF-8, not "cafÃ©"
    {"caf\xE9.exe", "caf\\udce9.exe"},       // the same name in Latin-1 stays apart from it
    {"caf\\udce9.exe", "caf\\\\udce9.exe"},  // and so do those six characters
    {"new\nline\r.exe", "new\\nline\\r.exe"},
    {"esc\x1B[2J\xC2\x9B.exe", "esc\\u001b[2J\\u009b.exe"},
};

TEST(CliFileNames, JsonHoldsTheNamesBytesSoNoTwoNamesLookAlike) {
    const TempDir folder;
    const Bytes image = SampleImage();
    for (const NameCase& c : kNameCases) folder.WriteFile(c.Name, image);

    const CliRun scan = RunCli({"scan", folder.Path()});
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.Json);
        const std::string path = folder.FilePath(c.Name);
        const std::string jsonName = "\"" + std::string(c.Json) + "\"";
        EXPECT_NE(scan.Out.find("{\"path\":\"" + folder.Path() + "/" + c.Json + "\","), std::string::npos) << scan.Out;
        EXPECT_NE(scan.Out.find("\"fileName\":" + jsonName + ","), std::string::npos);

        const CliRun info = RunCli({"info", "--json", path});
        ASSERT_EQ(info.ExitCode, 0) << info.Err;
        EXPECT_NE(info.Out.find("\n  \"fileName\": " + jsonName + ",\n"), std::string::npos) << info.Out;
    }
    // A name that is UTF-8 reads back as the same text.
    const CliRun utf8 = RunCli({"info", "--json", folder.FilePath("caf\xC3\xA9.exe")});
    EXPECT_EQ(nlohmann::json::parse(utf8.Out).at("fileName"), "caf\u00E9.exe");

    // An error in JSON names the file the same way.
    const std::string text = folder.WriteFile("caf\xE9.txt", Bytes{'M', 'Z'});
    const CliRun error = RunCli({"info", "--json", text});
    EXPECT_EQ(error.ExitCode, 1);
    EXPECT_NE(error.Err.find(",\"file\":\"" + folder.Path() + "/caf\\udce9.txt\"}\n"), std::string::npos) << error.Err;
}

// A name with a newline, a carriage return, ESC and a C1 control.
constexpr const char* kHostileName = "a\nb\r\x1B[31m\xC2\x9B.exe";
constexpr const char* kHostileShown = "a\\x0Ab\\x0D\\x1B[31m\\xC2\\x9B.exe";

TEST(CliFileNames, TextShowsTheNameEscapedInItsLine) {
    const TempDir folder;
    const std::string target = folder.WriteFile(kHostileName, SampleImage());

    const CliRun info = RunCli({"info", target});
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    EXPECT_EQ(info.Out.rfind(std::string("File Name                : ") + kHostileShown + "\n", 0), 0u) << info.Out;
    const CliRun report = RunCli({"report", target});
    ASSERT_EQ(report.ExitCode, 0) << report.Err;
    EXPECT_NE(report.Out.find(std::string("\nFile Name :               ") + kHostileShown + "\r\n"), std::string::npos)
        << report.Out;

    const std::string shownPath = folder.Path() + "/" + kHostileShown;
    const CliRun set = RunCli({"set", target, "Subsystem=2"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_EQ(set.Out.rfind("set " + shownPath + ": Subsystem ", 0), 0u) << set.Out;
    const CliRun undo = RunCli({"undo", target});
    ASSERT_EQ(undo.ExitCode, 0) << undo.Err;
    EXPECT_EQ(undo.Out.rfind("undo " + shownPath + ": reverted set ", 0), 0u) << undo.Out;
    for (const CliRun& run : {info, report, set, undo}) {
        EXPECT_EQ(run.Out.find('\x1B'), std::string::npos);
        EXPECT_EQ(run.Out.find("\xC2\x9B"), std::string::npos);
    }
}

// Each command's error names the file on one line: the core's own line
// breaks are kept, the name's are not.
TEST(CliFileNames, AnErrorNamingTheFileIsOneLine) {
    const TempDir folder;
    const std::string target = folder.WriteFile(kHostileName, Bytes(300, 'x'));
    const struct {
        std::vector<std::string> Command;
        long Lines;
    } cases[] = {
        {{"info", target}, 1},
        {{"info", "--all", target}, 1},
        {{"report", target}, 1},
        {{"convert", target, "--va", "1"}, 1},
        {{"section", target, "list"}, 1},
        {{"set", target, "Subsystem=3"}, 1},
        {{"rebuild", target}, 1},
        {{"checksum", target}, 1},
        {{"undo", target}, 2},  // "... to undo ...", then "Nothing was written."
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command[0]);
        const CliRun run = RunCli(c.Command);
        EXPECT_NE(run.ExitCode, 0);
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), c.Lines) << run.Err;
        EXPECT_NE(run.Err.find(folder.Path() + "/" + kHostileShown), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find_first_of("\r\x1B"), std::string::npos) << run.Err;
    }
}

}  // namespace
