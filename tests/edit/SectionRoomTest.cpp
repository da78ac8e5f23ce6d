// Whether "Add Section" may add one more row to the section list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "SectionRoom.h"

namespace {

// Three sections; their headers end at 0x178 + 120 = 0x1F0, a fourth would
// end at 0x218.
TFileStruct ThreeSectionSummary(std::uint32_t sizeOfHeaders, std::uint32_t firstROffset, TempFile& file) {
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = sizeOfHeaders;
    builder.AddSection(".text", 0x100, 0x1000, 0x200, firstROffset, kCodeSectionFlags);
    builder.AddSection(".data", 0x100, 0x2000, 0x200, 0x800, kDataSectionFlags);
    builder.AddSection(".bss", 0x100, 0x3000, 0, 0, 0xC0000080);
    file = WriteTempFile(builder.Build());
    return SummaryOf(file.Path);
}

TEST(CanAddSection, TellsWhetherOneMoreHeaderFitsAndWhyNot) {
    struct Case {
        const char* What;
        std::uint32_t SizeOfHeaders;
        std::uint32_t FirstROffset;
        int RowsRemoved;  // from the end of the loaded list
        bool Fits;
        const char* Why;  // the second line of the refusal
    };
    const Case cases[] = {
        {"room up to 0x400", 0x400, 0x400, 0, true, ""},
        {"a fourth header ends exactly at SizeOfHeaders", 0x218, 0x400, 0, true, ""},
        {"a fourth header passes SizeOfHeaders", 0x210, 0x400, 0, false,
         "A new section header would end at 00000218h, past the end of the headers (Size Of Headers 00000210h)."},
        {"a fourth header reaches the first raw data", 0x400, 0x200, 0, false,
         "A new section header would end at 00000218h, past the start of the first section's data at 00000200h."},
        // A slot the file already has is always reusable, even in a file
        // whose own table passes its SizeOfHeaders.
        {"a removed row's slot in an odd file", 0x100, 0x200, 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TempFile file;
        const TFileStruct loaded = ThreeSectionSummary(c.SizeOfHeaders, c.FirstROffset, file);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        rows.resize(rows.size() - static_cast<std::size_t>(c.RowsRemoved));
        const RoomVerdict verdict = CanAddSection(loaded, rows);
        EXPECT_EQ(verdict.Fits, c.Fits);
        EXPECT_EQ(verdict.Message, c.Fits ? std::string() : std::string(kNoRoomText) + "\r" + c.Why);
    }
}

TEST(CanAddSection, LooksAtTheRowsAsTheyAreNow) {
    TempFile file;
    const TFileStruct loaded = ThreeSectionSummary(0x400, 0x400, file);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    // A row that was edited to start its data at 0x200 now blocks the slot
    // at 0x1F0..0x218; the same offset without raw data does not.
    rows[1].ROffset = 0x200;
    EXPECT_FALSE(CanAddSection(loaded, rows).Fits);
    rows[1].RSize = 0;
    EXPECT_TRUE(CanAddSection(loaded, rows).Fits);
}

TEST(CanAddSection, NeverPassesTheLargestSectionCount) {
    const TempFile file = WriteTempFile(PeImageBuilder().Build());
    TFileStruct loaded = SummaryOf(file.Path);
    loaded.SizeOfHeaders = 0x7FFFFFFF;  // room for any table, so only the count limits it
    std::vector<SectionRow> rows(kMaxSectionRows - 1);
    EXPECT_TRUE(CanAddSection(loaded, rows).Fits);
    rows.emplace_back();
    const RoomVerdict verdict = CanAddSection(loaded, rows);
    EXPECT_FALSE(verdict.Fits);
    EXPECT_EQ(verdict.Message, std::string(kNoRoomText) + "\rA PE file holds at most 65535 sections.");
}

}  // namespace
