// The readers of the other data directories, the overlay and the computed
// checksum, on small images built here (PE32 and PE32+), damaged ones
// included; and on the committed real files against pefile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryImages.h"
#include "PeBuilder.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "triage/FileContents.h"

namespace {

// One section maps RVA 0x1000.. to file offset 0x400.. (0x2000 bytes).
constexpr std::uint32_t kDataRva = 0x1000;
// The raw data starts at file offset 0x400, so the section fills offsets 0x400 to 0x2400. Offsets
// worked out by At() rely on this value and on kDataRva matching the section that OneSection()
// adds.
constexpr std::uint32_t kDataOffset = 0x400;
constexpr std::uint32_t kDataSize = 0x2000;
// Turns an RVA of the one section into its file offset: At(0x1200) is 0x400 + 0x200 = 0x600. The
// RVA must be 0x1000 or more, because the subtraction is unsigned and a smaller one would wrap
// round. It does not fit images with another section layout, such as the one VirtualTailImage()
// builds.
std::size_t At(std::uint32_t rva) { return kDataOffset + (rva - kDataRva); }

// A PE32+ image has the image base 0x140000000.
PeImageBuilder OneSection(bool pe32Plus = false) {
    PeImageBuilder builder;
    // A PE32 image has the PE32+ optional header's size too: the section
    // table stands at the same place in both.
    builder.Header().SizeOfOptionalHeader = 0xF0;
    // The base matters to the tests that write virtual addresses: the TLS test adds the same
    // 0x140000000 to its RVAs by hand, so the two have to change together.
    if (pe32Plus) builder.Pe32Plus(0x140000000);
    builder.AddSection(".data", kDataSize, kDataRva, kDataSize, kDataOffset, kDataSectionFlags);
    return builder;
}

// Keeps the bytes, the source opened on them and the results together for as long as a test looks
// at them. It is handed round by unique_ptr, so the members stay at one address while the owner
// changes.
struct Loaded {
    Bytes Image;
    BinaryFile Source;
    TFileStruct Summary;
    TFileContents Contents;
};

// Runs the whole path from bytes to contents: open, read the headers into Summary, then read the
// directories that Summary locates. The order is fixed, since ReadFileContents() takes the summary
// ReadPeInfo() has filled. Callers pass the image by value, so a test can go on changing its own
// copy and load it again.
std::unique_ptr<Loaded> Load(Bytes image) {
    auto loaded = std::make_unique<Loaded>();
    loaded->Image = std::move(image);
    loaded->Source.OpenBytes(loaded->Image, "target.exe");
    ReadPeInfo(loaded->Source, loaded->Summary);
    // A fatal ASSERT needs a function returning void, so this is an EXPECT: a bad status is
    // recorded as a failure and the reading still goes on.
    EXPECT_EQ(loaded->Summary.Status, kStatusLoaded);
    loaded->Contents = ReadFileContents(loaded->Source, loaded->Summary);
    return loaded;
}

// ---- Exports ----------------------------------------------------------------

// Directory at 0x1000 (size 0x100), base 5, three address slots: a named
// function, a gap, an unnamed one; a forwarder named twice.
Bytes ExportImage(std::uint32_t functionCount = 4) {
    PeImageBuilder builder = OneSection();
    // The declared size decides what counts as a forwarder: an address within 0x1000 to 0x10FF is
    // one. 0x10A0 lies inside, 0x1500 and 0x1600 outside. A larger size that reached 0x1500 would
    // turn "First" into a forwarder too.
    builder.SetDataDirectory(kExportDirectory, 0x1000, 0x100);
    Bytes image = builder.Build();
    PutFields(image, At(0x1000), kExportDirectoryFields, false,
              {{"nameRva", 0x1080},
               {"ordinalBase", 5},
               {"numberOfFunctions", functionCount},
               {"numberOfNames", 3},
               {"addressOfFunctions", 0x1200},
               {"addressOfNames", 0x1300},
               {"addressOfNameOrdinals", 0x1400}});
    PutCString(image, At(0x1080), "tiny.dll");
    PutCString(image, At(0x10A0), "OTHER.Func");  // inside the directory: a forwarder
    // Slot i of the address table has the ordinal 5 + i. Slot 0 is ordinal 5, slot 1 holds zero
    // and is the gap at ordinal 6, slot 2 is ordinal 7 without a name, and slot 3 is ordinal 8,
    // the forwarder.
    Put32(image, At(0x1200), 0x1500);
    Put32(image, At(0x1204), 0);
    Put32(image, At(0x1208), 0x1600);
    Put32(image, At(0x120C), 0x10A0);
    Put32(image, At(0x1300), 0x1700);
    Put32(image, At(0x1304), 0x1710);
    Put32(image, At(0x1308), 0x1720);
    // The name ordinals run parallel to the name table and hold slot indexes without the base.
    // Names 0, 1 and 2 go to slots 0, 3 and 3, so "Fwd" and "FwdAlias" both come out with ordinal
    // 3 + 5 = 8.
    Put16(image, At(0x1400), 0);
    Put16(image, At(0x1402), 3);
    Put16(image, At(0x1404), 3);
    PutCString(image, At(0x1700), "First");
    PutCString(image, At(0x1710), "Fwd");
    PutCString(image, At(0x1720), "FwdAlias");
    return image;
}

// A function yields one row for each of its names, or a single row with an empty name when it has
// none. The four slots give four rows: the gap takes one away and the alias adds one.
TEST(Exports, ListsNamesOrdinalsAndForwardersAndSkipsGaps) {
    const auto loaded = Load(ExportImage());
    const TExportList& exports = loaded->Contents.Exports;
    ASSERT_TRUE(exports.Present);
    EXPECT_FALSE(exports.Truncated) << exports.Reason;
    EXPECT_EQ(exports.DllName, "tiny.dll");
    EXPECT_EQ(exports.OrdinalBase, 5u);
    struct Row {
        std::uint32_t ordinal, rva;
        std::string name, forwarder;
    };
    const std::vector<Row> expected{{5, 0x1500, "First", ""},
                                    {7, 0x1600, "", ""},
                                    {8, 0x10A0, "Fwd", "OTHER.Func"},
                                    {8, 0x10A0, "FwdAlias", "OTHER.Func"}};
    // Fatal on purpose: the loop below indexes both lists by the same i, so the sizes have to
    // agree first.
    ASSERT_EQ(exports.Functions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exports.Functions[i].Ordinal, expected[i].ordinal);
        EXPECT_EQ(exports.Functions[i].Rva, expected[i].rva);
        EXPECT_EQ(exports.Functions[i].Name, expected[i].name);
        EXPECT_EQ(exports.Functions[i].Forwarder, expected[i].forwarder);
    }
}

// Each case has to end with a note and still keep what was readable before the reader stopped. The
// functions member is the least number of rows, not the exact one.
TEST(Exports, DamagedDirectoriesEndWithANote) {
    struct Case {
        const char* name;
        Bytes image;
        std::size_t functions;
    };
    Bytes outside = ExportImage();
    // Moves only the directory's RVA in the header, to a place no section maps. The tables stay in
    // the section, yet nothing leads to them, hence the expected minimum of 0.
    SetHeaderField(outside, "Export.Rva", 0x7FFF0000);
    const std::vector<Case> cases{
        {"a declared count of 4 billion reads the first 65536 slots", ExportImage(0xFFFFFFFF), 4},
        {"an address table running off the end of the file", ExportImage(0x800), 4},
        {"a directory outside every section", outside, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = Load(c.image);
        EXPECT_TRUE(loaded->Contents.Exports.Truncated);
        EXPECT_FALSE(loaded->Contents.Exports.Reason.empty());
        // A lower bound, because an address table this long runs over the name tables and strings
        // that follow it, and their nonzero values can read as further functions. With 0x800 slots
        // the table would span 0x1200 to 0x3200, past the section's end at 0x3000.
        EXPECT_GE(loaded->Contents.Exports.Functions.size(), c.functions);
    }
}

// ---- Delay imports, TLS and load config: pointer widths -----------------------

// Delay descriptor at 0x1000: name at 0x1100, name table at 0x1200 with one
// entry by name (hint/name at 0x1300) and one by ordinal 0x2A.
Bytes DelayImage(bool pe32Plus) {
    PeImageBuilder builder = OneSection(pe32Plus);
    // Index 13 is the delay import directory. A descriptor takes 32 bytes, so 64 bytes hold the
    // one written below and a second left as zeros, which ends the list.
    builder.SetDataDirectory(13, 0x1000, 64);
    Bytes image = builder.Build();
    PutFields(image, At(0x1000), kDelayImportDescriptorFields, false,
              {{"attributes", 1},  // RVA-based
               {"nameRva", 0x1100},
               {"importNameTableRva", 0x1200}});
    PutCString(image, At(0x1100), "late.dll");
    // The name table entry points at 0x1300, where a 16-bit hint comes first. The string therefore
    // starts two bytes further on, and the hint stays zero.
    PutCString(image, At(0x1302), "LateFunction");
    // PE32+ entries are 8 bytes wide: the first at 0x1200 and the second at 0x1208, its high half
    // at 0x120C. The entry at 0x1210 is left zero and ends the table. A reader stepping by 4 bytes
    // would take the zero high half at 0x1204 for the end and miss the ordinal.
    if (pe32Plus) {
        Put32(image, At(0x1200), 0x1300);
        Put32(image, At(0x1208), 0x2A);
        Put32(image, At(0x120C), 0x80000000);  // top bit of the 64-bit entry
        return image;
    }
    Put32(image, At(0x1200), 0x1300);
    // In PE32 the flag is the top bit of the 4-byte entry itself: 0x8000002A is import by ordinal
    // 0x2A. The zero at 0x1208 ends the table.
    Put32(image, At(0x1204), 0x8000002A);
    return image;
}

// The same two imports are written at both widths, so one set of expectations serves both. An
// import by ordinal shows an empty name, and OrdinalNumber() gives 0x2A with the flag bit gone.
TEST(DelayImports, ReadsNamesAndOrdinalsAtTheImagesPointerWidth) {
    for (const bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        const auto loaded = Load(DelayImage(pe32Plus));
        const TImportList& delay = loaded->Contents.DelayImports;
        EXPECT_FALSE(delay.Truncated);
        ASSERT_EQ(delay.Dlls.size(), 1u);
        EXPECT_EQ(delay.Dlls[0].Name, "late.dll");
        ASSERT_EQ(delay.Dlls[0].Functions.size(), 2u);
        EXPECT_EQ(delay.Dlls[0].Functions[0].Name, "LateFunction");
        EXPECT_TRUE(delay.Dlls[0].Functions[1].Name.empty());
        EXPECT_EQ(delay.Dlls[0].Functions[1].OrdinalNumber(), 0x2Au);
    }
}

TEST(Tls, ReadsCallbacksAtTheImagesPointerWidth) {
    for (const bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        PeImageBuilder builder = OneSection(pe32Plus);
        // The directory holds pointers, so its size differs between PE32 and PE32+ and has to come
        // from the field table at the right width.
        builder.SetDataDirectory(kTlsDirectory, 0x1000, StructSize(kTlsDirectoryFields, pe32Plus));
        Bytes image = builder.Build();
        // TLS pointers are virtual addresses, not RVAs, so the image base is added to each one
        // written here. The callback table at RVA 0x1100 becomes 0x401100 in PE32 and 0x140001100
        // in PE32+.
        const std::uint64_t base = pe32Plus ? 0x140000000 : 0x400000;
        const std::size_t width = pe32Plus ? 8 : 4;
        // Writes a pointer as little-endian halves: 0x140001500 goes in as 0x40001500 and then 1.
        // In PE32 the second half must not be written, since it would land on the next 4-byte
        // pointer.
        auto putPointer = [&](std::size_t offset, std::uint64_t value) {
            Put32(image, offset, static_cast<std::uint32_t>(value));
            if (pe32Plus) Put32(image, offset + 4, static_cast<std::uint32_t>(value >> 32));
        };
        PutFields(image, At(0x1000), kTlsDirectoryFields, pe32Plus, {{"addressOfCallBacks", base + 0x1100}});
        putPointer(At(0x1100), base + 0x1500);
        // The second callback comes one pointer width after the first. The pointer after that is
        // left as zero, which ends the callback list at two.
        putPointer(At(0x1100) + width, base + 0x1510);
        const auto loaded = Load(image);
        ASSERT_TRUE(loaded->Contents.Tls.Directory.has_value());
        EXPECT_EQ(loaded->Contents.Tls.Directory->Callbacks,
                  (std::vector<std::uint64_t>{base + 0x1500, base + 0x1510}));
    }
}

// The declared size cuts the structure between two fields. In PE32 the cookie ends at 0x40, so a
// size of 0x40 has it and nothing after it, while 0x48 takes in the handler table and its count.
// In PE32+ the cookie ends at 0x60 and the same two fields reach to 0x70. guardFlags lies beyond
// the four sizes.
TEST(LoadConfig, ShowsOnlyTheFieldsTheDeclaredSizeHolds) {
    struct Case {
        bool pe32Plus;
        std::uint32_t size;
        std::uint64_t cookie;
        bool hasSeh;
    };
    const std::vector<Case> cases{{false, 0x40, 0x403000, false},
                                  {false, 0x48, 0x403000, true},
                                  {true, 0x60, 0x140003000, false},
                                  {true, 0x70, 0x140003000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        PeImageBuilder builder = OneSection(c.pe32Plus);
        builder.SetDataDirectory(10, 0x1000, c.size);
        Bytes image = builder.Build();
        // The size goes into the structure's own first field as well as the data directory, so
        // both agree and a case tests a single limit.
        PutFields(image, At(0x1000), kLoadConfigFields, c.pe32Plus, {{"size", c.size}, {"securityCookie", c.cookie}});
        const auto loaded = Load(image);
        ASSERT_TRUE(loaded->Contents.LoadConfig.Config.has_value());
        const auto& fields = loaded->Contents.LoadConfig.Config->Fields;
        auto find = [&](std::string_view name) { return fields.Get(name); };
        EXPECT_EQ(find("securityCookie"), c.cookie);
        // Get() gives an empty optional for a field outside the declared size. That differs from a
        // field that is there and holds zero, which is why presence is compared here and not a
        // value.
        EXPECT_EQ(find("seHandlerTable").has_value(), c.hasSeh);
        EXPECT_FALSE(find("guardFlags").has_value());
    }
}

// ---- Resources ----------------------------------------------------------------

// Root at 0x1000: a named type "MYTYPE" and RT_VERSION (16), each with one
// name and one language.
Bytes ResourceImage(bool loop) {
    PeImageBuilder builder = OneSection();
    builder.SetDataDirectory(kResourceDirectory, 0x1000, 0x800);
    Bytes image = builder.Build();
    // Offsets inside the resource tree count from this root, not from the image base. Only the rva
    // in a data entry is a real RVA.
    const std::size_t root = At(0x1000);
    PutResourceDirectory(image, root, 1, 1);
    // The top bit carries a meaning in both halves of an entry. In the name it says that a string
    // lies at root + 0x300 instead of an id; in the data it says that another directory lies at
    // root + 0x40 instead of a data entry. Named entries have to stand before those with an id.
    PutResourceEntry(image, root, 0, 0x80000000 | 0x300, 0x80000000 | 0x40);  // "MYTYPE"
    PutResourceEntry(image, root, 1, 16, 0x80000000 | 0x80);
    // One entry each: name, language, name, language.
    const auto putOne = [&](std::size_t offset, std::uint32_t name, std::uint32_t data) {
        PutResourceDirectory(image, root + offset, 0, 1);
        PutResourceEntry(image, root + offset, 0, name, data);
    };
    // With loop set, the name level of "MYTYPE" leads back to offset 0, the root, instead of the
    // language directory at 0x60. A reader that followed it blindly would go round for ever.
    putOne(0x40, 101, 0x80000000 | (loop ? 0 : 0x60));
    // 0x200 has no top bit, so this level ends at a data entry. The languages 0x409 and 0x407 are
    // what the leaves report.
    putOne(0x60, 0x409, 0x200);
    putOne(0x80, 1, 0x80000000 | 0xA0);
    putOne(0xA0, 0x407, 0x210);
    const Bytes version = VersionInfoBytes({{u"CompanyName", u"Brantle Test"}, {u"FileVersion", u"1.2.3"}});
    PutFields(image, root + 0x200, kResourceDataEntryFields, false, {{"rva", 0x1400}, {"size", 0x10}});
    PutFields(image, root + 0x210, kResourceDataEntryFields, false, {{"rva", 0x1500}, {"size", version.size()}});
    // A resource name is a 16-bit count of units followed by the UTF-16 units, with no terminating
    // zero: here 6, then the letters of "MYTYPE" from root + 0x302.
    Put16(image, root + 0x300, 6);
    for (std::size_t i = 0; i < 6; ++i) Put16(image, root + 0x302 + 2 * i, static_cast<std::uint8_t>("MYTYPE"[i]));
    PutBytes(image, At(0x1500), version);
    return image;
}

// Leaves come in tree order, the named type before id 16. The version strings come from the data
// at RVA 0x1500, the RT_VERSION leaf, and keep the order in which they were written.
TEST(Resources, ListsEveryLeafAndTheVersionStrings) {
    const auto loaded = Load(ResourceImage(false));
    const TResourceList& resources = loaded->Contents.Resources;
    EXPECT_FALSE(resources.Truncated) << resources.Reason;
    ASSERT_EQ(resources.Leaves.size(), 2u);
    EXPECT_EQ(ResourceTypeText(resources.Leaves[0].Type), "MYTYPE");
    EXPECT_EQ(ResourceKeyText(resources.Leaves[0].Name), "101");
    EXPECT_EQ(resources.Leaves[0].Language.Id, 0x409u);
    EXPECT_EQ(resources.Leaves[0].Rva, 0x1400u);
    EXPECT_EQ(resources.Leaves[0].Size, 0x10u);
    EXPECT_EQ(ResourceTypeText(resources.Leaves[1].Type), "RT_VERSION");
    ASSERT_TRUE(resources.VersionStrings.has_value());
    const std::vector<std::pair<std::string, std::string>> strings{{"CompanyName", "Brantle Test"},
                                                                   {"FileVersion", "1.2.3"}};
    EXPECT_EQ(*resources.VersionStrings, strings);
}

// Only a finished read with a note is asked for here. How many leaves were gathered before the
// reader gave up is left open.
TEST(Resources, ATreeThatPointsBackAtItselfEndsWithANote) {
    const auto loaded = Load(ResourceImage(true));
    EXPECT_TRUE(loaded->Contents.Resources.Truncated);
    EXPECT_FALSE(loaded->Contents.Resources.Reason.empty());
}

// ---- Debug, relocations -------------------------------------------------------

TEST(Debug, ReadsTheCodeViewPdbPathGuidAndAge) {
    PeImageBuilder builder = OneSection();
    const std::uint32_t entrySize = StructSize(kDebugEntryFields, false);
    // Index 6 is the debug directory. The size is exactly two entries, so both have to be read and
    // there is no room for a third.
    builder.SetDataDirectory(6, 0x1000, 2 * entrySize);
    Bytes image = builder.Build();
    // The path follows the fixed part of the record: 4 bytes of signature, 16 of GUID and 4 of
    // age, so it starts 24 bytes in. The record size below adds 12, the characters of the path
    // without its terminating zero.
    const std::uint32_t pathAt = StructSize(kCodeViewRsdsFields, false);
    PutFields(image, At(0x1000), kDebugEntryFields, false,
              {{"type", 2}, {"size", pathAt + 12}, {"rva", 0x1100}, {"pointerToRawData", At(0x1100)}});
    PutFields(image, At(0x1000) + entrySize, kDebugEntryFields, false, {{"type", 13}});  // POGO, no record read
    PutString(image, At(0x1100), "RSDS");
    // The GUID lies between the signature and the age; the table has no row for it.
    const Bytes guid{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    PutBytes(image, At(0x1100) + 4, guid);
    PutFields(image, At(0x1100), kCodeViewRsdsFields, false, {{"age", 3}});
    PutCString(image, At(0x1100) + pathAt, "C:\\b\\app.pdb");
    const auto loaded = Load(image);
    const TDebugList& debug = loaded->Contents.Debug;
    ASSERT_EQ(debug.Entries.size(), 2u);
    EXPECT_TRUE(debug.Entries[0].HasCodeView);
    EXPECT_EQ(debug.Entries[0].PdbPath, "C:\\b\\app.pdb");
    // The first three groups are stored little-endian and the last eight bytes in order. The bytes
    // 33 22 11 00 read as 00112233, 55 44 as 4455 and 77 66 as 6677, while 88 99 AA BB and the
    // rest stay as they are.
    EXPECT_EQ(debug.Entries[0].Guid, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(debug.Entries[0].Age, 3u);
    EXPECT_EQ(DebugTypeText(static_cast<std::uint32_t>(debug.Entries[1].Fields.Value("type"))), "POGO");
    EXPECT_FALSE(debug.Entries[1].HasCodeView);
}

// The directory has 24 bytes and the first block takes 12, an 8-byte header and two 2-byte
// entries, leaving 12 for the second. A second size of 12 fits exactly, 0x1000 passes what is
// left, and 4 is less than a header and would not even move the reader past it.
TEST(Relocations, ReadsBlocksAndStopsAtABlockOfAWrongSize) {
    struct Case {
        const char* name;
        std::uint32_t secondSize;
        std::size_t blocks;
        bool truncated;
    };
    const std::vector<Case> cases{{"two blocks", 12, 2, false},
                                  {"a block larger than the table", 0x1000, 1, true},
                                  {"a block smaller than its header", 4, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeImageBuilder builder = OneSection();
        builder.SetDataDirectory(5, 0x1000, 12 + 12);
        Bytes image = builder.Build();
        PutFields(image, At(0x1000), kRelocationBlockFields, false, {{"pageRva", 0x1000}, {"blockSize", 12}});
        Put16(image, At(0x1000) + StructSize(kRelocationBlockFields, false), 0x3010);  // the first entry
        // 0x100C is 0x1000 + 12, right behind the first block. Only the size changes from case to
        // case, so the first block must survive whatever the second one claims.
        PutFields(image, At(0x100C), kRelocationBlockFields, false, {{"pageRva", 0x2000}, {"blockSize", c.secondSize}});
        const auto loaded = Load(image);
        const TRelocationList& relocations = loaded->Contents.Relocations;
        EXPECT_EQ(relocations.Blocks.size(), c.blocks);
        EXPECT_EQ(relocations.Truncated, c.truncated);
        ASSERT_GE(relocations.Blocks.size(), 1u);
        // The second entry was left as zero and is kept in the list, so the reader hands over
        // padding entries as well.
        EXPECT_EQ(relocations.Blocks[0].Entries, (std::vector<std::uint16_t>{0x3010, 0}));
    }
}

// ---- Overlay and checksum -----------------------------------------------------

TEST(Overlay, StartsAfterTheFurthestRawDataThatExists) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> rawEnds;
        std::int64_t fileSize, start;
    };
    const std::vector<Case> cases{{"no raw data: nothing follows", {}, 0x1000, 0x1000},
                                  {"the furthest end, not the last one", {0x800, 0x600}, 0x1000, 0x800},
                                  {"raw data claimed past the end", {0x2000}, 0x1000, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends past the file are cut to its size: a claimed 0x2000 in a file of 0x1000 gives
        // 0x1000. A start equal to the file size means that no overlay follows.
        EXPECT_EQ(OverlayStart(c.rawEnds, c.fileSize), c.start);
    }
    PeImageBuilder builder = OneSection();
    builder.AddSection(".bss", 0x1000, 0x4000, 0, 0, kDataSectionFlags);  // no raw data: not counted
    Bytes image = builder.Build();
    // The furthest raw data ends at 0x400 + 0x2000 = 0x2400. Growing the file to 0x2523 leaves
    // 0x123 bytes behind it, and resize() puts 0xAB in the new bytes only.
    image.resize(kDataOffset + kDataSize + 0x123, 0xAB);
    const auto loaded = Load(image);
    ASSERT_TRUE(loaded->Contents.Overlay.has_value());
    EXPECT_EQ(loaded->Contents.Overlay->Offset, kDataOffset + kDataSize);
    EXPECT_EQ(loaded->Contents.Overlay->Size, 0x123);
}

TEST(Checksum, IgnoresTheStoredValueAndCountsAnOddLastByte) {
    Bytes image = OneSection().Build();
    const auto plain = Load(image);
    ASSERT_TRUE(plain->Contents.ComputedChecksum.has_value());
    SetHeaderField(image, "Checksum", 0xDEADBEEF);
    // Only the stored field differs between the two images, so equal results show that its four
    // bytes are left out of the sum.
    EXPECT_EQ(Load(image)->Contents.ComputedChecksum, plain->Contents.ComputedChecksum);
    image.push_back(0x01);  // one more byte: the sum grows by 1, the length by 1
    // The image had an even length, so the new byte starts a word of its own, padded to 0x0001.
    // That is 1 for the sum and 1 for the length. The +2 needs a folded sum below 0xFFFF: at
    // 0xFFFF one more would carry round and change the difference.
    EXPECT_EQ(Load(image)->Contents.ComputedChecksum, *plain->Contents.ComputedChecksum + 2);
}

// A pass without the whole file reads the headers, the directories and the
// certificate table, not the sections' 4 MiB of data.
TEST(WholeFilePass, SkipReadsTheHeadersAndDirectoriesAlone) {
    // 4 MiB is far above the 64 KiB limit checked below, so a pass that touched the section's data
    // as a whole could not stay under it.
    constexpr std::uint32_t kBigSection = 4u << 20;
    PeImageBuilder builder;
    builder.AddSection(".data", kBigSection, kDataRva, kBigSection, kDataOffset, kDataSectionFlags,
                       Bytes(kBigSection, 0x5A));
    builder.SetDataDirectory(5, kDataRva, 12);  // one relocation block at the section's start
    // A certificate table of 64 bytes (its "RVA" is a file offset) after the section.
    constexpr std::uint32_t kTable = kDataOffset + kBigSection;
    builder.SetDataDirectory(4, kTable, 64);
    Bytes image = builder.Build();
    // The certificate table is addressed by file offset. The image must therefore end exactly at
    // kTable, 0x400400, before the table is written behind it.
    ASSERT_EQ(image.size(), kTable);
    PutFields(image, kDataOffset, kRelocationBlockFields, false, {{"pageRva", 0x1000}, {"blockSize", 12}});
    // The table is one entry: a 32-bit length that counts its own header, then a 16-bit revision
    // and a 16-bit type. Its length of 64 is the directory's size, so exactly one signature entry
    // is expected.
    Put32(image, kTable, 64);
    Put16(image, kTable + 4, 0x0200);
    Put16(image, kTable + 6, 2);
    // Writes the table's last byte, so that the 64 bytes declared are there and the entry does not
    // run past the end of the file.
    Put8(image, kTable + 63, 0);

    for (const WholeFilePass pass : {WholeFilePass::Skip, WholeFilePass::Read}) {
        BinaryFile source;
        source.OpenBytes(image, "target.exe");
        TFileStruct summary;
        ReadPeInfo(source, summary);
        // BytesRead() keeps a running total, and ReadPeInfo() has added to it by now. Taking the
        // difference leaves the cost of ReadFileContents() alone.
        const std::uint64_t before = source.BytesRead();
        const TFileContents contents = ReadFileContents(source, summary, pass);
        const std::uint64_t read = source.BytesRead() - before;
        // Checked in both passes: leaving out the whole-file work must not lose the directories or
        // the signature's entries. Only the section triage, the Authentihash and the checksum
        // depend on the pass.
        EXPECT_EQ(contents.Relocations.Blocks.size(), 1u);
        EXPECT_EQ(contents.Signature.Entries.size(), 1u);
        if (pass == WholeFilePass::Skip) {
            EXPECT_LT(read, 64u << 10) << "the headers, the directories and the certificate table";
            EXPECT_TRUE(contents.Triage.Sections.Sections.empty());
            EXPECT_TRUE(contents.Signature.Authentihash.empty());
            EXPECT_FALSE(contents.ComputedChecksum.has_value());
        } else {
            EXPECT_GE(read, image.size()) << "the whole file is read for its digests";
            EXPECT_FALSE(contents.Signature.Authentihash.empty());
        }
    }
}

// ---- Read as the loader maps the image ----------------------------------------

// .text has 0x200 bytes of raw data and 0x2000 of virtual size: the loader
// fills RVAs 0x1200 to 0x3000 with zeros. The file's next bytes are .data's
// raw data, filled with 0x11 and holding an export directory where a reading
// by file offset would look for one at RVA 0x1800.
Bytes VirtualTailImage(std::size_t index) {
    PeImageBuilder builder;
    builder.Header().SizeOfOptionalHeader = 0xF0;
    builder.AddSection(".text", 0x2000, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".data", 0x1000, 0x3000, 0x1000, 0x600, kDataSectionFlags, Bytes(0x1000, 0x11));
    // The directory's first byte is 0x800 into .text, whose raw data ends after 0x200, so the
    // directory lies wholly in the part the loader fills with zeros.
    builder.SetDataDirectory(index, 0x1800, 0x100);
    Bytes image = builder.Build();
    // Where plain arithmetic on .text's file offset leads: 0x400 + 0x800 = 0xC00, which is inside
    // .data, since that starts at 0x600. The decoy has to stand exactly there. Its address table
    // at 0x3100 is full of 0x11 bytes, so a misreading would list functions instead of none.
    const std::size_t misread = 0x400 + 0x800;
    // Three functions, their addresses in .data.
    PutFields(image, misread, kExportDirectoryFields, false,
              {{"numberOfFunctions", 3}, {"addressOfFunctions", 0x3100}});
    return image;
}

// The same empty tail is read as seven kinds of directory, one per case. What reading zeros looks
// like depends on the reader: some give an empty list, others give a structure that is present
// with zero fields.
TEST(VirtualTail, ADirectoryPastTheRawDataReadsZerosNotTheNextSection) {
    struct Case {
        const char* name;
        std::size_t index;
        std::function<bool(const TFileContents&)> readsZeros;
    };
    const std::vector<Case> cases{
        {"exports", kExportDirectory,
         [](const TFileContents& c) { return c.Exports.Functions.empty() && c.Exports.DllName.empty(); }},
        {"resources", kResourceDirectory, [](const TFileContents& c) { return c.Resources.Leaves.empty(); }},
        {"debug", 6,
         [](const TFileContents& c) {
             // An all-zero table may still give entries, so the test asks that the entries hold
             // zeros, not that there are none. all_of() is also true for an empty list.
             return std::all_of(c.Debug.Entries.begin(), c.Debug.Entries.end(), [](const TDebugEntry& e) {
                 return e.Fields.Value("type") == 0 && e.Fields.Value("size") == 0;
             });
         }},
        {"relocations", 5, [](const TFileContents& c) { return c.Relocations.Blocks.empty(); }},
        {"TLS", kTlsDirectory,
         [](const TFileContents& c) {
             return c.Tls.Directory && c.Tls.Directory->Fields.Value("addressOfCallBacks") == 0;
         }},
        {"load config", 10,
         [](const TFileContents& c) {
             // The structure is there but declares a size of 0. Its size field reads as 0, while
             // timeDateStamp, beyond that size, has no value at all.
             return c.LoadConfig.Config && c.LoadConfig.Config->Fields.Get("size") == 0u &&
                    !c.LoadConfig.Config->Fields.Get("timeDateStamp");
         }},
        {"CLR", 14,
         [](const TFileContents& c) {
             return c.Clr.Header && c.Clr.Header->Fields.Value("cb") == 0 && c.Clr.Header->Fields.Value("flags") == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = Load(VirtualTailImage(c.index));
        const TFileContents& contents = loaded->Contents;
        EXPECT_TRUE(c.readsZeros(contents));
        // The results of the seven readers share the base ReadNote, so they can be checked through
        // one list of pointers. The pointers lead into loaded, which outlives them.
        const std::vector<const ReadNote*> notes{&contents.Exports,     &contents.Resources, &contents.Debug,
                                                 &contents.Relocations, &contents.Tls,       &contents.LoadConfig,
                                                 &contents.Clr};
        for (const ReadNote* note : notes) {
            // Zeros from the virtual tail are valid data and not a cut, so no reader may set a
            // note. The unusual place is told by a warning instead, looked for below.
            EXPECT_FALSE(note->Truncated) << note->Reason;
        }
        const auto& warnings = contents.Warnings.Items();
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
            return w.find("past the raw data of section 1 (.text)") != std::string::npos;
        })) << testing::PrintToString(warnings);
    }
}

// ---- Caps on what the readers keep ------------------------------------------------

struct Opened {
    Bytes Image;
    BinaryFile Source;
    TFileStruct Summary;
};

// Like Load() but stops after the headers, so that a test can build its own ImageReader with a
// byte budget and call a single reader with its own limits. The caller has to keep the result
// while that reader is in use.
std::unique_ptr<Opened> Open(Bytes image) {
    auto opened = std::make_unique<Opened>();
    opened->Image = std::move(image);
    opened->Source.OpenBytes(opened->Image, "target.exe");
    ReadPeInfo(opened->Source, opened->Summary);
    EXPECT_EQ(opened->Summary.Status, kStatusLoaded);
    return opened;
}

// One function whose address is a forwarder string of forwarderLength bytes,
// given names names ("n", all the same string): every name repeats the
// forwarder.
Bytes ForwarderNamesImage(std::uint32_t names, std::size_t forwarderLength) {
    // The size of 0x800 makes the directory cover 0x1000 to 0x17FF. The string at 0x1400 is
    // inside, so the function's address counts as a forwarder.
    Bytes image = DirectoryImage(kExportDirectory, 0x800);
    PutFields(image, DataOffsetOf(0x1000), kExportDirectoryFields, false,
              {{"nameRva", 0x1100},
               {"numberOfFunctions", 1},
               {"numberOfNames", names},
               {"addressOfFunctions", 0x1040},
               {"addressOfNames", 0x1800},
               {"addressOfNameOrdinals", 0x1C00}});
    Put32(image, DataOffsetOf(0x1040), 0x1400);
    PutCString(image, DataOffsetOf(0x1100), "amp.dll");
    PutCString(image, DataOffsetOf(0x1300), "n");
    // "F." takes two bytes and the rest is filled up, so the string is exactly forwarderLength
    // bytes long. The length must be at least 2, because the subtraction is unsigned.
    PutCString(image, DataOffsetOf(0x1400), "F." + std::string(forwarderLength - 2, 'f'));
    // Only the name pointers are written. The name ordinals at 0x1C00 stay zero, so each name goes
    // to slot 0, the one function. From 0x1800 there is room for 256 pointers before the ordinals
    // begin.
    for (std::uint32_t i = 0; i < names; ++i) Put32(image, DataOffsetOf(0x1800) + 4 * i, 0x1300);
    return image;
}

// RT_RCDATA with count named resources, every name the same string of units
// UTF-16 units and every resource the same data entry.
Bytes SharedNameResourcesImage(std::uint16_t count, std::uint16_t units) {
    Bytes image = DirectoryImage(kResourceDirectory, 0x2000);
    const std::size_t root = DataOffsetOf(0x1000);
    PutResourceDirectory(image, root, 0, 1);
    // Type 10 leads to a single directory at root + 0x20 that holds the named entries.
    PutResourceEntry(image, root, 0, 10, 0x80000000u | 0x20);
    PutResourceDirectory(image, root + 0x20, count, 0);
    // The data half, 0x1700, has no top bit, so a resource ends at the name level without a
    // language directory. Entries are 8 bytes from root + 0x30, which leaves room for 730 of them
    // before they would reach the data entry at 0x1700.
    for (std::uint32_t i = 0; i < count; ++i) PutResourceEntry(image, root + 0x20, i, 0x80000000u | 0x1800, 0x1700);
    PutFields(image, root + 0x1700, kResourceDataEntryFields, false, {{"rva", 0x3000}, {"size", 0x10}});
    Put16(image, root + 0x1800, units);
    for (std::uint32_t i = 0; i < units; ++i) Put16(image, root + 0x1802 + 2 * i, 'R');
    return image;
}

// count relocation blocks of two entries each.
Bytes RelocationBlocksImage(std::uint32_t count) {
    // A block is 8 bytes of header and two 2-byte entries, 12 in all. The entries are left as
    // zeros but still count, so three blocks hold six.
    Bytes image = DirectoryImage(5, 12 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
        PutFields(image, DataOffsetOf(0x1000) + 12 * i, kRelocationBlockFields, false,
                  {{"pageRva", 0x1000 * (i + 1)}, {"blockSize", 12}});
    }
    return image;
}

Bytes TlsCallbacksImage(std::uint32_t count) {
    Bytes image = DirectoryImage(kTlsDirectory, StructSize(kTlsDirectoryFields, false));
    // The callback table is named by virtual address, 0x401100 for RVA 0x1100 at the base
    // 0x400000. The callbacks are 0x401000 and up, none of them zero, so the first zero after the
    // last one ends the list.
    PutFields(image, DataOffsetOf(0x1000), kTlsDirectoryFields, false, {{"addressOfCallBacks", 0x400000 + 0x1100}});
    for (std::uint32_t i = 0; i < count; ++i) Put32(image, DataOffsetOf(0x1100) + 4 * i, 0x401000 + i);
    return image;
}

// A hostile directory built to make a little file produce a lot stops at the
// reader's cap (scaled down here) and says which cap stopped it.
TEST(Caps, AmplifyingDirectoriesStopAtTheirCapWithANote) {
    using Kept = std::pair<std::size_t, std::string>;
    struct Case {
        const char* name;
        Bytes image;
        std::function<Kept(ImageReader&)> read;
        std::size_t kept;
        const char* note;  // nullptr: the cap is met, not passed, and nothing is cut
        std::uint64_t byteBudget = kMaxReaderBytes;
    };
    // Makes a read function for the given limits. They are captured by value, since the function
    // is called long after this one has returned. The result is cut down to a count and the note,
    // so cases for different readers fit one table.
    auto exports = [](ExportLimits limits) {
        return [limits](ImageReader& r) {
            const TExportList list = ReadExports(r, limits);
            return Kept{list.Functions.size(), list.Reason};
        };
    };
    auto resources = [](ResourceLimits limits) {
        return [limits](ImageReader& r) {
            const TResourceList list = ReadResources(r, limits);
            return Kept{list.Leaves.size(), list.Reason};
        };
    };
    const Bytes versionImage = [] {
        const Bytes version = VersionInfoBytes({{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}});
        Bytes image = DirectoryImage(kResourceDirectory, 0x100);
        const std::size_t root = DataOffsetOf(0x1000);
        // One directory per level, 0x20 apart: type 16 at 0, name 1 at 0x20 and language 1 at
        // 0x40. Levels 0 and 1 point on with 0x80000020 and 0x80000040, and level 2 gives 0x80
        // without the top bit, the data entry.
        for (const std::uint32_t level : {0u, 1u, 2u}) {
            PutResourceDirectory(image, root + 0x20 * level, 0, 1);
            PutResourceEntry(image, root + 0x20 * level, 0, level == 0 ? 16 : 1,
                             level == 2 ? 0x80 : 0x80000000u | (0x20 * (level + 1)));
        }
        PutFields(image, root + 0x80, kResourceDataEntryFields, false, {{"rva", 0x1800}, {"size", version.size()}});
        PutBytes(image, DataOffsetOf(0x1800), version);
        return image;
    }();
    // The kept counts follow from the caps. With 4096 bytes for names, "amp.dll" takes 7 and the
    // 64 one-letter names 64, and 4025 / 250 leaves 16 forwarders. Names of 100 characters fit 10
    // times into 1000 bytes. Of 20 directory entries one is the type itself, so 19 resources
    // remain.
    const std::vector<Case> cases{
        {"names sharing one forwarder: the forwarder counts once per name", ForwarderNamesImage(64, 250),
         exports({.NameBytes = 4096}), (4096 - 7 - 64) / 250, "its names and forwarders pass 4096 bytes"},
        {"export names past the cap on names read", ForwarderNamesImage(64, 250), exports({.Names = 16}), 16,
         "declares more functions than this program reads"},
        {"exports of a file that makes the reads pass the byte budget", ForwarderNamesImage(64, 250), exports({}), 1,
         "too scattered", 200},
        {"resources sharing one long name", SharedNameResourcesImage(64, 100), resources({.NameBytes = 1000}), 10,
         "the names of its resources pass 1000 bytes"},
        {"more resources than the cap", SharedNameResourcesImage(64, 1), resources({.Leaves = 8}), 8,
         "more than 8 resources"},
        {"more directory entries than the cap", SharedNameResourcesImage(64, 1), resources({.Entries = 20}), 19,
         "hold more than 20 entries"},
        {"more version strings than the cap", versionImage,
         [](ImageReader& r) {
             // The image holds three strings and the cap lets two through. An absent list counts
             // as 0, so a reader that dropped the strings altogether would fail the case.
             const TResourceList list = ReadResources(r, {.VersionStrings = 2});
             return Kept{list.VersionStrings ? list.VersionStrings->size() : 0, list.Reason};
         },
         2, "holds more than 2 strings"},
        {"more debug entries than the cap", DirectoryImage(6, 4 * 28),
         [](ImageReader& r) {
             const TDebugList list = ReadDebugDirectory(r, {.Entries = 2});
             return Kept{list.Entries.size(), list.Reason};
         },
         2, "only the first 2 entries"},
        {"more relocation blocks than the cap", RelocationBlocksImage(3),
         [](ImageReader& r) {
             const TRelocationList list = ReadRelocations(r, {.Blocks = 2});
             return Kept{list.Blocks.size(), list.Reason};
         },
         2, "more than 2 blocks"},
        {"more relocation entries than the cap", RelocationBlocksImage(3),
         [](ImageReader& r) {
             // Blocks are kept whole or not at all: two blocks make 4 entries, and the third would
             // make 6 and pass the cap of 5. The count is therefore 4, not 5.
             const TRelocationList list = ReadRelocations(r, {.Entries = 5});
             return Kept{list.EntryCount, list.Reason};
         },
         4, "more than 5 entries"},
        {"more TLS callbacks than the cap", TlsCallbacksImage(3),
         [](ImageReader& r) {
             const TTlsInfo tls = ReadTlsDirectory(r, 2);
             return Kept{tls.Directory ? tls.Directory->Callbacks.size() : 0, tls.Reason};
         },
         2, "only the first 2 callbacks"},
        {"exactly as many TLS callbacks as the cap", TlsCallbacksImage(2),
         [](ImageReader& r) {
             // Pairs with the case above: two callbacks under a cap of two. The reader has to see
             // that the table ends there before it may leave out the note.
             const TTlsInfo tls = ReadTlsDirectory(r, 2);
             return Kept{tls.Directory ? tls.Directory->Callbacks.size() : 0, tls.Reason};
         },
         2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = Open(c.image);
        // A new reader for each case, so the bytes one case reads are not charged to the budget of
        // the next.
        ImageReader reader(opened->Source, opened->Summary, c.byteBudget);
        const auto [kept, note] = c.read(reader);
        EXPECT_EQ(kept, c.kept);
        // Meeting a cap exactly must leave the note empty, not just different from the expected
        // wording.
        if (c.note == nullptr) {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        }
    }
}

// ---- Values a cap or the end of the file cuts ----------------------------------

TEST(CutValues, AValueCutShortSaysSo) {
    struct Case {
        const char* name;
        Bytes image;
        std::function<std::string(const TFileContents&)> value;
        std::string expected;
        // Returns a reference to the note inside the contents. The lambdas spell out that return
        // type, because a deduced one would copy the result.
        std::function<const ReadNote&(const TFileContents&)> noteOf;
        const char* note;  // nullptr: the value is whole
    };
    // The word "none" stands for an empty list. It differs from the expected values, so such a
    // case fails with a readable message instead of reading past the end.
    auto exportName = [](const TFileContents& c) {
        return c.Exports.Functions.empty() ? std::string("none") : c.Exports.Functions[0].Name;
    };
    auto exportsNote = [](const TFileContents& c) -> const ReadNote& { return c.Exports; };
    auto resourceName = [](const TFileContents& c) {
        return c.Resources.Leaves.empty() ? std::string("none") : ResourceKeyText(c.Resources.Leaves[0].Name);
    };
    auto resourcesNote = [](const TFileContents& c) -> const ReadNote& { return c.Resources; };
    auto pdbPath = [](const TFileContents& c) {
        return c.Debug.Entries.empty() ? std::string("none") : c.Debug.Entries[0].PdbPath;
    };
    auto debugNote = [](const TFileContents& c) -> const ReadNote& { return c.Debug; };
    // The name and path cases come in pairs, one past the cap and one exactly at it, both with the
    // same expected value. Only the note tells them apart: 6,000 and 4,096 bytes both show 4,096
    // letters, and just the first one was cut.
    const std::vector<Case> cases{
        {"an export name of 6,000 bytes", LongExportNameImage(6000), exportName, std::string(4096, 'A'), exportsNote,
         "An export name is longer than 4096 bytes and is shown cut."},
        {"an export name of 4,096 bytes", LongExportNameImage(4096), exportName, std::string(4096, 'A'), exportsNote,
         nullptr},
        {"a resource name of 2,000 units", LongResourceNameImage(2000), resourceName, std::string(1024, 'B'),
         resourcesNote, "A resource name is longer than 1024 UTF-16 units and is shown cut."},
        {"a resource name of 1,024 units", LongResourceNameImage(1024), resourceName, std::string(1024, 'B'),
         resourcesNote, nullptr},
        {"a PDB path of 9,000 bytes", LongPdbPathImage(9000), pdbPath, std::string(4096, 'p'), debugNote,
         "A PDB path is longer than 4096 bytes and is shown cut."},
        {"a PDB path of 4,096 bytes", LongPdbPathImage(4096), pdbPath, std::string(4096, 'p'), debugNote, nullptr},
        {"a resource under a fourth level", FourthLevelResourceImage(),
         [](const TFileContents& c) {
             // Joins the languages of the leaves that were kept. The expected "1031 " is one
             // language, so a further leaf taken from below the fourth level would show up as
             // extra text.
             std::string languages;
             for (const TResourceLeaf& leaf : c.Resources.Leaves) languages += ResourceKeyText(leaf.Language) + " ";
             return languages;
         },
         "1031 ", resourcesNote, "the tree goes deeper than the three levels the loader reads"},
        {"a version resource past the end of the file", VersionPastEndImage(),
         [](const TFileContents& c) {
             // An absent list reads as "null", which keeps it apart from a list that is there but
             // empty. The case expects the string that was whole before the file ended, together
             // with the note.
             if (!c.Resources.VersionStrings) return std::string("null");
             std::string strings;
             for (const auto& [key, value] : *c.Resources.VersionStrings) strings += key + "=" + value + " ";
             return strings;
         },
         "CompanyName=Brantle Test ", resourcesNote, "The version information runs past the end of the file"},
        {"a CLR version cut by the end of the file", ClrVersionCutImage(),
         [](const TFileContents& c) { return c.Clr.Header ? c.Clr.Header->MetadataVersion : "none"; }, "v4.0.",
         [](const TFileContents& c) -> const ReadNote& { return c.Clr; },
         "The CLR metadata version runs past the end of the file and is shown cut."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = Load(c.image);
        EXPECT_EQ(c.value(loaded->Contents), c.expected);
        const ReadNote& note = c.noteOf(loaded->Contents);
        if (c.note == nullptr) {
            EXPECT_FALSE(note.Truncated) << note.Reason;
        } else {
            EXPECT_TRUE(note.Truncated);
            EXPECT_NE(note.Reason.find(c.note), std::string::npos) << note.Reason;
        }
    }
}

// ---- The real files against pefile ------------------------------------------

std::string Pefile(const std::string& path) {
    // Prints one line per fact, in the same order and form as Ours(), since the test compares the
    // two texts as a whole. A change to a line here needs the same change there. Exports are
    // sorted by ordinal, and values that are absent become "-".
    const std::string script =
        "import pefile,sys\n"
        "pe=pefile.PE(sys.argv[1])\n"
        "print('checksum', pe.generate_checksum())\n"
        "print('overlay', pe.get_overlay_data_start_offset())\n"
        "e=getattr(pe,'DIRECTORY_ENTRY_EXPORT',None)\n"
        "if e:\n"
        "  print('exports', e.name.decode(), e.struct.Base)\n"
        "  for s in sorted(e.symbols, key=lambda s: s.ordinal):\n"
        "    print('export', s.ordinal, s.address, s.name.decode() if s.name else '-',\n"
        "          s.forwarder.decode() if s.forwarder else '-')\n"
        "for d in getattr(pe,'DIRECTORY_ENTRY_DEBUG',[]):\n"
        "  print('debug', d.struct.Type, d.struct.AddressOfRawData, d.struct.PointerToRawData, d.struct.SizeOfData,\n"
        "        d.entry.PdbFileName.rstrip(b'\\0').decode() if d.entry and hasattr(d.entry,'PdbFileName') else '-',\n"
        "        d.entry.Age if d.entry and hasattr(d.entry,'Age') else '-')\n"
        "for b in getattr(pe,'DIRECTORY_ENTRY_BASERELOC',[]): print('reloc', b.struct.VirtualAddress, "
        "len(b.entries))\n";
    // The script holds both kinds of quotes. Passed in the environment and expanded inside double
    // quotes, it reaches python3 unchanged, because the shell does not parse the expanded text
    // again.
    setenv("BRANTLE_PEFILE_SCRIPT", script.c_str(), 1);
    // The path stands in single quotes, so it must not contain one. Error output is joined to the
    // normal output, so a Python traceback appears in the comparison and explains the failure.
    const std::string command = "/usr/bin/python3 -c \"$BRANTLE_PEFILE_SCRIPT\" '" + path + "' 2>&1";
    // pclose() runs when the pointer goes out of scope. If popen() fails, the pointer is null, the
    // loop below ends at once and the result is an empty text, which the comparison then reports.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

// Writes what the readers found in the line format of the script in Pefile(). Exports, debug
// entries and relocation blocks are printed in the order the readers give them, so for exports
// that order has to be by ordinal as well.
std::string Ours(const std::string& path) {
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    TFileStruct summary;
    ReadPeInfo(source, summary);
    const TFileContents c = ReadFileContents(source, summary);
    std::string out = "checksum " + std::to_string(c.ComputedChecksum.value_or(0)) + "\n";
    // "None" is what Python prints when pefile finds no overlay, so a file without one gives the
    // same line on both sides.
    out += "overlay " + (c.Overlay ? std::to_string(c.Overlay->Offset) : std::string("None")) + "\n";
    if (c.Exports.Present) {
        out += "exports " + c.Exports.DllName + " " + std::to_string(c.Exports.OrdinalBase) + "\n";
        for (const TExportEntry& e : c.Exports.Functions) {
            out += "export " + std::to_string(e.Ordinal) + " " + std::to_string(e.Rva) + " " +
                   (e.Name.empty() ? "-" : e.Name) + " " + (e.Forwarder.empty() ? "-" : e.Forwarder) + "\n";
        }
    }
    for (const TDebugEntry& d : c.Debug.Entries) {
        // The fields go in the script's order: type, RVA, file offset, size. The rva field is what
        // pefile calls AddressOfRawData. Path and age are "-" unless a CodeView record was read.
        out += "debug " + std::to_string(d.Fields.Value("type")) + " " + std::to_string(d.Fields.Value("rva")) + " " +
               std::to_string(d.Fields.Value("pointerToRawData")) + " " + std::to_string(d.Fields.Value("size")) + " " +
               (d.HasCodeView ? d.PdbPath : "-") + " " + (d.HasCodeView ? std::to_string(d.Age) : "-") + "\n";
    }
    for (const TRelocationBlock& b : c.Relocations.Blocks) {
        // The number of entries includes padding ones, as the reader keeps them in the block.
        out += "reloc " + std::to_string(b.PageRva) + " " + std::to_string(b.Entries.size()) + "\n";
    }
    return out;
}

TEST(FileContentsRealFiles, AgreeWithPefile) {
    // Tries the import with the same interpreter that Pefile() runs, so the test is skipped where
    // the module is not available instead of failing on an import error.
    if (std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-pefile is not installed";
    }
    for (const char* name : {"hello.exe", "tinylib.dll", "byordinal.exe", "symbols.exe"}) {
        SCOPED_TRACE(name);
        const std::string path = RealFixturePath(name);
        // One comparison covers the checksum, overlay, exports, debug entries and relocations of a
        // file, and a mismatch shows which lines differ.
        EXPECT_EQ(Ours(path), Pefile(path));
    }
}

}  // namespace
