#include "WholeFileHashers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <future>
#include <system_error>

#include "AuthentiHash.h"
#include "OpenSslHandles.h"

struct WholeFileHashers::AuthenticodeHasher {
    const EVP_MD* Md = nullptr;
    DigestContext Context;
    bool Failed = false;
};

WholeFileHashers::WholeFileHashers(const TFileStruct& summary, std::uint64_t fileSize,
                                   std::vector<const EVP_MD*> authenticode) {
    // The sections as ComputeSectionDigests takes them: the same bytes and
    // the same budget, spent in table order.
    sectionsInPass_ = summary.Status == kStatusLoaded && summary.Sections.size() <= kMaxSectionsInOnePass;
    if (sectionsInPass_) {
        const auto fileAlignment = static_cast<std::uint32_t>(summary.FileAlignment);
        sectionDigests_.Budget = SectionDigestBudget(fileSize);
        std::uint64_t budget = sectionDigests_.Budget;
        sections_.resize(summary.Sections.size());
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const TSectionEntry& section = summary.Sections[i];
            const std::uint64_t offset = SectionDataOffset(static_cast<std::uint32_t>(section.ROffset), fileAlignment);
            const std::uint64_t end = std::min(offset + static_cast<std::uint32_t>(section.RSize), fileSize);
            SectionHasher& hasher = sections_[i];
            hasher.Bytes = Range{offset, std::max(offset, end)};
            const std::uint64_t size = hasher.Bytes.End - offset;
            hasher.Budgeted = size <= budget;
            if (hasher.Budgeted) budget -= size;
        }
    }

    if (!authenticode.empty()) {
        const auto size = static_cast<std::int64_t>(fileSize);
        const TAuthenticodeGaps gaps = AuthenticodeGapsOf(summary, size);
        std::vector<Range> ranges;
        for (const auto& [start, end] : {std::pair{gaps.CheckSumAt, gaps.CheckSumAt + 4},
                                         std::pair{gaps.DirectoryEntryAt, gaps.DirectoryEntryAt + 8},
                                         std::pair{gaps.TableOffset, gaps.TableEnd}}) {
            const std::int64_t from = std::clamp<std::int64_t>(start, 0, size);
            const std::int64_t to = std::clamp<std::int64_t>(end, 0, size);
            if (to > from) ranges.push_back(Range{static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to)});
        }
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.Start < b.Start; });
        for (const Range& range : ranges) {
            if (!gaps_.empty() && range.Start <= gaps_.back().End) {
                gaps_.back().End = std::max(gaps_.back().End, range.End);
            } else {
                gaps_.push_back(range);
            }
        }
        for (const EVP_MD* md : authenticode) {
            AuthenticodeHasher hasher{md, DigestContext(EVP_MD_CTX_new()), false};
            hasher.Failed =
                md == nullptr || !hasher.Context || EVP_DigestInit_ex(hasher.Context.get(), md, nullptr) != 1;
            authenticode_.push_back(std::move(hasher));
        }
    }
}

WholeFileHashers::~WholeFileHashers() = default;

namespace {

// Below this, a block's digests cost less than starting a thread for them.
constexpr std::size_t kSideThreadBlock = std::size_t{256} << 10;

// The part inside [from, to) of block, which lies at [start, end) in the file.
std::span<const std::uint8_t> PartOf(std::span<const std::uint8_t> block, std::uint64_t start, std::uint64_t end,
                                     std::uint64_t from, std::uint64_t to) {
    from = std::max(from, start);
    to = std::min(to, end);
    return from < to ? block.subspan(from - start, to - from) : std::span<const std::uint8_t>{};
}

}  // namespace

void WholeFileHashers::Add(std::span<const std::uint8_t> block) {
    const std::uint64_t start = at_;
    const std::uint64_t end = at_ + block.size();
    at_ = end;
    // The file's three digests take about as long as everything else done
    // with a block together: on a large block they run on a thread of their
    // own meanwhile, and the block is left to the caller only once they are done.
    std::future<void> fileDigests;
    if (block.size() >= kSideThreadBlock) {
        try {
            fileDigests = std::async(std::launch::async, [this, block] { file_.Add(block); });
        } catch (const std::system_error&) {
            // No thread to be had: this one digests the block, after the rest.
        }
    }
    const bool fileDone = fileDigests.valid();

    for (SectionHasher& section : sections_) {
        if (!section.Budgeted) continue;
        const std::span<const std::uint8_t> bytes = PartOf(block, start, end, section.Bytes.Start, section.Bytes.End);
        if (bytes.empty()) continue;
        section.Md5.Add(bytes);
        CountBytes(bytes, section.Counts);
    }
    AddToAuthenticode(block, start, end);
    if (fileDone)
        fileDigests.get();
    else
        file_.Add(block);
}

void WholeFileHashers::AddToAuthenticode(std::span<const std::uint8_t> block, std::uint64_t start, std::uint64_t end) {
    if (authenticode_.empty()) return;
    // The block between the gaps.
    std::uint64_t from = start;
    for (std::size_t i = 0; i <= gaps_.size(); ++i) {
        const std::uint64_t to = i < gaps_.size() ? gaps_[i].Start : end;
        if (const std::span<const std::uint8_t> bytes = PartOf(block, start, end, from, to); !bytes.empty()) {
            for (AuthenticodeHasher& hasher : authenticode_) {
                hasher.Failed =
                    hasher.Failed || EVP_DigestUpdate(hasher.Context.get(), bytes.data(), bytes.size()) != 1;
            }
        }
        if (i < gaps_.size()) from = gaps_[i].End;
    }
}

std::optional<TFileDigests> WholeFileHashers::FileDigests() { return file_.Finish(); }

std::optional<TSectionDigests> WholeFileHashers::SectionDigests() {
    if (!sectionsInPass_) return std::nullopt;
    TSectionDigests digests = std::move(sectionDigests_);
    digests.Sections.reserve(sections_.size());
    for (SectionHasher& section : sections_) {
        if (!section.Budgeted) {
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
        if (md == nullptr || hasher.Md == nullptr || EVP_MD_get_type(hasher.Md) != EVP_MD_get_type(md)) continue;
        if (hasher.Failed) return std::nullopt;
        std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(hasher.Context.get(), digest.data(), &length) != 1) return std::nullopt;
        hasher.Failed = true;  // finished: a second call gives nothing
        digest.resize(length);
        return digest;
    }
    return std::nullopt;
}
