// The certificate table and the Authenticode facts of signed.exe (signed by
// osslsigncode with a throw-away self-signed certificate), of copies of it
// changed or damaged one way each, and of an unsigned file.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "describe/RenderJson.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "triage/AuthentiHash.h"
#include "triage/Authenticode.h"
#include "triage/FileContents.h"

namespace {

// What osslsigncode 2.9 prints for signed.exe as "Calculated message digest"
// (and as the signature's own digest).
constexpr const char* kSignedExeDigest = "7E830288F37DEE97BDE4235A5354E4B0F4CF4BE2A5E03926C45A8041BA7ED228";
// The certificate is self-signed, so this one name is expected as subject, as issuer and as the
// only entry in the certificate list.
constexpr const char* kFixtureName = "CN=Brantle test fixtures";

// Keeps the bytes, the source opened on them and the two readings together while a test looks at
// them. Members are destroyed in reverse order, so Image outlives Source.
struct Loaded {
    Bytes Image;
    BinaryFile Source;
    TFileStruct Summary;
    TSignatureInfo Signature;
};

// The bytes are moved into the struct before Source opens them, and the struct lives on the heap,
// so returning it moves a pointer and not the bytes. ReadSignature needs the summary that
// ReadPeInfo fills, which fixes their order. The status check is an EXPECT because a fatal
// assertion cannot be used in a function that returns a value.
std::unique_ptr<Loaded> Load(Bytes image) {
    auto loaded = std::make_unique<Loaded>();
    loaded->Image = std::move(image);
    loaded->Source.OpenBytes(loaded->Image, "target.exe");
    ReadPeInfo(loaded->Source, loaded->Summary);
    EXPECT_EQ(loaded->Summary.Status, kStatusLoaded);
    loaded->Signature = ReadSignature(loaded->Source, loaded->Summary);
    return loaded;
}

// Reads the fixture anew on each call, so a test may damage its copy without reaching the next
// one.
Bytes SignedExe() { return ReadWholeFile(RealFixturePath("signed.exe")); }

// The certificate directory is the one whose Rva field holds a file offset, so the result indexes
// the image directly, with no mapping through the sections.
std::uint32_t TableOffset(const Bytes& image) {
    const TFileStruct summary = SummaryOfImage(image);
    return summary.DataDirectories[DataDirectoryIndex::kCertificate].Rva;
}

// Without a .text section the failure is recorded and 0 returned; the caller then goes on with
// offsets near the start of the image.
std::size_t TextOffset(const Bytes& image) {
    const TFileStruct summary = SummaryOfImage(image);
    for (const TSectionEntry& section : summary.Sections) {
        if (section.Name == ".text") return static_cast<std::size_t>(section.ROffset);
    }
    ADD_FAILURE() << "no .text";
    return 0;
}

// Looks in the table's own reason as well as in the notes of its entries, so a case need not say
// at which of the two levels the words are reported.
bool AnyNoteHas(const TSignatureInfo& info, const std::string& words) {
    if (info.Reason.find(words) != std::string::npos) return true;
    for (const TCertificateEntry& entry : info.Entries) {
        for (const std::string& note : entry.Notes) {
            if (note.find(words) != std::string::npos) return true;
        }
    }
    return false;
}

struct SignatureCase {
    const char* name;
    std::function<void(Bytes&)> change;
    bool isSigned;
    // Three outcomes: true and false are the result of a comparison, nullopt means that there was
    // nothing to compare.
    std::optional<bool> digestMatches;
    std::size_t entries;
    const char* noteHas;  // "" for no note
};

// The damage goes to different depths. A length of 0xFFFFFFF0 in the entry still gives a readable
// signature and a note, whereas a length of 4 gives no entry at all, because the entry's header
// alone takes 8 bytes.
TEST(Signature, SignedFileAndDamagedCopies) {
    const std::vector<SignatureCase> cases = {
        {"as signed", [](Bytes&) {}, true, true, 1, ""},
        {"one byte of .text changed", [](Bytes& image) { image[TextOffset(image) + 0x10] ^= 0xFF; }, true, false, 1,
         ""},
        // The CheckSum field and the directory entry are outside the digest.
        {"CheckSum changed", [](Bytes& image) { Put32(image, Get32(image, 0x3C) + 0x58, 0x12345678); }, true, true, 1,
         ""},
        {"certificate data cut short", [](Bytes& image) { image.resize(TableOffset(image) + 0x100); }, false,
         std::nullopt, 1, "runs past the end"},
        {"garbage certificate data",
         [](Bytes& image) {
             // Starts 8 bytes in, after the length, revision and type, so the entry itself is
             // still listed and only its content fails to parse.
             for (std::size_t at = TableOffset(image) + 8; at < image.size(); ++at) image[at] = 0xA5;
         },
         false, std::nullopt, 1, "not PKCS#7"},
        {"wrong certificate type", [](Bytes& image) { Put16(image, TableOffset(image) + 6, 1); }, false, std::nullopt,
         1, "Not a PKCS#7 signature (type 1)"},
        {"entry length past the end", [](Bytes& image) { Put32(image, TableOffset(image), 0xFFFFFFF0); }, true, true, 1,
         "runs past the end"},
        {"entry length shorter than its header", [](Bytes& image) { Put32(image, TableOffset(image), 4); }, false,
         std::nullopt, 0, "shorter than its header"},
        {"table past the end of the file",
         [](Bytes& image) {
             // From the PE signature, 0x78 is 4 bytes of signature, 20 of file header and the 96
             // that a PE32 optional header has before its directories; 4 * 8 then skips to the
             // fifth directory. Its first dword is the table's offset, the next one its size.
             const std::size_t entry = Get32(image, 0x3C) + 0x78 + 4 * 8;
             Put32(image, entry, 0x7FFFFF00);
         },
         false, std::nullopt, 0, "starts past the end"},
        {"zero entries: table smaller than a header",
         [](Bytes& image) { Put32(image, Get32(image, 0x3C) + 0x78 + 4 * 8 + 4, 4); }, false, std::nullopt, 0,
         "holds no entry"},
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = SignedExe();
        // Stops here when the fixture could not be read, before a change indexes into an empty
        // image.
        ASSERT_FALSE(image.empty());
        c.change(image);
        const auto loaded = Load(std::move(image));
        const TSignatureInfo& info = loaded->Signature;
        EXPECT_EQ(info.Signed(), c.isSigned);
        // Compares two optionals, so a false where nullopt is expected fails too.
        EXPECT_EQ(info.DigestMatches(), c.digestMatches);
        EXPECT_EQ(info.Entries.size(), c.entries);
        // An empty noteHas skips this check; such a case says nothing about notes.
        if (*c.noteHas != '\0') {
            EXPECT_TRUE(AnyNoteHas(info, c.noteHas)) << info.Reason;
        }
        // 32 bytes of SHA-256 as hex digits. The damaged copies have a digest as well, even those
        // whose table cannot be read.
        EXPECT_EQ(info.Authentihash.size(), 64U);
    }
}

TEST(Signature, SignerAndDigestOfSignedExe) {
    const auto loaded = Load(SignedExe());
    const TSignatureInfo& info = loaded->Signature;
    ASSERT_EQ(info.Entries.size(), 1U);
    const TCertificateEntry& entry = info.Entries[0];
    EXPECT_EQ(entry.Revision, 0x200);
    EXPECT_EQ(entry.Type, kCertificateTypePkcs7);
    // The length counts the entry's 8-byte header too.
    EXPECT_EQ(entry.Length, 0x5F0U);
    EXPECT_EQ(entry.DigestAlgorithm, "SHA256");
    // This digest is read out of the signature and the next one is computed from the file;
    // comparing both with one constant shows that they agree and that neither is merely copied
    // wrong.
    EXPECT_EQ(entry.SignedDigest, kSignedExeDigest);
    EXPECT_EQ(info.Authentihash, kSignedExeDigest);
    EXPECT_EQ(entry.SignerSubject, kFixtureName);
    EXPECT_EQ(entry.SignerIssuer, kFixtureName);
    EXPECT_EQ(entry.SignerSerial, "5B52D706417AA6E31751C3CD892FA36413882F1B");
    EXPECT_EQ(entry.NotBefore, "2026-12-13 21:41:41 UTC");
    EXPECT_EQ(entry.NotAfter, "2036-12-10 21:41:41 UTC");
    EXPECT_EQ(entry.SigningTime, "2026-12-13 21:41:41 UTC");
    EXPECT_EQ(entry.SigningTimeSource, "signing time");
    EXPECT_EQ(entry.Certificates, std::vector<std::string>{kFixtureName});
    EXPECT_TRUE(entry.Notes.empty());
}

TEST(Signature, UnsignedFileHasAnAuthentihashAndNoSignature) {
    const auto loaded = Load(ReadWholeFile(RealFixturePath("hello.exe")));
    const TSignatureInfo& info = loaded->Signature;
    EXPECT_FALSE(info.HasTable());
    EXPECT_FALSE(info.Signed());
    // Not false: with no signed digest there is no mismatch to report.
    EXPECT_EQ(info.DigestMatches(), std::nullopt);
    EXPECT_TRUE(info.Entries.empty());
    // signed.exe is hello.exe with a certificate table added: the digest
    // leaves out all that the signing changed.
    EXPECT_EQ(info.Authentihash, kSignedExeDigest);
}

// Past the size a load digests, nothing is read for the digest and a note
// says why (a hole keeps the file off the disk).
TEST(Signature, AFilePastTheDigestLimitIsNotDigested) {
    const TempFile target = WriteTempFile(SignedExe());
    // Growing the file to one byte past the limit tests the smallest size that is refused. Where
    // the file system does not allow such a size, the test is skipped.
    if (::truncate(target.Path.c_str(), kMaxDigestFileSizeAtLoad + 1) != 0) GTEST_SKIP() << "no such file here";
    BinaryFile source;
    ASSERT_TRUE(source.Open(target.Path, OpenMode::ReadOnly));
    TFileStruct summary;
    ReadPeInfo(source, summary);
    const TSignatureInfo info = ReadSignature(source, summary);
    EXPECT_EQ(info.Authentihash, "");
    EXPECT_NE(info.Reason.find("larger than 1 GiB"), std::string::npos);
    ASSERT_EQ(info.Entries.size(), 1U);  // the table is still read
    // The entry is parsed, but with no computed digest there is nothing to hold its signed digest
    // against.
    EXPECT_EQ(info.Entries[0].DigestMatches, std::nullopt);
    // Under 1 MiB read from a file of more than 1 GiB shows that the size was checked before any
    // digesting, not after.
    EXPECT_LT(source.BytesRead(), 0x100000U);
}

// The gaps in the digest on a small built image: bytes after the table
// count, bytes of the table, the CheckSum and the directory entry do not.
TEST(Signature, DigestLeavesOutExactlyTheGaps) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020);
    Bytes image = builder.Build();
    // The table starts where the built image ends. Its 0x10 bytes and the dword behind them are
    // written from there on, which leaves the table with file data on both sides.
    const std::uint32_t table = static_cast<std::uint32_t>(image.size());
    const std::size_t entry = Get32(image, 0x3C) + 0x78 + 4 * 8;
    Put32(image, entry, table);
    Put32(image, entry + 4, 0x10);
    Put32(image, table, 0x10);
    Put32(image, table + 0x10, 0xCAFEF00D);  // after the table

    // Parses the changed bytes again for each digest, so the gaps are placed by the headers of
    // that very copy.
    const auto digestOf = [](const Bytes& bytes) {
        BinaryFile source;
        source.OpenBytes(bytes, "target.exe");
        const TFileStruct summary = SummaryOfImage(bytes);
        return AuthenticodeDigest(source, summary, EVP_sha256());
    };
    const auto original = digestOf(image);
    // Needed for the comparisons below: two missing digests would be equal, and the changes that
    // should not count would pass without any digest.
    ASSERT_TRUE(original.has_value());
    struct Change {
        const char* name;
        std::size_t at;
        bool counts;
    };
    // 0x58 is 24 bytes of signature and file header plus 64, the place of CheckSum in the optional
    // header.
    const std::size_t checksum = Get32(image, 0x3C) + 0x58;
    // The bytes right beside a gap are changed as well as those in it, so a gap one byte too wide
    // or misplaced shows. Offset 0x410 lies 0x10 into the raw data of .text.
    for (const Change& change :
         {Change{"CheckSum", checksum, false}, Change{"table", table + 9, false},
          Change{"after the table", table + 0x10, true}, Change{"byte before CheckSum", checksum - 1, true},
          Change{"byte after the entry", entry + 8, true}, Change{"section", 0x410, true}}) {
        SCOPED_TRACE(change.name);
        Bytes changed = image;
        // XOR with a nonzero value is sure to alter the byte, whatever it held.
        changed[change.at] ^= 0x5A;
        EXPECT_EQ(digestOf(changed) != original, change.counts);
    }
    // The entry's own bytes: an entry naming bytes past the end of the file
    // leaves out no more than one naming none.
    Bytes noTable = image;
    // The two copies differ only in the directory entry, which is itself left out of the digest.
    // Equal digests therefore mean that the old table's bytes are digested in both.
    Put32(noTable, entry, 0);
    Put32(noTable, entry + 4, 0);
    Bytes pastEnd = image;
    Put32(pastEnd, entry, 0x7FFFFFF0);
    Put32(pastEnd, entry + 4, 0x10);
    EXPECT_EQ(digestOf(noTable), digestOf(pastEnd));
}

// The described tree's JSON has each entry's facts; an unsigned file's group
// says so.
TEST(Signature, DescribedJson) {
    Bytes image = SignedExe();
    BinaryFile source;
    source.OpenBytes(image, "signed.exe");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    const TFileContents contents = ReadFileContents(source, summary);
    const StructureNode tree = BuildStructureTree(summary, {}, contents);
    const StructureNode* signature = ChildByKey(tree, "signature");
    ASSERT_NE(signature, nullptr);
    const auto json = DescribedJson(*signature);
    // The json value is const, so indexing cannot add a key: the keys read here have to be
    // present.
    const auto& first = json["entries"][0];
    EXPECT_EQ(first["revision"], 0x200);
    EXPECT_EQ(first["type"], 2);
    EXPECT_EQ(first["algorithm"], "SHA256");
    EXPECT_EQ(first["signedDigest"], kSignedExeDigest);
    EXPECT_EQ(first["digestMatches"], true);
    EXPECT_EQ(first["signer"]["subject"], kFixtureName);
    EXPECT_EQ(first["validity"]["notAfter"], "2036-12-10 21:41:41 UTC");
    EXPECT_EQ(first["signingTime"], "2026-12-13 21:41:41 UTC");
    EXPECT_EQ(first["certificates"].size(), 1U);
    EXPECT_EQ(first["chain"], "not checked");
    EXPECT_FALSE(json.contains("authentihash"));  // a top-level key of info --json
}

// osslsigncode, where installed, computes the digest on its own: it must
// agree with ours on the committed file and on a changed copy.
std::string OsslsigncodeDigest(const std::string& path) {
    const std::string command = "osslsigncode verify -in '" + path + "' 2>/dev/null";
    // The deleter closes the pipe on each way out of the function; unique_ptr does not call it for
    // a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string output;
    // A line longer than the buffer arrives in pieces, which the appending joins again before the
    // label is searched for.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    const std::string label = "Calculated message digest : ";
    const std::size_t at = output.find(label);
    // Takes the 64 hex digits after the label. Without the label the result is empty, which cannot
    // equal a digest, so the test fails instead of passing unnoticed.
    return at == std::string::npos ? std::string() : output.substr(at + label.size(), 64);
}

TEST(Signature, AuthentihashAgreesWithOsslsigncode) {
    if (std::system("osslsigncode --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "osslsigncode is not installed";
    Bytes changed = SignedExe();
    // One flipped bit makes the copy's digest differ from the signed one. The tool's exit status
    // is not looked at, only the digest it calculated.
    changed[TextOffset(changed) + 0x20] ^= 0x01;
    for (const Bytes& image : {SignedExe(), changed}) {
        // The tool needs a path while Load takes bytes, so both are given the same image; the file
        // has to last until the tool has run.
        const TempFile file = WriteTempFile(image, "signed.exe");
        const auto loaded = Load(image);
        EXPECT_EQ(OsslsigncodeDigest(file.Path), loaded->Signature.Authentihash);
    }
}

}  // namespace
