#pragma once
// The overlay (the bytes after the last section's raw data) and the PE
// checksum computed over the file.

#include <cstdint>
#include <optional>
#include <span>

#include "pe/PeSummary.h"

class BinaryFile;

struct TOverlay {
    std::int64_t Offset = 0;
    std::int64_t Size = 0;
};

// Where the overlay starts: the largest end of raw data among sections that
// hold raw data (rawEnds, one ROffset + RSize each), at most the file's size;
// the file's size when none holds raw data.
std::int64_t OverlayStart(std::span<const std::int64_t> rawEnds, std::int64_t fileSize);

// The overlay of a loaded image, or nullopt when nothing follows the sections.
std::optional<TOverlay> FindOverlay(const TFileStruct& summary, std::int64_t fileSize);

// Checksums are computed over files up to 16 GiB. The sum reads the whole
// file once, a few seconds a GiB from a disk; a larger file is not read, so
// that no load or command waits on a file of terabytes.
inline constexpr std::int64_t kMaxChecksumFileSize = std::int64_t{16} << 30;

// The PE checksum's sum, fed the file's blocks in file order: every block
// but the last a multiple of 4 bytes long, as the sum takes the file as
// little-endian 32-bit words. The CheckSum field's bytes count as zero
// wherever the field lies; the blocks are not changed.
class ChecksumSum {
public:
    // checksumAt: the file offset of the CheckSum field (PeOffset + 0x58).
    explicit ChecksumSum(std::int64_t checksumAt) : checksumAt_(checksumAt) {}
    void Add(std::span<const std::uint8_t> block);
    // The checksum of a file of fileSize bytes, all of them added.
    std::uint32_t Finish(std::int64_t fileSize) const;

private:
    std::int64_t checksumAt_;
    std::int64_t at_ = 0;
    std::uint64_t sum_ = 0;
};

// The PE checksum of the whole file: the 16-bit one's-complement sum of its
// little-endian words (a last odd byte padded with zero) with the CheckSum
// field counted as zero, folded, plus the file's length, cut to 32 bits.
// nullopt when the file is larger than kMaxChecksumFileSize or a read fails.
std::optional<std::uint32_t> ComputeChecksum(BinaryFile& source, const TFileStruct& summary);
