// checksum: the stored and the computed value, the exit status that tells
// them apart, and --fix changing the checksum's four bytes and nothing else.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "EditFixtures.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

TEST(CliChecksum, ExitStatusTellsAMatchFromAMismatchAndFixWritesOnlyTheField) {
    Bytes wrong = SampleImage();
    SetHeaderField(wrong, "Checksum", 0x12345678);
    const EditRun fixed = RunOnCopy(wrong, {"checksum"}, {"--fix"});
    ASSERT_EQ(fixed.Run.ExitCode, 0) << fixed.Run.Err;
    const std::uint64_t computed = GetHeaderField(fixed.After, "Checksum");
    EXPECT_NE(computed, 0x12345678u);
    Bytes expected = wrong;
    SetHeaderField(expected, "Checksum", computed);
    EXPECT_EQ(fixed.After, expected);

    struct Case {
        const char* name;
        Bytes image;
        int exitCode;
    };
    const std::vector<Case> cases{{"stored value wrong", wrong, 5}, {"stored value right", fixed.After, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditRun run = RunOnCopy(c.image, {"checksum"});
        EXPECT_EQ(run.Run.ExitCode, c.exitCode) << run.Run.Err;
        EXPECT_EQ(run.After, c.image);
        char line[32];
        std::snprintf(line, sizeof line, "Computed : %08X\n", static_cast<unsigned>(computed));
        EXPECT_NE(run.Run.Out.find(line), std::string::npos) << run.Run.Out;
    }
}

TEST(CliChecksum, AFileThatIsNotPeFailsAndIsKept) {
    const Bytes text(300, 'x');
    const EditRun run = RunOnCopy(text, {"checksum"}, {"--fix"});
    EXPECT_EQ(run.Run.ExitCode, 1);
    EXPECT_FALSE(run.Run.Err.empty());
    EXPECT_EQ(run.After, text);
}

// Files past 2 and 4 GiB, grown by a hole so that they take no disk: the
// overlay's offset and size in full, and the checksum of the whole file. The
// hole's zeros add nothing to the sum, so it is the small file's less its
// length plus the large one's, cut to 32 bits.
TEST(CliChecksum, FilesPastTwoAndFourGiBHaveTheirChecksumAndOverlay) {
    const Bytes image = ReadWholeFile(RealFixturePath("hello.exe"));
    ASSERT_FALSE(image.empty());
    const TempFile target = WriteTempFile(image);
    const CliRun small = RunCli({"checksum", target.Path});
    unsigned smallSum = 0;
    ASSERT_EQ(std::sscanf(small.Out.c_str(), "Stored   : %*8X\nComputed : %8X", &smallSum), 1) << small.Out;

    const struct {
        std::int64_t Size;
        const char* OverlaySize;  // info --all's line
    } cases[] = {
        {(std::int64_t{2} << 30) + 0x1001, "7FFF6401"},
        {std::int64_t{5} << 30, "13FFF5400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        if (::truncate(target.Path.c_str(), c.Size) != 0) GTEST_SKIP() << "this file system holds no such file";
        char computed[16];
        std::snprintf(computed, sizeof computed, "%08X",
                      static_cast<unsigned>(smallSum - image.size() + static_cast<std::uint64_t>(c.Size)));

        const CliRun checksum = RunCli({"checksum", target.Path});
        EXPECT_EQ(checksum.ExitCode, 5) << checksum.Err;  // the stored value is the small file's
        EXPECT_NE(checksum.Out.find("Computed : " + std::string(computed) + "\n"), std::string::npos) << checksum.Out;

        const CliRun info = RunCli({"info", "--all", target.Path});
        ASSERT_EQ(info.ExitCode, 0) << info.Err;
        const std::size_t overlay = info.Out.find("[Overlay]\n");
        ASSERT_NE(overlay, std::string::npos) << info.Out;
        const std::string expected =
            "[Overlay]\nOffset                          : 0000AC00\n"
            "Size                            : " +
            std::string(c.OverlaySize) + "  (";
        EXPECT_EQ(info.Out.compare(overlay, expected.size(), expected), 0) << info.Out.substr(overlay);
        EXPECT_NE(info.Out.find("Computed                        : " + std::string(computed) + "\n"),
                  std::string::npos);
    }
}

// Past 16 GiB the sum would take minutes: the file is not read, and the
// message says why in words.
TEST(CliChecksum, AFilePastTheLimitIsNotReadAndSaysSo) {
    const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath("hello.exe")));
    if (::truncate(target.Path.c_str(), (std::int64_t{16} << 30) + 2) != 0) GTEST_SKIP() << "no such file here";
    const CliRun run = RunCli({"checksum", target.Path});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, target.Path + " is larger than 16 GiB: brantle-cli does not compute its checksum.\n");
}

}  // namespace
