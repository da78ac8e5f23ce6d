// The rebuilder's arithmetic: rounding, the virtual size correction, the
// trimmed length of a section and the report text.

#include <gtest/gtest.h>

#include <string>

#include "EditTestSupport.h"
#include "write/Rebuild.h"

namespace {

TEST(RoundUp512, RoundsUpToTheNextMultipleAndNegativesTowardZero) {
    struct Case {
        std::int32_t Value;
        std::int32_t Expected;
    };
    const Case cases[] = {
        {0, 0},         {1, 0x200},   {0x1FF, 0x200}, {0x200, 0x200}, {0x201, 0x400},
        {0x218, 0x400}, {-700, -512}, {-512, -512},   {-1, 0},        {0x7FFFFE00, 0x7FFFFE00},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundUp512(c.Value), c.Expected) << c.Value;
}

TEST(FixVirtualSize, KeepsSizesThatEndWithinOneAlignmentOfTheNextSection) {
    struct Case {
        std::int32_t VOffset, NextVOffset, VSize, Alignment, Expected;
    };
    const Case cases[] = {
        // Section at 0x1000, the next at 0x4000, alignment 0x1000.
        {0x1000, 0x4000, 0x2345, 0x1000, 0x2345},  // gap 0xCBB
        {0x1000, 0x4000, 0x1000, 0x1000, 0x3000},  // gap 0x2000
        {0x1000, 0x4000, 0x3800, 0x1000, 0x3000},  // overlaps the next
        {0x1000, 0x4000, 0x3000, 0x1000, 0x3000},  // gap 0
        {0x1000, 0x4000, 0x2000, 0x1000, 0x3000},  // gap of exactly one alignment
        {0x1000, 0x4000, 0x2345, 0, 0x3000},       // no alignment: always corrected
        {0x1000, 0x4000, 0x2345, -1, 0x3000},
        // Sections listed out of address order: the span wraps.
        {0x4000, 0x1000, 0x100, 0x1000, static_cast<std::int32_t>(0xFFFFD000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixVirtualSize(c.VOffset, c.NextVOffset, c.VSize, c.Alignment), c.Expected)
            << std::hex << c.VSize << " alignment " << c.Alignment;
    }
}

TEST(TrimmedRawSize, KeepsUpToTheLastNonZeroBytePlusFour) {
    // Non-zero data at 0x100, zeros after it up to the end of the file.
    struct Case {
        const char* What;
        std::size_t DataLength;
        std::size_t FileSize;
        std::int64_t Start, End;
        std::int64_t Expected;
    };
    const Case cases[] = {
        {"ends in a non-zero byte", 0x100, 0x1000, 0x100, 0x200, 0x104},
        {"ends in exactly four zeros", 0xFC, 0x1000, 0x100, 0x200, 0x100},
        {"ends in a hundred zeros", 0x100 - 100, 0x1000, 0x100, 0x200, 0x100 - 96},
        {"ends in two zeros", 0xFE, 0x1000, 0x100, 0x200, 0x102},
        {"all zeros keeps four", 0, 0x1000, 0x100, 0x200, 4},
        {"all zeros shorter than four", 0, 0x1000, 0x100, 0x102, 2},
        {"runs past the end of the file", 0x80, 0x180, 0x100, 0x5000, 0x84},
        {"longer than one search block", 0x30000, 0x50000, 0x100, 0x50000, 0x30004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes bytes(c.FileSize, 0);
        PutBytes(bytes, 0x100, NonZeroPattern(c.DataLength, 3));
        const TempFile file = WriteTempFile(bytes);
        BinaryFile source;
        ASSERT_TRUE(source.Open(file.Path, OpenMode::ReadOnly));
        EXPECT_EQ(TrimmedRawSize(source, c.Start, c.End), c.Expected);
    }
}

TEST(TrimmedRawSize, NeverSearchesBelowTheSectionNorReadsPastTheFile) {
    // Non-zero bytes right before an all-zero section must not count, and a
    // range of 4 GiB past a small file is skipped, not read.
    Bytes bytes(0x400, 0xFF);
    std::fill(bytes.begin() + 0x200, bytes.end(), std::uint8_t{0});
    const TempFile file = WriteTempFile(bytes);
    BinaryFile source;
    ASSERT_TRUE(source.Open(file.Path, OpenMode::ReadOnly));
    EXPECT_EQ(TrimmedRawSize(source, 0x200, 0x400), 4);
    EXPECT_EQ(source.BytesRead(), 0x200u);
    EXPECT_EQ(TrimmedRawSize(source, 0xFFFFFFFF, 0xFFFFFFFFll + 0xFFFFFFFF), 4);
    EXPECT_EQ(source.BytesRead(), 0x200u);
    EXPECT_EQ(TrimmedRawSize(source, 0, 0xFFFFFFFF), 0x200 + 4);
    EXPECT_EQ(source.BytesRead(), 0x200u + 0x400u);
    EXPECT_EQ(TrimmedRawSize(source, 0x10, 0x10), std::nullopt);
    EXPECT_EQ(TrimmedRawSize(source, -4, 0x10), std::nullopt);
}

TEST(RebuildReportText, ShowsBothSizesAndTheShareSaved) {
    struct Case {
        std::int64_t Old, New;
        char Separator;
        const char* Ratio;
    };
    const Case cases[] = {
        {4000, 3000, '.', "25.00"},
        {4000, 3000, ',', "25,00"},
        {3, 2, '.', "33.33"},
        {1000, 1000, '.', "0.00"},
        {1000, 1250, '.', "-25.00"},
        {0, 0, '.', "0.00"},
        {1000, 0, '.', "100.00"},
        {300, 299, ',', "0,33"},
        // A file that grew shows it, however little.
        {800, 900, '.', "-12.50"},
        {100000, 100001, '.', "-0.00"},
        {100000, 100001, ',', "-0,00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RebuildReportText(c.Old, c.New, c.Separator),
                  "Old filesize ............. " + std::to_string(c.Old) + " bytes\r" + "New filesize ............ " +
                      std::to_string(c.New) + " bytes\r" + "Minimizing ratio ........ " + c.Ratio + "%");
    }
}

}  // namespace
