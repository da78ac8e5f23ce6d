#pragma once
// A write planned against the file as it is now: the bytes to replace, the
// bytes they must still be, and what goes in their place, so that a write
// can be checked, journaled, shown (--dry-run) and undone before or after it
// happens.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/Failure.h"

// One stretch of bytes to replace.
struct ByteChange {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Old;  // what the file must hold there (as loaded)
    std::vector<std::uint8_t> New;  // the same number of bytes to write
    std::string Field;              // what the bytes are ("Entry Point", "section header 2 (.text)")
    // The value before and after as the user reads it (hex digits); empty
    // where the change is not one value.
    std::string OldValue;
    std::string NewValue;
};

struct WritePlan {
    // What the user asked for, as the journal and the history name it
    // ("set", "Save changes", "rebuild").
    std::string Command;
    std::vector<ByteChange> Changes;
    // The size the file must have before the write; -1: any size.
    std::int64_t ExpectedSize = -1;
    // The size after the write; -1: unchanged. A larger size is filled with
    // zeros before the changes are written; a smaller one cuts the file.
    std::int64_t NewSize = -1;

    bool Empty() const { return Changes.empty() && NewSize < 0; }
};

// Adds a change of value from oldValue to newValue, width bytes least
// significant first, unless the bytes are the same.
void PlanValue(WritePlan& plan, std::int64_t offset, std::uint64_t oldValue, std::uint64_t newValue, int width,
               const std::string& field);

// Adds a change of bytes unless they are the same.
void PlanBytes(WritePlan& plan, std::int64_t offset, std::vector<std::uint8_t> oldBytes,
               std::vector<std::uint8_t> newBytes, const std::string& field);

// Two changes that would write the same bytes: a Refused failure (nothing
// written) naming both, for the file at path; nothing when none overlap.
Status CheckOverlaps(const WritePlan& plan, const std::string& path);

// One line per change, for --dry-run: "000000A8  Entry Point  00 10 00 00 → 34 12 00 00",
// and a line for a change of size.
std::vector<std::string> DescribePlan(const WritePlan& plan, std::int64_t currentSize);

// "Subsystem 0003 → 0002, Entry Point 00001000 → 00001234": what a
// writing command says it changed.
std::string SummarizePlan(const WritePlan& plan, std::int64_t currentSize);
