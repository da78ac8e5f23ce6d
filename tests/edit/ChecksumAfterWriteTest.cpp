// What a save or a rebuild does to the fields the loader checks: a stored
// checksum that was not zero becomes the written file's, one of zero stays
// zero, a checksum the user set is kept, and a rebuilt Size Of Image is a
// multiple of Section Alignment where that alignment makes sense.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "write/AppendSection.h"
#include "write/Rebuild.h"

namespace {

// The checksum an image's own bytes give.
std::uint32_t OwnChecksum(const Bytes& image) { return ChecksumOfImage(image, HeaderFieldOffset(image, "Checksum")); }

// Two sections; the last one's virtual range ends at lastVOffset + 0x870,
// inside its alignment block, so a rebuild has to round it.
Bytes TwoSectionImage(std::uint32_t checksum, std::uint32_t sectionAlignment = 0x1000,
                      std::uint32_t lastVOffset = 0x2000, std::uint32_t lastVSize = 0x870) {
    PeImageBuilder builder;
    builder.Header().CheckSum = checksum;
    builder.Header().SectionAlignment = sectionAlignment;
    builder.Header().SizeOfImage = 0x3000;
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags, NonZeroPattern(0x700, 3));
    builder.AddSection(".data", lastVSize, lastVOffset, 0x200, 0xC00, kDataSectionFlags, NonZeroPattern(0x100, 7));
    return builder.Build();
}

TEST(RebuildChecksumAndSizeOfImage, SizeOfImageIsRoundedAndTheChecksumRecomputed) {
    struct Case {
        const char* What;
        Bytes Image;
        std::uint32_t SizeOfImage;  // after the rebuild
        bool ChecksumComputed;      // else it stays as it was
    };
    const Case cases[] = {
        {"wine's case: the end rounded up", TwoSectionImage(0x1234), 0x3000, true},
        {"stored checksum zero stays zero", TwoSectionImage(0), 0x3000, false},
        {"an end already aligned", TwoSectionImage(0x1234, 0x1000, 0x2000, 0x1000), 0x3000, true},
        // .data keeps 0x100 + 4 bytes of raw data, which the loader maps.
        {"virtual size 0 takes the rebuilt raw size", TwoSectionImage(0x1234, 0x1000, 0x2000, 0), 0x3000, true},
        {"alignment 0x200", TwoSectionImage(0x1234, 0x200), 0x2A00, true},
        {"alignment 0: unrounded", TwoSectionImage(0x1234, 0), 0x2870, true},
        {"alignment not a power of two: unrounded", TwoSectionImage(0x1234, 0x1800), 0x2870, true},
        {"alignment 2 GiB", TwoSectionImage(0x1234, 0x80000000), 0x80000000, true},
        {"alignment 2 GiB, rounding past 4 GiB: unrounded", TwoSectionImage(0x1234, 0x80000000, 0x90000000), 0x90000870,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(c.Image);
        const TFileStruct loaded = SummaryOf(target.Path);
        const auto outcome = RebuildTarget(target.Path, loaded, SectionRowsFromSummary(loaded), [] { return false; });
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        EXPECT_FALSE(outcome.value().SignatureBroken);

        const Bytes after = ReadWholeFile(target.Path);
        const std::uint64_t sizeOfImage = GetHeaderField(after, "SizeOfImage");
        EXPECT_EQ(sizeOfImage, c.SizeOfImage) << std::hex << sizeOfImage;
        const std::uint32_t expected = c.ChecksumComputed ? OwnChecksum(after) : 0;
        const std::uint64_t stored = GetHeaderField(after, "Checksum");
        EXPECT_EQ(stored, expected) << std::hex << stored;
    }
}

TEST(RebuildChecksumAndSizeOfImage, ADryRunWritesNothing) {
    const Bytes before = TwoSectionImage(0x1234);
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    RebuildQuestions questions;
    questions.PlanOnly = true;
    const auto outcome = RebuildTarget(target.Path, loaded, SectionRowsFromSummary(loaded), questions);
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

// A save's plan carries the new checksum as one more change, planned over
// the whole file as the save leaves it.
TEST(SaveChecksum, RecomputedWhenStoredAndNotSetByTheUser) {
    struct Case {
        const char* What;
        std::uint32_t Stored;
        std::optional<std::uint32_t> EntryPoint;    // a header value changed
        std::optional<std::uint32_t> TextFlags;     // a section row changed
        std::optional<std::uint32_t> UserChecksum;  // the user's own value
        bool Recomputed;
    };
    const Case cases[] = {
        {"a header value", 0x1234, 0x1100, {}, {}, true},
        {"a section row", 0x1234, {}, 0xE0000020, {}, true},
        {"a stored checksum that was already wrong is made right", 0xFFFFFFFF, 0x1100, {}, {}, true},
        {"a stored zero stays zero", 0, 0x1100, {}, {}, false},
        {"the user's value wins", 0x1234, 0x1100, {}, 0xABCD, false},
        {"the user's zero wins", 0x1234, 0x1100, {}, 0, false},
        {"nothing changed: nothing written", 0x1234, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = TwoSectionImage(c.Stored);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderEdits edits = HeaderEditsFromSummary(loaded);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        Bytes expected = before;
        if (c.EntryPoint) {
            edits[kEntryPointField] = *c.EntryPoint;
            SetHeaderField(expected, "EntryPoint", *c.EntryPoint);
        }
        if (c.TextFlags) {
            rows[0].Flags = *c.TextFlags;
            SetSectionFields(expected, 0, {{"flags", *c.TextFlags}});
        }
        if (c.UserChecksum) {
            edits[kCheckSumField] = *c.UserChecksum;
            SetHeaderField(expected, "Checksum", *c.UserChecksum);
        }
        if (c.Recomputed) PutImageChecksum(expected);

        BinaryFile file;
        ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
        const auto saved = SaveEdits(file, loaded, edits, rows);
        file.Close();
        ASSERT_TRUE(saved.ok()) << MessageOf(saved);
        EXPECT_EQ(DifferingOffsets(expected, ReadWholeFile(target.Path)), std::vector<std::size_t>{});
    }
}

TEST(SaveChecksum, AnAppendedSectionCountsInTheChecksum) {
    const Bytes before = TwoSectionImage(0x1234);
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    const auto offsets = NextFreeOffsets(rows, 0x400, 0x1000, 0x200, loaded.FileSize);
    ASSERT_TRUE(offsets.has_value());
    rows.push_back(AppendedRow({".new", 0, 0x1000, 0, 0x200, kDataSectionFlags, {}}, *offsets, 0x200));
    edits[kNumberOfSectionsField] = rows.size();

    BinaryFile file;
    ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
    const auto saved = SaveEditsAppending(file, loaded, edits, rows, rows.size() - 1);
    file.Close();
    ASSERT_TRUE(saved.ok()) << MessageOf(saved);
    const Bytes after = ReadWholeFile(target.Path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(GetHeaderField(after, "Checksum"), OwnChecksum(after));
}

// An optional header so short that the section table lies over the CheckSum
// field: the bytes there belong to a section header, and are left to it.
TEST(SaveChecksum, AFieldUnderTheSectionTableIsNotWritten) {
    PeImageBuilder builder;
    builder.Header().SizeOfOptionalHeader = 0x40;  // the table starts at the CheckSum field
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags, NonZeroPattern(0x700, 3));
    const Bytes before = builder.Build();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    ASSERT_NE(loaded.CheckSum, 0);  // the section's name
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits[kEntryPointField] = 0x1100;

    BinaryFile file;
    ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
    const auto saved = SaveEdits(file, loaded, edits, SectionRowsFromSummary(loaded));
    file.Close();
    ASSERT_TRUE(saved.ok()) << MessageOf(saved);
    EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)),
              Range(HeaderFieldOffset(before, "EntryPoint") + 1, 1));  // 0x1000 → 0x1100
}

}  // namespace
