// convert: the converter's arithmetic and its refusals, through the program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

struct ConvertCase {
    const char* Name;
    std::uint32_t ImageBase;
    std::uint32_t VOffset;
    std::vector<std::string> Address;  // the option and its value
    int ExitCode;
    const char* Out;
    const char* ErrStart;  // what standard error starts with
};

// The three forms, then the section the address lies in.
constexpr const char* kSampleLine = "VA=00011234 RVA=00001234 Offset=00000634\nSection=.text\n";

const ConvertCase kConvertCases[] = {
    {"VaInsideSection", 0x10000, 0x1000, {"--va", "11234"}, 0, kSampleLine, ""},
    {"RvaInsideSection", 0x10000, 0x1000, {"--rva", "1234"}, 0, kSampleLine, ""},
    {"OffsetInsideSection", 0x10000, 0x1000, {"--offset", "634"}, 0, kSampleLine, ""},
    {"LowerCaseShortInput",
     0x10000,
     0x1000,
     {"--rva", "1a2b"},
     0,
     "VA=00011A2B RVA=00001A2B Offset=00000E2B\nSection=.text\n",
     ""},
    {"EightDigitInput", 0x10000, 0x1000, {"--va", "00011234"}, 0, kSampleLine, ""},
    // The section ends at its virtual size rounded to the section alignment.
    {"EndOfLastSectionExcluded", 0x10000, 0x1000, {"--rva", "3000"}, 1, "", "Out Of Range !!\n"},
    {"VaBelowImageBase", 0x10000, 0x1000, {"--va", "FFFF"}, 1, "", "Out Of Range !!\n"},
    {"RvaPastTheHeaders", 0x10000, 0x1000, {"--rva", "800"}, 1, "", "Out Of Range !!\n"},
    {"RvaPastLastSection", 0x10000, 0x1000, {"--rva", "3001"}, 1, "", "Out Of Range !!\n"},
    // The headers map one to one, up to Size Of Headers.
    {"OffsetInHeaders",
     0x10000,
     0x1000,
     {"--offset", "3FF"},
     0,
     "VA=000103FF RVA=000003FF Offset=000003FF\nSection=(headers)\n",
     ""},
    {"RvaInHeaders",
     0x10000,
     0x1000,
     {"--rva", "3C"},
     0,
     "VA=0001003C RVA=0000003C Offset=0000003C\nSection=(headers)\n",
     ""},
    {"OffsetPastLastSection", 0x10000, 0x1000, {"--offset", "2401"}, 1, "", "Out Of Range !!\n"},
    // VA = RVA + image base wraps at 32 bits in both directions.
    {"VaWrapsBelowImageBase",
     0xFFFF0000,
     0x11000,
     {"--va", "1234"},
     0,
     "VA=00001234 RVA=00011234 Offset=00000634\nSection=.text\n",
     ""},
    {"RvaWrapsPastTop",
     0xFFFF0000,
     0x11000,
     {"--rva", "11234"},
     0,
     "VA=00001234 RVA=00011234 Offset=00000634\nSection=.text\n",
     ""},
    // A section above 0x80000000 is looked up like any other.
    {"HighRvaConverts",
     0x10000,
     0x80001000,
     {"--offset", "634"},
     0,
     "VA=80011234 RVA=80001234 Offset=00000634\nSection=.text\n",
     ""},
    {"HexPrefixRefused", 0x10000, 0x1000, {"--va", "0x10"}, 2, "", "--va: "},
    {"NonHexRefused", 0x10000, 0x1000, {"--rva", "12G4"}, 2, "", "--rva: "},
    {"NineDigitsRefused", 0x10000, 0x1000, {"--offset", "123456789"}, 2, "", "--offset: "},
    {"EmptyRefused", 0x10000, 0x1000, {"--va", ""}, 2, "", "--va: "},
    {"SignRefused", 0x10000, 0x1000, {"--va=-1"}, 2, "", "--va: "},
    {"NoAddressRefused", 0x10000, 0x1000, {}, 2, "", "Exactly 1 option"},
    {"TwoAddressesRefused", 0x10000, 0x1000, {"--va", "11234", "--rva", "1234"}, 2, "", "Exactly 1 option"},
};

class CliConvertTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(CliConvertTest, PrintsTheThreeFormsOrRefuses) {
    const ConvertCase& test = GetParam();
    const TempFile target = WriteTempFile(ConverterImage(test.ImageBase, test.VOffset));
    std::vector<std::string> args{"convert", target.Path};
    args.insert(args.end(), test.Address.begin(), test.Address.end());

    const CliRun run = RunCli(args);

    EXPECT_EQ(run.ExitCode, test.ExitCode) << run.Err;
    EXPECT_EQ(run.Out, test.Out);
    EXPECT_EQ(run.Err.substr(0, std::string(test.ErrStart).size()), test.ErrStart) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliConvertTest, testing::ValuesIn(kConvertCases),
                         [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.Name; });

}  // namespace
