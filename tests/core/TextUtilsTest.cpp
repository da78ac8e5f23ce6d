// Hex text as the boxes show and accept it, counts, the temporary folder and
// the target named on a command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/TextUtils.h"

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

TEST(Latin1ToUtf8, GivesEachByteTheCharacterOfItsNumber) {
    const struct {
        std::string text;
        ControlBytes controls;
        std::string expected;
    } cases[] = {
        {".text", ControlBytes::Keep, ".text"},
        {"", ControlBytes::AsDots, ""},
        {"\x7F\x80\xBF\xC0\xFF", ControlBytes::Keep, "\x7F\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
        // Already UTF-8 text is not recognised: each of its bytes is converted.
        {"\xC3\xA4", ControlBytes::Keep, "\xC3\x83\xC2\xA4"},
        {std::string("a\0\tb", 4), ControlBytes::Keep, std::string("a\0\tb", 4)},
        {std::string("a\0\tb\x1F\x7F", 6), ControlBytes::AsDots, "a..b.."},
        // The C1 range is no control byte here: it stays a character.
        {"\x80\x9F ~", ControlBytes::AsDots, "\xC2\x80\xC2\x9F ~"},
    };
    for (const auto& c : cases) EXPECT_EQ(Latin1ToUtf8(c.text, c.controls), c.expected) << c.text;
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

TEST(PrintableName, EscapesControlCharactersOnly) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"GetProcAddress", "GetProcAddress"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"\x1F\x20\x7E\x7F\xA0\xFF", "\\x1F ~\\x7F\xA0\xFF"},
        {"LongerThanEightBytes\n", "LongerThanEightBytes\\x0A"},
        {"\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", "\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F\\x7F"},
        {"a\rb\x1B[31m.exe", "a\\x0Db\\x1B[31m.exe"},
        {"back\\slash", "back\\slash"},  // for reading, not exact: JsonString is
        // UTF-8 stays, but for the C1 controls U+0080..U+009F.
        {"caf\xC3\xA9.exe", "caf\xC3\xA9.exe"},
        {"\xC4\x9B\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC4\x9B\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 9B, 82 inside characters
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},  // CSI
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        // A byte from 0x80 to 0x9F outside a UTF-8 character is a C1 control
        // to a terminal that reads bytes; other stray bytes stay.
        {"\x9B"
         "2J",
         "\\x9B2J"},
        {"caf\xE9\x85", "caf\xE9\\x85"},
        {"\xE2\x82", "\xE2\\x82"},          // a character cut short
        {"\xED\xA0\x80", "\xED\xA0\\x80"},  // a surrogate is no character
        {"\xC0\x8A", "\xC0\\x8A"},          // nor an overlong newline
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;

    // Every byte value at every place of names up to two words and a tail
    // long, among bytes that sit next to the control ranges.
    for (std::size_t length = 1; length <= 19; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int value = 0; value < 256; ++value) {
                // None of them starts a UTF-8 character, and A0 ends none that is a control.
                static constexpr char kNeighbours[] = {'\x20', '\x7E', '\xA0'};
                std::string name(length, kNeighbours[(length + at) % 3]);
                name[at] = static_cast<char>(value);
                const bool control = value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F);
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

TEST(JsonString, KeepsUtf8AndEscapesOtherBytesAsLowSurrogates) {
    const struct {
        std::string bytes;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"hello.exe", R"("hello.exe")"},
        {"caf\xC3\xA9.exe", "\"caf\xC3\xA9.exe\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"caf\xE9.exe", R"("caf\udce9.exe")"},
        // The six characters of such an escape, typed in a name, stay apart
        // from it: their backslash is doubled.
        {"caf\\udce9.exe", R"("caf\\udce9.exe")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x1B\x1F\x7F", 4), R"("\u0000\u001b\u001f\u007f")"},
        {"\xC2\x9B\xC2\xA0", "\"\\u009b\xC2\xA0\""},  // C1 CSI escaped, no-break space kept
        {"\x9B", R"("\udc9b")"},                      // a stray byte, not the character U+009B
        {"\xE2\x82", R"("\udce2\udc82")"},            // cut short
        {"\xE2\x82"
         "A",
         R"("\udce2\udc82A")"},
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},            // an encoded surrogate
        {"\xC0\xAF", R"("\udcc0\udcaf")"},                      // overlong '/'
        {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                   // U+FFFD itself is text
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.json;
}

// Reads a JsonString literal back into bytes, as a consumer with
// surrogateescape does: U+DC80..U+DCFF are the bytes 80..FF, every other code
// point its UTF-8. nullopt for anything else (an escape that is not there).
std::optional<std::string> BytesOfJsonString(std::string_view json) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    json = json.substr(1, json.size() - 2);
    std::string bytes;
    for (std::size_t at = 0; at < json.size(); ++at) {
        if (json[at] == '"' || static_cast<unsigned char>(json[at]) < 0x20) return std::nullopt;
        if (json[at] != '\\') {
            bytes += json[at];
            continue;
        }
        if (++at == json.size()) return std::nullopt;
        const std::string_view shortForms = "\"\\bfnrt";
        if (const auto form = shortForms.find(json[at]); form != std::string_view::npos) {
            bytes += "\"\\\b\f\n\r\t"[form];
            continue;
        }
        if (json[at] != 'u' || at + 4 >= json.size()) return std::nullopt;
        const std::optional<std::uint32_t> code = ParseHexValue(json.substr(at + 1, 4));
        if (!code) return std::nullopt;
        at += 4;
        if (*code >= 0xDC80 && *code <= 0xDCFF) {
            bytes += static_cast<char>(*code - 0xDC00);
        } else if (*code < 0x80) {
            bytes += static_cast<char>(*code);
        } else if (*code < 0x800) {
            bytes += static_cast<char>(0xC0 | (*code >> 6));
            bytes += static_cast<char>(0x80 | (*code & 0x3F));
        } else {
            return std::nullopt;  // JsonString writes no other escape
        }
    }
    return bytes;
}

TEST(JsonString, GivesEveryByteStringBackExactly) {
    std::vector<std::string> names;
    for (int first = 0; first < 256; ++first) {
        names.emplace_back(1, static_cast<char>(first));
        for (int second = 0; second < 256; ++second)
            names.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
    // Longer names of bytes that begin, continue and end UTF-8 characters.
    std::uint32_t state = 12345;
    for (int n = 0; n < 20000; ++n) {
        static constexpr unsigned char kBytes[] = {'a',  '\\', '"',  0x00, 0x1B, 0x7F, 0x80, 0x9B, 0xA0, 0xBF,
                                                   0xC2, 0xC3, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
        std::string name;
        for (int i = 0; i < 12; ++i) {
            state = state * 1103515245u + 12345u;
            name += static_cast<char>(kBytes[(state >> 16) % std::size(kBytes)]);
        }
        names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string json = JsonString(name);
        ASSERT_EQ(BytesOfJsonString(json), name) << json;
        // What comes out holds no control character and no byte outside a
        // UTF-8 character (a lead byte and its continuation bytes).
        ASSERT_EQ(PrintableName(json), json) << json;
        for (std::size_t at = 0; at < json.size();) {
            const auto lead = static_cast<unsigned char>(json[at++]);
            const std::size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 9;
            ASSERT_LE(at + more, json.size()) << json;
            for (std::size_t i = 0; i < more; ++i, ++at)
                ASSERT_EQ(static_cast<unsigned char>(json[at]) >> 6, 2) << json;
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
