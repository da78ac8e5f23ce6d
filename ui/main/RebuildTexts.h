#pragma once
// The "PE Rebuilder" window titles and the questions it asks before a
// rebuild; the sentences saying what failed come from the rebuilder itself.

#include <cstdint>
#include <string>

inline constexpr const char* kRebuildErrorTitle = "Rebuilding error !!";
inline constexpr const char* kRebuildStatusTitle = "Rebuilding Status ...";
inline constexpr const char* kFixVirtualSizesQuestion =
    "When you edit sections, some VOffset or VSize values may be wrong. "
    "Would you like BTL to check and correct them?";

// Asked before a rebuild drops the bytes that follow the last section's raw
// data (size in decimal).
inline std::string KeepOverlayQuestion(std::int64_t size) {
    return "This file holds " + std::to_string(size) +
           " bytes after its last section (installer data, a signature or debug symbols). Keep them at the end of "
           "the rebuilt file?";
}
