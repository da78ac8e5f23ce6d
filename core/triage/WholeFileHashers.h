#pragma once
// Every digest that reads the whole file, fed from the one read the checksum
// makes of it: the file's MD5, SHA-1 and SHA-256, the sections' MD5 and
// entropy, and the Authenticode digests. Each block is read once, not once
// for each of them.

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Digest.h"
#include "PeSummary.h"
#include "SectionDigests.h"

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

    // The next block of the file, from offset 0 on, as the file holds it.
    void Add(std::span<const std::uint8_t> block);

    // After the whole file was added:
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
    void AddToAuthenticode(std::span<const std::uint8_t> block, std::uint64_t start, std::uint64_t end);

    std::uint64_t at_ = 0;  // the offset of the next block
    FileDigester file_;
    bool sectionsInPass_ = false;
    TSectionDigests sectionDigests_;
    std::vector<SectionHasher> sections_;
    // The bytes Authenticode leaves out, sorted and merged.
    std::vector<Range> gaps_;
    std::vector<AuthenticodeHasher> authenticode_;
};
