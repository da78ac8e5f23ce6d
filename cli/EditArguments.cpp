#include "EditArguments.h"

#include <charconv>

#include "io/TextUtils.h"

namespace {

constexpr std::size_t kSectionNameBytes = 8;

std::string Quoted(std::string_view text) {
    // Appended, not "'" + text: g++ 12 at -O3 warns (-Wrestrict) about that form.
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

}  // namespace

Result<Assignment> SplitAssignment(std::string_view word, std::string_view expectedForm) {
    const std::size_t equals = word.find('=');
    // An empty key is refused but an empty value passes: "A=" gives "A" and "", and "A=B=C" gives
    // "A" and "B=C".
    if (equals == std::string_view::npos || equals == 0) {
        return Refusal("Expected " + std::string(expectedForm) + ", got " + Quoted(word) + ".");
    }
    return Assignment{std::string(word.substr(0, equals)), std::string(word.substr(equals + 1))};
}

Result<std::uint32_t> CheckHexValue(std::string_view field, std::string_view text, std::uint32_t maxValue) {
    const auto value = ParseHexValue(text);
    if (!value) {
        return Refusal(std::string(field) + ": expected 1 to 8 hexadecimal digits without prefix, got " + Quoted(text) +
                       ".");
    }
    if (*value > maxValue) {
        // A 32-bit value cannot exceed 0xFFFFFFFF, so this branch is reached for narrower limits.
        // With 0xFF, the input 1ff is refused as a byte with FF at most; with 0xFFFF the message
        // speaks of a word and shows four digits.
        const bool byte = maxValue <= 0xFF;
        return Refusal(std::string(field) + (byte ? " is a byte: " : " is a word: ") + HexText(maxValue, byte ? 2 : 4) +
                       " at most, got " + UpperCaseText(text) + ".");
    }
    return *value;
}

Result<std::uint64_t> CheckFieldValue(std::string_view field, std::string_view text, int widthBytes) {
    if (widthBytes != 8) {
        // Widths other than 1, 2 and 8 get the full 32-bit range.
        const std::uint32_t maxValue = widthBytes == 1 ? 0xFF : widthBytes == 2 ? 0xFFFF : 0xFFFFFFFF;
        const auto value = CheckHexValue(field, text, maxValue);
        if (!value) return value.error();
        return std::uint64_t{value.value()};
    }
    const auto value = ParseHexValue64(text, 16);
    if (!value) {
        return Refusal(std::string(field) + ": expected 1 to 16 hexadecimal digits without prefix, got " +
                       Quoted(text) + ".");
    }
    return *value;
}

Result<std::string> CheckSectionName(std::string_view text) {
    // The size counts bytes, so a character that takes two bytes in UTF-8 uses two of the eight.
    if (text.size() > kSectionNameBytes) {
        return Refusal("A section name holds at most 8 bytes; " + Quoted(text) + " has " + std::to_string(text.size()) +
                       ".");
    }
    return std::string(text);
}

Result<std::size_t> CheckSectionNumber(std::string_view text) {
    std::size_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // The whole text must be consumed: "3x" stops early, "-1" is no unsigned number, and a number
    // too large for size_t sets error. Zero is refused because counting starts at 1.
    if (text.empty() || error != std::errc{} || stop != end || number == 0) {
        return Refusal("Expected a section number counted from 1, got " + Quoted(text) + ".");
    }
    return number;
}

std::optional<bool> TakeFlagOperator(std::string& key) {
    // The key is changed when an operator is found and left as typed otherwise: "X+" becomes "X"
    // and gives true, "X-" becomes "X" and gives false.
    if (key.empty() || (key.back() != '+' && key.back() != '-')) return std::nullopt;
    const bool set = key.back() == '+';
    key.pop_back();
    return set;
}

Result<std::uint32_t> CheckFlagNames(std::string_view field, std::string_view names, FlagWord word) {
    std::uint32_t mask = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = names.find(',', start);
        // For "A,B" the first turn takes "A" and moves start to 2, and the second finds no comma
        // and takes the rest. An empty piece, as after a trailing comma, is looked up like any
        // other name.
        const std::string_view name = names.substr(start, comma == std::string_view::npos ? names.npos : comma - start);
        const std::optional<std::uint32_t> bit = FlagByName(word, name);
        if (!bit) {
            return Refusal("Unknown flag '" + std::string(name) + "' for " + std::string(field) + ": expected one of " +
                           FlagNameList(word) + ".");
        }
        // A name given twice sets the same bits again, so duplicates change nothing. One unknown
        // name drops the mask gathered so far.
        mask |= *bit;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return mask;
}
