#pragma once
// Counts this process's open file descriptors, to show that a reader closed
// the handles it opened.

#include <filesystem>
#include <iterator>

inline long OpenHandleCount() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<long>(std::distance(begin(entries), end(entries)));
}
