#pragma once
// Rounding to the format's alignments (file and section alignment).

#include <cstdint>

// value rounded up to a multiple of alignment; an alignment of 0 or 1 leaves
// it as it is. Callers pass values and alignments of at most 2^32, so the sum
// cannot wrap.
inline std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment) {
    if (alignment <= 1) return value;
    return (value + alignment - 1) / alignment * alignment;
}
