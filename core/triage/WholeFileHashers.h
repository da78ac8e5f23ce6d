#pragma once
// Every digest that reads the whole file, fed from one read of it, with the
// checksum: the file's MD5, SHA-1 and SHA-256, the sections' MD5 and entropy,
// and the Authenticode digests. Each block is read once, not once for each of
// them, and on a large file the digests run side by side (SharedBlockPass),
// so that the pass takes about as long as its slowest digest alone.

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class BinaryFile;

#include "pe/PeSummary.h"
#include "triage/Digest.h"
#include "triage/SectionDigests.h"

// Above this many sections the sections are digested on their own read
// (each section's tally of byte values costs 2 KiB while it is open, and a
// hostile table may overlap thousands of them).
inline constexpr std::size_t kMaxSectionsInOnePass = 96;

class WholeFileHashers {
public:
    // authenticode: the algorithms of the Authenticode digests wanted (none
    // for a file too large to digest).
    WholeFileHashers(const TFileStruct& summary, std::uint64_t fileSize, std::vector<const EVP_MD*> authenticode);
    ~WholeFileHashers();
    WholeFileHashers(const WholeFileHashers&) = delete;
    WholeFileHashers& operator=(const WholeFileHashers&) = delete;

    // Reads source whole, once, each block into every digest and the
    // checksum, on up to lanes threads (the calling thread's included).
    // progress(bytesRead, fileSize) after each block, on the calling thread.
    // The checksum; nullopt when the file is larger than kMaxChecksumFileSize
    // or a read failed, and the digests below are then not to be used.
    std::optional<std::uint32_t> ReadAll(BinaryFile& source, unsigned lanes,
                                         const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

    // After ReadAll read the whole file:
    std::optional<TFileDigests> FileDigests();
    // nullopt when the sections were too many for this pass.
    std::optional<TSectionDigests> SectionDigests();
    // The Authenticode digest with md, one of the algorithms asked for.
    std::optional<std::vector<std::uint8_t>> AuthenticodeDigest(const EVP_MD* md);

private:
    struct Range {
        std::uint64_t Start = 0;
        std::uint64_t End = 0;
    };
    struct SectionHasher {
        Range Bytes;
        bool Budgeted = false;  // within the budget: it gets a digest
        Digest Md5{DigestKind::Md5};
        std::array<std::uint64_t, 256> Counts{};
    };
    struct AuthenticodeHasher;

    // The part of block, which lies at [start, end) in the file, outside the gaps.
    void AddToAuthenticode(AuthenticodeHasher& hasher, std::span<const std::uint8_t> block, std::uint64_t start);

    std::int64_t checksumAt_ = 0;
    Digest md5_{DigestKind::Md5};
    Digest sha1_{DigestKind::Sha1};
    Digest sha256_{DigestKind::Sha256};
    bool sectionsInPass_ = false;
    TSectionDigests sectionDigests_;
    std::vector<SectionHasher> sections_;
    // The bytes Authenticode leaves out, sorted and merged.
    std::vector<Range> gaps_;
    std::vector<AuthenticodeHasher> authenticode_;
};
