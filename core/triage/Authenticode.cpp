// The certificate table's walk: WIN_CERTIFICATE entries (dwLength,
// wRevision, wCertificateType, then the certificate data), each starting on
// an 8-byte boundary, inside the table, the file and a cap.

#include "triage/Authenticode.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <span>

#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/Structures.h"
#include "triage/AuthentiHash.h"

namespace {

constexpr std::int64_t kEntryHeaderSize = 8;

std::string HexDigest(const std::vector<std::uint8_t>& digest) { return BytesHexText(digest); }

// Eight bytes are one whole entry header, so at may be at most 4 here and at most 6 in Word.
std::uint32_t Dword(const std::array<std::uint8_t, 8>& bytes, std::size_t at) {
    return LittleEndian32(bytes.data() + at);
}

std::uint16_t Word(const std::array<std::uint8_t, 8>& bytes, std::size_t at) {
    return LittleEndian16(bytes.data() + at);
}

// Reads the entry at offset (its header already in entry) and decodes it.
void ReadEntryData(BinaryFile& source, std::int64_t available, TCertificateEntry& entry) {
    // Length counts the header too: 520 means 512 bytes of data. WalkTable turns down lengths
    // below 8 before calling.
    std::int64_t dataSize = std::int64_t{entry.Length} - kEntryHeaderSize;
    if (dataSize > available) {
        entry.Notes.push_back("The entry's length (" + std::to_string(entry.Length) +
                              " bytes) runs past the end of the certificate table or the file.");
        // Cut data still goes on to the checks below and to decoding; the note records that it is
        // not whole.
        dataSize = available;
    }
    if (entry.Type != kCertificateTypePkcs7) {
        entry.Notes.push_back("Not a PKCS#7 signature (type " + std::to_string(entry.Type) + "): not decoded.");
        return;
    }
    // Checked before the buffer is allocated, since the size comes from the file.
    if (dataSize > std::int64_t{kMaxCertificateEntryBytes}) {
        entry.Notes.emplace_back("The certificate data is too large to decode.");
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(dataSize, 0)));
    const auto at = static_cast<std::int64_t>(entry.Offset) + kEntryHeaderSize;
    if (source.ReadAt(at, data) != data.size()) {
        entry.Notes.emplace_back("The certificate data cannot be read.");
        return;
    }
    DecodeSignedData(data.data(), data.size(), entry);
}

// Appends after a space, so a reason left by the table walk is kept when the digest step adds its
// own.
void AddReason(TSignatureInfo& info, const std::string& reason) {
    info.Reason += (info.Reason.empty() ? "" : " ") + reason;
}

// Fills info.Entries in table order. A table that runs past the file is cut at its end and still
// walked, while one that starts past the end is not.
void WalkTable(BinaryFile& source, std::int64_t fileSize, TSignatureInfo& info) {
    const std::int64_t start = info.TableOffset;
    std::int64_t end = start + std::int64_t{info.TableSize};
    if (start >= fileSize) {
        info.Reason = "The certificate table starts past the end of the file.";
        return;
    }
    if (end > fileSize) {
        info.Reason = "The certificate table runs past the end of the file.";
        end = fileSize;
    }
    // Fewer than 8 bytes left cannot hold a header, so such a tail ends the walk without a reason
    // of its own.
    for (std::int64_t offset = start; offset + kEntryHeaderSize <= end;) {
        if (info.Entries.size() == kMaxCertificateEntries) {
            info.Reason = "Only the first " + std::to_string(kMaxCertificateEntries) + " certificate entries are read.";
            return;
        }
        std::array<std::uint8_t, 8> header{};
        if (source.ReadAt(offset, header) != header.size()) {
            info.Reason = "The certificate table cannot be read.";
            return;
        }
        TCertificateEntry entry;
        entry.Offset = static_cast<std::uint64_t>(offset);
        entry.Length = Dword(header, 0);
        entry.Revision = Word(header, 4);
        entry.Type = Word(header, 6);
        // Also keeps the walk moving: a length of 0 would step by 0 and read the same header
        // again.
        if (entry.Length < kEntryHeaderSize) {
            info.Reason = "A certificate entry's length (" + std::to_string(entry.Length) +
                          ") is shorter than its header: the walk stops there.";
            return;
        }
        ReadEntryData(source, end - offset - kEntryHeaderSize, entry);
        // The entry is moved away here, so the step takes its length from the stored copy. A
        // length of 1001 steps 1008 bytes; one running past the table puts offset beyond end and
        // finishes the loop.
        info.Entries.push_back(std::move(entry));
        // Entries start on 8-byte boundaries.
        offset += (std::int64_t{info.Entries.back().Length} + 7) / 8 * 8;
    }
    // Reached with no entry when the table has fewer than 8 bytes, for instance; an earlier reason
    // is not overwritten.
    if (info.Entries.empty() && info.Reason.empty()) info.Reason = "The certificate table holds no entry.";
}

}  // namespace

bool TSignatureInfo::Signed() const {
    return std::any_of(Entries.begin(), Entries.end(), [](const TCertificateEntry& entry) { return entry.Decoded; });
}

std::optional<bool> TSignatureInfo::DigestMatches() const {
    // The first decoded entry decides even when its own verdict is unknown; later signatures are
    // not consulted.
    for (const TCertificateEntry& entry : Entries) {
        if (entry.Decoded) return entry.DigestMatches;
    }
    return std::nullopt;
}

TSignatureInfo ReadSignatureTable(BinaryFile& source, const TFileStruct& summary) {
    TSignatureInfo info;
    if (summary.Status != kStatusLoaded || !source.IsOpen()) return info;
    const TDataDirectory& table = summary.DataDirectories[DataDirectoryIndex::kCertificate];
    info.TableOffset = table.Rva;
    info.TableSize = table.Size;
    const std::int64_t fileSize = source.Size();
    // A negative size counts as unknown: the table's offset and size are kept, but no entry is
    // read.
    if (info.HasTable() && fileSize >= 0) WalkTable(source, fileSize, info);
    return info;
}

std::vector<const EVP_MD*> AuthenticodeDigestsWanted(const TSignatureInfo& info) {
    std::vector<const EVP_MD*> wanted{EVP_sha256()};
    for (const TCertificateEntry& entry : info.Entries) {
        if (!entry.Decoded) continue;
        // An identifier OpenSSL cannot resolve ends as a null digest and is skipped here;
        // CompareWithFile writes the note for it.
        const EVP_MD* md = EVP_get_digestbynid(OBJ_txt2nid(entry.DigestOid.c_str()));
        if (md == nullptr) continue;
        // Compared by algorithm type, not by pointer. Signatures using SHA-1, SHA-256 and SHA-1
        // again give SHA-256, then SHA-1.
        if (std::none_of(wanted.begin(), wanted.end(),
                         [md](const EVP_MD* known) { return EVP_MD_get_type(known) == EVP_MD_get_type(md); }))
            wanted.push_back(md);
    }
    return wanted;
}

// Works on the entries already read, so ReadSignatureTable has to come first. Where it returns
// early or gets no digest, DigestMatches stays nullopt: unknown, not a mismatch.
void CompareWithFile(TSignatureInfo& info, std::int64_t fileSize, const AuthenticodeDigestOf& digestOf) {
    if (fileSize > kMaxDigestFileSizeAtLoad) {
        AddReason(info, "The file is larger than 1 GiB: its digests are not computed.");
        return;
    }
    // Asked for even when no entry is decoded, because an unsigned file gets an authentihash too.
    const auto sha256 = digestOf(EVP_sha256());
    if (sha256) {
        info.Authentihash = HexDigest(*sha256);
    } else {
        AddReason(info, "The file cannot be read whole: its digests are not computed.");
    }
    for (TCertificateEntry& entry : info.Entries) {
        if (!entry.Decoded) continue;
        const EVP_MD* md = EVP_get_digestbynid(OBJ_txt2nid(entry.DigestOid.c_str()));
        if (md == nullptr) {
            entry.Notes.push_back("The digest algorithm " + entry.DigestAlgorithm + " is not known here.");
            continue;
        }
        // Reuses the SHA-256 result; another digestOf call may mean another pass over the whole
        // file.
        const auto digest = EVP_MD_get_type(md) == NID_sha256 ? sha256 : digestOf(md);
        // Both sides are upper-case hex, so comparing the text compares the bytes.
        if (digest) entry.DigestMatches = HexDigest(*digest) == entry.SignedDigest;
    }
}

TSignatureInfo ReadSignature(BinaryFile& source, const TFileStruct& summary, bool digestFile) {
    TSignatureInfo info = ReadSignatureTable(source, summary);
    // Repeats the table reader's check, because the empty info returned for an unusable source
    // looks the same as that of a file without a table, which is still digested.
    if (summary.Status != kStatusLoaded || !source.IsOpen()) return info;
    if (!digestFile) {
        AddReason(info, "The whole file was not read: its digests are not computed.");
        return info;
    }
    // The lambda holds references to source and summary; CompareWithFile calls it only before
    // returning, so both outlive it.
    CompareWithFile(info, source.Size(),
                    [&source, &summary](const EVP_MD* md) { return AuthenticodeDigest(source, summary, md); });
    return info;
}
