// The exception directory of an x64 image: its function entries, read whole
// up to the directory's size, and where the file, the size, the machine or
// the cap stop them.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "describe/RenderJson.h"
#include "describe/RenderText.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "read/ExceptionDirectory.h"
#include "read/ImageReader.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

namespace {

constexpr std::size_t kExceptionDirectory = 3;
constexpr std::uint32_t kPdataRva = 0x2000;
constexpr std::uint32_t kPdataOffset = 0x600;
constexpr std::uint32_t kEntrySize = StructSize(kRuntimeFunctionFields, false);

// Function i runs from 0x1000 + 0x40 i for 0x30 bytes; its unwind
// information lies at 0x3000 + 8 i.
std::uint32_t BeginOf(std::size_t i) { return static_cast<std::uint32_t>(0x1000 + 0x40 * i); }
std::uint32_t UnwindOf(std::size_t i) { return static_cast<std::uint32_t>(0x3000 + 8 * i); }

// A PE32+ x64 image: .text, then .pdata at RVA 0x2000 (file 0x600) holding
// count entries, the directory declaring size bytes of them.
Bytes ImageWithEntries(std::size_t count, std::uint32_t size, std::uint16_t machine = kMachineAmd64) {
    PeImageBuilder builder;
    builder.Pe32Plus();
    builder.Header().Machine = machine;
    const auto pdataSize = static_cast<std::uint32_t>((count * kEntrySize + 0x1FF) / 0x200 * 0x200);
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".pdata", pdataSize, kPdataRva, pdataSize, kPdataOffset, kRdataSectionFlags);
    builder.SetDataDirectory(kExceptionDirectory, kPdataRva, size);
    Bytes image = builder.Build();
    for (std::size_t i = 0; i < count; ++i) {
        PutFields(
            image, kPdataOffset + kEntrySize * i, kRuntimeFunctionFields, true,
            {{"beginAddress", BeginOf(i)}, {"endAddress", BeginOf(i) + 0x30}, {"unwindInfoAddress", UnwindOf(i)}});
    }
    return image;
}

std::uint32_t SizeOf(std::size_t entries) { return static_cast<std::uint32_t>(entries * kEntrySize); }

TExceptionList Read(const Bytes& image, std::size_t maxEntries = kMaxExceptionEntries) {
    BinaryFile source;
    source.OpenBytes(image, "target.dll");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    EXPECT_EQ(summary.Status, kStatusLoaded);
    ImageReader reader(source, summary);
    return ReadExceptionDirectory(reader, summary, maxEntries);
}

TEST(ReadExceptionDirectory, KeepsTheWholeEntriesAndSaysWhereItStopped) {
    struct Case {
        const char* Name;
        std::function<Bytes()> Image;
        std::size_t MaxEntries;
        std::size_t Entries;  // read
        bool Present;
        std::string NoteHolds;  // "": no note
        // Entries from the file; the rest are the zeros of the section's
        // virtual tail. 0: all of them.
        std::size_t FromFile = 0;
    };
    const std::vector<Case> cases{
        {"three entries", [] { return ImageWithEntries(3, SizeOf(3)); }, kMaxExceptionEntries, 3, true, ""},
        // Itanium's entries have the x64 layout.
        {"Itanium", [] { return ImageWithEntries(2, SizeOf(2), kMachineIa64); }, kMaxExceptionEntries, 2, true, ""},
        {"no directory", [] { return ImageWithEntries(3, 0); }, kMaxExceptionEntries, 0, false, ""},
        // The file ends inside the third entry: two are whole.
        {"cut by the end of the file",
         [] {
             Bytes image = ImageWithEntries(3, SizeOf(3));
             image.resize(kPdataOffset + SizeOf(2) + 5);
             return image;
         },
         kMaxExceptionEntries, 2, true, "past the end"},
        {"a size no multiple of an entry", [] { return ImageWithEntries(3, SizeOf(2) + 5); }, kMaxExceptionEntries, 2,
         true, "last 5 bytes"},
        {"ARM64", [] { return ImageWithEntries(3, SizeOf(3), 0xAA64); }, kMaxExceptionEntries, 0, true,
         "not read for ARM64"},
        {"i386", [] { return ImageWithEntries(3, SizeOf(3), 0x014C); }, kMaxExceptionEntries, 0, true,
         "not read for i386"},
        {"the cap", [] { return ImageWithEntries(3, SizeOf(3)); }, 2, 2, true, "more than 2 entries"},
        // The cap alone, with nothing past it, is no stop.
        {"the cap reached exactly", [] { return ImageWithEntries(2, SizeOf(2)); }, 2, 2, true, ""},
        // Across more than one read of the file.
        {"many entries", [] { return ImageWithEntries(2500, SizeOf(2500)); }, kMaxExceptionEntries, 2500, true, ""},
        // A size of 4 GB: the section's raw data (2,517 whole entries), then
        // the zeros of its virtual tail up to 0xA000, where the image ends.
        {"a size to the end of the image", [] { return ImageWithEntries(2500, 0xFFFFFFF0); }, kMaxExceptionEntries,
         0x8000 / 12, true, "past the end", 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TExceptionList list = Read(c.Image(), c.MaxEntries);
        EXPECT_EQ(list.Present, c.Present);
        ASSERT_EQ(list.Entries.size(), c.Entries);
        const std::size_t fromFile = c.FromFile != 0 ? c.FromFile : c.Entries;
        for (std::size_t i = 0; i < list.Entries.size(); ++i) {
            const TRuntimeFunction& entry = list.Entries[i];
            if (i >= fromFile) {
                EXPECT_EQ(entry.BeginAddress() | entry.EndAddress() | entry.UnwindInfoAddress(), 0u) << i;
                continue;
            }
            EXPECT_EQ(entry.BeginAddress(), BeginOf(i)) << i;
            EXPECT_EQ(entry.EndAddress(), BeginOf(i) + 0x30) << i;
            EXPECT_EQ(entry.UnwindInfoAddress(), UnwindOf(i)) << i;
            EXPECT_EQ(entry.FileOffset, kPdataOffset + kEntrySize * i) << i;
        }
        EXPECT_EQ(list.Truncated, !c.NoteHolds.empty()) << list.Reason;
        EXPECT_NE(list.Reason.find(c.NoteHolds), std::string::npos) << list.Reason;
    }
}

// ---- The tree, the text and JSON ---------------------------------------------

StructureNode TreeOf(const Bytes& image) {
    BinaryFile source;
    source.OpenBytes(image, "target.dll");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    TImportList imports;
    return BuildStructureTree(summary, imports, ReadFileContents(source, summary, WholeFilePass::Skip));
}

std::size_t Occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(ExceptionDirectoryNodes, EntriesShowTheirRangeAndFieldsByTheTablesKeys) {
    const StructureNode tree = TreeOf(ImageWithEntries(2, SizeOf(2)));
    const StructureNode* group = ChildByKey(tree, "exception");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->ChildCount(), 2u);
    const StructureNode row = group->More->Make(1);
    EXPECT_EQ(row.Name, "00001040-00001070");
    EXPECT_EQ(row.Value, "00003008");
    EXPECT_EQ(row.Offset, kPdataOffset + kEntrySize);
    EXPECT_EQ(row.Size, kEntrySize);
    EXPECT_EQ(group->More->NameOf(1), row.Name);
    const nlohmann::ordered_json json = DescribedJson(*group);
    EXPECT_EQ(json["entryCount"], 2);
    ASSERT_EQ(json["entries"].size(), 2u);
    EXPECT_EQ(
        json["entries"][1],
        nlohmann::ordered_json({{"beginAddress", 0x1040}, {"endAddress", 0x1070}, {"unwindInfoAddress", 0x3008}}));
    const std::string text = DescribedText(*group);
    EXPECT_NE(text.find("00001040-00001070  00003008"), std::string::npos) << text;
}

TEST(ExceptionDirectoryNodes, TheTextAndJsonListAtMostTheirCapTheTreeAll) {
    const std::size_t count = kMaxListedExceptionEntries + 1;
    const StructureNode tree = TreeOf(ImageWithEntries(count, SizeOf(count)));
    const StructureNode* group = ChildByKey(tree, "exception");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ChildCount(), count);
    const nlohmann::ordered_json json = DescribedJson(*group);
    EXPECT_EQ(json["entryCount"], count);
    EXPECT_EQ(json["entries"].size(), kMaxListedExceptionEntries);
    const std::string text = DescribedText(*group);
    EXPECT_EQ(Occurrences(text, "Note: The text and JSON list the first"), 1u);
    EXPECT_EQ(Occurrences(text, "  unwind info"), kMaxListedExceptionEntries);
}

TEST(ExceptionDirectoryNodes, AMachineNotReadIsSaidOnceAboveAnEmptyList) {
    const StructureNode tree = TreeOf(ImageWithEntries(3, SizeOf(3), 0xAA64));
    const StructureNode* group = ChildByKey(tree, "exception");
    ASSERT_NE(group, nullptr);
    const nlohmann::ordered_json json = DescribedJson(*group);
    EXPECT_EQ(json["entryCount"], 0);
    EXPECT_TRUE(json["entries"].empty());
    EXPECT_EQ(Occurrences(DescribedText(*group), "not read for ARM64"), 1u) << DescribedText(*group);
    // The tree has the note as the group's one row.
    ASSERT_EQ(group->ChildCount(), 1u);
    EXPECT_TRUE(group->Children[0].IsNote);
}

TEST(ExceptionDirectoryNodes, NoDirectoryIsNullInJson) {
    const StructureNode tree = TreeOf(ImageWithEntries(3, 0));
    const StructureNode* group = ChildByKey(tree, "exception");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(DescribedJson(*group).is_null());
}

}  // namespace
