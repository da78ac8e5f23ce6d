#include "Overlay.h"

#include <algorithm>
#include <vector>

#include "BinaryFile.h"

std::int64_t OverlayStart(std::span<const std::int64_t> rawEnds, std::int64_t fileSize) {
    if (rawEnds.empty()) return fileSize;
    return std::min(*std::max_element(rawEnds.begin(), rawEnds.end()), fileSize);
}

std::optional<TOverlay> FindOverlay(const TFileStruct& summary, std::int64_t fileSize) {
    std::vector<std::int64_t> rawEnds;
    for (const TSectionEntry& section : summary.Sections) {
        if (section.RSize == 0) continue;
        rawEnds.push_back(std::int64_t{static_cast<std::uint32_t>(section.ROffset)} +
                          static_cast<std::uint32_t>(section.RSize));
    }
    const std::int64_t start = OverlayStart(rawEnds, fileSize);
    if (start >= fileSize) return std::nullopt;
    return TOverlay{start, fileSize - start};
}

namespace {

constexpr std::size_t kChecksumChunk = std::size_t{1} << 20;

// The sum of bytes as little-endian 32-bit words (size a multiple of 4): at
// most 2^50 for a chunk, so it needs no carries.
std::uint64_t DwordSum(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 4) {
        sum += std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 | std::uint32_t{bytes[i + 2]} << 16 |
               std::uint32_t{bytes[i + 3]} << 24;
    }
    return sum;
}

}  // namespace

std::optional<std::uint32_t> ComputeChecksum(BinaryFile& source, const TFileStruct& summary,
                                             const std::function<void(std::span<const std::uint8_t>)>& alsoReading) {
    const std::int64_t size = source.Size();
    if (size < 0 || size > kMaxChecksumFileSize) return std::nullopt;
    const std::int64_t checksumAt = std::int64_t{summary.PeOffset} + PeLayout::kCheckSum;
    // The 16-bit words are added two at a time, as 32-bit words, and each
    // chunk's sum goes into the total with its carry brought back in at the
    // bottom: the total and the plain sum of the 16-bit words are the same
    // modulo 0xFFFF (which divides 2^32 - 1 and 2^64 - 1), all that folding to
    // 16 bits keeps, and both are 0 only for a file of zeros.
    std::uint64_t sum = 0;
    std::vector<std::uint8_t> chunk(kChecksumChunk);
    for (std::int64_t offset = 0; offset < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - offset));
        if (source.ReadAt(offset, std::span(chunk.data(), want)) != want) return std::nullopt;
        if (alsoReading) alsoReading(std::span<const std::uint8_t>(chunk.data(), want));
        // The CheckSum field's bytes count as zero wherever the field lies.
        for (std::int64_t at = std::max(checksumAt, offset); at < std::min(checksumAt + 4, offset + std::int64_t(want));
             ++at) {
            chunk[static_cast<std::size_t>(at - offset)] = 0;
        }
        // Only the file's last chunk is short: zeros fill its last word (a
        // last odd byte is padded with zero) and add nothing.
        const std::size_t padded = (want + 3) / 4 * 4;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(want),
                  chunk.begin() + static_cast<std::ptrdiff_t>(padded), std::uint8_t{0});
        const std::uint64_t chunkSum = DwordSum(chunk.data(), padded);
        sum += chunkSum;
        if (sum < chunkSum) ++sum;
        offset += static_cast<std::int64_t>(want);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + static_cast<std::uint64_t>(size));
}
