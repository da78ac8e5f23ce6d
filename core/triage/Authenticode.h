#pragma once
// The certificate table of a PE file and the facts of its Authenticode
// signatures: who signed, with which digest, when, and whether the digest
// still matches the file. The certificate chain is not checked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "pe/PeSummary.h"

class BinaryFile;

// The walk reads at most this many certificate entries, this many bytes of
// one entry and this many certificate names of one signature; past them the
// list is incomplete and a note says so.
inline constexpr std::size_t kMaxCertificateEntries = 16;
inline constexpr std::uint32_t kMaxCertificateEntryBytes = 16u << 20;
inline constexpr std::size_t kMaxSignatureCertificates = 64;

inline constexpr std::uint16_t kCertificateTypePkcs7 = 2;

// One WIN_CERTIFICATE entry and what its PKCS#7 SignedData says.
struct TCertificateEntry {
    std::uint64_t Offset = 0;  // in the file
    std::uint32_t Length = 0;  // dwLength: the 8-byte header included
    std::uint16_t Revision = 0;
    std::uint16_t Type = 0;
    // The entry is an Authenticode signature that could be decoded.
    bool Decoded = false;
    // The digest the signature covers: its algorithm ("SHA256", or the
    // dotted object identifier of one OpenSSL does not know) and the digest
    // in upper-case hex.
    std::string DigestAlgorithm;
    std::string DigestOid;
    std::string SignedDigest;
    // The file's digest with that algorithm equals SignedDigest; nullopt
    // when either is unknown.
    std::optional<bool> DigestMatches;
    std::string SignerSubject;
    std::string SignerIssuer;
    std::string SignerSerial;  // upper-case hex
    std::string NotBefore;     // "2026-12-13 21:41:41 UTC"
    std::string NotAfter;
    // When it was signed, and where that came from ("signing time",
    // "countersignature", "timestamp"); empty for neither.
    std::string SigningTime;
    std::string SigningTimeSource;
    // The subjects of every certificate the signature carries.
    std::vector<std::string> Certificates;
    // What could not be read, in the order met.
    std::vector<std::string> Notes;
};

struct TSignatureInfo {
    // The certificate directory entry (its "RVA" is a file offset).
    std::uint32_t TableOffset = 0;
    std::uint32_t TableSize = 0;
    std::vector<TCertificateEntry> Entries;
    // Why the walk stopped early, where the table lies wrong, or why the
    // file was not digested; "" for none.
    std::string Reason;
    // The SHA-256 Authenticode digest in upper-case hex; "" when the file
    // cannot be read whole.
    std::string Authentihash;

    // The file has a certificate table (a non-zero offset and size).
    bool HasTable() const { return TableOffset != 0 && TableSize != 0; }
    // At least one entry of the table is a decoded signature.
    bool Signed() const;
    // The first decoded signature's verdict; nullopt when there is none or
    // its digest could not be compared.
    std::optional<bool> DigestMatches() const;
};

// Reads the certificate table of source, which summary was read from
// (Status 2), and, when digestFile, digests the file (reading it whole).
// Hostile tables give notes, never a failure.
TSignatureInfo ReadSignature(BinaryFile& source, const TFileStruct& summary, bool digestFile = true);

// The same in steps, for a load that digests the file in its one read of it:
// the table's entries, not yet compared with the file;
TSignatureInfo ReadSignatureTable(BinaryFile& source, const TFileStruct& summary);
// the Authenticode digests their comparison needs (SHA-256 first, for the
// authentihash, then each other algorithm the signatures use, once);
std::vector<const EVP_MD*> AuthenticodeDigestsWanted(const TSignatureInfo& info);
// and the comparison, with the file's digest for an algorithm from digestOf
// (nullopt: the file could not be read whole).
using AuthenticodeDigestOf = std::function<std::optional<std::vector<std::uint8_t>>(const EVP_MD*)>;
void CompareWithFile(TSignatureInfo& info, std::int64_t fileSize, const AuthenticodeDigestOf& digestOf);

// Decodes one entry's certificate data (the bytes after its 8-byte header)
// as PKCS#7 SignedData into entry; notes say what could not be read. The
// digest is not compared here.
void DecodeSignedData(const std::uint8_t* data, std::size_t size, TCertificateEntry& entry);
