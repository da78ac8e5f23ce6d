/*
 * Computes the digest in one forward pass, feeding OpenSSL the stretches between three gaps.
 * AuthenticodeGapsOf derives the gaps from the parsed headers; AuthenticodeDigest sorts them and
 * moves one position through the file, calling Digest for the bytes before a gap and once more for
 * the tail. A failed read or hash call gives nullopt, not a partial digest.
 */
#include "triage/AuthentiHash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "io/BinaryFile.h"
#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"
#include "triage/OpenSslHandles.h"

namespace {

constexpr std::size_t kDigestChunk = 64 * 1024;

// End is exclusive; a range whose End is not past Start is empty, and Digest accepts it without
// reading.
struct ByteRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

bool Digest(BinaryFile& source, EVP_MD_CTX* context, ByteRange range, std::vector<std::uint8_t>& chunk) {
    for (std::int64_t offset = range.Start; offset < range.End;) {
        // The last piece may be short: a range of 100000 bytes is read as 65536 and then 34464.
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), range.End - offset));
        if (source.ReadAt(offset, std::span(chunk.data(), want)) != want) return false;
        if (EVP_DigestUpdate(context, chunk.data(), want) != 1) return false;
        offset += static_cast<std::int64_t>(want);
    }
    return true;
}

}  // namespace

TAuthenticodeGaps AuthenticodeGapsOf(const TFileStruct& summary, std::int64_t fileSize) {
    TAuthenticodeGaps gaps;
    const std::int64_t pe = summary.PeOffset;
    gaps.CheckSumAt = pe + PeLayout::kCheckSum;
    gaps.DirectoryEntryAt =
        pe + (summary.IsPe32Plus() ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32) +
        PeLayout::kDataDirectoryEntrySize * static_cast<std::int64_t>(DataDirectoryIndex::kCertificate);
    const TDataDirectory& table = summary.DataDirectories[DataDirectoryIndex::kCertificate];
    // Without a table both offsets stay 0, an empty gap that skips nothing.
    if (table.Rva != 0 && table.Size != 0) {
        gaps.TableOffset = std::min<std::int64_t>(table.Rva, fileSize);
        // Widened before adding, so a large offset plus size cannot wrap in 32 bits.
        gaps.TableEnd = std::min<std::int64_t>(std::int64_t{table.Rva} + table.Size, fileSize);
    }
    return gaps;
}

std::optional<std::vector<std::uint8_t>> AuthenticodeDigest(BinaryFile& source, const TFileStruct& summary,
                                                            const EVP_MD* md) {
    const std::int64_t size = source.Size();
    if (md == nullptr || size < 0) return std::nullopt;
    const TAuthenticodeGaps gaps = AuthenticodeGapsOf(summary, size);
    // The gaps may lie in any order and overlap (a table pointing into the
    // headers): sorted, each one skips what is left of it.
    std::array<ByteRange, 3> skipped{ByteRange{gaps.CheckSumAt, gaps.CheckSumAt + 4},
                                     ByteRange{gaps.DirectoryEntryAt, gaps.DirectoryEntryAt + 8},
                                     ByteRange{gaps.TableOffset, gaps.TableEnd}};
    std::sort(skipped.begin(), skipped.end(), [](const ByteRange& a, const ByteRange& b) { return a.Start < b.Start; });

    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return std::nullopt;
    std::vector<std::uint8_t> chunk(kDigestChunk);
    std::int64_t at = 0;
    // Gaps 100-104 and 102-110 digest 0-100, move at to 104, digest nothing for the second and
    // move at to 110. The max keeps at from stepping back when a gap ends inside an earlier one.
    for (const ByteRange& gap : skipped) {
        const std::int64_t start = std::clamp<std::int64_t>(gap.Start, 0, size);
        const std::int64_t end = std::clamp<std::int64_t>(gap.End, 0, size);
        if (start > at && !Digest(source, context.get(), ByteRange{at, start}, chunk)) return std::nullopt;
        at = std::max(at, end);
    }
    if (!Digest(source, context.get(), ByteRange{at, size}, chunk)) return std::nullopt;

    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
    // The buffer has room for OpenSSL's longest digest; SHA-256 leaves 32 bytes.
    digest.resize(length);
    return digest;
}
