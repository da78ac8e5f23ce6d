// checksum: the stored and the computed value, the exit status that tells
// them apart, and --fix changing the checksum's four bytes and nothing else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditFixtures.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

constexpr std::size_t kChecksumAt = kSamplePeOffset + 0x58;

TEST(CliChecksum, ExitStatusTellsAMatchFromAMismatchAndFixWritesOnlyTheField) {
    Bytes wrong = SampleImage();
    Put32(wrong, kChecksumAt, 0x12345678);
    const EditRun fixed = RunOnCopy(wrong, {"checksum"}, {"--fix"});
    ASSERT_EQ(fixed.Run.ExitCode, 0) << fixed.Run.Err;
    const std::uint32_t computed = Get32(fixed.After, kChecksumAt);
    EXPECT_NE(computed, 0x12345678u);
    Bytes expected = wrong;
    Put32(expected, kChecksumAt, computed);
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
        std::snprintf(line, sizeof line, "Computed : %08X\n", computed);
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

}  // namespace
