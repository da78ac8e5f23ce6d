// Hex text as the boxes show and accept it, counts, the temporary folder and
// the target named on a command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "TextUtils.h"

namespace {

TEST(IsValidNumber, AcceptsHexDigitsOnly) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"00001000", true},
        {"ffff", true},
        {"DeadBeef", true},
        {"0123456789abcdefABCDEF", true},  // no length limit
        {"", true},
        {"12G4", false},
        {"0x10", false},
        {" 12", false},
        {"12 ", false},
        {"12h", false},
        {"-1", false},
        {"+1", false},
        {"g", false},
        {"/", false},  // just below '0'
        {":", false},  // just above '9'
        {"@", false},  // just below 'A'
        {"`", false},  // just below 'a'
        {std::string("1\0"
                     "2",
                     3),
         false},
        {"\xE4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidNumber(c.text), c.valid) << '"' << c.text << '"';
}

TEST(UpperCaseText, RaisesOnlyAsciiLetters) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"1a2b3c", "1A2B3C"}, {"0123456789", "0123456789"}, {"", ""}, {"az`{", "AZ`{"},
        {"ABC", "ABC"},       {"\xE4\xF6x", "\xE4\xF6X"},  // bytes outside a-z stay
    };
    for (const auto& c : cases) EXPECT_EQ(UpperCaseText(c.text), c.expected) << c.text;
}

TEST(HexText, PadsToAtLeastTheDigitsAsked) {
    EXPECT_EQ(HexText(0x1A, 2), "1A");
    EXPECT_EQ(HexText(0, 8), "00000000");
    EXPECT_EQ(HexText(0xFFFFFFFF, 8), "FFFFFFFF");
    EXPECT_EQ(HexText(0xabc, 4), "0ABC");
    EXPECT_EQ(HexText(0x12345, 4), "12345");
    EXPECT_EQ(HexText(0, 0), "0");
    EXPECT_EQ(HexText(0x10, 1), "10");
    EXPECT_EQ(HexText(0x80000000, 0), "80000000");
    EXPECT_EQ(HexText(0x1, 12), "000000000001");
    EXPECT_EQ(HexText64(0, 16), "0000000000000000");
    EXPECT_EQ(HexText64(0xFEDCBA9876543210u, 0), "FEDCBA9876543210");
    EXPECT_EQ(HexText64(0x100000000u, 8), "100000000");
    EXPECT_EQ(HexText64(0xABCu, 18), "000000000000000ABC");
}

TEST(PadHex, PutsZerosInFrontAndNeverCuts) {
    const struct {
        std::string text;
        bool eightDigits;
        std::string expected;
    } cases[] = {
        {"1000", true, "00001000"}, {"ff", false, "00ff"},          {"", true, "00000000"},
        {"", false, "0000"},        {"12345678", true, "12345678"}, {"123456789", true, "123456789"},
        {"12345", false, "12345"},
    };
    for (const auto& c : cases) EXPECT_EQ(PadHex(c.text, c.eightDigits), c.expected) << c.text;
}

TEST(ParseHexValue, AcceptsOneToEightHexDigits) {
    const struct {
        std::string text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"1000", 0x1000},         {"0", 0},
        {"ffffffff", 0xFFFFFFFF}, {"0000000A", 0xA},
        {"", std::nullopt},       {"123456789", std::nullopt},
        {"12G", std::nullopt},    {"0x1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHexValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseHexText, StoresValidTextAndOtherwiseShowsTheStoredValue) {
    const struct {
        std::string text;
        std::uint32_t stored;
        bool eightDigits;
        std::string shown;
        std::uint32_t storedAfter;
    } cases[] = {
        {"1000", 5, true, "00001000", 0x1000},         {"ab", 5, false, "00AB", 0xAB},
        {"deadbeef", 0, true, "DEADBEEF", 0xDEADBEEF}, {"", 0x1234, true, "00001234", 0x1234},
        {"", 0x1234, false, "1234", 0x1234},           {"xyz", 0xBEEF, false, "BEEF", 0xBEEF},
        {"12 4", 0x10, true, "00000010", 0x10},        {"123456789", 7, true, "00000007", 7},
    };
    for (const auto& c : cases) {
        std::uint32_t stored = c.stored;
        EXPECT_EQ(ParseHexText(c.text, stored, c.eightDigits), c.shown) << '"' << c.text << '"';
        EXPECT_EQ(stored, c.storedAfter) << '"' << c.text << '"';
    }
}

TEST(PrintableName, EscapesControlBytesOnly) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"GetProcAddress", "GetProcAddress"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"\x1F\x20\x7E\x7F\x80\xFF", "\\x1F ~\\x7F\x80\xFF"},
        {"LongerThanEightBytes\n", "LongerThanEightBytes\\x0A"},
        {"\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", "\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;

    // Every byte value at every place of names up to two words and a tail
    // long, among bytes that sit next to the control ranges.
    for (std::size_t length = 1; length <= 19; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int value = 0; value < 256; ++value) {
                static constexpr char kNeighbours[] = {'\x20', '\x7E', '\x80'};
                std::string name(length, kNeighbours[(length + at) % 3]);
                name[at] = static_cast<char>(value);
                const bool control = value < 0x20 || value == 0x7F;
                std::string shown = name;
                if (control) {
                    static constexpr char kDigits[] = "0123456789ABCDEF";
                    shown.replace(at, 1, std::string{'\\', 'x', kDigits[value >> 4], kDigits[value & 0xF]});
                }
                ASSERT_EQ(PrintableName(name), shown) << "length " << length << " at " << at << " byte " << value;
            }
        }
    }
}

TEST(CountText, ShowsHexThenDecimal) {
    const struct {
        std::int64_t count;
        const char* text;
    } cases[] = {
        {26, "1Ah (26d)"}, {12, "Ch (12d)"}, {0, "0h (0d)"}, {255, "FFh (255d)"}, {65536, "10000h (65536d)"},
    };
    for (const auto& c : cases) EXPECT_EQ(CountText(c.count), c.text) << c.count;
}

TEST(CommandLineArgument, TakesTheTextAfterTheQuotedProgramPath) {
    const struct {
        std::string commandLine;
        std::string argument;
    } cases[] = {
        {"\"C:\\Brantle\\Brantle.exe\" C:\\t\\target.exe", "C:\\t\\target.exe"},
        {"\"/opt/brantle\" /home/u/my file.exe", "/home/u/my file.exe"},  // blanks kept
        {"\"/opt/brantle\" ", ""},
        {"\"/opt/brantle\"", ""},
        {"\"/opt/brantle\" \"/q/t.exe\"", "\"/q/t.exe\""},  // quotes kept
        {"/opt/brantle /q/t.exe", ""},                      // no quoted program path
        {"\"/opt/a\"b\" c.exe", "c.exe"},                   // the first quote followed by a blank
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLineArgument(c.commandLine), c.argument) << c.commandLine;
}

// Restores TMPDIR when the test ends.
class TmpDirVariable {
public:
    TmpDirVariable() {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
    }
    ~TmpDirVariable() {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TmpDirVariable(const TmpDirVariable&) = delete;
    TmpDirVariable& operator=(const TmpDirVariable&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(GetTempFolder, EndsWithASeparatorSoANameCanBeAppended) {
    const TmpDirVariable restore;
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(GetTempFolder(), "/var/tmp/");
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(GetTempFolder(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempFolder(), "/tmp/");
}

}  // namespace
