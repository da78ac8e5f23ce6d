/*
 * Finds the Rich header in a file's first bytes, decodes its pairs and checks its key. The search
 * goes forward to the clear "Rich" marker, takes the key after it, then goes backward, undoing the
 * XOR word by word until "DanS" appears. The decoded pairs go to RichChecksum, whose result is
 * compared with the key. Reason may be set with Present true or false, so it does not by itself
 * mean that the header is absent.
 */
#include "triage/RichHeader.h"

#include <array>
#include <bit>

#include "io/ByteAccess.h"

namespace {

constexpr std::uint32_t kRichMarker = 0x68636952;  // "Rich"
constexpr std::uint32_t kDansMarker = 0x536E6144;  // "DanS"
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kPeOffsetField = 0x3C;
// "DanS" and the three padding words before the first pair.
constexpr std::size_t kRichPrologue = 16;

// Does no bounds check: callers make sure that offset + 4 lies within bytes.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return LittleEndian32(bytes.data() + offset);
}

struct KnownProduct {
    std::uint16_t Id;
    std::string_view Name;
};

// Ids whose tool is known for certain; the many versions between are left unnamed.
constexpr std::array kKnownProducts{
    KnownProduct{0x0000, "unmarked objects"},
    KnownProduct{0x0001, "imports"},
    KnownProduct{0x00FF, "CVTRES 14.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0100, "EXPORT 14.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0101, "IMPLIB 14.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0102, "LINK 14.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0103, "MASM 14.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0104, "C compiler 19.00 (Visual Studio 2015 or later)"},
    KnownProduct{0x0105, "C++ compiler 19.00 (Visual Studio 2015 or later)"},
};

}  // namespace

std::uint32_t RichChecksum(std::span<const std::uint8_t> start, std::size_t dansOffset,
                           std::span<const RichEntry> entries) {
    auto sum = static_cast<std::uint32_t>(dansOffset);
    for (std::size_t i = 0; i < dansOffset && i < start.size(); ++i) {
        if (i >= kPeOffsetField && i < kPeOffsetField + 4) continue;
        // The sum wraps at 32 bits. With "DanS" at 0x80 it starts at 0x80; 0x4D at offset 0 adds
        // 0x4D and 0x5A at offset 1 adds 0xB4, giving 0x181.
        sum += std::rotl(static_cast<std::uint32_t>(start[i]), static_cast<int>(i % 32));
    }
    for (const RichEntry& entry : entries) {
        const std::uint32_t compId = static_cast<std::uint32_t>(entry.ProductId) << 16 | entry.Build;
        // Comp id 0x01041234 with a count of 33 is rotated by 1 and adds 0x02082468. The remainder
        // is taken while Count is unsigned, so the cast to int cannot turn negative.
        sum += std::rotl(compId, static_cast<int>(entry.Count % 32));
    }
    return sum;
}

TRichHeader FindRichHeader(std::span<const std::uint8_t> start) {
    TRichHeader rich;
    // 0 can stand for "not found" here and in dansOffset, since neither search looks below 0x40.
    std::size_t richOffset = 0;
    for (std::size_t at = kDosHeaderSize; at + 4 <= start.size(); at += 4) {
        if (WordAt(start, at) == kRichMarker) {
            richOffset = at;
            break;
        }
    }
    if (richOffset == 0) return rich;
    // The scan only made sure of the marker's own four bytes; the key needs four more.
    if (richOffset + 8 > start.size()) {
        rich.Reason = "\"Rich\" marker with no room for its key before the PE header";
        return rich;
    }
    const std::uint32_t key = WordAt(start, richOffset + 4);
    std::size_t dansOffset = 0;
    // Each step looks at a word below the last: the walk ends at the DOS header.
    for (std::size_t at = richOffset; at >= kDosHeaderSize + 4;) {
        at -= 4;
        if ((WordAt(start, at) ^ key) == kDansMarker) {
            dansOffset = at;
            break;
        }
    }
    if (dansOffset == 0) {
        rich.Reason = "\"Rich\" marker with no \"DanS\" marker before it";
        return rich;
    }
    rich.Present = true;
    rich.Offset = dansOffset;
    rich.Size = richOffset + 8 - dansOffset;
    rich.Key = key;
    // With "DanS" at 0x80 and "Rich" at 0xA8 the pairs start at 0x90 and fill 24 bytes, which
    // makes three entries, and Size is 0x30.
    const std::size_t first = dansOffset + kRichPrologue;
    // Tested first because richOffset - first below is unsigned and would wrap.
    if (first > richOffset) {
        rich.Reason = "the header is shorter than its padding";
    } else {
        for (std::size_t at = dansOffset + 4; at < first; at += 4) {
            if ((WordAt(start, at) ^ key) != 0) rich.Reason = "the padding after \"DanS\" is not zero";
        }
        // Both offsets are dword aligned, so the remainder is 0 or 4. This reason replaces one
        // about the padding, and the loop below leaves the odd word out.
        if ((richOffset - first) % 8 != 0) rich.Reason = "a comp id without its count before \"Rich\"";
        for (std::size_t at = first; at + 8 <= richOffset; at += 8) {
            const std::uint32_t compId = WordAt(start, at) ^ key;
            rich.Entries.push_back(RichEntry{static_cast<std::uint16_t>(compId >> 16),
                                             static_cast<std::uint16_t>(compId & 0xFFFF), WordAt(start, at + 4) ^ key,
                                             at});
        }
    }
    // Also computed for a header too short for pairs, with no entries in the sum.
    rich.ComputedChecksum = RichChecksum(start, dansOffset, rich.Entries);
    rich.ChecksumValid = rich.ComputedChecksum == key;
    return rich;
}

std::string_view RichProductName(std::uint16_t productId) {
    for (const KnownProduct& product : kKnownProducts) {
        if (product.Id == productId) return product.Name;
    }
    return {};
}
