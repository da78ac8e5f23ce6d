// RVA <-> file offset by the loader's rules: sections span their virtual size
// rounded to the section alignment, file bytes only within their raw data,
// raw offsets rounded down to 0x200, the headers mapped one to one.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/PeSummary.h"
#include "read/AddressConversion.h"
#include "read/AddressMap.h"

namespace {

TSectionEntry Section(std::uint32_t vOffset, std::uint32_t vSize, std::uint32_t rOffset, std::uint32_t rSize) {
    TSectionEntry entry;
    entry.VOffset = static_cast<std::int32_t>(vOffset);
    entry.VSize = static_cast<std::int32_t>(vSize);
    entry.ROffset = static_cast<std::int32_t>(rOffset);
    entry.RSize = static_cast<std::int32_t>(rSize);
    return entry;
}

TFileStruct Summary(std::vector<TSectionEntry> sections, std::int32_t fileAlignment = 0x200,
                    std::int32_t sectionAlignment = 0x1000, std::int32_t sizeOfHeaders = 0x400) {
    TFileStruct summary;
    summary.Status = kStatusLoaded;
    summary.FileAlignment = fileAlignment;
    summary.SectionAlignment = sectionAlignment;
    summary.SizeOfHeaders = sizeOfHeaders;
    summary.NumberOfSections = static_cast<std::int32_t>(sections.size());
    summary.Sections = std::move(sections);
    return summary;
}

struct Conversion {
    std::uint32_t from;
    std::int32_t to;
};

// (VOffset, VSize, ROffset, RSize): 1 = (0x1000, 0x800, 0x400, 0x800), 2 = (0x2000, 0x300, 0xC00, 0x400).
TFileStruct TwoSections() {
    return Summary({Section(0x1000, 0x800, 0x400, 0x800), Section(0x2000, 0x300, 0xC00, 0x400)});
}

TEST(RvaToOffset, MapsThroughTheSectionThatHoldsTheAddress) {
    const TFileStruct summary = TwoSections();
    const Conversion cases[] = {
        {0x1000, 0x400},  {0x17FF, 0xBFF},  // section 1's raw data
        {0x1800, -1},     {0x1900, -1},     // its virtual tail: the loader fills it with zeros
        {0x2000, 0xC00},  {0x23FF, 0xFFF},  // section 2: its raw data is longer than its virtual size
        {0x2400, -1},     {0x2FFF, -1},     // the rest of its page
        {0x3000, -1},                       // past the image
        {0, 0},           {0x3FF, 0x3FF},   // the headers map one to one
        {0x400, -1},                        // past Size Of Headers, before the first section
        {0x80000000, -1}, {0xFFFFFFFF, -1},
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(RvaToOffset(summary, static_cast<std::int32_t>(c.from)), c.to) << std::hex << c.from;
}

TEST(OffsetToRva, MapsThroughTheSectionThatHoldsTheOffset) {
    const TFileStruct summary = TwoSections();
    const Conversion cases[] = {
        {0x400, 0x1000},  {0xBFF, 0x17FF}, {0xC00, 0x2000},
        {0xFFF, 0x23FF},  {0x1000, -1},  // the end of section 2's raw data
        {0x3FF, 0x3FF},   {0, 0},        // the headers
        {0x80000000, -1},
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(OffsetToRva(summary, static_cast<std::int32_t>(c.from)), c.to) << std::hex << c.from;
}

// One loader rule per row: a section table, an RVA and the offset it reads
// from (-1: no file bytes, or not in the image).
TEST(RvaToOffset, FollowsEachLoaderRule) {
    struct Case {
        const char* rule;
        TFileStruct summary;
        std::uint32_t rva;
        std::int32_t offset;
    };
    std::vector<TSectionEntry> many;
    for (std::uint32_t i = 0; i < 20; ++i) many.push_back(Section(0x1000 * (i + 1), 0x1000, 0x400 + 0x200 * i, 0x200));
    const Case cases[] = {
        {"raw offset rounded down to 0x200", Summary({Section(0x1000, 0x200, 0x401, 0x200)}), 0x1010, 0x410},
        {"raw offset 1 reads from 0", Summary({Section(0x1000, 0x200, 1, 0x200)}), 0x1010, 0x10},
        {"no rounding below a file alignment of 0x200", Summary({Section(0x1000, 0x200, 0x401, 0x200)}, 0x100), 0x1010,
         0x411},
        {"virtual address rounded down to the section alignment", Summary({Section(0x1010, 0x200, 0x400, 0x200)}),
         0x1000, 0x400},
        {"a virtual size of 0 takes the raw size", Summary({Section(0x1000, 0, 0x400, 0x200)}), 0x11FF, 0x5FF},
        {"a raw offset of 0 has no file bytes", Summary({Section(0x1000, 0x500, 0, 0x200)}), 0x1000, -1},
        {"the 20th section is found", Summary(many), 0x14010, 0x400 + 0x200 * 19 + 0x10},
        {"a table out of address order",
         Summary({Section(0x2000, 0x300, 0xC00, 0x400), Section(0x1000, 0x800, 0x400, 0x800)}), 0x1400, 0x800},
        {"the first of two sections at one address wins",
         Summary({Section(0x1000, 0x200, 0x400, 0x200), Section(0x1000, 0x200, 0x600, 0x200)}), 0x1010, 0x410},
        {"a section ends where the next one starts",
         Summary({Section(0x1000, 0x3000, 0x400, 0x3000), Section(0x2000, 0x200, 0x3400, 0x200)}), 0x2010, 0x3410},
        {"headers end at the first section", Summary({Section(0x200, 0x200, 0x400, 0x200)}, 0x200, 0x200, 0x1000),
         0x300, 0x500},
        {"no sections: only the headers", Summary({}), 0x3FF, 0x3FF},
        {"no sections: nothing past the headers", Summary({}), 0x400, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RvaToOffset(c.summary, static_cast<std::int32_t>(c.rva)), c.offset) << c.rule;
    }
}

TEST(AddressConversion, ACountAboveTheEntriesReadUsesOnlyTheEntriesThatExist) {
    // A section table that ran past the end of the file: the file declares
    // three sections, two were read.
    TFileStruct summary = TwoSections();
    summary.NumberOfSections = 3;
    summary.SectionsTruncated = true;
    EXPECT_EQ(RvaToOffset(summary, 0x1000), 0x400);
    EXPECT_EQ(OffsetToRva(summary, 0x400), 0x1000);
}

TEST(AddressMap, TellsOfOrderAndSharedRawData) {
    EXPECT_FALSE(AddressMap(TwoSections()).OutOfOrder());
    EXPECT_FALSE(AddressMap(TwoSections()).Overlaps());
    EXPECT_TRUE(
        AddressMap(Summary({Section(0x2000, 0x300, 0xC00, 0x400), Section(0x1000, 0x800, 0x400, 0x800)})).OutOfOrder());
    EXPECT_TRUE(
        AddressMap(Summary({Section(0x1000, 0x200, 0x400, 0x400), Section(0x2000, 0x200, 0x600, 0x200)})).Overlaps());
    EXPECT_TRUE(AddressMap(Summary({Section(0x1000, 0x200, 0x200, 0x200)})).Overlaps());  // into the headers
}

}  // namespace

namespace {

// .text (0x1000, VSize 0x1800, raw 0x400 + 0x800): its last 0x1000 bytes of
// memory have no bytes in the file. .bss (0x3000, VSize 0x500) has no raw
// data at all. .data (0x4000, 0x200, raw 0xC00 + 0x200) is last.
TFileStruct NamedSections() {
    std::vector<TSectionEntry> sections{Section(0x1000, 0x1800, 0x400, 0x800), Section(0x3000, 0x500, 0, 0),
                                        Section(0x4000, 0x200, 0xC00, 0x200)};
    sections[0].Name = ".text";
    sections[1].Name = ".bss";
    sections[2].Name = ".data";
    TFileStruct summary = Summary(std::move(sections));
    summary.ImageBase = 0x400000;
    return summary;
}

TEST(SectionOfAddress, NamesTheSectionTheConversionWentThrough) {
    struct Case {
        AddressKind Kind;
        std::uint32_t Input;
        std::optional<std::size_t> Index;  // nullopt: "Out Of Range !!"
        bool NoFileBytes;
        bool InHeaders;
    };
    const Case cases[] = {
        {AddressKind::Rva, 0x1000, 0, false, false},
        {AddressKind::Rva, 0x17FF, 0, false, false},
        {AddressKind::Rva, 0x1800, 0, true, false},  // the first byte past the raw data
        {AddressKind::Va, 0x402FFF, 0, true, false},
        {AddressKind::Rva, 0x3010, 1, true, false},  // no raw data at all
        {AddressKind::Rva, 0x4100, 2, false, false},
        {AddressKind::Rva, 0x4200, 2, true, false},  // the rest of the last section's page
        {AddressKind::Rva, 0x5000, std::nullopt, false, false},
        {AddressKind::Offset, 0x500, 0, false, false},
        {AddressKind::Offset, 0xC10, 2, false, false},
        {AddressKind::Offset, 0xE00, std::nullopt, false, false},  // past every section's raw data
        {AddressKind::Offset, 0x100, 0, false, true},
        {AddressKind::Rva, 0x100, 0, false, true},
    };
    const TFileStruct summary = NamedSections();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.Kind) << " " << std::hex << c.Input);
        const std::optional<HoldingSection> section = SectionOfAddress(summary, c.Kind, c.Input);
        EXPECT_EQ(section.has_value(), ConvertAddress(summary, c.Kind, c.Input).has_value());
        ASSERT_EQ(section.has_value(), c.Index.has_value());
        if (!section) continue;
        EXPECT_EQ(section->InHeaders, c.InHeaders);
        if (c.InHeaders) continue;
        EXPECT_EQ(section->Index, *c.Index);
        EXPECT_EQ(section->Name, summary.Sections[*c.Index].Name);
        EXPECT_EQ(section->NoFileBytes, c.NoFileBytes);
    }
}

TEST(ConvertAddress, AVirtualTailConvertsWithTheSectionsArithmetic) {
    const auto forms = ConvertAddress(NamedSections(), AddressKind::Rva, 0x1900);
    ASSERT_TRUE(forms);
    EXPECT_EQ(forms->Offset, 0xD00u);
    EXPECT_EQ(forms->Va, 0x401900u);
}

}  // namespace
