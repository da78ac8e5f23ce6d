#pragma once
// Each section's raw data as pefile's section.get_data() reads it, with its
// MD5 and its Shannon entropy (pefile's get_hash_md5() and get_entropy()).

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/BinaryFile.h"
#include "pe/PeSummary.h"

// Bytes hashed for all sections of one file together: twice the file and a
// little more, at most 4 GiB. Sections may overlap (a hostile table of
// thousands of sections over the same megabytes would read them thousands of
// times); once this much is read, the sections left get no digest and the
// list says so.
inline constexpr std::uint64_t kMaxSectionDigestBytes = std::uint64_t{4} << 30;
inline constexpr std::uint64_t kSectionDigestSlack = std::uint64_t{64} << 20;
constexpr std::uint64_t SectionDigestBudget(std::uint64_t fileSize) {
    return fileSize >= kMaxSectionDigestBytes ? kMaxSectionDigestBytes
                                              : std::min(kMaxSectionDigestBytes, 2 * fileSize + kSectionDigestSlack);
}

struct TSectionDigest {
    std::string Md5;
    double Entropy = 0;  // bits per byte, 0 to 8
    // The bytes hashed: from the raw offset, rounded down as the loader
    // does, SizeOfRawData bytes, cut at the end of the file.
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
};

struct TSectionDigests {
    // One per entry of the summary's section table; nullopt for a section
    // whose bytes could not be read or lay past the budget.
    std::vector<std::optional<TSectionDigest>> Sections;
    // Some sections have no digest because Budget bytes were read.
    bool Truncated = false;
    std::uint64_t Budget = 0;
};

// Where a section's raw data starts: with a File Alignment of 0x200 or more,
// PointerToRawData rounded down to a multiple of 0x200; otherwise as stored.
std::uint64_t SectionDataOffset(std::uint32_t pointerToRawData, std::uint32_t fileAlignment);

// Adds how often each byte value occurs in block to counts.
void CountBytes(std::span<const std::uint8_t> block, std::array<std::uint64_t, 256>& counts);

// Shannon entropy in bits per byte of total bytes counted in counts.
double ShannonEntropy(const std::array<std::uint64_t, 256>& counts, std::uint64_t total);

// The digests of every section of summary (Status 2), read from source.
TSectionDigests ComputeSectionDigests(BinaryFile& source, const TFileStruct& summary);
