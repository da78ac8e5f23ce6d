// set: each header value lands in its own bytes and nowhere else; every
// mistake on the command line leaves the file as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditFixtures.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

struct SetCase {
    const char* Name;
    const char* Assignment;  // as typed, names in assorted cases
    std::size_t Offset;      // from the "PE" signature
    int Width;               // bytes
    std::uint32_t Value;
};

// Every value differs from the sample's in each of its bytes, so a value
// written short or to the wrong place shows.
const SetCase kSetCases[] = {
    {"EntryPoint", "EntryPoint=a1b2c3d4", 0x28, 4, 0xA1B2C3D4},
    {"ImageBase", "imagebase=10000000", 0x34, 4, 0x10000000},
    {"SizeOfImage", "SIZEOFIMAGE=98765", 0x50, 4, 0x00098765},
    {"BaseOfCode", "baseOfCode=11111111", 0x2C, 4, 0x11111111},
    {"BaseOfData", "BaseOfData=22222222", 0x30, 4, 0x22222222},
    {"SectionAlignment", "sectionalignment=20000", 0x38, 4, 0x00020000},
    {"FileAlignment", "FileAlignment=1000", 0x3C, 4, 0x00001000},
    {"Subsystem", "subsystem=abc", 0x5C, 2, 0x0ABC},
    {"TimeDateStamp", "TimeDateStamp=FFFFFFFF", 0x08, 4, 0xFFFFFFFF},
    {"SizeOfHeaders", "SizeOfHeaders=33333333", 0x54, 4, 0x33333333},
    {"Characteristics", "CHARACTERISTICS=2222", 0x16, 2, 0x2222},
    {"Checksum", "checksum=7", 0x58, 4, 0x00000007},
    {"SizeOfOptionalHeader", "SizeOfOptionalHeader=FFFF", 0x14, 2, 0xFFFF},
};

class CliSetFieldTest : public testing::TestWithParam<SetCase> {};

TEST_P(CliSetFieldTest, ChangesOnlyThatFieldsBytes) {
    const SetCase& test = GetParam();
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"set"}, {test.Assignment});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    EXPECT_EQ(edit.Run.Out.rfind("set ", 0), 0u) << edit.Run.Out;  // what it changed
    EXPECT_EQ(edit.Run.Err, "");
    Bytes expected = before;
    if (test.Width == 2) {
        Put16(expected, kSamplePeOffset + test.Offset, static_cast<std::uint16_t>(test.Value));
    } else {
        Put32(expected, kSamplePeOffset + test.Offset, test.Value);
    }
    if (std::string(test.Name) != "Checksum") PutWrittenChecksum(expected);
    EXPECT_EQ(edit.After, expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, CliSetFieldTest, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& info) { return info.param.Name; });

TEST(CliSetTest, NamesAreTakenInAnyCase) {
    const Bytes before = SampleImage();
    for (const char* spelling : {"entrypoint", "ENTRYPOINT", "eNtRyPoInT"}) {
        const EditRun edit = RunOnCopy(before, {"set"}, {std::string(spelling) + "=2468"});
        EXPECT_EQ(edit.Run.ExitCode, 0) << spelling << ": " << edit.Run.Err;
        EXPECT_EQ(Get32(edit.After, kSamplePeOffset + 0x28), 0x2468u) << spelling;
    }
}

TEST(CliSetTest, SeveralValuesInOneCall) {
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"set"}, {"Subsystem=2", "Checksum=0", "EntryPoint=1234"});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    Bytes expected = before;
    SetHeaderField(expected, "Subsystem", 2);
    SetHeaderField(expected, "Checksum", 0);
    SetHeaderField(expected, "EntryPoint", 0x1234);
    EXPECT_EQ(edit.After, expected);
}

struct UsageCase {
    const char* Name;
    std::vector<std::string> Assignments;
    const char* ErrContains;
};

const UsageCase kUsageCases[] = {
    {"NoValue", {}, "NAME=HEX is required"},
    {"UnknownName", {"Foo=1"}, "Unknown header value 'Foo'"},
    {"NumberOfSections", {"NumberOfSections=3"}, "NumberOfSections follows the section table"},
    {"NumberOfSectionsLowerCase", {"numberofsections=3"}, "NumberOfSections follows the section table"},
    {"NoEqualsSign", {"EntryPoint"}, "Expected NAME=HEX, got 'EntryPoint'"},
    {"NoName", {"=1000"}, "Expected NAME=HEX"},
    {"EmptyValue", {"EntryPoint="}, "EntryPoint: expected 1 to 8 hexadecimal digits"},
    {"HexPrefix", {"EntryPoint=0x10"}, "got '0x10'"},
    {"NotHex", {"EntryPoint=12G4"}, "got '12G4'"},
    {"Blank", {"EntryPoint=10 00"}, "got '10 00'"},
    {"NineDigits", {"Checksum=123456789"}, "got '123456789'"},
    // ImageBase is read as 16 digits first (it has 8 bytes in PE32+): no
    // sign, prefix or blank there either.
    {"WideEmpty", {"ImageBase="}, "ImageBase: expected 1 to 16 hexadecimal digits without prefix, got ''."},
    {"WideMinus", {"ImageBase=-1"}, "got '-1'"},
    {"WidePlus", {"ImageBase=+1"}, "got '+1'"},
    {"WideHexPrefix", {"ImageBase=0x400000"}, "got '0x400000'"},
    {"WideLeadingBlank", {"ImageBase= 400000"}, "got ' 400000'"},
    {"WideSeventeenDigits", {"ImageBase=00000000000400000"}, "got '00000000000400000'"},
    // Sixteen digits pass the first check; the file's 4-byte field then refuses them.
    {"WideForAPe32File", {"ImageBase=0000000000400000"}, "ImageBase: expected 1 to 8 hexadecimal digits"},
    {"SubsystemTooWide", {"Subsystem=10000"}, "Subsystem is a word: FFFF at most, got 10000"},
    {"CharacteristicsTooWide", {"Characteristics=1ffff"}, "Characteristics is a word"},
    {"SizeOfOptionalHeaderTooWide", {"SizeOfOptionalHeader=FFFFFFFF"}, "SizeOfOptionalHeader is a word"},
    {"SameNameTwice", {"Subsystem=2", "SUBSYSTEM=3"}, "Subsystem is given more than once"},
    // A good value before a bad one is not written either.
    {"GoodThenBad", {"EntryPoint=2000", "Subsystem=10000"}, "Subsystem is a word"},
};

class CliSetUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CliSetUsageTest, RefusedWithoutTouchingTheFile) {
    const UsageCase& test = GetParam();
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"set"}, test.Assignments);

    EXPECT_EQ(edit.Run.ExitCode, 2);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_NE(edit.Run.Err.find(test.ErrContains), std::string::npos) << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

INSTANTIATE_TEST_SUITE_P(Mistakes, CliSetUsageTest, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) { return info.param.Name; });

// Packers keep code in a section's Name field after its zero: a save that
// rewrites every row must give those bytes back as they were.
TEST(CliSetTest, NameBytesAfterTheZeroStayWhenAnotherValueIsSet) {
    PeImageBuilder builder;
    builder.AddSection(std::string("MEW\0\x8B\xF8\x33\xC0", 8), 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags,
                       Bytes(0x200, 0x90));
    builder.AddSection(std::string("MEW\0\x0C\x7E\x44\x01", 8), 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags);
    const Bytes before = builder.Build();

    const EditRun edit = RunOnCopy(before, {"set"}, {"Subsystem=3"});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    Bytes expected = before;
    SetHeaderField(expected, "Subsystem", 3);
    EXPECT_EQ(edit.After, expected);
}

// The new checksum is part of the same write: `checksum` agrees with it, and
// one undo puts back the value and the old checksum together.
TEST(CliSetTest, TheChecksumIsWrittenWithTheValueAndUndoneWithIt) {
    const Bytes before = SampleImage();
    const TempFile target = WriteTempFile(before);

    ASSERT_EQ(RunCli({"set", target.Path, "EntryPoint=1234", "-q"}).ExitCode, 0);
    Bytes expected = before;
    SetHeaderField(expected, "EntryPoint", 0x1234);
    PutWrittenChecksum(expected);
    EXPECT_EQ(ReadWholeFile(target.Path), expected);
    const CliRun checked = RunCli({"checksum", target.Path});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Out;  // 5 when stored and computed differ

    ASSERT_EQ(RunCli({"undo", target.Path, "-q"}).ExitCode, 0);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

// A file cut inside its optional header has no bytes for the value: the
// command fails and the file keeps its size and bytes.
TEST(CliSetTest, AValuePastTheEndOfACutShortFileIsRefused) {
    Bytes before = PeImageBuilder().Build();
    before.resize(HeaderFieldOffset(before, "SizeOfCode"));  // 156 bytes: the entry point lies past the end

    const EditRun edit = RunOnCopy(before, {"set"}, {"EntryPoint=1000"});

    EXPECT_EQ(edit.Run.ExitCode, 3);
    EXPECT_EQ(edit.Run.Out, "");
    EXPECT_NE(edit.Run.Err.find(": its headers are cut short, and Entry Point lies past the end of the file.\n"
                                "Nothing was written.\n"),
              std::string::npos)
        << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

// A PE32+ image keeps a 64-bit image base at 0x30 and no BaseOfData: ImageBase
// takes up to 16 digits and writes 8 bytes there, BaseOfData is refused, and a
// PE32 image still takes at most 8 digits.
TEST(CliSetTest, Pe32PlusImageBaseIsSixteenDigitsAndBaseOfDataIsRefused) {
    PeImageBuilder builder;
    builder.Pe32Plus();
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    const Bytes before = builder.Build();

    const EditRun refused = RunOnCopy(before, {"set"}, {"BaseOfData=0"});
    EXPECT_EQ(refused.Run.ExitCode, 3);
    EXPECT_NE(refused.Run.Err.find("PE32+"), std::string::npos) << refused.Run.Err;
    EXPECT_EQ(refused.After, before);

    const EditRun wide = RunOnCopy(before, {"set"}, {"ImageBase=123456789ABCDEF0", "EntryPoint=1200"});
    ASSERT_EQ(wide.Run.ExitCode, 0) << wide.Run.Err;
    Bytes expected = before;
    SetHeaderField(expected, "EntryPoint", 0x1200);
    SetHeaderField(expected, "ImageBase", 0x123456789ABCDEF0);
    EXPECT_EQ(wide.After, expected);

    PeImageBuilder pe32;
    pe32.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    const Bytes pe32Before = pe32.Build();
    const EditRun tooWide = RunOnCopy(pe32Before, {"set"}, {"ImageBase=123456789"});
    EXPECT_EQ(tooWide.Run.ExitCode, 2) << tooWide.Run.Err;
    EXPECT_EQ(tooWide.After, pe32Before);
}

}  // namespace

namespace {

// The fields outside the window's boxes and the data-directory entries, at
// the offsets of the published layout (from the "PE" signature).
const SetCase kMoreSetCases[] = {
    {"Machine", "machine=8664", 0x04, 2, 0x8664},
    {"MajorLinkerVersion", "MajorLinkerVersion=e", 0x1A, 1, 0x0E},
    {"MinorLinkerVersion", "minorlinkerversion=FF", 0x1B, 1, 0xFF},
    {"SizeOfStackReserve", "SizeOfStackReserve=12345678", 0x60, 4, 0x12345678},
    {"DllCharacteristics", "DllCharacteristics=8140", 0x5E, 2, 0x8140},
    {"NumberOfRvaAndSizes", "NumberOfRvaAndSizes=a", 0x74, 4, 0x0000000A},
    {"ExportRva", "Export.Rva=87654321", 0x78, 4, 0x87654321},
    {"DebugRva", "debug.rva=ABCDEF12", 0xA8, 4, 0xABCDEF12},
    {"DebugSize", "DEBUG.SIZE=1c1c1c1c", 0xAC, 4, 0x1C1C1C1C},
    {"ReservedSize", "Reserved.Size=5a5a5a5a", 0xF4, 4, 0x5A5A5A5A},
};

class CliSetMoreFieldTest : public testing::TestWithParam<SetCase> {};

TEST_P(CliSetMoreFieldTest, ChangesOnlyThatFieldsBytes) {
    const SetCase& test = GetParam();
    const Bytes before = SampleImage();

    const EditRun edit = RunOnCopy(before, {"set"}, {test.Assignment});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    EXPECT_EQ(edit.Run.Err, "");
    Bytes expected = before;
    if (test.Width == 1) {
        Put8(expected, kSamplePeOffset + test.Offset, static_cast<std::uint8_t>(test.Value));
    } else if (test.Width == 2) {
        Put16(expected, kSamplePeOffset + test.Offset, static_cast<std::uint16_t>(test.Value));
    } else {
        Put32(expected, kSamplePeOffset + test.Offset, test.Value);
    }
    PutWrittenChecksum(expected);
    EXPECT_EQ(edit.After, expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, CliSetMoreFieldTest, testing::ValuesIn(kMoreSetCases),
                         [](const testing::TestParamInfo<SetCase>& info) { return info.param.Name; });

// A compiler-built file: the debug entry and a linker version change, and
// nothing else does but the checksum its linker stored.
TEST(CliSetTest, OnARealFileOnlyTheNamedBytesChange) {
    const Bytes before = ReadWholeFile(RealFixturePath("hello.exe"));
    const EditRun edit = RunOnCopy(before, {"set"}, {"Debug.Rva=3000", "Debug.Size=1C", "MajorLinkerVersion=9"});

    ASSERT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
    Bytes expected = before;
    SetDirectoryEntry(expected, 6, 0x3000, 0x1C);
    SetHeaderField(expected, "MajorLinkerVersion", 9);
    PutWrittenChecksum(expected);
    EXPECT_EQ(edit.After, expected);
}

const UsageCase kMoreUsageCases[] = {
    {"ByteTooWide", {"MajorLinkerVersion=100"}, "MajorLinkerVersion is a byte: FF at most, got 100"},
    {"DirectoryNineDigits", {"Debug.Size=123456789"}, "Debug.Size: expected 1 to 8 hexadecimal digits"},
    {"DirectoryWithoutPart", {"Debug=1"}, "Unknown header value 'Debug'"},
    {"DirectoryUnknownPart", {"Debug.Offset=1"}, "DIRECTORY.Rva or DIRECTORY.Size"},
    {"DirectoryTwice", {"debug.rva=1", "Debug.Rva=2"}, "Debug.Rva is given more than once"},
    // A PE32 image base is a dword, whatever a PE32+ one may hold.
    {"ImageBaseNineDigits", {"ImageBase=140000000"}, "ImageBase: expected 1 to 8 hexadecimal digits"},
    {"SeventeenDigits", {"SizeOfStackReserve=12345678901234567"}, "expected 1 to 16 hexadecimal digits"},
};

INSTANTIATE_TEST_SUITE_P(MoreMistakes, CliSetUsageTest, testing::ValuesIn(kMoreUsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) { return info.param.Name; });

// An entry past the count the file declares has no place: refused, with the
// file as it was.
TEST(CliSetTest, AnEntryPastNumberOfRvaAndSizesIsRefused) {
    PeImageBuilder builder;
    builder.Header().NumberOfRvaAndSizes = 6;
    const Bytes before = builder.Build();

    const EditRun edit = RunOnCopy(before, {"set"}, {"EntryPoint=2000", "Debug.Rva=3000"});

    EXPECT_EQ(edit.Run.ExitCode, 3);
    EXPECT_NE(edit.Run.Err.find("it declares 6 data-directory entries (Number Of Rva And Sizes), so the Debug "
                                "directory entry is not one of them.\nNothing was written.\n"),
              std::string::npos)
        << edit.Run.Err;
    EXPECT_EQ(edit.After, before);
}

}  // namespace
