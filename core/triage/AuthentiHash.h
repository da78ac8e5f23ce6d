#pragma once
// The Authenticode digest of a PE file: a hash of its bytes without the
// CheckSum field, the certificate table's directory entry and the
// certificate table itself, the bytes a signature covers.

#include <openssl/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/PeSummary.h"

class BinaryFile;

// A load digests files up to this size; a larger file would hold it up for
// seconds, and its digests are left out (with a note).
inline constexpr std::int64_t kMaxDigestFileSizeAtLoad = std::int64_t{1} << 30;

// Where the bytes left out of the digest lie: the CheckSum field, the
// certificate directory entry and the certificate table (from its file
// offset to its end, cut at the end of the file). Offsets are absolute.
struct TAuthenticodeGaps {
    std::int64_t CheckSumAt = 0;
    std::int64_t DirectoryEntryAt = 0;
    std::int64_t TableOffset = 0;
    std::int64_t TableEnd = 0;  // TableOffset when the file has no table
};
TAuthenticodeGaps AuthenticodeGapsOf(const TFileStruct& summary, std::int64_t fileSize);

// The digest with md of source's bytes, read in chunks, summary's gaps left
// out; the bytes after the certificate table are digested too. nullopt when
// the file cannot be read whole or md cannot be used.
std::optional<std::vector<std::uint8_t>> AuthenticodeDigest(BinaryFile& source, const TFileStruct& summary,
                                                            const EVP_MD* md);
