// The triage facts: the file's digests read in the checksum's pass, each
// section's MD5 and entropy over the bytes pefile reads for it, and the
// imphash made as pefile makes it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "describe/HashesText.h"
#include "describe/RenderJson.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "read/Imports.h"
#include "triage/Digest.h"
#include "triage/FileContents.h"
#include "triage/ImportHash.h"
#include "triage/SectionDigests.h"

namespace {

// Checks the facts a load derives from a PE image against values worked out another way: published
// digests, hand-computed entropies, or DigestHex over the same bytes. Images are built in memory
// and often patched afterwards, so that a header can claim something the bytes don't bear out.
// Most tests then go through Load, which reads the summary first because the import and contents
// reads both take it. The later tests carry those results on into the structure tree and the plain
// text of hashes, where a value that was not computed must show as null or be left out.
std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each input is digested twice, once in a single call and once a byte at a time, so state carried
// between Add calls is covered too. For the empty input the loop makes no Add call, and HexValue
// must still give the digest of zero bytes.
TEST(Digest, KnownValuesWholeAndInPieces) {
    struct Case {
        std::string_view Input;
        DigestKind Kind;
        std::string_view Expected;
    };
    const Case cases[] = {
        {"", DigestKind::Md5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"", DigestKind::Sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"", DigestKind::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abc", DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Input) + " " + std::string(c.Expected));
        EXPECT_EQ(DigestHex(c.Kind, AsBytes(c.Input)), std::string(c.Expected));
        Digest pieces(c.Kind);
        // substr on a string_view copies nothing, so the span handed to Add points into the
        // literal and stays valid.
        for (std::size_t i = 0; i < c.Input.size(); ++i) pieces.Add(AsBytes(c.Input.substr(i, 1)));
        EXPECT_EQ(pieces.HexValue(), std::string(c.Expected));
        EXPECT_EQ(pieces.HexValue(), std::nullopt);  // a finished digest gives nothing more
    }
}

// Entropy is in bits per byte. With 256 values seen 3 times each, every probability is 3/768 =
// 1/256 and the sum is log2(256) = 8. Two values at 5 of 10 give 1 bit.
TEST(ShannonEntropy, ZeroForOneValueEightForAllValues) {
    std::array<std::uint64_t, 256> counts{};
    // A total of 0 has to be handled apart, since dividing the counts by it would give no usable
    // number.
    EXPECT_EQ(ShannonEntropy(counts, 0), 0.0);
    counts[0] = 4096;
    EXPECT_EQ(ShannonEntropy(counts, 4096), 0.0);
    counts.fill(3);
    EXPECT_DOUBLE_EQ(ShannonEntropy(counts, 3 * 256), 8.0);
    counts.fill(0);
    counts['a'] = 5;
    counts['b'] = 5;
    EXPECT_DOUBLE_EQ(ShannonEntropy(counts, 10), 1.0);
}

struct Loaded {
    TFileStruct Summary;
    TImportList Imports;
    TFileContents Contents;
};

// Runs the reads in the order they depend on each other and returns the results by value, because
// source ends with this function. The checks are EXPECT, not ASSERT: an ASSERT returns without a
// value and so can't be used in a function that returns one. A failed read is therefore reported,
// but the test goes on with whatever was filled in.
Loaded Load(const Bytes& image, WholeFilePass pass = WholeFilePass::Read) {
    BinaryFile source;
    source.OpenBytes(image, "target.exe");
    Loaded loaded;
    ReadPeInfo(source, loaded.Summary);
    EXPECT_EQ(loaded.Summary.Status, kStatusLoaded);
    std::int32_t count = 0;
    EXPECT_TRUE(ReadImports(source, loaded.Summary, loaded.Imports, count).ok());
    loaded.Contents = ReadFileContents(source, loaded.Summary, pass);
    return loaded;
}

// The range must lie inside the image, since subspan doesn't check it. A digest that fails becomes
// an empty string, which matches no real MD5.
std::string Md5Of(const Bytes& image, std::size_t offset, std::size_t size) {
    return DigestHex(DigestKind::Md5, std::span(image).subspan(offset, size)).value_or("");
}

// A file larger than one read block, with bytes that differ from block to
// block and a stored checksum: the digests are of the bytes as the file holds
// them (the checksum's pass counts the CheckSum field as zero; the digests
// must not), every block once, in order.
TEST(FileDigests, ComeFromTheChecksumPassOverTheFileAsItIs) {
    PeImageBuilder builder;
    Bytes data(0x180000);
    // i * 7 alone repeats every 256 bytes, which would make equal-sized blocks look alike and hide
    // a swapped or repeated one. The i / 4099 term shifts the pattern: byte 4099 is 22 where i * 7
    // alone would give 21.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    builder.AddSection(".data", 0x180000, 0x1000, 0x180000, 0x400, kDataSectionFlags, data);
    // The field must be non-zero for this test to mean anything: over a zero field, digests that
    // wrongly took the checksum's view of the file would still match.
    builder.Header().CheckSum = 0x12345678;
    const Bytes image = builder.Build();

    const Loaded loaded = Load(image);
    // Both optionals are checked with ASSERT because File is dereferenced just below.
    ASSERT_TRUE(loaded.Contents.ComputedChecksum.has_value());
    ASSERT_TRUE(loaded.Contents.Triage.File.has_value());
    EXPECT_EQ(loaded.Contents.Triage.File->Md5, DigestHex(DigestKind::Md5, image));
    EXPECT_EQ(loaded.Contents.Triage.File->Sha1, DigestHex(DigestKind::Sha1, image));
    EXPECT_EQ(loaded.Contents.Triage.File->Sha256, DigestHex(DigestKind::Sha256, image));

    // With the pass skipped, what depends on it must be absent and not zero or empty text, and
    // WholeFileSkipped tells this apart from a read that failed.
    const Loaded fast = Load(image, WholeFilePass::Skip);
    EXPECT_FALSE(fast.Contents.ComputedChecksum.has_value());
    EXPECT_FALSE(fast.Contents.Triage.File.has_value());
    EXPECT_TRUE(fast.Contents.Triage.WholeFileSkipped);
    EXPECT_TRUE(fast.Contents.Triage.Sections.Sections.empty()) << "the sections are most of the file";
}

// One section over a file of 0x800 bytes: 0x200 zeros at 0x400, then the
// bytes 00..FF twice at 0x600.
TEST(SectionDigests, ReadTheBytesPefileReads) {
    // FileAlignment, ROffset and RSize are what the headers claim; Offset and Size are the range
    // that must be hashed as a result.
    struct Case {
        const char* What;
        std::uint32_t FileAlignment;
        std::uint32_t ROffset;
        std::uint32_t RSize;
        std::size_t Offset;  // the bytes hashed (none past the end of the file)
        std::size_t Size;
        double Entropy;
    };
    // Offsets round down to 0x200 and not to FileAlignment: 0x610 becomes 0x600 under 0x200 and
    // under 0x1000 alike, but stays 0x610 under 0x100. Sizes are cut at 0x800, so 0x600 with
    // 0x10000 leaves 0x200. For the mixed row, zero occurs 257 times in 512 bytes and 255 other
    // values once: 257/512 * log2(512/257) + 255/512 * 9 = 4.98155. The 0x1F0 row misses one copy
    // of 00..0F, which brings it just under 8.
    const Case cases[] = {
        {"zeros", 0x200, 0x400, 0x200, 0x400, 0x200, 0.0},
        {"every byte value", 0x200, 0x600, 0x200, 0x600, 0x200, 8.0},
        {"zeros then every value once", 0x100, 0x500, 0x200, 0x500, 0x200, 4.981551739955417},
        {"offset rounded down to 0x200", 0x200, 0x610, 0x200, 0x600, 0x200, 8.0},
        {"offset rounded down, large alignment", 0x1000, 0x610, 0x200, 0x600, 0x200, 8.0},
        {"offset kept under a small alignment", 0x100, 0x610, 0x1F0, 0x610, 0x1F0, 7.98645},
        {"raw size cut at the end of the file", 0x200, 0x600, 0x10000, 0x600, 0x200, 8.0},
        {"raw size near 4 GiB", 0x200, 0x600, 0xFFFFFFFF, 0x600, 0x200, 8.0},
        {"raw data past the end of the file", 0x200, 0x10000, 0x200, 0x10000, 0, 0.0},
        {"no raw data", 0x200, 0x600, 0, 0x600, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PeImageBuilder builder;
        Bytes data(0x400, 0);
        // The cast keeps the low byte, so index 0x200 starts again at 00. The section's data
        // begins at file offset 0x400, which puts that index at 0x600.
        for (std::size_t i = 0x200; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        builder.AddSection(".data", 0x400, 0x1000, 0x400, 0x400, kDataSectionFlags, data);
        Bytes image = builder.Build();
        ASSERT_EQ(image.size(), 0x800u);
        // The fields are patched in the finished image, so the file keeps its 0x800 bytes whatever
        // offset and size the header then claims.
        SetHeaderField(image, "FileAlignment", c.FileAlignment);
        SetSectionFields(image, 0, {{"rOffset", c.ROffset}, {"rSize", c.RSize}});

        const Loaded loaded = Load(image);
        ASSERT_EQ(loaded.Contents.Triage.Sections.Sections.size(), 1u);
        const std::optional<TSectionDigest>& digest = loaded.Contents.Triage.Sections.Sections[0];
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(digest->Offset, c.Offset);
        EXPECT_EQ(digest->Size, c.Size);
        // Size 0 is compared with the MD5 of no bytes directly. Going through Md5Of would ask for
        // a subspan at 0x10000 of a 0x800 byte image, which is out of range.
        EXPECT_EQ(digest->Md5, c.Size == 0 ? "d41d8cd98f00b204e9800998ecf8427e" : Md5Of(image, c.Offset, c.Size));
        // The tolerance is needed because 7.98645 in the table is rounded to five decimals.
        EXPECT_NEAR(digest->Entropy, c.Entropy, 1e-3);
    }
}

TEST(SectionDigests, OverlappingSectionsReadLittleMoreThanTheFile) {
    // Two hundred sections over the same megabyte: hashing each would read
    // the file two hundred times over.
    constexpr std::size_t kFileSize = 0x100000;
    // These bytes are no PE image. The summary is filled in by hand, since ComputeSectionDigests
    // takes the section ranges from it and the bytes from source.
    const Bytes file(kFileSize, 0x5A);
    BinaryFile source;
    source.OpenBytes(file);
    TFileStruct summary;
    summary.Status = kStatusLoaded;
    summary.FileAlignment = 0x200;
    TSectionEntry section;
    section.RSize = static_cast<std::int32_t>(kFileSize);
    summary.Sections.assign(200, section);

    const TSectionDigests digests = ComputeSectionDigests(source, summary);
    // Each section costs a whole kFileSize, so the budget of twice the file plus the slack pays
    // for Budget / kFileSize of them, rounded down. The others keep their place in the list as
    // empty optionals, which is why the loop counts the filled ones and doesn't use the list's
    // size.
    EXPECT_TRUE(digests.Truncated);
    EXPECT_EQ(digests.Budget, 2 * kFileSize + kSectionDigestSlack);
    std::size_t digested = 0;
    for (const std::optional<TSectionDigest>& digest : digests.Sections) digested += digest ? 1 : 0;
    EXPECT_EQ(digested, digests.Budget / kFileSize);
}

// Sets each FunctionCount from the functions really listed, so the cases can leave it at 0. The
// vector is taken by value because its elements are moved out; the caller's table stays whole.
TImportList ListOf(std::vector<DLLStruct> dlls) {
    TImportList list;
    for (DLLStruct& dll : dlls) {
        dll.FunctionCount = static_cast<std::int32_t>(dll.Functions.size());
        list.Dlls.push_back(std::move(dll));
    }
    return list;
}

TFunctionEntry Named(std::string name) {
    TFunctionEntry function;
    function.Name = std::move(name);
    return function;
}
TFunctionEntry ByOrdinal(std::uint32_t ordinal) {
    TFunctionEntry function;
    // The top bit marks an import by ordinal, as in a 32-bit import table: ordinal 23 is stored as
    // 0x80000017. Ordinal 0 still gives a non-zero entry, 0x80000000.
    function.Ordinal = 0x80000000u | ordinal;
    return function;
}

TEST(ImportHash, NamesAsPefileWritesThem) {
    struct Case {
        const char* What;
        std::vector<DLLStruct> Dlls;
        std::string Expected;
    };
    // Each expected text is the exact input of the MD5, so order, case and commas all count. An
    // ordinal becomes a name only where the DLL has a table holding it: 23 in ws2_32.dll is
    // socket, while 999 falls back to ord999. The fallback is written in decimal, so 0x1F4 gives
    // ord500.
    const std::vector<Case> cases = {
        {"names lowercased, .dll dropped",
         {{"KERNEL32.dll", 0, {Named("ExitProcess"), Named("GetProcAddress")}, {}}},
         "kernel32.exitprocess,kernel32.getprocaddress"},
        {"DLLs in file order", {{"b.dll", 0, {Named("X")}, {}}, {"a.dll", 0, {Named("Y")}, {}}}, "b.x,a.y"},
        {"ws2_32 ordinals by pefile's table",
         {{"WS2_32.dll", 0, {ByOrdinal(23), ByOrdinal(999)}, {}}},
         "ws2_32.socket,ws2_32.ord999"},
        {"wsock32 shares ws2_32's table", {{"wsock32.dll", 0, {ByOrdinal(3)}, {}}}, "wsock32.closesocket"},
        {"oleaut32 ordinals",
         {{"OLEAUT32.DLL", 0, {ByOrdinal(2), ByOrdinal(6)}, {}}},
         "oleaut32.sysallocstring,oleaut32.sysfreestring"},
        {"a table is found only by the full name", {{"ws2_32", 0, {ByOrdinal(23)}, {}}}, "ws2_32.ord23"},
        {"other DLLs' ordinals as ord<N>", {{"user32.dll", 0, {ByOrdinal(0x1F4)}, {}}}, "user32.ord500"},
        {".ocx and .sys dropped, other extensions kept",
         {{"ctl.OCX", 0, {Named("a")}, {}}, {"drv.sys", 0, {Named("b")}, {}}, {"api.exe", 0, {Named("c")}, {}}},
         "ctl.a,drv.b,api.exe.c"},
        {"only the last extension goes", {{"api-ms-win.core.dll", 0, {Named("F")}, {}}}, "api-ms-win.core.f"},
        {"a name with characters no linker writes is dropped",
         {{"k.dll", 0, {Named("bad name"), Named("?ok@@YAXXZ")}, {}}},
         "k.?ok@@yaxxz"},
        {"a DLL name with such characters is *invalid*", {{"bad|name.dll", 0, {Named("F")}, {}}}, "*invalid*.f"},
        {"ordinal 0 and DLLs without a name are dropped",
         {{"", 0, {Named("Lost")}, {}}, {"k.dll", 0, {ByOrdinal(0), Named("Kept")}, {}}},
         "k.kept"},
        {"nothing left", {{"k.dll", 0, {}, {}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TImportList list = ListOf(c.Dlls);
        EXPECT_EQ(ImportHashText(list), c.Expected);
        if (c.Expected.empty()) {
            // An empty text means there is no imphash. Hashing it anyway would give files without
            // usable imports the MD5 of no bytes as a common value.
            EXPECT_EQ(ImportHash(list), std::nullopt);
        } else {
            EXPECT_EQ(ImportHash(list), DigestHex(DigestKind::Md5, AsBytes(c.Expected)));
        }
    }
}

// The tree of a built image with imports: the "hashes" group as info --json
// shows it, and each section's MD5 and entropy.
TEST(TriageNodes, HashesGroupAndSectionRows) {
    PeImageBuilder builder;
    builder.AddSection(".data", 0x1000, 0x1000, 0x1000, 0x400, kDataSectionFlags);
    // 0x1800 is an address in memory inside .data, which starts at 0x1000, so the import data lies
    // in the file at 0x1800 - 0x1000 + 0x400 = 0xC00.
    builder.AddImports(
        0x1800, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess", 1), ImportedFunction::ByOrdinal(0x12A)}}});
    const Bytes image = builder.Build();
    const std::string md5 = DigestHex(DigestKind::Md5, image).value_or("");

    for (const WholeFilePass pass : {WholeFilePass::Read, WholeFilePass::Skip}) {
        const Loaded loaded = Load(image, pass);
        const StructureNode tree = BuildStructureTree(loaded.Summary, loaded.Imports, loaded.Contents);
        const StructureNode* hashes = ChildByKey(tree, "hashes");
        ASSERT_NE(hashes, nullptr);
        const nlohmann::ordered_json json = DescribedJson(*hashes);
        if (pass == WholeFilePass::Read) {
            EXPECT_EQ(json["md5"], md5);
            EXPECT_EQ(json["sha256"], DigestHex(DigestKind::Sha256, image).value_or(""));
        } else {
            EXPECT_TRUE(json["md5"].is_null());
            EXPECT_TRUE(json["sha1"].is_null());
        }
        // Checked for both passes: the imphash comes from the import list, so it must be there
        // even when the file was not read whole. 0x12A is 298 in decimal.
        EXPECT_EQ(json["imphash"], "b9e0e0232c2cc2626c2d510001e3ea77");  // md5("kernel32.exitprocess,kernel32.ord298")

        const StructureNode* sections = ChildByKey(tree, "sections");
        ASSERT_NE(sections, nullptr);
        // The rows are made when they are looked at.
        ASSERT_TRUE(sections->Children.empty());
        ASSERT_TRUE(sections->More);
        ASSERT_EQ(sections->More->Count, 1u);
        // The row is kept in a local so that the node pointers taken from it below stay valid.
        const StructureNode section = sections->More->Make(0);
        const StructureNode* sectionMd5 = ChildByKey(section, "md5");
        const StructureNode* entropy = ChildByKey(section, "entropy");
        ASSERT_NE(sectionMd5, nullptr);
        ASSERT_NE(entropy, nullptr);
        // A skipped pass leaves no section digest to show, so the MD5 is null and the entropy row
        // gives the reason in words. The checks after this need a real digest.
        if (pass == WholeFilePass::Skip) {
            EXPECT_EQ(sectionMd5->Shape, JsonShape::Null);
            EXPECT_EQ(entropy->Decoded, "not computed (the whole file was not read)");
            continue;
        }
        EXPECT_EQ(sectionMd5->Text, Md5Of(image, 0x400, 0x1000));
        // The node's range is the section's raw data, the bytes that were hashed, and not the
        // place of a header field.
        EXPECT_EQ(sectionMd5->Offset, 0x400u);
        EXPECT_EQ(sectionMd5->Size, 0x1000u);
        EXPECT_EQ(entropy->Kind, NodeValue::Decimal);
        EXPECT_EQ(entropy->Value.size(), 5u);  // d.ddd
    }
}

TEST(TriageNodes, NoImportsNoImphash) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    // Load also expects ReadImports to succeed here: having no imports is an empty list, not an
    // error.
    const Loaded loaded = Load(builder.Build());
    const StructureNode tree = BuildStructureTree(loaded.Summary, loaded.Imports, loaded.Contents);
    const StructureNode* hashes = ChildByKey(tree, "hashes");
    ASSERT_NE(hashes, nullptr);
    EXPECT_TRUE(DescribedJson(*hashes)["imphash"].is_null());
}

TEST(HashesText, OneLineAValueInAFixedOrder) {
    const TFileDigests file{"0123456789abcdef0123456789abcdef", "a9993e364706816aba3e25717850c26c9cd0d89d",
                            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
    const std::string authentihash = "7E830288F37DEE97BDE4235A5354E4B0F4CF4BE2A5E03926C45A8041BA7ED228";
    const std::string imphash = "fedcba9876543210fedcba9876543210";
    const std::string fileLines =
        "MD5: 0123456789abcdef0123456789abcdef\n"
        "SHA-1: a9993e364706816aba3e25717850c26c9cd0d89d\n"
        "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case {
        const char* What;
        std::optional<TFileDigests> File;
        std::optional<std::string> Imphash;
        std::string Authentihash;
        std::string Expected;
    };
    // Newlines stand between lines only. When the file's digests are missing the text must start
    // with "Imphash" and no blank line, and with nothing known it is empty. A missing authentihash
    // is an empty string, whereas the other two are empty optionals.
    const Case cases[] = {
        {"every hash", file, imphash, authentihash,
         fileLines + "\nImphash: " + imphash + "\nAuthentihash: " + authentihash},
        {"no imported names", file, std::nullopt, authentihash, fileLines + "\nAuthentihash: " + authentihash},
        {"no authentihash", file, imphash, "", fileLines + "\nImphash: " + imphash},
        {"the whole file not read", std::nullopt, imphash, "", "Imphash: " + imphash},
        {"nothing", std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TFileContents contents;
        contents.Triage.File = c.File;
        contents.Signature.Authentihash = c.Authentihash;
        // The imphash is passed on its own because it is made from the imports, which
        // TFileContents doesn't supply here.
        EXPECT_EQ(HashesText(contents, c.Imphash), c.Expected);
    }
}

TEST(HashesText, TheLoadedFilesHashes) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x1000, 0x2000, 0x800, 0x600, kDataSectionFlags);
    builder.AddImports(0x2000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess")}}});
    const Bytes image = builder.Build();
    const Loaded loaded = Load(image);
    const std::string text = HashesText(loaded.Contents, ImportHash(loaded.Imports));
    EXPECT_EQ(text, "MD5: " + *DigestHex(DigestKind::Md5, image) + "\nSHA-1: " + *DigestHex(DigestKind::Sha1, image) +
                        "\nSHA-256: " + *DigestHex(DigestKind::Sha256, image) +
                        "\nImphash: " + *DigestHex(DigestKind::Md5, AsBytes("kernel32.exitprocess")) +
                        "\nAuthentihash: " + loaded.Contents.Signature.Authentihash);
    // The comparison above takes the authentihash from the same load, so it proves just the line's
    // place and label. This adds that a value was there: 64 hex digits are 32 bytes, the length of
    // a SHA-256.
    EXPECT_EQ(loaded.Contents.Signature.Authentihash.size(), 64U);
}

}  // namespace
