// The commands on a real 64-bit (PE32+) program: info, report and convert show
// the 64-bit image base and no Base Of Data, and a one-field set changes only
// that field's bytes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "EditFixtures.h"
#include "PeBuilder.h"

namespace {

// Shared by the tests below as input only; the set test edits copies of its bytes.
const std::string kHello64 = RealFixturePath("hello64.exe");

TEST(CliPe32Plus, TextAndReportShowTheWholeImageBaseAndNoBaseOfData) {
    struct Case {
        std::vector<std::string> Args;
        const char* ImageBaseLine;
    };
    // The needles include the line ending, \n for info and \r\n for report, so extra digits after
    // the value would fail too.
    for (const Case& c : {Case{{"info", kHello64}, "Image Base               : 0000000140000000\n"},
                          Case{{"report", kHello64}, "Image Base :              0000000140000000\r\n"},
                          // The import directory comes from the PE32+ position.
                          Case{{"report", kHello64}, "Import Table :            0000D000\r\n"}}) {
        const CliRun run = RunCli(c.Args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(run.Out.find(c.ImageBaseLine), std::string::npos) << run.Out;
        // PE32+ has no such field: the wider image base takes up its four bytes.
        EXPECT_EQ(run.Out.find("Base Of Data"), std::string::npos) << c.Args[0];
    }
}

TEST(CliPe32Plus, JsonCarriesTheFullImageBaseAndNoBaseOfDataKey) {
    const CliRun run = RunCli({"info", "--json", kHello64});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto info = nlohmann::json::parse(run.Out);
    EXPECT_TRUE(info["pe32plus"].get<bool>());
    EXPECT_EQ(info["pe32plusNote"], "64-bit (PE32+)");
    // The value needs 33 bits; cut to 32 it would read 0x40000000, hence the 64-bit type.
    EXPECT_EQ(info["header"]["imageBase"].get<std::uint64_t>(), 0x140000000u);
    // The key must be absent, not null. contains is needed because info is const, where operator[]
    // on a missing key is undefined.
    EXPECT_FALSE(info["header"].contains("baseOfData"));
    EXPECT_EQ(info["dataDirectories"]["import"]["rva"], 0xD000);
}

// The successful rows agree on one mapping: VA 140001010 less the base 140000000 is RVA 1010, and
// .text's bytes lie 0xC00 lower in the file, at 410. A well-formed address outside the image exits
// with 1, a malformed one with 2, and both leave standard output empty.
TEST(CliPe32Plus, ConvertTakesAndPrintsSixteenDigitVas) {
    struct Case {
        std::vector<std::string> Address;
        int ExitCode;
        const char* Out;
    };
    for (const Case& c :
         {Case{{"--rva", "1000"}, 0, "VA=0000000140001000 RVA=00001000 Offset=00000400\nSection=.text\n"},
          Case{{"--va", "0000000140001010"}, 0, "VA=0000000140001010 RVA=00001010 Offset=00000410\nSection=.text\n"},
          Case{{"--va", "1000"}, 1, ""},                  // below the image base
          Case{{"--va", "10000000140001000"}, 2, ""}}) {  // 17 digits
        std::vector<std::string> args{"convert", kHello64};
        args.insert(args.end(), c.Address.begin(), c.Address.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Address[1] << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Address[1];
    }
}

TEST(CliPe32Plus, OneFieldSetChangesOnlyThatFieldsBytes) {
    const Bytes before = ReadWholeFile(kHello64);
    const std::size_t pe = Get32(before, 0x3C);
    struct Case {
        const char* Assignment;
        // Counted from the PE signature, not from the optional header, which starts 0x18 bytes
        // later (4 for the signature, 20 for the file header). ImageBase, at 0x18 in the optional
        // header, is thus at 0x30.
        std::size_t Offset;
        std::uint64_t Value;
        int Width;
    };
    for (const Case& c :
         {Case{"ImageBase=7FF612340000", 0x30, 0x7FF612340000, 8}, Case{"SectionAlignment=2000", 0x38, 0x2000, 4},
          Case{"Checksum=ABCDEF01", 0x58, 0xABCDEF01, 4}, Case{"Subsystem=2", 0x5C, 2, 2}}) {
        // Each case starts again from the untouched bytes, so edits don't add up.
        const EditRun edit = RunOnCopy(before, {"set"}, {c.Assignment});
        ASSERT_EQ(edit.Run.ExitCode, 0) << c.Assignment << edit.Run.Err;
        Bytes expected = before;
        for (int i = 0; i < c.Width; ++i) {
            // Little-endian, lowest byte first: SectionAlignment=2000 gives 00 20 00 00.
            Put8(expected, pe + c.Offset + i, static_cast<std::uint8_t>(c.Value >> (8 * i)));
        }
        // Comes after the field's bytes, since the checksum covers them. When Checksum itself is
        // set, the given value must stay as typed.
        if (c.Offset != 0x58) PutWrittenChecksum(expected);  // the linker stored one
        EXPECT_EQ(edit.After, expected) << c.Assignment;
    }
}

}  // namespace
