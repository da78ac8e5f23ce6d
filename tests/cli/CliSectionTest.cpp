// section: the list as info shows it, and edit, add and remove saved in
// place: a row goes to the header slot of its position, with only its name
// and five values written.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EditFixtures.h"
#include "Golden.h"
#include "PeBuilder.h"
#include "TestImages.h"
#include "pe/Structures.h"

namespace {

std::uint64_t SlotField(const Bytes& image, std::size_t slot, std::string_view key) {
    return GetField(image, SectionHeaderOffset(image, slot), kSectionHeaderFields, false, key);
}

// Moves what a save writes of a row, its name and five values, from one
// header slot to another; the slot's relocation fields stay its own.
void MoveRowFields(Bytes& image, std::size_t from, std::size_t to) {
    for (const std::string_view key : {"name", "vSize", "vOffset", "rSize", "rOffset", "flags"})
        SetSectionFields(image, to, {{key, SlotField(image, from, key)}});
}

// A header slot the table no longer reaches, as a save leaves it: all zeros.
void ClearSlot(Bytes& image, std::size_t slot) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(SectionHeaderOffset(image, slot)), 40, std::uint8_t{0});
}

// The name field's 8 bytes exactly, zeros included.
void PutName(Bytes& image, std::size_t slot, const char (&name)[9]) {
    SetSectionFields(image, slot, {{"name", SectionNameValue(std::string_view(name, 8))}});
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
    {"ShortenedNameIsZeroPadded", {"edit", "1", "name=.tx"}, [](Bytes& image) { PutName(image, 0, ".tx\0\0\0\0\0"); }},
    {"EightCharacterNameFillsTheField",
     {"edit", "2", "name=ABCDEFGH"},
     [](Bytes& image) { PutName(image, 1, "ABCDEFGH"); }},
    {"EmptyNameIsEightZeros", {"edit", "4", "name="}, [](Bytes& image) { PutName(image, 3, "\0\0\0\0\0\0\0\0"); }},
    {"Flags",
     {"edit", "3", "flags=e0000020"},
     [](Bytes& image) {
         SetSectionFields(image, 2, {{"flags", 0xE0000020}});
     }},
    {"EveryValueToItsOwnField",
     {"edit", "2", "voffset=A1A1A1A1", "vsize=B2B2B2B2", "roffset=C3C3C3C3", "rsize=D4D4D4D4", "flags=E5E5E5E5"},
     [](Bytes& image) {
         SetSectionFields(image, 1,
                          {{"vOffset", 0xA1A1A1A1},
                           {"vSize", 0xB2B2B2B2},
                           {"rOffset", 0xC3C3C3C3},
                           {"rSize", 0xD4D4D4D4},
                           {"flags", 0xE5E5E5E5}});
     }},
    {"KeysInAnyCase",
     {"edit", "4", "VSize=123", "NAME=.x"},
     [](Bytes& image) {
         SetSectionFields(image, 3, {{"vSize", 0x123}});
         PutName(image, 3, ".x\0\0\0\0\0\0");
     }},
    // The second of four removed: slots 1 to 3 hold the old 1, 3 and 4, the
    // fourth slot, freed, is cleared, and the count is 3.
    {"RemoveSecondOfFour",
     {"remove", "2"},
     [](Bytes& image) {
         MoveRowFields(image, 2, 1);
         MoveRowFields(image, 3, 2);
         ClearSlot(image, 3);
         SetHeaderField(image, "NumberOfSections", 3);
     }},
    {"RemoveLastClearsItsSlot",
     {"remove", "4"},
     [](Bytes& image) {
         ClearSlot(image, 3);
         SetHeaderField(image, "NumberOfSections", 3);
     }},
    // The new header goes to the slot after the last; its name and five
    // values are written, its other bytes and the section data are not.
    {"AddWithRoom",
     {"add", ".new", "5000", "1234", "1400", "200", "C0000040"},
     [](Bytes& image) {
         PutName(image, 4, ".new\0\0\0\0");
         SetSectionFields(
             image, 4,
             {{"vOffset", 0x5000}, {"vSize", 0x1234}, {"rOffset", 0x1400}, {"rSize", 0x200}, {"flags", 0xC0000040}});
         SetHeaderField(image, "NumberOfSections", 5);
     }},
};

// The sample with marks in the relocation fields of its fourth header and of
// the free slot after it, which no section command may write.
Bytes MarkedSample() {
    Bytes image = SampleImage();
    SetSectionFields(image, 3, {{"pointerToRelocations", 0x0BADF00D}});
    SetSectionFields(
        image, 4,
        {{"pointerToRelocations", 0xDEADBEEF}, {"numberOfRelocations", 0xFACE}, {"numberOfLinenumbers", 0xFEED}});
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
    SetHeaderField(image, "SizeOfHeaders", SectionHeaderOffset(image, 4));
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
    const auto behindTable = static_cast<std::uint32_t>(SectionHeaderOffset(image, 4));
    SetDirectoryEntry(image, 11, behindTable, 0x20);
    PutString(image, behindTable + 16, "KERNEL32.dll");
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
    PutName(expected, 4, ".new\0\0\0\0");
    SetSectionFields(expected, 4,
                     {{"vSize", 0x1800},
                      {"vOffset", 0x5000},
                      {"rSize", 0x400},  // 301h rounded up to the file alignment
                      {"rOffset", 0x1400},
                      {"flags", 0xC0000040}});
    SetHeaderField(expected, "NumberOfSections", 5);
    SetHeaderField(expected, "SizeOfImage", 0x7000);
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

    const std::uint64_t fileAlignment = GetHeaderField(before, "FileAlignment");
    const std::size_t roundedEnd = (before.size() + fileAlignment - 1) / fileAlignment * fileAlignment;
    EXPECT_EQ(edit.After.size(), roundedEnd + fileAlignment);
    // Past the headers, the old bytes stay as they were.
    const std::uint64_t headersEnd = GetHeaderField(before, "SizeOfHeaders");
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(headersEnd), before.end(),
                           edit.After.begin() + static_cast<std::ptrdiff_t>(headersEnd)));
    const std::uint64_t sections = GetHeaderField(before, "NumberOfSections");
    EXPECT_EQ(GetHeaderField(edit.After, "NumberOfSections"), sections + 1);
    const std::size_t slot = sections;  // the new, last one
    EXPECT_EQ(SlotField(edit.After, slot, "rOffset"), roundedEnd);
    EXPECT_EQ(SlotField(edit.After, slot, "rSize"), fileAlignment);
    const std::uint64_t sectionAlignment = GetHeaderField(before, "SectionAlignment");
    EXPECT_EQ(GetHeaderField(edit.After, "SizeOfImage"), SlotField(edit.After, slot, "vOffset") + sectionAlignment);
    EXPECT_EQ(SlotField(edit.After, slot, "vOffset") % sectionAlignment, 0u);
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
