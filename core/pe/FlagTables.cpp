#include "pe/FlagTables.h"

#include <algorithm>
#include <cstddef>

std::uint32_t ApplyCheckedFlags(std::span<const FlagEntry> flags, std::span<const bool> checked,
                                std::uint32_t valueWhenOpened) {
    std::uint32_t boxed = 0;
    std::uint32_t set = 0;
    const std::size_t count = std::min(flags.size(), checked.size());
    for (std::size_t i = 0; i < count; ++i) {
        boxed |= flags[i].Value;
        if (checked[i]) set |= flags[i].Value;
    }
    return (valueWhenOpened & ~boxed) | set;
}
