// rebuild: the file's own section table packed into a compact file; the
// report on standard output, and a file that still reads the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EditFixtures.h"
#include "Golden.h"
#include "PeBuilder.h"
#include "TestImages.h"
#include "pe/Structures.h"

namespace {

constexpr const char* kNoSections = "This PE file can't be rebuilt without at least one section !!";

// The part of info's text from the line starting with heading to the next
// empty line (or the end).
std::string InfoBlock(const std::string& info, const std::string& heading) {
    const std::size_t start = info.find("\n" + heading);
    if (start == std::string::npos) return {};
    const std::size_t end = info.find("\n\n", start + 1);
    return info.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

std::string InfoLine(const std::string& info, const std::string& label) {
    const std::size_t start = info.find("\n" + label);
    if (start == std::string::npos) return {};
    return info.substr(start + 1, info.find('\n', start + 1) - start - 1);
}

// The sample with a file alignment of 0x1000, which the rebuilt file
// replaces with 0x200.
Bytes WideAlignedSample() {
    Bytes image = SampleImage();
    SetHeaderField(image, "FileAlignment", 0x1000);
    return image;
}

TEST(CliRebuildTest, BuiltImageReportsAndStillReadsTheSame) {
    const TempFile target = WriteTempFile(WideAlignedSample(), "sample.exe");
    const std::string infoBefore = RunCli({"info", target.Path}).Out;

    const CliRun run = RunCli({"rebuild", target.Path});

    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ExpectMatchesGolden(run.Out, "sample.rebuild.txt");
    const std::string infoAfter = RunCli({"info", target.Path}).Out;
    EXPECT_EQ(InfoLine(infoAfter, "File Alignment"), "File Alignment           : 00000200");
    EXPECT_EQ(InfoLine(infoAfter, "File Size"),
              "File Size                : " + std::to_string(std::filesystem::file_size(target.Path)) + " bytes");
    EXPECT_NE(InfoBlock(infoBefore, "[Imports]"), "");
    EXPECT_EQ(InfoBlock(infoAfter, "[Imports]"), InfoBlock(infoBefore, "[Imports]"));
    // Nothing but the target is left in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.Dir.Path()), {}), 1);
}

TEST(CliRebuildTest, RealExecutableShrinksAndKeepsItsImports) {
    const TempDir folder;
    const Bytes original = ReadWholeFile(RealFixturePath("hello.exe"));
    ASSERT_FALSE(original.empty());
    const std::string path = folder.WriteFile("hello.exe", original);
    const CliRun infoBefore = RunCli({"info", path});

    const CliRun run = RunCli({"rebuild", path});

    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const auto newSize = static_cast<double>(std::filesystem::file_size(path));
    const auto oldSize = static_cast<double>(original.size());
    ASSERT_LT(newSize, oldSize);
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", 100.0 - newSize * 100.0 / oldSize);
    EXPECT_EQ(run.Out, "Old filesize ............. " + std::to_string(original.size()) + " bytes\n" +
                           "New filesize ............ " + std::to_string(std::filesystem::file_size(path)) +
                           " bytes\n" + "Minimizing ratio ........ " + ratio + "%\n");

    const CliRun infoAfter = RunCli({"info", path});
    ASSERT_EQ(infoAfter.ExitCode, 0) << infoAfter.Err;
    EXPECT_EQ(InfoLine(infoAfter.Out, "File Alignment"), "File Alignment           : 00000200");
    EXPECT_EQ(InfoLine(infoAfter.Out, "Number Of Sections"), InfoLine(infoBefore.Out, "Number Of Sections"));
    EXPECT_NE(InfoBlock(infoBefore.Out, "[Imports]").find("KERNEL32.dll"), std::string::npos);
    EXPECT_EQ(InfoBlock(infoAfter.Out, "[Imports]"), InfoBlock(infoBefore.Out, "[Imports]"));
}

// Section alignment 0x1000: a first section at 0x1000 followed by a last
// one at 0x4000.
Bytes TwoSectionImage(std::uint32_t firstVSize, std::uint32_t lastVSize) {
    PeImageBuilder builder;
    builder.AddSection(".text", firstVSize, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xC3));
    builder.AddSection(".data", lastVSize, 0x4000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x11));
    return builder.Build();
}

struct FixCase {
    const char* Name;
    std::uint32_t FirstVSize;
    bool Fix;
    std::uint32_t Expected;
};

const FixCase kFixCases[] = {
    {"NotAskedKeepsAWideGap", 0x1000, false, 0x1000},
    {"NotAskedKeepsAnOverlap", 0x3800, false, 0x3800},
    {"GapBelowAlignmentKept", 0x2345, true, 0x2345},
    {"NoGapKept", 0x3000, true, 0x3000},
    {"GapOfAWholeAlignmentClosed", 0x2000, true, 0x3000},
    {"WideGapClosed", 0x1000, true, 0x3000},
    {"OverlapCut", 0x3800, true, 0x3000},
};

class CliRebuildFixTest : public testing::TestWithParam<FixCase> {};

TEST_P(CliRebuildFixTest, VirtualSizeFollowsTheNextSection) {
    const FixCase& test = GetParam();
    constexpr std::uint32_t kLastVSize = 0x5000;  // far past any alignment: never corrected
    std::vector<std::string> after;
    if (test.Fix) after.push_back("--fix-vsizes");

    const EditRun edit = RunOnCopy(TwoSectionImage(test.FirstVSize, kLastVSize), {"rebuild"}, after);

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    const auto vSize = [&edit](std::size_t slot) {
        return GetField(edit.After, SectionHeaderOffset(edit.After, slot), kSectionHeaderFields, false, "vSize");
    };
    EXPECT_EQ(vSize(0), test.Expected);
    EXPECT_EQ(vSize(1), kLastVSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CliRebuildFixTest, testing::ValuesIn(kFixCases),
                         [](const testing::TestParamInfo<FixCase>& info) { return info.param.Name; });

TEST(CliRebuildTest, NoSectionsIsRefused) {
    const Bytes before = PeImageBuilder().Build();

    const EditRun edit = RunOnCopy(before, {"rebuild"}, {"--fix-vsizes"});

    EXPECT_EQ(edit.Run.ExitCode, 3);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_EQ(edit.Run.Err, std::string(kNoSections) + "\n");
    EXPECT_EQ(edit.After, before);
}

// 66 sections that all claim the same 1 MiB of raw data: together far more
// than the file holds, which the rebuilder refuses before writing.
TEST(CliRebuildTest, CoreRefusalIsPrintedLineByLineAndNothingChanges) {
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = 0x1000;
    for (std::uint32_t i = 0; i < 66; ++i) {
        builder.AddSection(".s", 0x1000, 0x1000 + 0x1000 * i, 0x100000, 0x1000, kDataSectionFlags);
    }
    const Bytes before = builder.Build();

    const EditRun edit = RunOnCopy(before, {"rebuild"});

    EXPECT_EQ(edit.Run.ExitCode, 3);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_NE(edit.Run.Err.find(": the sections' raw data add up to "), std::string::npos) << edit.Run.Err;
    EXPECT_NE(edit.Run.Err.find(" bytes.\nSome section's ROffset or RSize is wrong; nothing was written.\n"),
              std::string::npos)
        << edit.Run.Err;
    EXPECT_EQ(edit.Run.Err.find('\r'), std::string::npos);
    EXPECT_EQ(edit.After, before);
}

// A payload after the last section: with --keep-overlay it follows the
// rebuilt sections at the next 0x200 step; without, it is dropped with one
// warning line.
TEST(CliRebuildTest, DataAfterTheLastSectionIsDroppedWithAWarningOrKept) {
    const Bytes payload(0x345, 0xA7);
    Bytes image = TwoSectionImage(0x200, 0x200);  // sections end at 0x800
    PutBytes(image, 0x800, payload);
    struct Case {
        const char* What;
        std::vector<std::string> Options;
        std::string Err;
        std::size_t Size;
    };
    // .text and .data keep 0x204 bytes each, at 0x200 and 0x600.
    const Case cases[] = {
        {"dropped", {}, "warning: dropped 837 bytes after the last section (use --keep-overlay to keep them)\n", 0x804},
        {"kept", {"--keep-overlay"}, "", 0xA00 + payload.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const EditRun edit = RunOnCopy(image, {"rebuild"}, c.Options);
        ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
        EXPECT_EQ(edit.Run.Err, c.Err);
        ASSERT_EQ(edit.After.size(), c.Size);
        const std::string newSize = "New filesize ............ " + std::to_string(c.Size) + " bytes";
        EXPECT_NE(edit.Run.Out.find(newSize), std::string::npos) << edit.Run.Out;
        if (!c.Options.empty()) {
            EXPECT_EQ(Bytes(edit.After.begin() + 0xA00, edit.After.end()), payload);
        }
    }
}

}  // namespace
