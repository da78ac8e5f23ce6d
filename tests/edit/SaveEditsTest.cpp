// Saving header values and section rows in place: what reaches the file,
// what stays untouched, and when a save is refused or stops.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "pe/Structures.h"
#include "write/SaveEdits.h"
#include "write/SectionRoom.h"

namespace {

// File offset of the PE signature. The field offsets in the tests below count from here, not from
// the start of the file: the Entry Point at 0x28 is file offset 0xA8.
constexpr std::size_t kPe = 0x80;
// Slot 0 of the section table: 4 signature bytes and the 20-byte file header make the 24, and 0xE0
// is the size of the PE32 optional header. A different optional header size would move the table
// away from this constant.
constexpr std::size_t kTable = 0x178;  // 0x80 + 24 + 0xE0
// Size of one section header, so slot n starts at kTable + 40 * n. Slots count from 0 while the
// messages count headers from 1: slot 4 at 0x218 is "section header 5".
constexpr std::size_t kHeader = 40;

// The Name field a packer (MEW, UPack) leaves: "MEW", its terminating zero,
// then four non-zero bytes of its own, different in every slot.
std::array<std::uint8_t, 8> PackedName(std::size_t slot) {
    // A step of four keeps the marks of neighbouring slots apart: slot 0 gets 0x51 to 0x54 (the
    // letters QRST, which the name test expects), slot 1 gets 0x55 to 0x58. As the text before the
    // zero is the same in every slot, only these bytes tell which header a name came from.
    const auto mark = static_cast<std::uint8_t>(0x51 + 4 * slot);
    return {'M',
            'E',
            'W',
            0,
            mark,
            static_cast<std::uint8_t>(mark + 1),
            static_cast<std::uint8_t>(mark + 2),
            static_cast<std::uint8_t>(mark + 3)};
}

// Four sections whose headers end at 0x218, with room up to SizeOfHeaders
// 0x400. Bytes 24 to 35 of each header carry 0xA0 + slot, and the whole
// fifth slot holds 0xEE, so that any write past the named fields shows.
// Every Name field is a PackedName, so that a save that rewrites a name the
// user did not change, or moves it without its last bytes, shows too.
Bytes FourSectionImage(std::uint32_t sizeOfHeaders = 0x400, std::uint32_t firstROffset = 0x400) {
    // The raw data is laid end to end: 0x400 + 0x1600 = 0x1A00, then 0x1E00, 0x2000 and an end at
    // 0x2200. A different firstROffset moves only the first section. The patterns hold no zero, so
    // a zero that a save puts into section data shows up as a difference.
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = sizeOfHeaders;
    builder.AddSection(".text", 0x1500, 0x1000, 0x1600, firstROffset, kCodeSectionFlags, NonZeroPattern(0x1600, 1));
    builder.AddSection(".rdata", 0x300, 0x3000, 0x400, 0x1A00, kRdataSectionFlags, NonZeroPattern(0x400, 7));
    builder.AddSection(".data", 0x200, 0x4000, 0x200, 0x1E00, kDataSectionFlags, NonZeroPattern(0x200, 9));
    builder.AddSection(".reloc", 0x100, 0x5000, 0x200, 0x2000, 0x42000040, NonZeroPattern(0x200, 11));
    Bytes image = builder.Build();
    // These bytes can only be patched after Build, when the table exists. The names passed to
    // AddSection do not survive this loop; a loaded row shows "MEW" for all four sections.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        // Every byte of the relocation and line-number fields 0xA0 + slot.
        const std::uint64_t filler = (0xA0 + slot) * 0x0101010101010101u;
        PutBytes(image, SectionHeaderOffset(image, slot), PackedName(slot));
        // The four fields are bytes 24 to 35 of a header: two dwords and two words. The filler
        // repeats one byte through all 64 bits, so a field of either width is filled with the same
        // byte, 0xA2 for slot 2.
        SetSectionFields(image, slot,
                         {{"pointerToRelocations", filler},
                          {"pointerToLinenumbers", filler},
                          {"numberOfRelocations", filler},
                          {"numberOfLinenumbers", filler}});
    }
    // Slot 4 lies behind the four counted headers, at 0x218 to 0x23F, and belongs to no section. A
    // header added there must leave 0xEE in the bytes it does not set, and a removal must not
    // clear this far.
    PutBytes(image, SectionHeaderOffset(image, 4), Bytes(kHeader, 0xEE));
    return image;
}

// Opens the file for one save and drops the write plan, so the tests only see success or failure.
// A budget of 0 is a real limit under which the first write already fails, which is why "no limit"
// is -1 and the check below is >= 0. The BinaryFile is gone when this returns, so callers read the
// file back afterwards.
Status SaveInto(const std::string& path, const TFileStruct& loaded, const HeaderValues& values,
                const std::vector<SectionRow>& rows, std::int64_t writeBudget = -1) {
    BinaryFile file;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Status.
    EXPECT_TRUE(file.Open(path, OpenMode::ReadWrite));
    if (writeBudget >= 0) file.SetWriteBudgetForTesting(writeBudget);
    return WithoutValue(SaveEdits(file, loaded, values, rows));
}

// Runs one save per header field on a fresh image, with the rows passed as loaded. The fields are
// independent here: NumberOfSections goes from 4 to 0xFFFB with four rows still given, and a
// changed SizeOfOptionalHeader does not make the same save write the table at another place.
// Either side effect would add offsets to the difference.
TEST(SaveEdits, ChangesOnlyTheBytesOfTheOneEditedValue) {
    // Offsets and widths as the header table of the program gives them.
    struct Case {
        HeaderFieldIndex Index;
        // Counted from the PE signature; kPe is added where it is used.
        std::size_t Offset;
        std::size_t Width;
    };
    const Case cases[] = {
        {kEntryPointField, 0x28, 4},       {kImageBaseField, 0x34, 4},
        {kSizeOfImageField, 0x50, 4},      {kBaseOfCodeField, 0x2C, 4},
        {kBaseOfDataField, 0x30, 4},       {kSectionAlignmentField, 0x38, 4},
        {kFileAlignmentField, 0x3C, 4},    {kSubsystemField, 0x5C, 2},
        {kNumberOfSectionsField, 0x06, 2}, {kTimeDateStampField, 0x08, 4},
        {kSizeOfHeadersField, 0x54, 4},    {kCharacteristicsField, 0x16, 2},
        {kCheckSumField, 0x58, 4},         {kSizeOfOptionalHeaderField, 0x14, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FieldOfValue(c.Index).Label);
        const Bytes before = FourSectionImage();
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        // Every byte of the field changes, so the comparison sees all of it.
        values[c.Index] ^= c.Width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        const auto outcome = SaveInto(target.Path, loaded, values, SectionRowsFromSummary(loaded));
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes after = ReadWholeFile(target.Path);
        // An exact list, so it fails both when a byte of the field was left out and when one
        // outside it was touched.
        EXPECT_EQ(DifferingOffsets(before, after), Range(kPe + c.Offset, c.Width));
        // The offsets alone would not notice bytes written in the wrong order, so the value is
        // read back too. The mask for a word is 0xFFFF, which leaves the upper half of the value
        // as loaded and lets it equal a 16-bit read.
        const std::uint32_t written = c.Width == 2 ? Get16(after, kPe + c.Offset) : Get32(after, kPe + c.Offset);
        EXPECT_EQ(written, values[c.Index]);
    }
}

// The summary of a cut file still has entries for fields the file does not hold. Passing them back
// unchanged must not write them, since that would extend the file. The Entry Point at 0xA8 to 0xAB
// lies inside both cuts, so its change is the one that has to reach the file.
TEST(SaveEdits, NeverGrowsAFileCutShortWithValuesItDoesNotHold) {
    // Cut inside the optional header (before SizeOfImage) and inside the
    // second section header: only the edited value's bytes may change.
    struct Case {
        const char* What;
        std::size_t Length;
    };
    // The first cut leaves 0xCE bytes, two short of SizeOfImage at 0xD0. The second leaves 0x1AA,
    // ten bytes into the header at 0x1A0, which is inside its VirtualSize.
    const Case cases[] = {{"cut before SizeOfImage", kPe + 0x4E},
                          {"cut inside section header 2", kTable + kHeader + 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes before = FourSectionImage();
        before.resize(c.Length);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        values[kEntryPointField] ^= 0xFFFFFFFFu;
        const auto outcome = SaveInto(target.Path, loaded, values, SectionRowsFromSummary(loaded));
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)), Range(kPe + 0x28, 4));
    }
}

// The counterpart of the test above: once a value or row that the file cannot hold is changed, the
// whole save is refused before any write. A change counts as outside as soon as one of its bytes
// is, as with the Entry Point at 0xA8 to 0xAB in a file of 0xAA bytes.
TEST(SaveEdits, RefusesAChangedValueOrRowPastTheEndOfACutShortFile) {
    struct Case {
        const char* What;
        // Length the image is cut to before it is loaded, so the summary is that of the short
        // file.
        std::size_t Length;
        // A plain function pointer is enough because the lambdas capture nothing. They edit the
        // values and rows after loading, as a user would.
        void (*Edit)(HeaderValues& values, std::vector<SectionRow>& rows);
        const char* Named;  // what the message names; nullptr when the save goes ahead
    };
    // Lengths worked out: 0xDD keeps only the first byte of the Subsystem at 0xDC; 0x1C4 ends
    // right before the flags of header 2, which start at its byte 36; 0x218 ends exactly behind
    // four full headers, so a fifth has no byte in the file.
    const Case cases[] = {
        {"entry point wholly past the end", kPe + 0x1C,
         [](HeaderValues& values, std::vector<SectionRow>&) { values[kEntryPointField] = 0x1000; }, "Entry Point"},
        {"entry point cut in two", kPe + 0x2A,
         [](HeaderValues& values, std::vector<SectionRow>&) { values[kEntryPointField] ^= 0xFFFFFFFFu; },
         "Entry Point"},
        {"a word past the end", kPe + 0x5D,
         [](HeaderValues& values, std::vector<SectionRow>&) { values[kSubsystemField] = 3; }, "Subsystem"},
        {"the cut row changed", kTable + kHeader + 10,
         [](HeaderValues&, std::vector<SectionRow>& rows) { rows[1].Flags ^= 1; }, "section header 2"},
        // Only its Characteristics lie past the end, and they are written too.
        {"the row whose flags are cut off", kTable + kHeader + 36,
         [](HeaderValues&, std::vector<SectionRow>& rows) { rows[1].Name = ".x"; }, "section header 2"},
        {"a row added behind the end", kTable + kHeader * 4,
         [](HeaderValues& values, std::vector<SectionRow>& rows) {
             // The members of a row are name, VOffset, VSize, ROffset, RSize and flags. This is
             // not the order in the file, where VirtualSize stands before VirtualAddress.
             rows.push_back({".add", 0x9000, 0x10, 0x3000, 0x200, 0});
             // The count is a header value of its own and is not derived from the rows, so a test
             // that adds or removes rows sets it as well.
             values[kNumberOfSectionsField] = 5;
         },
         "section header 5"},
        // A change that lies inside the file is saved as usual.
        {"a row before the cut changed", kTable + kHeader + 10,
         [](HeaderValues&, std::vector<SectionRow>& rows) { rows[0].Flags ^= 1; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes before = FourSectionImage();
        before.resize(c.Length);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        c.Edit(values, rows);
        const auto outcome = SaveInto(target.Path, loaded, values, rows);
        const Bytes after = ReadWholeFile(target.Path);
        // The save that goes ahead must still keep the file at its cut length, although it
        // rewrites a row of a table that is incomplete.
        if (c.Named == nullptr) {
            EXPECT_TRUE(outcome.ok()) << MessageOf(outcome);
            EXPECT_EQ(after.size(), before.size());
            continue;
        }
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().NothingWritten);
        // The whole text is compared, including the \r that parts its two lines, so a change of
        // wording in the save has to be made here too.
        EXPECT_EQ(MessageOf(outcome), "Cannot save the changes to " + target.Path +
                                          ": its headers are cut short, and " + c.Named +
                                          " lies past the end of the file.\rNothing was written.");
        EXPECT_EQ(after, before);
    }
}

// Old headers 3 and 4 (slots 2 and 3) move to slots 1 and 2, and slot 3 at 0x1F0 to 0x217 falls
// free. Only the name and the five values of a row travel. The relocation and line-number bytes
// belong to the slot and stay, except in the freed slot, which is zeroed in full.
TEST(SaveEdits, RemovingTheSecondOfFourMovesTheLaterHeadersUpAndClearsTheFreedSlot) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    rows.erase(rows.begin() + 1);
    values[kNumberOfSectionsField] = 3;

    const auto outcome = SaveInto(target.Path, loaded, values, rows);
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    const Bytes after = ReadWholeFile(target.Path);
    // Copies the 40 bytes of one slot out of an image, so that whole headers can be compared.
    const auto slot = [](const Bytes& bytes, std::size_t index) {
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(kTable + kHeader * index);
        return Bytes(begin, begin + kHeader);
    };
    // The name (all 8 bytes of it, those after its zero too) and five values
    // of old header 3 now stand in slot 2; its own bytes 24 to 35 stay those
    // of slot 2.
    for (std::size_t newSlot : {1u, 2u}) {
        // For slot 1 the expected header is old slot 2 with bytes 24 to 35 set back to 0xA1, the
        // filler slot 1 had before the save.
        Bytes expected = slot(before, newSlot + 1);
        for (std::size_t i = 24; i < 36; ++i) expected[i] = static_cast<std::uint8_t>(0xA0 + newSlot);
        EXPECT_EQ(slot(after, newSlot), expected) << "slot " << newSlot + 1;
    }
    EXPECT_EQ(slot(after, 0), slot(before, 0));
    EXPECT_EQ(slot(after, 3), Bytes(kHeader, 0));  // the former last header is gone
    // The bytes behind the old table are no freed slot, so the 0xEE fill must survive.
    EXPECT_EQ(slot(after, 4), slot(before, 4));
    EXPECT_EQ(GetHeaderField(after, "NumberOfSections"), 3u);

    const TFileStruct reloaded = SummaryOf(target.Path);
    ASSERT_EQ(reloaded.Sections.size(), 3u);
    // Reloading shows that the count and the moved headers agree: the reader finds just the three
    // rows that were saved.
    EXPECT_EQ(SectionRowsFromSummary(reloaded), rows);
}

// Checks every changed offset of the file instead of single slots. A change may lie in the old
// table (0x178 to 0x217) or in the two bytes of the count, and nowhere else.
TEST(SaveEdits, RemovingSectionsZerosTheFreedSlotsAndNothingElseOutsideTheTable) {
    struct Case {
        const char* What;
        // Listed from the last so that an erase does not shift a slot still to be removed: with
        // {3, 1}, erasing slot 3 leaves slot 1 in its place.
        std::vector<std::size_t> Removed;  // slots, from the last
    };
    const Case cases[] = {
        {"the first", {0}},
        {"the last", {3}},
        {"two", {3, 1}},
        {"all four", {3, 2, 1, 0}},
    };
    // NumberOfSections is the word 6 bytes behind the signature, at 0x86 and 0x87.
    constexpr std::size_t kNumberOfSections = kPe + 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = FourSectionImage();
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        for (std::size_t removed : c.Removed) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(removed));
        values[kNumberOfSectionsField] = rows.size();

        const auto outcome = SaveInto(target.Path, loaded, values, rows);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes after = ReadWholeFile(target.Path);
        // End of the table after the save. With all four removed it equals kTable, so the loop
        // below expects 160 zero bytes; with one removed it is 0x1F0 and 40 are expected.
        const std::size_t newEnd = kTable + kHeader * rows.size();
        const std::size_t oldEnd = kTable + kHeader * 4;
        for (std::size_t offset = newEnd; offset < oldEnd; ++offset) EXPECT_EQ(after[offset], 0) << offset;
        for (std::size_t offset : DifferingOffsets(before, after)) {
            const bool inTable = offset >= kTable && offset < oldEnd;
            const bool inCount = offset >= kNumberOfSections && offset < kNumberOfSections + 2;
            EXPECT_TRUE(inTable || inCount) << "changed at " << offset;
        }
        EXPECT_EQ(SectionRowsFromSummary(SummaryOf(target.Path)), rows);
    }
}

// Covers names shorter than the field, exactly as long, empty and too long. A name of eight
// characters fills the field without a terminating zero, and a longer one is cut, so "TOOLONGNAME"
// becomes "TOOLONGN" and reads back that way.
TEST(SaveEdits, WritesTheNamePaddedWithZerosToEightBytes) {
    struct Case {
        std::string Name;
        // The expected strings are built with an explicit length of 8, as a plain literal would
        // end at its first zero.
        std::string Field;  // the 8 bytes expected in the file
        std::string Reloaded;
    };
    const Case cases[] = {
        {".tx", std::string(".tx\0\0\0\0\0", 8), ".tx"},
        {"ABCDEFGH", "ABCDEFGH", "ABCDEFGH"},
        {"", std::string(8, '\0'), ""},
        {"TOOLONGNAME", "TOOLONGN", "TOOLONGN"},  // never spills into VirtualSize
        // A new name drops the bytes the old one kept after its zero, even
        // where it starts like the old one.
        {"MEW2", std::string("MEW2\0\0\0\0", 8), "MEW2"},
        {"ME", std::string("ME\0\0\0\0\0\0", 8), "ME"},
        // The same name typed again is no rename: the field stays as it was.
        {"MEW", std::string("MEW\0QRST", 8), "MEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes before = FourSectionImage();
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        rows[0].Name = c.Name;
        const auto outcome = SaveInto(target.Path, loaded, HeaderValuesFromSummary(loaded), rows);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes after = ReadWholeFile(target.Path);
        EXPECT_EQ(std::string(after.begin() + kTable, after.begin() + kTable + 8), c.Field);
        // Only the name of row 0 was changed, so no difference may reach byte 8 of the header,
        // where VirtualSize starts.
        for (std::size_t offset : DifferingOffsets(before, after)) EXPECT_LT(offset, kTable + 8);
        EXPECT_EQ(SummaryOf(target.Path).Sections[0].Name, c.Reloaded);
    }
}

// The fifth header goes to 0x218 to 0x23F, which is inside the 0x400 bytes of headers. Its name
// and five values are written there, while bytes 24 to 35 keep the 0xEE the slot held before.
TEST(SaveEdits, AnAddedRowGoesIntoTheNextSlotAndKeepsItsOtherBytes) {
    const TempFile target = WriteTempFile(FourSectionImage());
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    rows.push_back({".new", 0x6000, 0x800, 0x2200, 0x200, 0xC0000040});
    values[kNumberOfSectionsField] = 5;

    const auto outcome = SaveInto(target.Path, loaded, values, rows);
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    const Bytes after = ReadWholeFile(target.Path);
    constexpr std::size_t slot = kTable + kHeader * 4;
    EXPECT_EQ(std::string(after.begin() + slot, after.begin() + slot + 8), std::string(".new\0\0\0\0", 8));
    const auto field = [&after](std::string_view key) {
        // Each value is read by its key from the field table, so a value stored in the wrong one
        // of the five places is found.
        return GetField(after, slot, kSectionHeaderFields, false, key);
    };
    EXPECT_EQ(field("vSize"), 0x800u);
    EXPECT_EQ(field("vOffset"), 0x6000u);
    EXPECT_EQ(field("rSize"), 0x200u);
    EXPECT_EQ(field("rOffset"), 0x2200u);
    EXPECT_EQ(field("flags"), 0xC0000040u);
    for (std::size_t i = 24; i < 36; ++i) EXPECT_EQ(after[slot + i], 0xEE) << i;
    EXPECT_EQ(SectionRowsFromSummary(SummaryOf(target.Path)), AsWritten(rows));
}

// The end of an added header is measured against two limits, SizeOfHeaders and the lowest raw
// data. Ending exactly on a limit is allowed: 0x240 fits 0x240 but not 0x230. With two rows added
// and data at 0x260, the fifth header fits and the sixth, ending at 0x268, is the one named.
TEST(SaveEdits, RefusesATableWithoutRoomAndWritesNothing) {
    struct Case {
        const char* What;
        std::uint32_t SizeOfHeaders;
        std::uint32_t FirstROffset;
        std::size_t RowsAdded;
        bool Saved;
        // Tells the two limits apart. The odd file passes both when a slot is added, 0x240 against
        // 0x180 and 0x200, and the message speaks of the headers.
        const char* Why;  // a phrase of the second line
    };
    // Four headers end at 0x218, a fifth at 0x240, a sixth at 0x268.
    const Case cases[] = {
        {"fifth header past SizeOfHeaders", 0x230, 0x400, 1, false, "past the end of the headers"},
        {"fifth header ends exactly at SizeOfHeaders", 0x240, 0x400, 1, true, ""},
        {"fifth header reaches the first raw data", 0x400, 0x230, 1, false,
         "past the start of the first section's data"},
        {"fifth header ends exactly at the first raw data", 0x400, 0x240, 1, true, ""},
        {"sixth header past the first raw data", 0x400, 0x260, 2, false, "Section header 6"},
        // An odd file whose own table already passes SizeOfHeaders and its
        // first data: its existing slots may still be rewritten.
        {"existing slots of an odd file", 0x180, 0x200, 0, true, ""},
        {"one more slot of that odd file", 0x180, 0x200, 1, false, "past the end of the headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = FourSectionImage(c.SizeOfHeaders, c.FirstROffset);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        // In a refused case this same edit must not reach the file either, although its slot has
        // room: a save is done whole or not at all.
        rows[0].Flags ^= 1;  // an edit of an existing slot, so that a save shows
        for (std::size_t i = 0; i < c.RowsAdded; ++i) rows.push_back({".add", 0x9000, 0x10, 0x3000, 0x200, 0});
        values[kNumberOfSectionsField] = static_cast<std::uint32_t>(rows.size());

        const auto outcome = SaveInto(target.Path, loaded, values, rows);
        EXPECT_EQ(outcome.ok(), c.Saved) << MessageOf(outcome);
        if (c.Saved) {
            EXPECT_EQ(SectionRowsFromSummary(SummaryOf(target.Path)), AsWritten(rows));
        } else {
            EXPECT_EQ(ReadWholeFile(target.Path), before);
            // rfind with position 0 only looks at the start, so this says that the message begins
            // with kNoRoomText. The reason and the path follow after the \r.
            EXPECT_EQ(MessageOf(outcome).rfind(kNoRoomText, 0), 0u) << MessageOf(outcome);
            EXPECT_NE(MessageOf(outcome).find('\r'), std::string::npos);
            EXPECT_NE(MessageOf(outcome).find(c.Why), std::string::npos) << MessageOf(outcome);
            EXPECT_NE(MessageOf(outcome).find(target.Path), std::string::npos) << MessageOf(outcome);
        }
    }
}

TEST(SaveEdits, RefusesAHeaderOverTheBoundImportsBehindTheTable) {
    // Linkers put the bound imports right behind the section table, inside
    // the headers: a fifth header there would write over them.
    Bytes before = FourSectionImage();
    // 0x218, the first byte behind the four headers. The directory entry claims 0x20 bytes from
    // there, while a fifth header would cover 0x218 to 0x23F. SizeOfHeaders and the first raw data
    // are both 0x400, so the bound imports are the only thing in the way.
    const std::size_t boundImports = kTable + kHeader * 4;
    SetDirectoryEntry(before, DataDirectoryIndex::kBoundImport, static_cast<std::uint32_t>(boundImports), 0x20);
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    rows.push_back({".add", 0x9000, 0x10, 0x3000, 0x200, 0});
    values[kNumberOfSectionsField] = 5;

    const auto outcome = SaveInto(target.Path, loaded, values, rows);

    EXPECT_FALSE(outcome.ok());
    // The failure kind is checked besides the text, since it is what tells a lack of room from a
    // failed write.
    EXPECT_EQ(outcome.error().Kind, FailureKind::NoRoom);
    EXPECT_TRUE(outcome.error().NothingWritten);
    EXPECT_EQ(MessageOf(outcome),
              std::string(kNoRoomText) +
                  "\rSection header 5 would end at 00000240h, past the start of the bound import data "
                  "at 00000218h.\rNothing was written to " +
                  target.Path + ".");
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

TEST(SaveEdits, MeasuresTheRoomAgainstTheSizeOfHeadersBeingSaved) {
    // The file will declare the saved value, so a fifth header (ending at
    // 0x240) fits or not by that value, not by the one loaded.
    struct Case {
        // Loaded is the SizeOfHeaders in the file, Saved the one typed before the save. The fifth
        // header ends at 0x240, so going from 0x400 to 0x230 takes its room away and going from
        // 0x230 to 0x400 gives it.
        std::uint32_t Loaded, Saved;
        bool Saved5th;
    };
    const Case cases[] = {{0x400, 0x230, false}, {0x230, 0x400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Saved);
        const Bytes before = FourSectionImage(c.Loaded);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        rows.push_back({".add", 0x9000, 0x10, 0x3000, 0x200, 0});
        values[kNumberOfSectionsField] = 5;
        // The raise and the new header go into one save, so a user need not save the larger
        // SizeOfHeaders first.
        values[kSizeOfHeadersField] = c.Saved;
        const auto outcome = SaveInto(target.Path, loaded, values, rows);
        EXPECT_EQ(outcome.ok(), c.Saved5th) << MessageOf(outcome);
        if (!c.Saved5th) {
            EXPECT_EQ(ReadWholeFile(target.Path), before);
        }
    }
}

TEST(SaveEdits, ARowWithoutRawDataDoesNotLimitTheRoom) {
    // A section with RSize 0 and a small ROffset holds nothing a header
    // could overwrite.
    const TempFile target = WriteTempFile(FourSectionImage());
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
    // ROffset 0x100 lies even before the table at 0x178. If this row counted as data, no added
    // header could fit; as its RSize is 0, the nearest limit stays 0x400 and the fifth header ends
    // at 0x240.
    rows.push_back({".bss", 0x6000, 0x100, 0x100, 0, 0xC0000080});
    values[kNumberOfSectionsField] = 5;
    const auto outcome = SaveInto(target.Path, loaded, values, rows);
    EXPECT_TRUE(outcome.ok()) << MessageOf(outcome);
}

// NumberOfSections is a 16-bit word, so a larger table could not be counted in the file. The limit
// must be found before anything is written.
TEST(SaveEdits, RefusesMoreRowsThanNumberOfSectionsCanCount) {
    const Bytes before = PeImageBuilder().Build();
    const TempFile target = WriteTempFile(before);
    TFileStruct loaded = SummaryOf(target.Path);
    // Changed before HeaderValuesFromSummary is called, so the values being saved carry it as well
    // and the room is measured against it. Some 65536 headers of 40 bytes need about 2.6 MB, far
    // below this. The rows have RSize 0, so no raw data sets a limit either.
    loaded.SizeOfHeaders = 0x7FFFFFFF;  // room for any table, so only the count limits it
    const std::vector<SectionRow> rows(kMaxSectionRows + 1, SectionRow{".x", 0, 0, 0, 0, 0});
    const auto outcome = SaveInto(target.Path, loaded, HeaderValuesFromSummary(loaded), rows);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(MessageOf(outcome).find("65535"), std::string::npos) << MessageOf(outcome);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

// Lets the writes run out of budget at different depths: at the first value, inside a value, at
// the start of the rows and inside a row. Each time the message names the field being written and
// the file ends up as it was.
TEST(SaveEdits, AWriteThatFailsAnywhereSaysWhatFailedAndPutsTheFileBack) {
    // Every value and row is changed so that each write shows in the file.
    // The header values take 48 bytes (ten dwords, four words), then each
    // row its name bytes and five dwords.
    struct Case {
        std::int64_t Budget;
        const char* Named;
    };
    // A budget of 13 covers Entry Point, Image Base and Size Of Image at 4 bytes each and one byte
    // more, so it ends inside Base Of Code and leaves a half-written value to undo.
    const Case cases[] = {
        {0, "Entry Point"},
        {4 + 4 + 4 + 1, "Base Of Code"},
        {48, "section header 1 (changed) Name"},
        {48 + 8 + 4 + 2, "section header 1 (changed) RSize"},
        {48 + 28 + 28 + 8, "section header 3 (changed) VOffset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Budget);
        const Bytes before = FourSectionImage();
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderValues values = HeaderValuesFromSummary(loaded);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] ^= FieldOfValue(i).Pe32.Width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        // The table stays where it is.
        values[kNumberOfSectionsField] = 4;
        // The place of the section table follows from this size, so it is set back to the loaded
        // one.
        values[kSizeOfOptionalHeaderField] = static_cast<std::uint32_t>(loaded.SizeOfOptionalHeader);
        std::vector<SectionRow> rows = SectionRowsFromSummary(loaded);
        for (auto& row : rows) {
            row = {"changed",
                   row.VOffset ^ 0xFFFFFFFF,
                   row.VSize ^ 0xFFFFFFFF,
                   row.ROffset ^ 0x11111111,
                   row.RSize ^ 0xFFFFFFFF,
                   row.Flags ^ 0xFFFFFFFF};
        }

        const auto outcome = SaveInto(target.Path, loaded, values, rows, c.Budget);
        EXPECT_FALSE(outcome.ok());
        // Unlike the refusals above, this failure comes after writes have begun, so its message
        // says that the file was put back and not that nothing was written.
        EXPECT_EQ(outcome.error().Kind, FailureKind::CannotWrite);
        EXPECT_EQ(MessageOf(outcome), std::string("Cannot write ") + c.Named + " of " + target.Path +
                                          ": No space left on device.\rThe file was put back as "
                                          "it was.");
        // The bytes written before the failure were put back from the journal.
        EXPECT_EQ(ReadWholeFile(target.Path), before);
    }
}

// Opens the file itself because SaveInto opens it for writing. The error must name the path, and a
// BinaryFile that was not opened at all gets a failure as well.
TEST(SaveEdits, AFileOpenReadOnlyIsRefusedAndUnchanged) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    values[kSubsystemField] = 3;
    BinaryFile file;
    ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadOnly));
    const auto outcome = SaveEdits(file, loaded, values, SectionRowsFromSummary(loaded));
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(MessageOf(outcome).find(target.Path), std::string::npos) << MessageOf(outcome);
    EXPECT_EQ(ReadWholeFile(target.Path), before);

    BinaryFile closed;
    EXPECT_FALSE(SaveEdits(closed, loaded, values, SectionRowsFromSummary(loaded)).ok());
}

}  // namespace

namespace {

// Like SaveInto, but takes HeaderEdits, which carry typed bytes besides the header values, and
// keeps the WritePlan so that a test can look at the changes. A file that does not open gives a
// Failure instead of a test error.
Result<WritePlan> SaveTyped(const std::string& path, const TFileStruct& loaded, const HeaderEdits& edits) {
    BinaryFile file;
    if (!file.Open(path, OpenMode::ReadWrite)) return Failure{FailureKind::CannotOpen, "cannot open " + path};
    return SaveEdits(file, loaded, edits, SectionRowsFromSummary(loaded));
}

}  // namespace

TEST(SaveEdits, TypedBytesGoInAsRunsAndNothingElseChanges) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    // The expected differences below hold only the typed offsets, so a checksum that changed along
    // with them would break the comparison.
    ASSERT_EQ(loaded.CheckSum, 0) << "no checksum to follow the bytes";
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    // Records a typed byte together with the byte it replaces. The old one has to be right, as a
    // save compares it with the file.
    const auto type = [&](std::int64_t offset, std::uint8_t value) {
        edits.Bytes[offset] = ByteEdit{before[static_cast<std::size_t>(offset)], value};
    };
    // Five typed bytes make three changes: 0x500 to 0x502 join into one run, 0x1A00 is the first
    // byte of the second section's data, and the last byte of the file shows that the end is still
    // within reach.
    type(0x500, 0x90);
    type(0x501, 0x91);
    type(0x502, 0x92);
    type(0x1A00, 0x00);
    type(static_cast<std::int64_t>(before.size()) - 1, 0x7F);

    const Result<WritePlan> saved = SaveTyped(target.Path, loaded, edits);
    ASSERT_TRUE(saved) << MessageOf(saved);
    ASSERT_EQ(saved.value().Changes.size(), 3U) << "adjacent bytes are one change";
    // A run is named by its first offset in eight hex digits and holds the new bytes in file
    // order.
    EXPECT_EQ(saved.value().Changes[0].Field, "bytes at 00000500");
    EXPECT_EQ(saved.value().Changes[0].New, (std::vector<std::uint8_t>{0x90, 0x91, 0x92}));
    std::vector<std::size_t> expected = Range(0x500, 3);
    expected.push_back(0x1A00);
    expected.push_back(before.size() - 1);
    EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)), expected);
}

// A typed byte may not extend the file, and it may not compete with a header value changed in the
// same save, as it would be unclear which of the two should stay.
TEST(SaveEdits, RefusesTypedBytesPastTheEndOrOverAChangedField) {
    const Bytes before = FourSectionImage();
    const struct {
        const char* What;
        std::int64_t Offset;
        bool ChangeEntryPoint;
    } cases[] = {
        {"a byte past the end", static_cast<std::int64_t>(before.size()), false},
        {"a byte inside the Entry Point being changed", kPe + 0x29, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderEdits edits = HeaderEditsFromSummary(loaded);
        // A typed byte with nothing wrong goes along with the bad one, to show that the refusal
        // covers both: the file must not even change at 0x500.
        edits.Bytes[0x500] = ByteEdit{before[0x500], 0x11};
        edits.Bytes[c.Offset] = ByteEdit{0, 0x22};
        if (c.ChangeEntryPoint) edits[kEntryPointField] ^= 0xFFFFFFFFu;
        const Result<WritePlan> saved = SaveTyped(target.Path, loaded, edits);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().NothingWritten);
        EXPECT_EQ(ReadWholeFile(target.Path), before);
    }
}

// A typed byte remembers what it replaced, so a save notices when the file has changed underneath
// it and refuses instead of overwriting the other program's byte. Rebasing takes the byte now on
// disk as the old one, after which the same edit goes in.
TEST(SaveEdits, ATypedByteChangedOnDiskSinceIsRefusedUntilRebased) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits.Bytes[0x500] = ByteEdit{before[0x500], 0x11};
    // Another program writes the same byte meanwhile.
    Bytes changed = before;
    // The file as the other program leaves it, which the refused save must not alter.
    changed[0x500] = 0x33;
    {
        // The block ends the second BinaryFile before the save opens the file again.
        BinaryFile other;
        ASSERT_TRUE(other.Open(target.Path, OpenMode::ReadWrite));
        ASSERT_TRUE(other.WriteAt(0x500, std::vector<std::uint8_t>{0x33}));
    }

    const Result<WritePlan> refused = SaveTyped(target.Path, loaded, edits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Kind, FailureKind::ChangedOnDisk);
    EXPECT_EQ(ReadWholeFile(target.Path), changed);

    BinaryFile file;
    ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
    // Only the remembered byte moves, from the loaded one to 0x33. The typed 0x11 stays, as the
    // last check shows when the save writes it.
    RebaseTypedBytes(file, edits.Bytes);
    EXPECT_EQ(edits.Bytes[0x500].Loaded, 0x33);
    ASSERT_TRUE(SaveEdits(file, loaded, edits, SectionRowsFromSummary(loaded)));
    EXPECT_EQ(ReadWholeFile(target.Path)[0x500], 0x11);
}
