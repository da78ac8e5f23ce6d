/*
 * Computes a PE file's checksum and all its digests from one pass over its bytes. The constructor
 * settles from the headers which ranges the section and Authenticode digests cover; ReadAll wraps
 * each digest as a consumer and hands them to ReadSharedBlocks, which may run them on several
 * threads; the remaining methods then turn the accumulated state into results. During the pass the
 * ranges are only read, and each digest or tally is written by a single consumer, so no locks are
 * needed. An object serves one pass, and the section and Authenticode results can be taken once.
 */
#include "triage/WholeFileHashers.h"

#include <openssl/evp.h>

#include <algorithm>

#include "io/BinaryFile.h"
#include "pe/HeaderFieldTable.h"
#include "read/Overlay.h"
#include "triage/AuthentiHash.h"
#include "triage/OpenSslHandles.h"
#include "triage/SharedBlockPass.h"

// One Authenticode digest in progress. Failed is sticky: once the setup or an update fails, or the
// digest has been handed out, the context is not used again.
struct WholeFileHashers::AuthenticodeHasher {
    const EVP_MD* Md = nullptr;
    DigestContext Context;
    bool Failed = false;
};

// PeOffset is widened to 64 bits before the field's offset is added, so the sum is not formed in a
// narrower type.
WholeFileHashers::WholeFileHashers(const TFileStruct& summary, std::uint64_t fileSize,
                                   std::vector<const EVP_MD*> authenticode)
    : checksumAt_(std::int64_t{summary.PeOffset} + PeLayout::kCheckSum) {
    // The sections as ComputeSectionDigests takes them: the same bytes and
    // the same budget, spent in table order.
    sectionsInPass_ = summary.Status == kStatusLoaded && summary.Sections.size() <= kMaxSectionsInOnePass;
    if (sectionsInPass_) {
        const auto fileAlignment = static_cast<std::uint32_t>(summary.FileAlignment);
        sectionDigests_.Budget = SectionDigestBudget(fileSize);
        // This copy is counted down; sectionDigests_.Budget keeps the full amount for the result.
        std::uint64_t budget = sectionDigests_.Budget;
        sections_.resize(summary.Sections.size());
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const TSectionEntry& section = summary.Sections[i];
            const std::uint64_t offset = SectionDataOffset(static_cast<std::uint32_t>(section.ROffset), fileAlignment);
            // offset has 64 bits, so adding a 32-bit size cannot wrap; the end is then cut at the
            // end of the file.
            const std::uint64_t end = std::min(offset + static_cast<std::uint32_t>(section.RSize), fileSize);
            SectionHasher& hasher = sections_[i];
            // A section that starts past the end gets an empty range. In a file of 1000 bytes,
            // offset 1536 with size 512 gives an end of 1000, raised to 1536, so the size below is
            // 0 and does not wrap.
            hasher.Bytes = Range{offset, std::max(offset, end)};
            const std::uint64_t size = hasher.Bytes.End - offset;
            // A section that does not fit leaves the budget as it was, so a later, smaller one may
            // still fit. With a budget of 100 and sizes 60, 50 and 30, the first and third are
            // digested and the second is not.
            hasher.Budgeted = size <= budget;
            if (hasher.Budgeted) budget -= size;
        }
    }

    if (!authenticode.empty()) {
        const auto size = static_cast<std::int64_t>(fileSize);
        const TAuthenticodeGaps gaps = AuthenticodeGapsOf(summary, size);
        std::vector<Range> ranges;
        // The ranges Authenticode does not hash: the 4-byte CheckSum field, the 8-byte directory
        // entry of the certificate table, and the table itself.
        for (const auto& [start, end] : {std::pair{gaps.CheckSumAt, gaps.CheckSumAt + 4},
                                         std::pair{gaps.DirectoryEntryAt, gaps.DirectoryEntryAt + 8},
                                         std::pair{gaps.TableOffset, gaps.TableEnd}}) {
            // Clamping to the file keeps offsets from a damaged header in bounds; a range that
            // ends up empty is dropped.
            const std::int64_t from = std::clamp<std::int64_t>(start, 0, size);
            const std::int64_t to = std::clamp<std::int64_t>(end, 0, size);
            if (to > from) ranges.push_back(Range{static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to)});
        }
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.Start < b.Start; });
        for (const Range& range : ranges) {
            // Touching ranges merge as well as overlapping ones: [10, 20) and [20, 30) become [10,
            // 30). The larger end is kept because a range may lie wholly inside the one before.
            // AddToAuthenticode relies on this order and on the gaps being disjoint.
            if (!gaps_.empty() && range.Start <= gaps_.back().End) {
                gaps_.back().End = std::max(gaps_.back().End, range.End);
            } else {
                gaps_.push_back(range);
            }
        }
        for (const EVP_MD* md : authenticode) {
            AuthenticodeHasher hasher{md, DigestContext(EVP_MD_CTX_new()), false};
            // The tests run left to right, so a null md or context never reaches
            // EVP_DigestInit_ex. A failure costs this algorithm its digest and leaves the others
            // going.
            hasher.Failed =
                md == nullptr || !hasher.Context || EVP_DigestInit_ex(hasher.Context.get(), md, nullptr) != 1;
            authenticode_.push_back(std::move(hasher));
        }
    }
}

// Defined here, where AuthenticodeHasher is complete; the header only declares it, and destroying
// the vector needs the whole type.
WholeFileHashers::~WholeFileHashers() = default;

namespace {

// The part inside [from, to) of block, which lies at [start, end) in the file.
std::span<const std::uint8_t> PartOf(std::span<const std::uint8_t> block, std::uint64_t start, std::uint64_t end,
                                     std::uint64_t from, std::uint64_t to) {
    // Cuts the wanted range to the block. For a block at [100, 200) and a range [150, 400) the
    // result is 50 bytes from position 50. The subtractions cannot wrap, as from is at least start
    // and below to.
    from = std::max(from, start);
    to = std::min(to, end);
    return from < to ? block.subspan(from - start, to - from) : std::span<const std::uint8_t>{};
}

// What a byte costs each digest against an MD5 of it (OpenSSL on one core of
// a processor with SHA instructions; without them SHA-256 costs about twice
// an MD5, and the lanes are merely less even).
constexpr double kSha1Cost = 0.45;
// The costs only decide which lane a consumer lands on: a poor figure slows the pass but changes
// no digest.
constexpr double kSha256Cost = 0.5;
constexpr double kCountCost = 0.6;
constexpr double kChecksumCost = 0.15;

}  // namespace

std::optional<std::uint32_t> WholeFileHashers::ReadAll(
    BinaryFile& source, unsigned lanes, const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    // The section ranges and gaps were cut to the constructor's fileSize, so source has to be the
    // same file at the same size.
    const std::int64_t size = source.Size();
    if (size < 0 || size > kMaxChecksumFileSize) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(size);

    // Each consumer keeps to its own digest, so the lanes share nothing but
    // the blocks.
    ChecksumSum checksum(checksumAt_);
    // The consumers hold references to members and to the local checksum. That holds because
    // ReadSharedBlocks joins its threads before it returns, and because sections_ and
    // authenticode_ do not grow during the pass.
    std::vector<BlockConsumer> consumers;
    const auto whole = [](Digest& digest) {
        return [&digest](std::span<const std::uint8_t> block, std::uint64_t) { digest.Add(block); };
    };
    consumers.push_back({1, whole(md5_)});
    consumers.push_back({kSha1Cost, whole(sha1_)});
    consumers.push_back({kSha256Cost, whole(sha256_)});
    consumers.push_back(
        {kChecksumCost, [&checksum](std::span<const std::uint8_t> block, std::uint64_t) { checksum.Add(block); }});
    if (std::any_of(sections_.begin(), sections_.end(), [](const SectionHasher& s) { return s.Budgeted; })) {
        // Wraps an action so that it gets the part of the block inside each budgeted section.
        // Sections may overlap, and each one then receives the shared bytes.
        const auto eachSection = [this](auto add) {
            return [this, add](std::span<const std::uint8_t> block, std::uint64_t start) {
                for (SectionHasher& section : sections_) {
                    if (!section.Budgeted) continue;
                    const std::span<const std::uint8_t> bytes =
                        PartOf(block, start, start + block.size(), section.Bytes.Start, section.Bytes.End);
                    if (!bytes.empty()) add(section, bytes);
                }
            };
        };
        // MD5 and tally are separate consumers so that they can run on different lanes. Both walk
        // sections_ at the same time, but one writes only Md5 and the other only Counts.
        consumers.push_back({1, eachSection([](SectionHasher& section, std::span<const std::uint8_t> bytes) {
                                 section.Md5.Add(bytes);
                             })});
        consumers.push_back({kCountCost, eachSection([](SectionHasher& section, std::span<const std::uint8_t> bytes) {
                                 CountBytes(bytes, section.Counts);
                             })});
    }
    for (AuthenticodeHasher& hasher : authenticode_) {
        // Each algorithm is weighed as if it were SHA-256, whichever it is.
        consumers.push_back({kSha256Cost, [this, &hasher](std::span<const std::uint8_t> block, std::uint64_t start) {
                                 AddToAuthenticode(hasher, block, start);
                             }});
    }

    SharedPassShape shape;
    shape.Lanes = lanes;
    const bool read = ReadSharedBlocks(source, fileSize, consumers, shape, [&](std::uint64_t done) {
        if (progress) progress(done, fileSize);
    });
    // The digests have by now taken in part of the file, which is why their results are of no use
    // after nullopt.
    if (!read) return std::nullopt;
    return checksum.Finish(size);
}

void WholeFileHashers::AddToAuthenticode(AuthenticodeHasher& hasher, std::span<const std::uint8_t> block,
                                         std::uint64_t start) {
    const std::uint64_t end = start + block.size();
    // The block between the gaps.
    std::uint64_t from = start;
    // Runs once more than there are gaps, for the stretch after the last. With gaps [10, 20) and
    // [50, 60), a block at [15, 40) gives nothing before the first gap, then [20, 40), then
    // nothing, as 60 lies past its end.
    for (std::size_t i = 0; i <= gaps_.size(); ++i) {
        const std::uint64_t to = i < gaps_.size() ? gaps_[i].Start : end;
        if (const std::span<const std::uint8_t> bytes = PartOf(block, start, end, from, to); !bytes.empty()) {
            // Once Failed is set the update is skipped, so a context that could not be made is not
            // touched.
            hasher.Failed = hasher.Failed || EVP_DigestUpdate(hasher.Context.get(), bytes.data(), bytes.size()) != 1;
        }
        if (i < gaps_.size()) from = gaps_[i].End;
    }
}

std::optional<TFileDigests> WholeFileHashers::FileDigests() {
    std::optional<std::string> md5 = md5_.HexValue();
    std::optional<std::string> sha1 = sha1_.HexValue();
    std::optional<std::string> sha256 = sha256_.HexValue();
    // All or nothing: one digest that failed withholds the other two.
    if (!md5 || !sha1 || !sha256) return std::nullopt;
    return TFileDigests{std::move(*md5), std::move(*sha1), std::move(*sha256)};
}

std::optional<TSectionDigests> WholeFileHashers::SectionDigests() {
    // Also nullopt when the summary's status was not kStatusLoaded, since no ranges were set up
    // then.
    if (!sectionsInPass_) return std::nullopt;
    // Moves the member out, so this is to be called once.
    TSectionDigests digests = std::move(sectionDigests_);
    digests.Sections.reserve(sections_.size());
    for (SectionHasher& section : sections_) {
        if (!section.Budgeted) {
            // An empty entry holds the place, so that entry i still belongs to section i of the
            // table. Truncated is set for a section over the budget, but not for one whose MD5
            // failed below.
            digests.Sections.emplace_back();
            digests.Truncated = true;
            continue;
        }
        std::optional<std::string> md5 = section.Md5.HexValue();
        if (!md5) {
            digests.Sections.emplace_back();
            continue;
        }
        const std::uint64_t size = section.Bytes.End - section.Bytes.Start;
        digests.Sections.push_back(
            TSectionDigest{std::move(*md5), ShannonEntropy(section.Counts, size), section.Bytes.Start, size});
    }
    return digests;
}

std::optional<std::vector<std::uint8_t>> WholeFileHashers::AuthenticodeDigest(const EVP_MD* md) {
    for (AuthenticodeHasher& hasher : authenticode_) {
        // Algorithms are matched by type, not by pointer, as two EVP_MD objects may stand for the
        // same one.
        if (md == nullptr || hasher.Md == nullptr || EVP_MD_get_type(hasher.Md) != EVP_MD_get_type(md)) continue;
        if (hasher.Failed) return std::nullopt;
        std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(hasher.Context.get(), digest.data(), &length) != 1) return std::nullopt;
        hasher.Failed = true;  // finished: a second call gives nothing
        // The buffer has room for the longest digest and is cut to the length written, 32 bytes
        // for SHA-256.
        digest.resize(length);
        return digest;
    }
    return std::nullopt;
}
