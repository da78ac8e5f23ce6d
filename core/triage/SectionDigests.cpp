/*
 * Gives each section's raw data an MD5 and an entropy. ComputeSectionDigests works out a section's
 * byte range, charges it to a budget shared by all sections, then reads it in chunks that go to
 * both the MD5 and the byte counts, from which ShannonEntropy works at the end. Each section gets
 * one slot in the result, filled or empty, so indexes match the summary's section table.
 */
#include "triage/SectionDigests.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "triage/Digest.h"

namespace {

constexpr std::size_t kDigestChunk = std::size_t{1} << 20;
constexpr std::uint32_t kLoaderFileAlignment = 0x200;

}  // namespace

// With an alignment of 0x200, 0x1250 becomes 0x1200; with an alignment of 0x10 it stays 0x1250.
std::uint64_t SectionDataOffset(std::uint32_t pointerToRawData, std::uint32_t fileAlignment) {
    if (fileAlignment < kLoaderFileAlignment) return pointerToRawData;
    return pointerToRawData / kLoaderFileAlignment * kLoaderFileAlignment;
}

// Adds how often each byte value occurs in block to counts. Four tallies
// taken in turn: a run of one byte value (zeros fill most sections) would
// otherwise make every count wait for the one before it.
void CountBytes(std::span<const std::uint8_t> block, std::array<std::uint64_t, 256>& counts) {
    std::array<std::array<std::uint32_t, 256>, 4> tallies{};
    constexpr std::size_t kMaxBlock = std::size_t{1} << 31;  // no tally can overflow
    for (; !block.empty(); block = block.subspan(std::min(block.size(), kMaxBlock))) {
        const std::span<const std::uint8_t> part = block.first(std::min(block.size(), kMaxBlock));
        std::size_t i = 0;
        for (; i + 4 <= part.size(); i += 4) {
            ++tallies[0][part[i]];
            ++tallies[1][part[i + 1]];
            ++tallies[2][part[i + 2]];
            ++tallies[3][part[i + 3]];
        }
        // The last one to three bytes, when the length is no multiple of 4, go to the first tally.
        for (; i < part.size(); ++i) ++tallies[0][part[i]];
        for (std::size_t value = 0; value < 256; ++value) {
            // Held in 64 bits so that the four 32-bit tallies are added without wrapping.
            const std::uint64_t seen = tallies[0][value];
            counts[value] += seen + tallies[1][value] + tallies[2][value] + tallies[3][value];
        }
        // These tallies are already in counts; kept, they would be added again with the next part.
        tallies = {};
    }
}

double ShannonEntropy(const std::array<std::uint64_t, 256>& counts, std::uint64_t total) {
    if (total == 0) return 0;
    double entropy = 0;
    for (const std::uint64_t count : counts) {
        // log2(0) is minus infinity, and multiplying it by 0 would turn the whole sum into NaN.
        if (count == 0) continue;
        const double share = static_cast<double>(count) / static_cast<double>(total);
        // Two values with half the bytes each add 0.5 apiece, 1 bit in all; 256 equally frequent
        // values give 8.
        entropy -= share * std::log2(share);
    }
    return entropy;
}

TSectionDigests ComputeSectionDigests(BinaryFile& source, const TFileStruct& summary) {
    TSectionDigests digests;
    const std::int64_t fileSize = source.Size();
    if (summary.Status != kStatusLoaded || fileSize < 0) return digests;
    const auto fileEnd = static_cast<std::uint64_t>(fileSize);
    const auto fileAlignment = static_cast<std::uint32_t>(summary.FileAlignment);
    // A 10 MiB file gets 2 * 10 + 64 = 84 MiB.
    digests.Budget = SectionDigestBudget(fileEnd);
    std::uint64_t budget = digests.Budget;
    std::vector<std::uint8_t> chunk;
    digests.Sections.reserve(summary.Sections.size());
    for (const TSectionEntry& section : summary.Sections) {
        const std::uint64_t offset = SectionDataOffset(static_cast<std::uint32_t>(section.ROffset), fileAlignment);
        // Added in 64 bits, so offset plus size cannot wrap. In a file of 0x2000 bytes, offset
        // 0x1E00 with size 0x400 ends at 0x2000.
        const std::uint64_t end = std::min(offset + static_cast<std::uint32_t>(section.RSize), fileEnd);
        // A section that starts past the end of the file has size 0: nothing is read, and it gets
        // the MD5 of empty input and entropy 0, not an empty slot.
        const std::uint64_t size = end > offset ? end - offset : 0;
        // Only this section is passed over; a later, smaller one may still fit what is left.
        if (size > budget) {
            digests.Sections.emplace_back();
            digests.Truncated = true;
            continue;
        }
        // Charged before reading, so a section whose read fails uses up its share too.
        budget -= size;
        Digest md5(DigestKind::Md5);
        std::array<std::uint64_t, 256> counts{};
        bool readWhole = true;
        if (chunk.empty() && size > 0) chunk.resize(kDigestChunk);
        for (std::uint64_t at = offset; at < end;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            const std::span<std::uint8_t> block(chunk.data(), want);
            // A short read drops the section's digest, since a hash of part of the data would look
            // like that of the whole.
            if (source.ReadAt(static_cast<std::int64_t>(at), block) != want) {
                readWhole = false;
                break;
            }
            md5.Add(block);
            CountBytes(block, counts);
            at += want;
        }
        std::optional<std::string> md5Text = md5.HexValue();
        if (!readWhole || !md5Text) {
            digests.Sections.emplace_back();
            continue;
        }
        digests.Sections.push_back(TSectionDigest{std::move(*md5Text), ShannonEntropy(counts, size), offset, size});
    }
    return digests;
}
