// The Rich header and the DOS stub on built images: a linker's header found
// with its key, entries and checksum; a checksum that does not match; the
// markers broken in the ways that stop a reading; the header and the stub as
// the described tree renders them in JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "describe/RenderJson.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "read/Imports.h"
#include "triage/DosStub.h"
#include "triage/FileContents.h"

namespace {

constexpr std::uint32_t kPeOffset = 0x100;
constexpr std::size_t kDans = 0x80;
constexpr std::string_view kStubMessage = "This program cannot be run in DOS mode.\r\r\n$";

struct Tool {
    std::uint16_t productId, build;
    std::uint32_t count;
};
const std::vector<Tool> kTools = {{0x0102, 0x7809, 3}, {0x0093, 0x520D, 17}};
// The key a linker writes for these tools after the DOS header and stub of
// StubImage(): worked out apart from the program, by the algorithm that
// gives the keys of Microsoft linkers' own output.
constexpr std::uint32_t kValidKey = 0xF37FB73B;

// A PE32 with its headers at 0x100 and the usual stub message at 0x4E, as a
// linker's stub has it; no Rich header yet.
Bytes StubImage() {
    PeImageBuilder builder;
    builder.Header().PeOffset = kPeOffset;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xC3));
    Bytes image = builder.Build();
    PutString(image, 0x4E, kStubMessage);
    return image;
}

// Writes "DanS", the padding and the tools XORed with key at dans, then
// "Rich" and key; returns the offset of "Rich".
std::size_t PutRichHeader(Bytes& image, std::size_t dans, std::uint32_t key, const std::vector<Tool>& tools) {
    Put32(image, dans, 0x536E6144 ^ key);
    for (std::size_t i = 1; i < 4; ++i) Put32(image, dans + 4 * i, key);
    std::size_t at = dans + 16;
    for (const Tool& tool : tools) {
        Put32(image, at, (static_cast<std::uint32_t>(tool.productId) << 16 | tool.build) ^ key);
        Put32(image, at + 4, tool.count ^ key);
        at += 8;
    }
    PutString(image, at, "Rich");
    Put32(image, at + 4, key);
    return at;
}

TDosArea AreaOf(const Bytes& image) {
    BinaryFile source;
    source.OpenBytes(image, "target.exe");
    return ReadDosArea(source, static_cast<std::int64_t>(PeOffsetOf(image)));
}

TEST(RichHeader, FindsTheHeaderAndTheStubOrSaysWhyNot) {
    struct Case {
        const char* name;
        Bytes image;
        bool present;
        std::uint32_t key;
        bool checksumValid;
        std::size_t entries;
        std::string reasonHolds;  // "" when there is no reason to give
        std::uint64_t stubSize;
        bool usualMessage;
    };
    Bytes valid = StubImage();
    PutRichHeader(valid, kDans, kValidKey, kTools);
    Bytes wrongKey = StubImage();
    PutRichHeader(wrongKey, kDans, kValidKey ^ 0x10, kTools);
    Bytes noDans = StubImage();
    Put32(noDans, PutRichHeader(noDans, kDans, kValidKey, kTools) + 4, kValidKey ^ 1);
    // "Rich" in the PE header's last four bytes before it: its key would be the signature.
    Bytes noKeyRoom = StubImage();
    PutString(noKeyRoom, kPeOffset - 4, "Rich");
    // e_lfanew inside the DOS header: nothing lies between, whatever follows.
    Bytes peInsideDosHeader = valid;
    Put32(peInsideDosHeader, 0x3C, 0x30);
    Bytes garbledPadding = valid;
    Put32(garbledPadding, kDans + 8, kValidKey ^ 0x55);
    const Case cases[] = {
        {"a linker's header", valid, true, kValidKey, true, 2, "", kDans - 0x40, true},
        {"a key that is not the checksum", wrongKey, true, kValidKey ^ 0x10, false, 2, "", kDans - 0x40, true},
        {"no DanS before Rich", noDans, false, 0, false, 0, "no \"DanS\"", kPeOffset - 0x40, true},
        {"Rich with no room for its key", noKeyRoom, false, 0, false, 0, "no room for its key", kPeOffset - 0x40, true},
        {"the PE header inside the DOS header", peInsideDosHeader, false, 0, false, 0, "", 0, false},
        {"padding that is not zero", garbledPadding, true, kValidKey, true, 2, "padding", kDans - 0x40, true},
        {"no Rich header, no message", PeImageBuilder{}.Build(), false, 0, false, 0, "", 0x40, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TDosArea area = AreaOf(testCase.image);
        const TRichHeader& rich = area.Rich;
        EXPECT_EQ(rich.Present, testCase.present);
        EXPECT_EQ(rich.Key, testCase.key);
        EXPECT_EQ(rich.ChecksumValid, testCase.checksumValid);
        EXPECT_EQ(rich.Entries.size(), testCase.entries);
        if (testCase.reasonHolds.empty())
            EXPECT_EQ(rich.Reason, "");
        else
            EXPECT_NE(rich.Reason.find(testCase.reasonHolds), std::string::npos) << rich.Reason;
        EXPECT_EQ(area.Stub.Size, testCase.stubSize);
        EXPECT_EQ(area.Stub.UsualMessage, testCase.usualMessage);
        if (rich.Present) {
            EXPECT_EQ(rich.Offset, kDans);
            EXPECT_EQ(rich.Size, 16 + 8 * kTools.size() + 8);
            // The checksum does not depend on the key the file holds.
            EXPECT_EQ(rich.ComputedChecksum, kValidKey);
        }
    }
}

TEST(RichHeader, ReadsEachEntryWithItsPlace) {
    Bytes image = StubImage();
    PutRichHeader(image, kDans, kValidKey, kTools);
    const TRichHeader rich = AreaOf(image).Rich;
    ASSERT_EQ(rich.Entries.size(), kTools.size());
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rich.Entries[i].ProductId, kTools[i].productId);
        EXPECT_EQ(rich.Entries[i].Build, kTools[i].build);
        EXPECT_EQ(rich.Entries[i].Count, kTools[i].count);
        EXPECT_EQ(rich.Entries[i].Offset, kDans + 16 + 8 * i);
    }
}

TEST(RichHeader, EndsAtTheFilesEndWhenThePeHeaderLiesPastIt) {
    // A cut-short file whose e_lfanew points past its end: only the bytes
    // there are read, and a "Rich" in its last bytes has no key.
    Bytes image = StubImage();
    const std::size_t rich = PutRichHeader(image, kDans, kValidKey, kTools);
    image.resize(rich + 6);
    BinaryFile source;
    source.OpenBytes(image, "cut.exe");
    const TDosArea area = ReadDosArea(source, 0x7FFFFFF0);
    EXPECT_FALSE(area.Rich.Present);
    EXPECT_NE(area.Rich.Reason.find("no room"), std::string::npos) << area.Rich.Reason;
    EXPECT_TRUE(area.Cut);
    EXPECT_EQ(area.Stub.Size, 0x7FFFFFF0u - 0x40);
}

TEST(RichHeader, TheTreeGivesTheHeaderAndTheStubInJson) {
    Bytes image = StubImage();
    PutRichHeader(image, kDans, kValidKey, kTools);
    BinaryFile source;
    source.OpenBytes(image, "target.exe");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    ASSERT_EQ(summary.Status, kStatusLoaded);
    TImportList imports;
    const StructureNode root = BuildStructureTree(summary, imports, ReadFileContents(source, summary));

    const StructureNode* rich = ChildByKey(root, "richHeader");
    const StructureNode* stub = ChildByKey(root, "dosStub");
    ASSERT_NE(rich, nullptr);
    ASSERT_NE(stub, nullptr);
    // A product name ends in ")\"", which would end a plain raw string.
    EXPECT_EQ(DescribedJson(*rich), nlohmann::ordered_json::parse(R"json({
        "present": true, "key": 4085233467, "computedChecksum": 4085233467, "checksumValid": true,
        "entries": [
            {"productId": 258, "build": 30729, "count": 3, "product": "LINK 14.00 (Visual Studio 2015 or later)"},
            {"productId": 147, "build": 21005, "count": 17, "product": null}]})json"));
    EXPECT_EQ(DescribedJson(*stub), nlohmann::ordered_json::parse(R"({"size": 64, "usualMessage": true})"));

    // Each part says where its bytes lie.
    EXPECT_EQ(rich->Offset, kDans);
    EXPECT_EQ(rich->Size, 0x28u);
    const StructureNode* key = ChildByKey(*rich, "key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Offset, 0xA4u);
    EXPECT_EQ(stub->Offset, 0x40u);
    EXPECT_EQ(stub->Size, 0x40u);
}

}  // namespace
