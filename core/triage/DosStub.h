#pragma once
// The DOS stub and the Rich header: what lies between the DOS header and the
// PE header, read once per load.

#include <cstdint>
#include <span>
#include <string>

#include "io/BinaryFile.h"
#include "triage/RichHeader.h"

struct TDosStub {
    std::uint64_t Offset = 0x40;
    // From the end of the DOS header to the Rich header, or to the PE header
    // when there is none; 0 when the PE header starts inside the DOS header.
    std::uint64_t Size = 0;
    // It holds the message every linker's default stub prints.
    bool UsualMessage = false;
};

struct TDosArea {
    TDosStub Stub;
    TRichHeader Rich;
    // The PE header lies past kDosAreaLimit: only that much was searched.
    bool Cut = false;
};

// The most of the file's start that is searched: linkers put the PE header
// within the first kilobyte or two.
inline constexpr std::uint64_t kDosAreaLimit = 64 * 1024;

// The stub of start (the file's first bytes, up to the PE header or a cap)
// given the Rich header found in it; peOffset is e_lfanew as loaded.
TDosStub DescribeDosStub(std::span<const std::uint8_t> start, std::uint64_t peOffset, const TRichHeader& rich);

// The stub and the Rich header of source, whose PE header is at peOffset.
TDosArea ReadDosArea(BinaryFile& source, std::int64_t peOffset);
