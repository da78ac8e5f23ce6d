/*
 * Turns numbers, raw bytes and names into text for display or JSON, and reads hex and JSON strings
 * back. Names are byte strings that need not be valid UTF-8: the display and JSON writers walk
 * them with the same character checks, copy ordinary runs whole and escape the rest. The JSON
 * writer gives a byte outside valid UTF-8 a code of its own, which the JSON reader turns back into
 * that byte, so a name survives the round trip. Letter case and digits are judged by ASCII ranges,
 * whatever the locale.
 */
#include "io/TextUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

// An empty text passes, so ParseHexValue64 tests for that itself.
bool IsValidNumber(std::string_view text) {
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
    }
    return true;
}

// Changes ASCII letters only; the bytes of a UTF-8 character stay as they are.
std::string UpperCaseText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string LowerCaseText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string GetTempFolder() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string folder = (fromEnvironment && *fromEnvironment) ? fromEnvironment : "/tmp";
    // folder is not empty here, since an unset or empty TMPDIR gave "/tmp", so back() is valid.
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

namespace {

// value in upper-case hex with zeros in front up to digits (0 to 16), as
// "%0*X" writes it, without printf's set-up: info shows a hundred of these.
std::string PaddedHex(std::uint64_t value, int digits) {
    // Counts the digits needed, at least one so that 0 shows as "0". For 0x1A3 the count stops at
    // 3, as a shift by 12 leaves nothing. Stopping at 16 keeps the shift at 60 or less; a shift by
    // 64 would be undefined.
    int length = 1;
    while (length < 16 && (value >> (4 * length)) != 0) ++length;
    std::string text(static_cast<std::size_t>(std::max(length, digits)), '0');
    // Fills from the right and stops once value is used up, leaving the zeros in front: 0x1A3 in 8
    // digits gives "000001A3".
    for (auto digit = text.rbegin(); value != 0; ++digit, value >>= 4) *digit = "0123456789ABCDEF"[value & 0xF];
    return text;
}

}  // namespace

std::string HexText(std::uint32_t value, int digits) {
    if (digits >= 0 && digits <= 15) return PaddedHex(value, digits);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

std::string HexText64(std::uint64_t value, int digits) {
    if (digits >= 0 && digits <= 16) return PaddedHex(value, digits);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// Only ever lengthens: a text already at or over the width comes back whole.
std::string PadHex(std::string_view text, bool eightDigits) {
    const std::size_t width = eightDigits ? 8 : 4;
    if (text.size() >= width) return std::string(text);
    return std::string(width - text.size(), '0') + std::string(text);
}

std::optional<std::uint64_t> ParseHexValue64(std::string_view text, std::size_t maxDigits) {
    // Sixteen digits fill 64 bits, so the limit keeps the shift below from losing any. Signs,
    // blanks and a "0x" prefix fail the digit check.
    if (text.empty() || text.size() > maxDigits || maxDigits > 16 || !IsValidNumber(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = (c >= '0' && c <= '9')   ? static_cast<std::uint64_t>(c - '0')
                                    : (c >= 'a' && c <= 'f') ? static_cast<std::uint64_t>(c - 'a' + 10)
                                                             : static_cast<std::uint64_t>(c - 'A' + 10);
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        value = (value << 4) | digit;
    }
    return value;
}

std::optional<std::uint32_t> ParseHexValue(std::string_view text) {
    const auto value = ParseHexValue64(text, 8);
    if (!value) return std::nullopt;
    // Eight digits at most were let through, so the cast loses nothing.
    return static_cast<std::uint32_t>(*value);
}

// Works like an input field: a valid text replaces stored and comes back in upper case and padded,
// "1f" as "001F" with four digits. An invalid one leaves stored alone and returns the text of the
// old value.
std::string ParseHexText(std::string_view text, std::uint32_t& stored, bool eightDigits) {
    const int digits = eightDigits ? 8 : 4;
    if (const auto value = ParseHexValue(text)) {
        stored = *value;
        return PadHex(UpperCaseText(text), eightDigits);
    }
    return HexText(stored, digits);
}

std::string Latin1ToUtf8(std::string_view text, ControlBytes controls) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (controls == ControlBytes::AsDots && (byte < 0x20 || byte == 0x7F)) {
            utf8 += '.';
        } else if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice: 0xE9 becomes C3
            // A9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// 26 gives "1Ah (26d)". A negative count shows its two's complement in the hex part.
std::string CountText(std::int64_t count) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%llXh (%lldd)", static_cast<unsigned long long>(count),
                  static_cast<long long>(count));
    return buffer;
}

// Returns what follows the first quote that has a space after it: "a b" c.txt gives c.txt. Without
// such a pair the result is empty.
std::string CommandLineArgument(std::string_view commandLine) {
    const auto quote = commandLine.find("\" ");
    if (quote == std::string_view::npos) return {};
    return std::string(commandLine.substr(quote + 2));
}

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

bool IsAsciiControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether text is plain printable ASCII, eight bytes at a time: a list's
// names are checked by the ten thousand and almost never hold anything else.
// A word's test may also fire for a byte next to a control byte, never
// without one; the caller then looks byte by byte.
bool IsPlainAscii(std::string_view text) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        // memcpy reads from an address of any alignment. Byte order does not matter, since only
        // the presence of a hit counts.
        std::memcpy(&word, text.data() + at, 8);
        // Subtracting 0x20 sets the high bit of a byte below it; & ~word drops bytes whose high
        // bit was set before.
        const std::uint64_t below20 = (word - kEachByte * 0x20) & ~word & kHighBits;
        // The XOR turns a 0x7F byte into zero, which the test below finds by subtracting 1.
        const std::uint64_t delete7F = word ^ (kEachByte * 0x7F);
        if ((below20 | ((delete7F - kEachByte) & ~delete7F & kHighBits) | (word & kHighBits)) != 0) return false;
    }
    // The last bytes, fewer than eight, are checked singly.
    return std::none_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || IsAsciiControl(byte);
    });
}

// The length of the valid UTF-8 character that text starts with (its first
// byte at least 0x80), or 0 when it starts with no such character: no
// overlong forms, surrogates or code points past U+10FFFF.
std::size_t Utf8Length(std::string_view text) {
    const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    // 0x80 to 0xBF only continue a character, and C0 and C1 could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 A0 starts at U+0800, the first code point that needs three bytes; ED A0 would start
        // the surrogates at U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a character cut off at the end is not read past.
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

// U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
bool IsC1Control(std::string_view character) {
    // Expects one character that Utf8Length accepted, so the second byte is known to be at least
    // 0x80.
    return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

void AppendByteEscape(std::string& text, unsigned char byte) {
    // The array has no terminating zero, hence the explicit length. Byte 0x1B gives \x1B.
    const char escaped[] = {'\\', 'x', kUpperDigits[byte >> 4], kUpperDigits[byte & 0xF]};
    text.append(escaped, sizeof escaped);
}

// Writes exactly four digits, so codePoint must not exceed 0xFFFF.
void AppendUnicodeEscape(std::string& json, unsigned codePoint) {
    const char escaped[] = {'\\',
                            'u',
                            kLowerDigits[(codePoint >> 12) & 0xF],
                            kLowerDigits[(codePoint >> 8) & 0xF],
                            kLowerDigits[(codePoint >> 4) & 0xF],
                            kLowerDigits[codePoint & 0xF]};
    json.append(escaped, sizeof escaped);
}

}  // namespace

void AppendPrintable(std::string& text, std::string_view name) {
    if (IsPlainAscii(name)) {
        text.append(name);
        return;
    }
    // Runs of ordinary bytes go in with one append each: a list's 40,000
    // names would otherwise be copied a byte at a time.
    std::size_t runStart = 0;
    std::size_t at = 0;
    // Copies the pending run, escapes length bytes and starts the next run after them. It moves at
    // itself, so the loop must not do so again.
    const auto escape = [&](std::size_t length) {
        text.append(name.data() + runStart, at - runStart);
        for (std::size_t i = 0; i < length; ++i) AppendByteEscape(text, static_cast<unsigned char>(name[at + i]));
        at += length;
        runStart = at;
    };
    while (at < name.size()) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            if (IsAsciiControl(byte))
                escape(1);
            else
                ++at;
            continue;
        }
        const std::size_t length = Utf8Length(name.substr(at));
        if (length == 0) {
            // Alone, 0x80 to 0x9F are controls in Latin-1 and get escaped; higher stray bytes are
            // copied as they are.
            if (byte <= 0x9F)
                escape(1);
            else
                ++at;
        } else if (IsC1Control(name.substr(at, length))) {
            escape(length);
        } else {
            at += length;
        }
    }
    // The last run has no escape after it to write it out.
    text.append(name.data() + runStart, at - runStart);
}

std::string PrintableName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    AppendPrintable(shown, name);
    return shown;
}

// Appends a quoted JSON string from which BytesFromJsonString restores the same bytes, valid UTF-8
// or not.
void AppendJsonString(std::string& json, std::string_view bytes) {
    json += '"';
    std::size_t runStart = 0;
    std::size_t at = 0;
    const auto flush = [&] { json.append(bytes.data() + runStart, at - runStart); };
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x80) {
            const std::size_t length = Utf8Length(bytes.substr(at));
            if (length != 0 && !IsC1Control(bytes.substr(at, length))) {
                at += length;
                continue;
            }
            flush();
            // A C1 control by its code point; any other byte as U+DC00 + byte.
            AppendUnicodeEscape(json, length != 0 ? static_cast<unsigned char>(bytes[at + 1]) : 0xDC00u + byte);
            at += length != 0 ? length : 1;
            runStart = at;
            continue;
        }
        if (byte != '"' && byte != '\\' && !IsAsciiControl(byte)) {
            ++at;
            continue;
        }
        flush();
        switch (byte) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\b':
                json += "\\b";
                break;
            case '\f':
                json += "\\f";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                AppendUnicodeEscape(json, byte);
        }
        runStart = ++at;
    }
    flush();
    json += '"';
}

namespace {

// Checks no range: the caller keeps surrogates out and stays within U+10FFFF. U+20AC takes the
// third branch and gives E2 82 AC.
void AppendUtf8(std::string& text, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::optional<std::uint32_t> FourHexDigits(std::string_view text, std::size_t at) {
    // Fewer than four characters left would otherwise parse as a shorter number.
    if (at + 4 > text.size()) return std::nullopt;
    return ParseHexValue(text.substr(at, 4));
}

}  // namespace

// A separator of '\0' means none. Bytes 0A and FF with ':' in upper case give "0A:FF".
std::string BytesHexText(std::span<const std::uint8_t> bytes, HexCase letters, char separator) {
    const char* digits = letters == HexCase::Upper ? kUpperDigits : kLowerDigits;
    std::string text;
    text.reserve(bytes.size() * (separator != '\0' ? 3 : 2));
    for (const std::uint8_t byte : bytes) {
        if (separator != '\0' && !text.empty()) text += separator;
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Takes the literal with its quotes and gives nullopt for a bare quote inside, an unknown or cut
// escape, or a surrogate without its partner, apart from the codes that stand for stray bytes.
std::optional<std::string> BytesFromJsonString(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
    const std::string_view body = literal.substr(1, literal.size() - 2);
    std::string bytes;
    bytes.reserve(body.size());
    for (std::size_t at = 0; at < body.size();) {
        const char c = body[at];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            bytes += c;
            ++at;
            continue;
        }
        if (at + 1 >= body.size()) return std::nullopt;
        const char kind = body[at + 1];
        at += 2;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                bytes += kind;
                continue;
            case 'b':
                bytes += '\b';
                continue;
            case 'f':
                bytes += '\f';
                continue;
            case 'n':
                bytes += '\n';
                continue;
            case 'r':
                bytes += '\r';
                continue;
            case 't':
                bytes += '\t';
                continue;
            case 'u':
                break;
            default:
                return std::nullopt;
        }
        const std::optional<std::uint32_t> unit = FourHexDigits(body, at);
        if (!unit) return std::nullopt;
        at += 4;
        if (*unit >= 0xDC80 && *unit <= 0xDCFF) {
            bytes += static_cast<char>(*unit - 0xDC00);  // a byte of no UTF-8 character
        } else if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (at + 2 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return std::nullopt;
            const std::optional<std::uint32_t> low = FourHexDigits(body, at + 2);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            at += 6;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(bytes, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            AppendUtf8(bytes, *unit);
        }
    }
    return bytes;
}

std::string JsonString(std::string_view bytes) {
    std::string json;
    // Room for the quotes and an unescaped text; escapes make it grow.
    json.reserve(bytes.size() + 2);
    AppendJsonString(json, bytes);
    return json;
}
