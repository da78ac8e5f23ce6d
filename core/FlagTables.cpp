/*
 * Adds up the values of the checked flags, paired by index; entries past the shorter span are
 * ignored.
 */
#include "FlagTables.h"

#include <algorithm>
#include <cstddef>

std::uint32_t SumOfCheckedFlags(std::span<const FlagEntry> flags, std::span<const bool> checked) {
    std::uint32_t sum = 0;
    const std::size_t count = std::min(flags.size(), checked.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (checked[i]) sum += flags[i].Value;
    }
    return sum;
}
