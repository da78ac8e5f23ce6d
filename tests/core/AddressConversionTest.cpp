// RVA <-> file offset through the section table: the last section is bounded
// by its own size, every other one reaches to the start of the next entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "AddressConversion.h"
#include "PeSummary.h"

namespace {

TSectionEntry Section(std::uint32_t vOffset, std::uint32_t vSize, std::uint32_t rOffset, std::uint32_t rSize) {
    TSectionEntry entry;
    entry.VOffset = static_cast<std::int32_t>(vOffset);
    entry.VSize = static_cast<std::int32_t>(vSize);
    entry.ROffset = static_cast<std::int32_t>(rOffset);
    entry.RSize = static_cast<std::int32_t>(rSize);
    return entry;
}

TFileStruct Summary(std::vector<TSectionEntry> sections) {
    TFileStruct summary;
    summary.Status = kStatusLoaded;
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
        {0x1000, 0x400},                    // start of section 1
        {0x17FF, 0xBFF},  {0x1900, 0xD00},  // past section 1's data, before section 2: still section 1
        {0x2000, 0xC00},                    // start of section 2 goes to section 2
        {0x2300, 0xF00},                    // end of section 2, included
        {0x2301, -1},     {0x800, -1},      // headers
        {0x0FFF, -1},     {0, -1},         {0x80000000, -1},  // negative
        {0xFFFFFFFF, -1},
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(RvaToOffset(summary, static_cast<std::int32_t>(c.from)), c.to) << std::hex << c.from;
}

TEST(OffsetToRva, MapsThroughTheSectionThatHoldsTheOffset) {
    const TFileStruct summary = TwoSections();
    const Conversion cases[] = {
        {0x400, 0x1000}, {0xBFF, 0x17FF}, {0xC00, 0x2000}, {0x1000, 0x2400},  // end of section 2's data, included
        {0x1001, -1},    {0x3FF, -1},     {0, -1},         {0x80000000, -1},
    };
    for (const Conversion& c : cases)
        EXPECT_EQ(OffsetToRva(summary, static_cast<std::int32_t>(c.from)), c.to) << std::hex << c.from;
}

TEST(AddressConversion, NoSectionsMapsNothing) {
    const TFileStruct summary = Summary({});
    for (std::uint32_t address : {0u, 0x400u, 0x1000u, 0x80000000u}) {
        EXPECT_EQ(RvaToOffset(summary, static_cast<std::int32_t>(address)), -1);
        EXPECT_EQ(OffsetToRva(summary, static_cast<std::int32_t>(address)), -1);
    }
}

TEST(AddressConversion, ATableOutOfAddressOrderIsWalkedEntryByEntry) {
    // Entry 1 lies above entry 2, so its range (0x2000 up to entry 2's start)
    // is empty: only entry 2 maps anything.
    const TFileStruct summary = Summary({Section(0x2000, 0x300, 0xC00, 0x400), Section(0x1000, 0x800, 0x400, 0x800)});
    EXPECT_EQ(RvaToOffset(summary, 0x1400), 0x800);
    EXPECT_EQ(RvaToOffset(summary, 0x2100), -1);
    EXPECT_EQ(OffsetToRva(summary, 0x500), 0x1100);
    EXPECT_EQ(OffsetToRva(summary, 0xD00), -1);
}

TEST(AddressConversion, SectionsAtNegativeAddressesCompareSigned) {
    // A first entry at 0x81000000 reaches up to the second entry's start,
    // because every address from 0x80000000 on counts as negative.
    const TFileStruct summary =
        Summary({Section(0x81000000, 0x200, 0x600, 0x200), Section(0x2000, 0x300, 0xC00, 0x400)});
    EXPECT_EQ(RvaToOffset(summary, static_cast<std::int32_t>(0x81000010)), 0x610);
    EXPECT_EQ(RvaToOffset(summary, 0x2010), 0xC10);
}

TEST(AddressConversion, TheLastSectionsEndWrapsAt32Bits) {
    // 0x7FFFF000 + 0x2000 wraps to a negative end: nothing lies in the range.
    const TFileStruct summary = Summary({Section(0x7FFFF000, 0x2000, 0x400, 0x200)});
    EXPECT_EQ(RvaToOffset(summary, 0x7FFFF000), -1);
}

TEST(AddressConversion, ACountAboveTheEntriesReadUsesOnlyTheEntriesThatExist) {
    // A section table that ran past the end of the file: the file declares
    // three sections, two were read.
    TFileStruct summary = TwoSections();
    summary.NumberOfSections = 3;
    summary.SectionsTruncated = true;
    EXPECT_EQ(RvaToOffset(summary, 0x1000), 0x400);
    EXPECT_EQ(RvaToOffset(summary, 0x800), -1);
    EXPECT_EQ(OffsetToRva(summary, 0x400), 0x1000);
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
        std::optional<std::size_t> Index;
        bool NoFileBytes;
    };
    const Case cases[] = {
        {AddressKind::Rva, 0x1000, 0, false},
        {AddressKind::Rva, 0x17FF, 0, false},
        {AddressKind::Rva, 0x1800, 0, true},  // the first byte past the raw data
        {AddressKind::Va, 0x402FFF, 0, true},
        {AddressKind::Rva, 0x3010, 1, true},  // no raw data at all
        {AddressKind::Rva, 0x4100, 2, false},
        {AddressKind::Rva, 0x4200, 2, true},  // the end of the last section still converts
        // By offset .bss (ROffset 0) reaches to .data's ROffset, the entry
        // after it: the conversion goes through .bss, and the name says so.
        {AddressKind::Offset, 0x500, 1, true},
        {AddressKind::Offset, 0xC10, 2, false},
        {AddressKind::Rva, 0x4201, std::nullopt, false},  // "Out Of Range !!"
        {AddressKind::Offset, 0xE01, std::nullopt, false},
    };
    const TFileStruct summary = NamedSections();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.Kind) << " " << std::hex << c.Input);
        const std::optional<HoldingSection> section = SectionOfAddress(summary, c.Kind, c.Input);
        EXPECT_EQ(section.has_value(), ConvertAddress(summary, c.Kind, c.Input).has_value());
        ASSERT_EQ(section.has_value(), c.Index.has_value());
        if (!section) continue;
        EXPECT_EQ(section->Index, *c.Index);
        EXPECT_EQ(section->Name, summary.Sections[*c.Index].Name);
        EXPECT_EQ(section->NoFileBytes, c.NoFileBytes);
    }
}

}  // namespace
