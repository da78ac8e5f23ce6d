#pragma once
// Images and checks shared by the saving and rebuilding tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

// count bytes of a pattern that has no zero byte: seed, seed + 1, ... skipping 0.
inline Bytes NonZeroPattern(std::size_t count, std::uint8_t seed) {
    Bytes bytes(count);
    std::uint8_t value = seed;
    for (auto& byte : bytes) {
        if (value == 0) value = 1;
        byte = value++;
    }
    return bytes;
}

// The rows as a reload reads them back after a save: each Name field holds
// what the save wrote there.
inline std::vector<SectionRow> AsWritten(std::vector<SectionRow> rows) {
    for (auto& row : rows) row.NameBytes = SectionNameField(row);
    return rows;
}

inline TFileStruct SummaryOf(const std::string& path) {
    TFileStruct summary;
    ReadPeInfo(path, summary);
    return summary;
}

// Offsets at which two files differ (a size difference counts from the
// shorter end).
inline std::vector<std::size_t> DifferingOffsets(const Bytes& before, const Bytes& after) {
    std::vector<std::size_t> offsets;
    const std::size_t common = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (before[i] != after[i]) offsets.push_back(i);
    }
    for (std::size_t i = common; i < std::max(before.size(), after.size()); ++i) offsets.push_back(i);
    return offsets;
}

inline std::vector<std::size_t> Range(std::size_t first, std::size_t count) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(first + i);
    return offsets;
}

// A result with its value dropped: what a helper that only reports success
// or failure returns.
template <typename T>
Status WithoutValue(const Result<T>& result) {
    if (!result) return result.error();
    return {};
}

// The message of a failed result, "" for one that worked (for a test's
// failure output and for comparing with an expected message).
template <typename ResultType>
std::string MessageOf(const ResultType& result) {
    return result ? std::string() : result.error().Message;
}
