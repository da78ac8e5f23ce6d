// info (text and JSON) and report compared with the files in golden/.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "Golden.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

// Each row becomes one test. Golden serves twice, as the file to compare with and as the source of
// the test's name, so no two rows may share it: gtest refuses duplicate names in a suite.
struct GoldenCase {
    const char* Fixture;               // "sample.exe" is built; the others are real files
    std::vector<std::string> Command;  // the words before FILE ...
    std::vector<std::string> After;    // ... and after it
    const char* Golden;
};

class CliGoldenTest : public testing::TestWithParam<GoldenCase> {};

// The path goes between Command and After, so the table decides on which side of FILE an option
// stands: {"info"}, {"--json"} runs info FILE --json, while {"info", "--json"} runs info --json
// FILE.
TEST_P(CliGoldenTest, OutputMatchesGoldenFile) {
    const GoldenCase& golden = GetParam();
    // Written for every case, even one that reads a real fixture. The name is fixed because info
    // prints the file's name, which therefore has to agree with the golden text.
    const TempFile sample = WriteTempFile(SampleImage(), "sample.exe");
    // As a std::string, the == below compares characters; two const char* would compare addresses.
    const std::string fixture = golden.Fixture;
    const std::string path = fixture == "sample.exe" ? sample.Path : RealFixturePath(fixture);

    std::vector<std::string> args = golden.Command;
    args.push_back(path);
    args.insert(args.end(), golden.After.begin(), golden.After.end());
    const CliRun run = RunCli(args);

    // EXPECT rather than ASSERT, so a wrong exit code still lets the output be compared.
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ExpectMatchesGolden(run.Out, golden.Golden);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliGoldenTest,
                         testing::Values(GoldenCase{"sample.exe", {"info"}, {}, "sample.info.txt"},
                                         GoldenCase{"sample.exe", {"info"}, {"--json"}, "sample.info.json"},
                                         GoldenCase{"sample.exe", {"report"}, {}, "sample.report.txt"},
                                         GoldenCase{"hello.exe", {"info"}, {}, "hello.info.txt"},
                                         GoldenCase{"hello.exe", {"info", "--json"}, {}, "hello.info.json"},
                                         GoldenCase{"hello.exe", {"report"}, {}, "hello.report.txt"},
                                         GoldenCase{"byordinal.exe", {"info"}, {}, "byordinal.info.txt"},
                                         GoldenCase{"tinylib.dll", {"info"}, {"--json"}, "tinylib.info.json"},
                                         GoldenCase{"tinylib.dll", {"info"}, {"--all"}, "tinylib.info-all.txt"},
                                         GoldenCase{"symbols.exe", {"info"}, {"--all"}, "symbols.info-all.txt"},
                                         GoldenCase{"signed.exe", {"info"}, {"--all"}, "signed.info-all.txt"},
                                         GoldenCase{"signed.exe", {"info"}, {"--json"}, "signed.info.json"}),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             // gtest allows only letters, digits and underscores here, so
                             // tinylib.info-all.txt becomes tinylib_info_all_txt. Names differing
                             // only in '.' and '-' would collide.
                             std::string name = info.param.Golden;
                             for (char& c : name) {
                                 if (c == '.' || c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
