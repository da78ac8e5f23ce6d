#include "read/Overlay.h"

#include <algorithm>
#include <vector>

#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "pe/HeaderFieldTable.h"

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
        sum += LittleEndian32(bytes + i);
    }
    return sum;
}

}  // namespace

void ChecksumSum::Add(std::span<const std::uint8_t> block) {
    // The 16-bit words are added two at a time, as 32-bit words, and each
    // block's sum goes into the total with its carry brought back in at the
    // bottom: the total and the plain sum of the 16-bit words are the same
    // modulo 0xFFFF (which divides 2^32 - 1 and 2^64 - 1), all that folding to
    // 16 bits keeps, and both are 0 only for a file of zeros. A block is cut
    // into parts short enough that no part's sum can overflow.
    constexpr std::size_t kPart = std::size_t{1} << 30;
    for (std::size_t from = 0; from < block.size(); from += kPart) {
        const std::span<const std::uint8_t> part = block.subspan(from, std::min(kPart, block.size() - from));
        const std::size_t whole = part.size() / 4 * 4;
        std::uint64_t partSum = DwordSum(part.data(), whole);
        // Only the file's last block is short: zeros fill its last word (a
        // last odd byte is padded with zero).
        for (std::size_t i = whole; i < part.size(); ++i) partSum += std::uint64_t{part[i]} << (8 * (i - whole));
        const std::int64_t start = at_ + static_cast<std::int64_t>(from);
        const std::int64_t end = start + static_cast<std::int64_t>(part.size());
        // The CheckSum field's bytes count as zero: what they added is taken back.
        for (std::int64_t at = std::max(checksumAt_, start); at < std::min(checksumAt_ + 4, end); ++at) {
            const auto index = static_cast<std::size_t>(at - start);
            partSum -= std::uint64_t{part[index]} << (8 * (static_cast<std::uint64_t>(at) % 4));
        }
        sum_ += partSum;
        if (sum_ < partSum) ++sum_;
    }
    at_ += static_cast<std::int64_t>(block.size());
}

std::uint32_t ChecksumSum::Finish(std::int64_t fileSize) const {
    std::uint64_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + static_cast<std::uint64_t>(fileSize));
}

std::optional<std::uint32_t> ComputeChecksum(BinaryFile& source, const TFileStruct& summary) {
    const std::int64_t size = source.Size();
    if (size < 0 || size > kMaxChecksumFileSize) return std::nullopt;
    ChecksumSum sum(std::int64_t{summary.PeOffset} + PeLayout::kCheckSum);
    std::vector<std::uint8_t> chunk(kChecksumChunk);
    for (std::int64_t offset = 0; offset < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - offset));
        if (source.ReadAt(offset, std::span(chunk.data(), want)) != want) return std::nullopt;
        sum.Add(std::span<const std::uint8_t>(chunk.data(), want));
        offset += static_cast<std::int64_t>(want);
    }
    return sum.Finish(size);
}
