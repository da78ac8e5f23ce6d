// The names shown beside header values, and the section each data directory
// lies in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PeBuilder.h"
#include "pe/HeaderNames.h"
#include "pe/PeSummary.h"

namespace {

TEST(HeaderNames, DecodesMachineSubsystemFlagsAndDate) {
    EXPECT_EQ(MachineName(0x14C), "i386");
    EXPECT_EQ(MachineName(0x8664), "x86-64");
    EXPECT_EQ(MachineName(0xAA64), "ARM64");
    EXPECT_EQ(MachineName(0x1234), "");
    EXPECT_EQ(SubsystemName(2), "Windows GUI");
    EXPECT_EQ(SubsystemName(3), "Windows console");
    EXPECT_EQ(CharacteristicsNames(0x2022),
              (std::vector<std::string>{"EXECUTABLE_IMAGE", "LARGE_ADDRESS_AWARE", "DLL"}));
    // Bit 0x0001 has no DllCharacteristics name: it shows as hex, not lost.
    EXPECT_EQ(DllCharacteristicsNames(0x8161), (std::vector<std::string>{"0001", "HIGH_ENTROPY_VA", "DYNAMIC_BASE",
                                                                         "NX_COMPAT", "TERMINAL_SERVER_AWARE"}));
    EXPECT_EQ(UtcDateText(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(UtcDateText(0xFFFFFFFF), "2106-02-07 06:28:15 UTC");
}

TEST(HeaderNames, PlacesTheSecurityDirectoryByFileOffsetAndTheOthersByRva) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".rsrc", 0x800, 0x2000, 0x200, 0x600, kDataSectionFlags);
    builder.SetDataDirectory(kResourceDirectory, 0x2010, 0x10);
    builder.SetDataDirectory(4, 0x610, 0x10);    // file offset inside .rsrc's raw data
    builder.SetDataDirectory(6, 0x1800, 0x10);   // past .text's raw data, inside its virtual size
    builder.SetDataDirectory(10, 0x9000, 0x10);  // in no section
    const TempFile file = WriteTempFile(builder.Build());
    TFileStruct summary;
    ReadPeInfo(file.Path, summary);
    ASSERT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(SectionOfDirectory(summary, kResourceDirectory), ".rsrc");
    EXPECT_EQ(SectionOfDirectory(summary, 4), ".rsrc");
    EXPECT_EQ(SectionOfDirectory(summary, 6), ".text");
    EXPECT_EQ(SectionOfDirectory(summary, 10), "");
    EXPECT_EQ(SectionOfDirectory(summary, kExportDirectory), "");
}

}  // namespace
