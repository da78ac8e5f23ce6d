/*
 * Turns numbers into hex text and typed hex back into numbers, and makes names fit to print.
 * Parsing runs through one strict path: the 32-bit functions rest on the 64-bit one, which accepts
 * bare hex digits only, with no sign, prefix or blank. Formatting pads to a least width and goes
 * to printf only for unusual widths. Printing a name first looks for control bytes, so that the
 * common name without one is copied in one go. Nothing is kept between calls.
 */
#include "TextUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

// Empty text passes, since no character fails; ParseHexValue64 therefore tests for it separately.
bool IsValidNumber(std::string_view text) {
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
    }
    return true;
}

std::string UpperCaseText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Only ASCII letters change, whatever the locale, so UTF-8 bytes pass through untouched.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string GetTempFolder() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset. The folder is thus never empty, which back()
    // below relies on, and callers can append a file name directly.
    std::string folder = (fromEnvironment && *fromEnvironment) ? fromEnvironment : "/tmp";
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

namespace {

// value in upper-case hex with zeros in front up to digits (0 to 16), as
// "%0*X" writes it, without printf's set-up: info shows a hundred of these.
std::string PaddedHex(std::uint64_t value, int digits) {
    // Starts at 1 so that zero still has a digit. The limit of 16 keeps the shift at 60 or less,
    // as shifting by 64 would be undefined. 0x1A3 has length 3 and with 8 digits becomes 000001A3.
    int length = 1;
    while (length < 16 && (value >> (4 * length)) != 0) ++length;
    std::string text(static_cast<std::size_t>(std::max(length, digits)), '0');
    // Fills from the right and ends once value is used up; length has made room for each digit,
    // and the zeros in front are already there.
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

std::string PadHex(std::string_view text, bool eightDigits) {
    const std::size_t width = eightDigits ? 8 : 4;
    // Longer text is returned whole, never cut.
    if (text.size() >= width) return std::string(text);
    return std::string(width - text.size(), '0') + std::string(text);
}

std::optional<std::uint64_t> ParseHexValue64(std::string_view text, std::size_t maxDigits) {
    // Sixteen digits fill 64 bits exactly, so a larger limit is refused and the shift below cannot
    // lose a digit.
    if (text.empty() || text.size() > maxDigits || maxDigits > 16 || !IsValidNumber(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = (c >= '0' && c <= '9')   ? static_cast<std::uint64_t>(c - '0')
                                    : (c >= 'a' && c <= 'f') ? static_cast<std::uint64_t>(c - 'a' + 10)
                                                             : static_cast<std::uint64_t>(c - 'A' + 10);
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 0x10 | 0xF, which
        // is 31.
        value = (value << 4) | digit;
    }
    return value;
}

std::optional<std::uint32_t> ParseHexValue(std::string_view text) {
    const auto value = ParseHexValue64(text, 8);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Text that does not parse leaves stored alone and the old value comes back as text, so a field
// can be reset from the result. "1f" with four digits stores 31 and returns 001F.
std::string ParseHexText(std::string_view text, std::uint32_t& stored, bool eightDigits) {
    const int digits = eightDigits ? 8 : 4;
    if (const auto value = ParseHexValue(text)) {
        stored = *value;
        return PadHex(UpperCaseText(text), eightDigits);
    }
    return HexText(stored, digits);
}

std::string CountText(std::int64_t count) {
    // 26 reads "1Ah (26d)". The longest result, 16 hex digits and a signed 64-bit decimal, fits
    // the buffer.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%llXh (%lldd)", static_cast<unsigned long long>(count),
                  static_cast<long long>(count));
    return buffer;
}

std::string CommandLineArgument(std::string_view commandLine) {
    // Looks for the quote that closes the program's path and the space after it; without that pair
    // the result is empty.
    const auto quote = commandLine.find("\" ");
    if (quote == std::string_view::npos) return {};
    return std::string(commandLine.substr(quote + 2));
}

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Whether name holds a control byte, eight bytes at a time: a list's names are
// checked by the ten thousand and almost never hold one. A word's test may
// also fire for a byte next to a control byte, never without one.
bool HasControl(std::string_view name) {
    constexpr std::uint64_t kEachByte = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word = 0;
        // Copied instead of read through a cast pointer, because name may start at any address.
        std::memcpy(&word, name.data() + at, 8);
        // A byte below 0x20 borrows in the subtraction and gets its high bit set; ~word drops
        // bytes that had that bit already, such as UTF-8 bytes.
        const std::uint64_t below20 = (word - kEachByte * 0x20) & ~word & kHighBits;
        // The XOR turns 0x7F into 0, which the next line finds with the same borrow.
        const std::uint64_t delete7F = word ^ (kEachByte * 0x7F);
        if ((below20 | ((delete7F - kEachByte) & ~delete7F & kHighBits)) != 0) return true;
    }
    return std::any_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(), IsControl);
}

}  // namespace

void AppendPrintable(std::string& text, std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!HasControl(name)) {
        text.append(name);
        return;
    }
    // Runs of ordinary bytes go in with one append each: a list's 40,000
    // names would otherwise be copied a byte at a time.
    while (!name.empty()) {
        const auto control = std::find_if(name.begin(), name.end(), IsControl);
        const auto run = static_cast<std::size_t>(control - name.begin());
        text.append(name.data(), run);
        if (run == name.size()) return;
        const auto byte = static_cast<unsigned char>(name[run]);
        // Four characters without an ending zero, hence the append with a size. A line feed
        // becomes \x0A.
        const char escaped[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
        text.append(escaped, sizeof escaped);
        name.remove_prefix(run + 1);
    }
}

std::string PrintableName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    AppendPrintable(shown, name);
    return shown;
}
