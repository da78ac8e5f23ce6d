#pragma once
// The overlay (the bytes after the last section's raw data) and the PE
// checksum computed over the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "PeSummary.h"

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

// The PE checksum of the whole file: the 16-bit one's-complement sum of its
// little-endian words (a last odd byte padded with zero) with the CheckSum
// field counted as zero, folded, plus the file's length, cut to 32 bits.
// nullopt when the file is larger than kMaxChecksumFileSize or a read fails.
// Each block read is also handed, in file order and as the file holds it, to
// alsoReading, so that the file's digests need no second read.
std::optional<std::uint32_t> ComputeChecksum(
    BinaryFile& source, const TFileStruct& summary,
    const std::function<void(std::span<const std::uint8_t>)>& alsoReading = {});
