// Adding a section with its raw data: where it goes, what the file gains,
// and that a failure part way leaves the file as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "write/AppendSection.h"

namespace {

SectionRow Row(std::uint32_t vOffset, std::uint32_t vSize, std::uint32_t rOffset, std::uint32_t rSize) {
    return {".s", vOffset, vSize, rOffset, rSize, kDataSectionFlags, {}};
}

TEST(NextFreeOffsets, FollowTheHighestSectionAndTheEndOfTheFile) {
    struct Case {
        const char* Name;
        std::vector<SectionRow> Rows;
        std::uint32_t SectionAlignment;
        std::uint32_t FileAlignment;
        std::int64_t FileSize;
        std::optional<FreeOffsets> Expected;
    };
    const Case cases[] = {
        {"AfterTheLastRow",
         {Row(0x1000, 0x800, 0x400, 0x800), Row(0x2000, 0x1234, 0xC00, 0x200)},
         0x1000,
         0x200,
         0xE00,
         FreeOffsets{0x4000, 0xE00}},
        // The table need not be in address order: the highest end counts.
        {"HighestNotLast",
         {Row(0x5000, 0x100, 0x400, 0x200), Row(0x1000, 0x800, 0x600, 0x200)},
         0x1000,
         0x200,
         0x801,
         FreeOffsets{0x6000, 0xA00}},
        // A VSize of 0 maps RSize bytes.
        {"ZeroVSizeTakesRSize", {Row(0x1000, 0, 0x400, 0x2200)}, 0x1000, 0x200, 0x2600, FreeOffsets{0x4000, 0x2600}},
        {"NoRowsStartAfterTheHeaders", {}, 0x1000, 0x200, 0x400, FreeOffsets{0x1000, 0x400}},
        {"AlignmentZeroLeavesTheEnd", {Row(0x1000, 0x123, 0x400, 0x10)}, 0, 0, 0x413, FreeOffsets{0x1123, 0x413}},
        {"PastFourGiB", {Row(0xFFFFF000, 0x2000, 0x400, 0x200)}, 0x1000, 0x200, 0x600, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto offsets = NextFreeOffsets(c.Rows, 0x400, c.SectionAlignment, c.FileAlignment, c.FileSize);
        ASSERT_EQ(offsets.has_value(), c.Expected.has_value());
        if (!offsets) continue;
        EXPECT_EQ(offsets->VOffset, c.Expected->VOffset);
        EXPECT_EQ(offsets->ROffset, c.Expected->ROffset);
    }
}

TEST(AppendedRow, RoundsTheRawSizeUpToTheFileAlignment) {
    const SectionRow row = AppendedRow(Row(0, 0x1234, 0, 0x1201), {0x5000, 0x1400}, 0x200);
    EXPECT_EQ(row.VOffset, 0x5000u);
    EXPECT_EQ(row.ROffset, 0x1400u);
    EXPECT_EQ(row.VSize, 0x1234u);
    EXPECT_EQ(row.RSize, 0x1400u);
}

// Two sections; the file ends at 0xE00, a byte short of a file block, so
// the new raw data starts at the next block.
Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags, NonZeroPattern(0x800, 3));
    builder.AddSection(".data", 0x1234, 0x2000, 0x200, 0xC00, kDataSectionFlags, NonZeroPattern(0x200, 5));
    Bytes image = builder.Build();
    image.resize(0xDFF);
    return image;
}

struct Appended {
    TFileStruct Loaded;
    HeaderEdits Edits;
    std::vector<SectionRow> Rows;
};

// The edits a caller makes for ".new" of VSize 0x1800 and RSize 0x300.
Appended PlanAppend(const std::string& path) {
    Appended plan;
    plan.Loaded = SummaryOf(path);
    plan.Edits = HeaderEditsFromSummary(plan.Loaded);
    plan.Rows = SectionRowsFromSummary(plan.Loaded);
    const auto offsets = NextFreeOffsets(plan.Rows, 0x400, 0x1000, 0x200, plan.Loaded.FileSize);
    EXPECT_TRUE(offsets.has_value());
    plan.Rows.push_back(AppendedRow({".new", 0, 0x1800, 0, 0x300, kDataSectionFlags, {}}, *offsets, 0x200));
    plan.Edits[kNumberOfSectionsField] = plan.Rows.size();
    return plan;
}

Status SaveAppending(const std::string& path, const Appended& plan, std::int64_t writeBudget = -1) {
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, OpenMode::ReadWrite));
    if (writeBudget >= 0) file.SetWriteBudgetForTesting(writeBudget);
    return WithoutValue(SaveEditsAppending(file, plan.Loaded, plan.Edits, plan.Rows, plan.Rows.size() - 1));
}

TEST(SaveEditsAppending, AddsTheHeaderZerosAndSizeOfImage) {
    const Bytes before = TwoSectionImage();
    const TempFile target = WriteTempFile(before);
    const Appended plan = PlanAppend(target.Path);

    const Status outcome = SaveAppending(target.Path, plan);

    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    Bytes expected = before;
    SetHeaderField(expected, "NumberOfSections", 3);
    SetHeaderField(expected, "SizeOfImage", 0x6000);  // 0x4000 + 0x1800 rounded up
    SetSectionFields(expected, 2,
                     {{"name", SectionNameValue(".new")},
                      {"vSize", 0x1800},
                      {"vOffset", 0x4000},
                      {"rSize", 0x400},
                      {"rOffset", 0xE00},
                      {"flags", kDataSectionFlags}});
    expected.resize(0xE00 + 0x400, 0);
    EXPECT_EQ(ReadWholeFile(target.Path), expected);

    const TFileStruct after = SummaryOf(target.Path);
    EXPECT_EQ(after.FileSize, 0x1200);
    ASSERT_EQ(after.Sections.size(), 3u);
    EXPECT_EQ(after.Sections[2].ROffset + after.Sections[2].RSize, after.FileSize);
}

// The zeros go first (0x401 bytes here): a budget that runs out in them
// leaves the file cut back to its old size, byte for byte.
TEST(SaveEditsAppending, AFailedAppendPutsTheFileBackAsItWas) {
    for (const std::int64_t budget : {0, 1, 0x200, 0x400}) {
        SCOPED_TRACE(budget);
        const Bytes before = TwoSectionImage();
        const TempFile target = WriteTempFile(before);
        const Appended plan = PlanAppend(target.Path);

        const Status outcome = SaveAppending(target.Path, plan, budget);

        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(MessageOf(outcome).find("The file was put back as it was."), std::string::npos) << MessageOf(outcome);
        EXPECT_EQ(ReadWholeFile(target.Path), before);
    }
}

// A budget that runs out in the header writes, after the zeros: the file is
// cut back and the header bytes come back from the journal, which does not
// write through the failing handle.
TEST(SaveEditsAppending, AFailedHeaderWritePutsTheFileBackAsItWas) {
    const Bytes before = TwoSectionImage();
    const TempFile target = WriteTempFile(before);
    const Appended plan = PlanAppend(target.Path);

    const Status outcome = SaveAppending(target.Path, plan, 0x401 + 3);

    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(MessageOf(outcome).find("Cannot write Size Of Image of"), std::string::npos) << MessageOf(outcome);
    EXPECT_NE(MessageOf(outcome).find("The file was put back as it was."), std::string::npos) << MessageOf(outcome);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

TEST(SaveEditsAppending, RefusesBeforeWritingAnything) {
    struct Case {
        const char* Name;
        void (*Change)(Appended&);
        const char* Reason;
    };
    const Case cases[] = {
        {"HeadersCutShort", [](Appended& plan) { plan.Loaded.SectionsTruncated = true; }, "its headers are cut short"},
        {"RawDataInsideTheFile", [](Appended& plan) { plan.Rows.back().ROffset = 0xC00; }, "inside the file"},
        {"PastFourGiB", [](Appended& plan) { plan.Rows.back().RSize = 0xFFFFF400; }, "past 4 GiB"},
        {"NoRoomForTheHeader", [](Appended& plan) { plan.Edits[kSizeOfHeadersField] = 0x1C0; },
         "There is no room for another section header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes before = TwoSectionImage();
        const TempFile target = WriteTempFile(before);
        Appended plan = PlanAppend(target.Path);
        c.Change(plan);

        const Status outcome = SaveAppending(target.Path, plan);

        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().NothingWritten);
        EXPECT_NE(MessageOf(outcome).find(c.Reason), std::string::npos) << MessageOf(outcome);
        EXPECT_EQ(ReadWholeFile(target.Path), before);
    }
}

}  // namespace
