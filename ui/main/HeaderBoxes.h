#pragma once
// The fourteen header value boxes of "General Info": which HeaderFields entry
// each one holds, its caption, its width and whether a writable target lets
// the user type into it.

#include <array>
#include <cstdint>

#include "PeSummary.h"

struct HeaderBoxSpec {
    int Index;         // HeaderFields entry, 1 to 14 (box Edit<Index + 4>)
    const char* Caption;
    bool EightDigits;  // 8 hex digits (double word) or 4 (word)
    bool Editable;     // Number Of Sections and Characteristics change only through their commands
};

inline constexpr int kHeaderBoxCount = 14;

inline constexpr std::array<HeaderBoxSpec, kHeaderBoxCount> kHeaderBoxes{{
    {1, "Entry Point : ", true, true},
    {2, "Image Base : ", true, true},
    {3, "Size Of Image : ", true, true},
    {4, "Base Of Code : ", true, true},
    {5, "Base Of Data : ", true, true},
    {6, "Section Alignment : ", true, true},
    {7, "File Alignment : ", true, true},
    {8, "Subsystem : ", false, true},
    {9, "Number Of Sections : ", false, false},
    {10, "Time Date Stamp : ", true, true},
    {11, "Size Of Headers : ", true, true},
    {12, "Characteristics : ", false, false},
    {13, "Checksum : ", true, true},
    {14, "Size Of Optional Header : ", false, true},
}};

inline constexpr int kCharacteristicsIndex = 12;
inline constexpr int kNumberOfSectionsIndex = 9;
inline constexpr int kSizeOfHeadersIndex = 11;

// The loaded value of HeaderFields entry index (1 to 14) in a summary.
std::uint32_t LoadedHeaderValue(const TFileStruct& info, int index);
