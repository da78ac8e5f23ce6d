// section: the list as info shows it, and edit, add and remove saved in
// place: a row goes to the header slot of its position, with only its name
// and five values written.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "EditFixtures.h"
#include "Golden.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

// Offsets inside a 40-byte section header.
constexpr std::size_t kVSizeAt = 8;
constexpr std::size_t kVOffsetAt = 12;
constexpr std::size_t kRSizeAt = 16;
constexpr std::size_t kROffsetAt = 20;
constexpr std::size_t kFlagsAt = 36;

// Moves what a save writes of a row, its name and five values, from one
// header slot to another; the slot's relocation fields stay its own.
void MoveRowFields(Bytes& image, std::size_t from, std::size_t to) {
    const Bytes row = SectionSlot(image, from);
    PutBytes(image, to, std::span(row).first(24));
    PutBytes(image, to + kFlagsAt, std::span(row).subspan(kFlagsAt));
}

void PutName(Bytes& image, std::size_t slotOffset, const char (&name)[9]) {
    PutBytes(image, slotOffset, std::span(reinterpret_cast<const std::uint8_t*>(name), 8));
}

TEST(CliSectionListTest, MatchesGoldenFile) {
    const TempFile target = WriteTempFile(SampleImage(), "sample.exe");
    const CliRun run = RunCli({"section", target.Path, "list"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    ExpectMatchesGolden(run.Out, "sample.section-list.txt");
}

TEST(CliSectionListTest, CutTableIsListedAsFarAsItGoesWithANote) {
    PeImageBuilder builder;
    builder.Header().NumberOfSections = 40;  // the file ends at 0x400, after 17 of them
    const TempFile target = WriteTempFile(builder.Build());

    const CliRun run = RunCli({"section", target.Path, "list"});

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1 + 17);
    EXPECT_NE(run.Out.find("\n17 "), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.rfind("Note: The section table runs past the end of the file: 17 of the 40", 0), 0u) << run.Err;
}

struct EditCase {
    const char* Name;
    std::vector<std::string> After;  // the words after FILE
    void (*Expect)(Bytes& image);    // applied to the image before
};

const EditCase kEditCases[] = {
    {"ShortenedNameIsZeroPadded",
     {"edit", "1", "name=.tx"},
     [](Bytes& image) { PutName(image, SampleSlot(0), ".tx\0\0\0\0\0"); }},
    {"EightCharacterNameFillsTheField",
     {"edit", "2", "name=ABCDEFGH"},
     [](Bytes& image) { PutName(image, SampleSlot(1), "ABCDEFGH"); }},
    {"EmptyNameIsEightZeros",
     {"edit", "4", "name="},
     [](Bytes& image) { PutName(image, SampleSlot(3), "\0\0\0\0\0\0\0\0"); }},
    {"Flags",
     {"edit", "3", "flags=e0000020"},
     [](Bytes& image) { Put32(image, SampleSlot(2) + kFlagsAt, 0xE0000020); }},
    {"EveryValueToItsOwnField",
     {"edit", "2", "voffset=A1A1A1A1", "vsize=B2B2B2B2", "roffset=C3C3C3C3", "rsize=D4D4D4D4", "flags=E5E5E5E5"},
     [](Bytes& image) {
         Put32(image, SampleSlot(1) + kVOffsetAt, 0xA1A1A1A1);
         Put32(image, SampleSlot(1) + kVSizeAt, 0xB2B2B2B2);
         Put32(image, SampleSlot(1) + kROffsetAt, 0xC3C3C3C3);
         Put32(image, SampleSlot(1) + kRSizeAt, 0xD4D4D4D4);
         Put32(image, SampleSlot(1) + kFlagsAt, 0xE5E5E5E5);
     }},
    {"KeysInAnyCase",
     {"edit", "4", "VSize=123", "NAME=.x"},
     [](Bytes& image) {
         Put32(image, SampleSlot(3) + kVSizeAt, 0x123);
         PutName(image, SampleSlot(3), ".x\0\0\0\0\0\0");
     }},
    // The second of four removed: slots 1 to 3 hold the old 1, 3 and 4, the
    // fourth slot keeps the old fourth header, and the count is 3.
    {"RemoveSecondOfFour",
     {"remove", "2"},
     [](Bytes& image) {
         MoveRowFields(image, SampleSlot(2), SampleSlot(1));
         MoveRowFields(image, SampleSlot(3), SampleSlot(2));
         Put16(image, kSamplePeOffset + 6, 3);
     }},
    {"RemoveLastLeavesItsSlot", {"remove", "4"}, [](Bytes& image) { Put16(image, kSamplePeOffset + 6, 3); }},
    // The new header goes to the slot after the last; its name and five
    // values are written, its other bytes and the section data are not.
    {"AddWithRoom",
     {"add", ".new", "5000", "1234", "1400", "200", "C0000040"},
     [](Bytes& image) {
         PutName(image, SampleSlot(4), ".new\0\0\0\0");
         Put32(image, SampleSlot(4) + kVOffsetAt, 0x5000);
         Put32(image, SampleSlot(4) + kVSizeAt, 0x1234);
         Put32(image, SampleSlot(4) + kROffsetAt, 0x1400);
         Put32(image, SampleSlot(4) + kRSizeAt, 0x200);
         Put32(image, SampleSlot(4) + kFlagsAt, 0xC0000040);
         Put16(image, kSamplePeOffset + 6, 5);
     }},
};

// The sample with marks in the relocation fields of its fourth header and of
// the free slot after it, which no section command may write.
Bytes MarkedSample() {
    Bytes image = SampleImage();
    Put32(image, SampleSlot(3) + 24, 0x0BADF00D);
    Put32(image, SampleSlot(4) + 24, 0xDEADBEEF);
    Put32(image, SampleSlot(4) + 32, 0xFEEDFACE);
    return image;
}

class CliSectionEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(CliSectionEditTest, WritesOnlyTheRowsFields) {
    const EditCase& test = GetParam();
    const Bytes before = MarkedSample();

    const EditRun edit = RunOnCopy(before, {"section"}, test.After);

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    EXPECT_EQ(edit.Run.Out.rfind("section ", 0), 0u) << edit.Run.Out;  // what it changed
    EXPECT_EQ(edit.Run.Err, "");
    Bytes expected = before;
    test.Expect(expected);
    PutWrittenChecksum(expected);
    EXPECT_EQ(edit.After, expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliSectionEditTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) { return info.param.Name; });

TEST(CliSectionEditTest, ListShowsTheSavedRows) {
    const TempFile target = WriteTempFile(SampleImage());
    ASSERT_EQ(RunCli({"section", target.Path, "edit", "1", "name=.tx"}).ExitCode, 0);
    ASSERT_EQ(RunCli({"section", target.Path, "remove", "2"}).ExitCode, 0);

    const CliRun list = RunCli({"section", target.Path, "list"});

    EXPECT_EQ(list.Out,
              "#  Name      VOffset   VSize     ROffset   RSize     Flags\n"
              "1  .tx       00001000  00000800  00000400  00000800  60000020\n"
              "2  .idata    00003000  00000400  00000E00  00000400  C0000040\n"
              "3  LongName  00004000  00000100  00001200  00000200  C0000040\n");
}

struct UsageCase {
    const char* Name;
    std::vector<std::string> After;
    const char* ErrContains;
};

const UsageCase kUsageCases[] = {
    {"NoAction", {}, "A section command is required: list, edit, add or remove."},
    {"UnknownAction", {"rename", "1"}, "Unknown section command 'rename'"},
    // A stray word before a good action stops the action too.
    {"StrayWordBeforeAction", {"x", "remove", "1"}, "Unknown section command 'x'"},
    {"ExtraWordAfterAction", {"remove", "1", "2"}, "not expected: 2"},
    {"EditZero", {"edit", "0", "name=.a"}, "Expected a section number counted from 1, got '0'"},
    {"EditNegative", {"edit", "-1", "name=.a"}, "got '-1'"},
    {"EditNotANumber", {"edit", "one", "name=.a"}, "got 'one'"},
    {"EditHexNumber", {"edit", "0x1", "name=.a"}, "got '0x1'"},
    {"EditPastTheEnd", {"edit", "5", "name=.a"}, "There is no section 5: "},
    {"EditNothing", {"edit", "1"}, "Nothing to change"},
    {"EditNameTooLong", {"edit", "1", "name=.textbss1"}, "A section name holds at most 8 bytes; '.textbss1' has 9"},
    {"EditUnknownKey", {"edit", "1", "colour=1"}, "Unknown section value 'colour'"},
    {"EditNoEqualsSign", {"edit", "1", "flags"}, "Expected KEY=VALUE, got 'flags'"},
    {"EditHexPrefix",
     {"edit", "1", "flags=0x20"},
     "flags: expected 1 to 8 hexadecimal digits without prefix, got '0x20'"},
    {"EditEmptyValue", {"edit", "1", "vsize="}, "vsize: expected 1 to 8 hexadecimal digits"},
    {"EditNineDigits", {"edit", "1", "roffset=123456789"}, "got '123456789'"},
    {"EditKeyTwice", {"edit", "1", "flags=1", "FLAGS=2"}, "flags is given more than once"},
    // A good change before a bad one is not written either.
    {"EditGoodThenBad", {"edit", "1", "name=.a", "rsize=12G4"}, "got '12G4'"},
    {"RemoveZero", {"remove", "0"}, "got '0'"},
    {"RemovePastTheEnd", {"remove", "5"}, "There is no section 5: "},
    {"RemoveWithoutNumber", {"remove"}, "N is required"},
    {"AddNameTooLong", {"add", "ABCDEFGHI", "5000", "100", "0", "0", "0"}, "at most 8 bytes"},
    {"AddBadVOffset", {"add", ".new", "5000h", "100", "0", "0", "0"}, "voffset: "},
    {"AddBadFlags", {"add", ".new", "5000", "100", "0", "0", "0x40"}, "flags: "},
    {"AddTooFewWords", {"add", ".new", "5000", "100", "0", "0"}, "FLAGS is required"},
    {"AddTooManyWords", {"add", ".new", "5000", "100", "0", "0", "0", "0"}, "not expected"},
};

class CliSectionUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CliSectionUsageTest, RefusedWithoutTouchingTheFile) {
    const UsageCase& test = GetParam();
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"section"}, test.After);

    EXPECT_EQ(edit.Run.ExitCode, 2);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_NE(edit.Run.Err.find(test.ErrContains), std::string::npos) << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

INSTANTIATE_TEST_SUITE_P(Mistakes, CliSectionUsageTest, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) { return info.param.Name; });

// No room for a fifth header: it would pass the end of the headers, or
// cover the first section's data.
Bytes HeadersEndAfterFourSlots() {
    Bytes image = SampleImage();
    Put32(image, kSamplePeOffset + 0x54, SampleSlot(4));
    return image;
}

Bytes DataRightAfterTheTable() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, SampleSlot(1), kCodeSectionFlags, Bytes(0x200, 0x90));
    return builder.Build();
}

// The bound imports right behind the table, where linkers put them.
Bytes BoundImportsBehindTheTable() {
    Bytes image = SampleImage();
    Put32(image, kSamplePeOffset + 0x78 + 8 * 11, SampleSlot(4));
    Put32(image, kSamplePeOffset + 0x78 + 8 * 11 + 4, 0x20);
    PutString(image, SampleSlot(4) + 16, "KERNEL32.dll");
    return image;
}

struct NoRoomCase {
    const char* Name;
    Bytes (*Image)();
    const char* Reason;
};

const NoRoomCase kNoRoomCases[] = {
    {"PastSizeOfHeaders", HeadersEndAfterFourSlots,
     "A new section header would end at 00000240h, past the end of the headers (Size Of Headers 00000218h)."},
    {"OverFirstSectionData", DataRightAfterTheTable,
     "A new section header would end at 000001C8h, past the start of the first section's data at 000001A0h."},
    {"OverBoundImports", BoundImportsBehindTheTable,
     "A new section header would end at 00000240h, past the start of the bound import data at 00000218h."},
};

class CliSectionNoRoomTest : public testing::TestWithParam<NoRoomCase> {};

TEST_P(CliSectionNoRoomTest, AddIsRefusedAndNothingChanges) {
    const NoRoomCase& test = GetParam();
    const Bytes before = test.Image();

    const EditRun edit = RunOnCopy(before, {"section"}, {"add", ".new", "9000", "100", "0", "0", "0"});

    EXPECT_EQ(edit.Run.ExitCode, 3);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_EQ(edit.Run.Err.rfind("There is no room for another section header in this file !!\n", 0), 0u)
        << edit.Run.Err;
    EXPECT_NE(edit.Run.Err.find(test.Reason), std::string::npos) << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

INSTANTIATE_TEST_SUITE_P(Images, CliSectionNoRoomTest, testing::ValuesIn(kNoRoomCases),
                         [](const testing::TestParamInfo<NoRoomCase>& info) { return info.param.Name; });

}  // namespace

namespace {

// The sample's sections end at 5000h in memory and at 1400h in the file.
TEST(CliSectionAppendTest, AddAppendPlacesTheSectionAndItsZerosAfterTheLast) {
    const Bytes before = MarkedSample();
    ASSERT_EQ(before.size(), 0x1400u);

    const EditRun edit = RunOnCopy(before, {"section"}, {"add", ".new", "1800", "301", "C0000040", "--append", "-q"});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_EQ(edit.Run.Err, "");
    Bytes expected = before;
    PutName(expected, SampleSlot(4), ".new\0\0\0\0");
    Put32(expected, SampleSlot(4) + kVSizeAt, 0x1800);
    Put32(expected, SampleSlot(4) + kVOffsetAt, 0x5000);
    Put32(expected, SampleSlot(4) + kRSizeAt, 0x400);  // 301h rounded up to the file alignment
    Put32(expected, SampleSlot(4) + kROffsetAt, 0x1400);
    Put32(expected, SampleSlot(4) + kFlagsAt, 0xC0000040);
    Put16(expected, kSamplePeOffset + 6, 5);
    Put32(expected, kSamplePeOffset + 0x50, 0x7000);  // Size Of Image
    expected.resize(0x1800, 0);
    PutWrittenChecksum(expected);  // over the grown file
    EXPECT_EQ(edit.After, expected);
}

// A compiler-built file ends with its last section's raw data: the new
// section follows it, and the file reads back with it as the last section.
TEST(CliSectionAppendTest, OnARealFileTheNewSectionIsTheLastAndCoversTheEnd) {
    const Bytes before = ReadWholeFile(RealFixturePath("hello.exe"));

    const EditRun edit = RunOnCopy(before, {"section"}, {"add", ".pad", "10", "10", "40000040", "--append"});
    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;

    const std::size_t pe = Get32(before, 0x3C);
    const std::uint32_t fileAlignment = Get32(before, pe + 0x3C);
    const std::size_t roundedEnd = (before.size() + fileAlignment - 1) / fileAlignment * fileAlignment;
    EXPECT_EQ(edit.After.size(), roundedEnd + fileAlignment);
    // Past the headers, the old bytes stay as they were.
    const std::size_t headersEnd = Get32(before, pe + 0x54);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(headersEnd), before.end(),
                           edit.After.begin() + static_cast<std::ptrdiff_t>(headersEnd)));
    EXPECT_EQ(Get16(edit.After, pe + 6), Get16(before, pe + 6) + 1);
    const std::size_t slot = pe + 24 + Get16(before, pe + 0x14) + 40 * Get16(before, pe + 6);
    EXPECT_EQ(Get32(edit.After, slot + kROffsetAt), roundedEnd);
    EXPECT_EQ(Get32(edit.After, slot + kRSizeAt), fileAlignment);
    const std::uint32_t sectionAlignment = Get32(before, pe + 0x38);
    EXPECT_EQ(Get32(edit.After, pe + 0x50), Get32(edit.After, slot + kVOffsetAt) + sectionAlignment);
    EXPECT_EQ(Get32(edit.After, slot + kVOffsetAt) % sectionAlignment, 0u);
    EXPECT_TRUE(std::all_of(edit.After.begin() + static_cast<std::ptrdiff_t>(before.size()), edit.After.end(),
                            [](std::uint8_t byte) { return byte == 0; }));
}

struct AppendUsageCase {
    const char* Name;
    std::vector<std::string> Words;
    const char* ErrContains;
};

const AppendUsageCase kAppendUsageCases[] = {
    {"OffsetsGiven", {"add", ".new", "5000", "100", "1400", "200", "0", "--append"}, "With --append give NAME"},
    {"TooFewWords", {"add", ".new", "100", "200", "--append"}, "got 3 words"},
    {"BadSize", {"add", ".new", "100h", "200", "0", "--append"}, "vsize: "},
    {"WithoutAppendFiveWords", {"add", ".new", "5000", "100", "0", "0"}, "FLAGS is required"},
};

class CliSectionAppendUsageTest : public testing::TestWithParam<AppendUsageCase> {};

TEST_P(CliSectionAppendUsageTest, RefusedWithoutTouchingTheFile) {
    const AppendUsageCase& test = GetParam();
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"section"}, test.Words);

    EXPECT_EQ(edit.Run.ExitCode, 2);
    EXPECT_NE(edit.Run.Err.find(test.ErrContains), std::string::npos) << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

INSTANTIATE_TEST_SUITE_P(Words, CliSectionAppendUsageTest, testing::ValuesIn(kAppendUsageCases),
                         [](const testing::TestParamInfo<AppendUsageCase>& info) { return info.param.Name; });

}  // namespace
