#pragma once
// The Rich header: the list of the tools that made a Microsoft linker's
// output, which the linker leaves between the DOS header and the PE header.
// It is "DanS", three words of padding, then one (comp id, count) pair per
// tool, all XORed with a key; then "Rich" and the key in clear. The key is
// a checksum of the bytes before "DanS" and of the pairs, so a header edited
// by hand or copied from another file shows as not matching.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RichEntry {
    std::uint16_t ProductId = 0;  // the comp id's high word
    std::uint16_t Build = 0;      // its low word
    std::uint32_t Count = 0;
    std::uint64_t Offset = 0;  // of the pair in the file
};

struct TRichHeader {
    bool Present = false;
    // Why there is none though a marker was seen, or what is odd about it;
    // "" for a well-formed header and for a file without one.
    std::string Reason;
    std::uint64_t Offset = 0;  // of "DanS"
    std::uint64_t Size = 0;    // to the end of the key
    std::uint32_t Key = 0;
    std::uint32_t ComputedChecksum = 0;
    bool ChecksumValid = false;
    std::vector<RichEntry> Entries;
};

// The header in start, the file's first bytes up to the PE header (or up to
// the end of the file, or a cap, when that comes first): "Rich" is looked for
// on dword boundaries from 0x40, and "DanS" walked back to from it.
TRichHeader FindRichHeader(std::span<const std::uint8_t> start);

// The checksum a linker writes as the key: the bytes before "DanS" (the
// PE header's offset at 0x3C counted as zeros), each rotated left by its
// offset, plus each comp id rotated left by its count, plus dansOffset.
std::uint32_t RichChecksum(std::span<const std::uint8_t> start, std::size_t dansOffset,
                           std::span<const RichEntry> entries);

// The tool a product id names, for the few ids known for certain; "" for others.
std::string_view RichProductName(std::uint16_t productId);
