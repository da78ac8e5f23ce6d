#pragma once
// The words of the editing commands: KEY=VALUE pairs, hex values that must
// fit their field, section names and section numbers. Each check gives the
// value or a Refused failure whose message tells the user what is wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/Failure.h"
#include "pe/HeaderNames.h"

// Words the user typed that cannot be taken: one sentence, for a usage error.
inline Failure Refusal(std::string sentence) { return {FailureKind::Refused, std::move(sentence)}; }

struct Assignment {
    std::string Key;  // as typed
    std::string Value;
};

// "KEY=VALUE" split at its first '='; what names the expected form in the
// message ("NAME=HEX").
Result<Assignment> SplitAssignment(std::string_view word, std::string_view expectedForm);

// 1 to 8 hex digits without prefix whose value is at most maxValue (0xFFFF
// for a word field, 0xFF for a byte). field names the value in the message.
Result<std::uint32_t> CheckHexValue(std::string_view field, std::string_view text, std::uint32_t maxValue);

// A value for a field of widthBytes bytes (1, 2, 4 or 8): as CheckHexValue
// for the narrow widths, 1 to 16 hex digits for 8 bytes.
Result<std::uint64_t> CheckFieldValue(std::string_view field, std::string_view text, int widthBytes);

// A change of flag bits by name: "FIELD+=NAME[,NAME…]" sets them,
// "FIELD-=NAME" clears them.
struct FlagChange {
    bool Set = true;
    std::uint32_t Mask = 0;
    std::uint32_t ApplyTo(std::uint32_t value) const { return Set ? value | Mask : value & ~Mask; }
};

// Whether an assignment's key ends in '+' or '-' (the word was "KEY+=…" or
// "KEY-=…"); the key is then cut to the field's name.
std::optional<bool> TakeFlagOperator(std::string& key);

// The bits that a comma-separated list of constant names of word stands
// for; an unknown name is an error listing the valid ones.
Result<std::uint32_t> CheckFlagNames(std::string_view field, std::string_view names, FlagWord word);

// A section name: at most 8 bytes reach the section header.
Result<std::string> CheckSectionName(std::string_view text);

// A section number as the user counts: decimal, from 1. Only its form is
// checked here; the range needs the file.
Result<std::size_t> CheckSectionNumber(std::string_view text);
