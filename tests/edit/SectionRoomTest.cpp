// Whether "Add Section" may add one more row to the section list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "write/SectionRoom.h"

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
        const Status verdict = CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows);
        EXPECT_EQ(verdict.ok(), c.Fits);
        EXPECT_EQ(MessageOf(verdict), c.Fits ? std::string() : std::string(kNoRoomText) + "\r" + c.Why);
    }
}

TEST(CanAddSection, KeepsClearOfDataDirectoriesBehindTheTable) {
    // The table ends at 0x1F0, a fourth header would end at 0x218; the first
    // section's data starts at 0x400 unless a case says otherwise.
    struct Directory {
        std::size_t Index;
        std::uint32_t Rva, Size;
    };
    struct Case {
        const char* What;
        std::vector<Directory> Directories;
        std::uint32_t FirstROffset;
        int RowsRemoved;
        const char* Why;  // "" when a header fits
    };
    const Case cases[] = {
        {"bound imports right behind the table",
         {{DataDirectoryIndex::kBoundImport, 0x1F0, 0x30}},
         0x400,
         0,
         "A new section header would end at 00000218h, past the start of the bound import data at 000001F0h."},
        {"bound imports starting inside the new slot",
         {{DataDirectoryIndex::kBoundImport, 0x200, 0x30}},
         0x400,
         0,
         "A new section header would end at 00000218h, past the start of the bound import data at 00000200h."},
        {"bound imports where the new slot ends", {{DataDirectoryIndex::kBoundImport, 0x218, 0x30}}, 0x400, 0, ""},
        // The certificate entry holds a file offset, not an RVA.
        {"a certificate behind the table",
         {{DataDirectoryIndex::kCertificate, 0x1F8, 0x100}},
         0x400,
         0,
         "A new section header would end at 00000218h, past the start of the certificate data at 000001F8h."},
        {"the first of two is named",
         {{DataDirectoryIndex::kBoundImport, 0x208, 0x10}, {DataDirectoryIndex::kDebug, 0x1F8, 0x1C}},
         0x400,
         0,
         "A new section header would end at 00000218h, past the start of the debug data at 000001F8h."},
        {"the section's data before the directory's",
         {{DataDirectoryIndex::kBoundImport, 0x208, 0x10}},
         0x200,
         0,
         "A new section header would end at 00000218h, past the start of the first section's data at 00000200h."},
        {"a directory of size zero", {{DataDirectoryIndex::kBoundImport, 0x1F0, 0}}, 0x400, 0, ""},
        {"data before the table", {{DataDirectoryIndex::kDebug, 0x40, 0x40}}, 0x400, 0, ""},
        {"data in a section", {{DataDirectoryIndex::kBoundImport, 0x1000, 0x30}}, 0x400, 0, ""},
        {"a removed row's slot", {{DataDirectoryIndex::kBoundImport, 0x1F0, 0x30}}, 0x400, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PeImageBuilder builder;
        builder.AddSection(".text", 0x100, 0x1000, 0x200, c.FirstROffset, kCodeSectionFlags);
        builder.AddSection(".data", 0x100, 0x2000, 0x200, 0x800, kDataSectionFlags);
        builder.AddSection(".bss", 0x100, 0x3000, 0, 0, 0xC0000080);
        for (const Directory& directory : c.Directories) {
            builder.SetDataDirectory(directory.Index, directory.Rva, directory.Size);
        }
        const TempFile file = WriteTempFile(builder.Build());
        const TFileStruct loaded = SummaryOf(file.Path);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        rows.resize(rows.size() - static_cast<std::size_t>(c.RowsRemoved));
        const Status verdict = CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows);
        const std::string why = c.Why;
        EXPECT_EQ(verdict.ok(), why.empty());
        EXPECT_EQ(MessageOf(verdict), why.empty() ? std::string() : std::string(kNoRoomText) + "\r" + why);
    }
}

TEST(CanAddSection, MeasuresAgainstTheSizeOfHeadersGiven) {
    // A fourth header would end at 0x218: the value the save will write
    // decides, not the one loaded.
    TempFile file;
    const TFileStruct loaded = ThreeSectionSummary(0x210, 0x400, file);
    const std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    EXPECT_TRUE(CanAddSection(loaded, 0x400, rows).ok());
    EXPECT_FALSE(CanAddSection(loaded, 0x210, rows).ok());
}

TEST(CanAddSection, LooksAtTheRowsAsTheyAreNow) {
    TempFile file;
    const TFileStruct loaded = ThreeSectionSummary(0x400, 0x400, file);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    // A row that was edited to start its data at 0x200 now blocks the slot
    // at 0x1F0..0x218; the same offset without raw data does not.
    rows[1].ROffset = 0x200;
    EXPECT_FALSE(CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows).ok());
    rows[1].RSize = 0;
    EXPECT_TRUE(CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows).ok());
}

TEST(CanAddSection, NeverPassesTheLargestSectionCount) {
    const TempFile file = WriteTempFile(PeImageBuilder().Build());
    TFileStruct loaded = SummaryOf(file.Path);
    loaded.SizeOfHeaders = 0x7FFFFFFF;  // room for any table, so only the count limits it
    std::vector<SectionRow> rows(kMaxSectionRows - 1);
    EXPECT_TRUE(CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows).ok());
    rows.emplace_back();
    const Status verdict = CanAddSection(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), rows);
    EXPECT_FALSE(verdict.ok());
    EXPECT_EQ(MessageOf(verdict), std::string(kNoRoomText) + "\rA PE file holds at most 65535 sections.");
}

}  // namespace
