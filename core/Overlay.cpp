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

std::optional<std::uint32_t> ComputeChecksum(BinaryFile& source, const TFileStruct& summary) {
    const std::int64_t size = source.Size();
    if (size < 0 || size > kMaxChecksumFileSize) return std::nullopt;
    const std::int64_t checksumAt = std::int64_t{summary.PeOffset} + PeLayout::kCheckSum;
    std::uint64_t sum = 0;
    std::vector<std::uint8_t> chunk(1u << 16);
    for (std::int64_t offset = 0; offset < size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - offset));
        if (source.ReadAt(offset, std::span(chunk.data(), want)) != want) return std::nullopt;
        if (want % 2 != 0) chunk[want] = 0;  // only the file's last chunk is odd
        // The CheckSum field's bytes count as zero wherever the field lies.
        for (std::int64_t at = std::max(checksumAt, offset); at < std::min(checksumAt + 4, offset + std::int64_t(want));
             ++at) {
            chunk[static_cast<std::size_t>(at - offset)] = 0;
        }
        for (std::size_t i = 0; i < want; i += 2) sum += static_cast<std::uint32_t>(chunk[i] | chunk[i + 1] << 8);
        offset += static_cast<std::int64_t>(want);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + static_cast<std::uint64_t>(size));
}
