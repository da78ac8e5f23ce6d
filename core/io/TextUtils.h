#pragma once
// Hex text as the program shows and accepts it, and small text helpers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// True when every character is 0-9, a-f or A-F (the empty text included).
bool IsValidNumber(std::string_view text);

// a-z become A-Z; every other byte stays.
std::string UpperCaseText(std::string_view text);
// A-Z become a-z; every other byte stays.
std::string LowerCaseText(std::string_view text);

// The user's temporary folder with its closing '/': $TMPDIR or /tmp.
std::string GetTempFolder();

// Upper-case hex of value, zero-padded on the left to at least digits digits.
std::string HexText(std::uint32_t value, int digits);

// The same for a 64-bit value (a PE32+ image base or VA).
std::string HexText64(std::uint64_t value, int digits);

// Bytes as hex digits, two a byte, in file order ("4D5A9000"), upper or lower
// case, with separator (for example ' ') between bytes when it is not '\0'.
enum class HexCase { Upper, Lower };
std::string BytesHexText(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Upper, char separator = '\0');

// "0" characters in front of text up to 8 (or 4) characters; never cuts.
std::string PadHex(std::string_view text, bool eightDigits);

// The value of a non-empty hex text of at most 8 digits; nullopt otherwise.
std::optional<std::uint32_t> ParseHexValue(std::string_view text);
// The value of a non-empty hex text of at most maxDigits (up to 16) digits.
std::optional<std::uint64_t> ParseHexValue64(std::string_view text, std::size_t maxDigits);

// Validates typed text for a value box: a non-empty hex text is stored into
// stored and returned upper-cased and padded; anything else leaves stored as
// it was and returns its hex text. (The window's ParseHexField uses this on
// its HeaderFields entry.)
std::string ParseHexText(std::string_view text, std::uint32_t& stored, bool eightDigits);

// A name from a file, or a path, as the program prints it as text: control
// characters as \xHH, one per byte, so that a hostile name cannot move the
// cursor, recolour a terminal or break a line. They are the bytes below 0x20
// and 0x7F; the C1 controls U+0080 to U+009F, written in UTF-8 (C2 80 to
// C2 9F); and a byte from 0x80 to 0x9F that is no part of a UTF-8 character
// (a C1 control to a terminal that reads bytes). Every other byte stays, a
// backslash too: this text is for reading, JsonString is the exact form.
std::string PrintableName(std::string_view name);
// The same, appended to text.
void AppendPrintable(std::string& text, std::string_view name);

// bytes (a path, or a name) as a JSON string literal, quotes included, from
// which the bytes can be had back exactly. Valid UTF-8 stays as it is, but
// for the control characters (below 0x20, 0x7F, U+0080 to U+009F), written
// \u00XX or as JSON's short escapes. Each byte that is no part of a valid
// UTF-8 character is written \udcXX, the code point U+DC00 plus the byte, as
// Python's "surrogateescape" reads such bytes: no UTF-8 text decodes to
// U+DC80..U+DCFF, so these never stand for anything else.
std::string JsonString(std::string_view bytes);
// The same, appended to json.
void AppendJsonString(std::string& json, std::string_view bytes);
// The bytes back from a literal JsonString wrote (quotes included); nullopt
// for text that is not such a literal.
std::optional<std::string> BytesFromJsonString(std::string_view literal);

// What Latin1ToUtf8 does with the control bytes (below 0x20, and 0x7F).
enum class ControlBytes {
    Keep,    // as the characters of the same number
    AsDots,  // as '.', for a row that a control character would break
};

// Names in a PE file are bytes with no code page: they are shown one
// character per byte, the character of the same number (ISO 8859-1), so
// ASCII stays as it is and each byte from 0x80 up becomes two UTF-8 bytes.
// No byte is lost or refused. Bytes 0x80 to 0x9F become U+0080 to U+009F
// with either choice of controls.
std::string Latin1ToUtf8(std::string_view text, ControlBytes controls = ControlBytes::Keep);

// A count as hex, "h (", decimal, "d)": 26 reads "1Ah (26d)".
std::string CountText(std::int64_t count);

// The target named on a whole command line: the text after the first double
// quote that is followed by a blank (past that blank), to the end. "" when
// there is no such quote, so a bare program path opens nothing.
std::string CommandLineArgument(std::string_view commandLine);
