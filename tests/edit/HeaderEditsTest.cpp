// Saving any header field and any data-directory entry: each lands in its
// own bytes, and an entry the file has no place for is refused whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "pe/HeaderFieldTable.h"
#include "write/SaveEdits.h"

namespace {

// File offset of the "PE" signature in the built images. The tables below count from the
// signature, while DifferingOffsets counts from the start of the file, so kPe is added when the
// two are compared.
constexpr std::size_t kPe = 0x80;

Bytes TwoSectionImage(std::uint16_t magic = 0x10B) {
    PeImageBuilder builder;
    builder.Header().Magic = magic;
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags, NonZeroPattern(0x800, 3));
    builder.AddSection(".data", 0x200, 0x2000, 0x200, 0xC00, kDataSectionFlags, NonZeroPattern(0x200, 5));
    // Gives each of the 16 entries an address without a zero byte: entry 0 gets 0x11111111, entry
    // 14 gets 0xFFFFFFFF. The modulo starts again at entry 15, where a factor of 16 would overflow
    // 32 bits.
    for (std::size_t i = 0; i < 16; ++i) builder.SetDataDirectory(i, 0x11111111u * (i % 15 + 1), 0x100 + i);
    return builder.Build();
}

Status SaveHeader(const std::string& path, const TFileStruct& loaded, const HeaderEdits& edits) {
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, OpenMode::ReadWrite));
    // The section rows go in as they were loaded, so any byte that changes comes from the header
    // edits. The file object ends with this function, before the caller reads the target back.
    return WithoutValue(SaveEdits(file, loaded, edits, SectionRowsFromSummary(loaded)));
}

const HeaderField& Field(const char* name) {
    const HeaderField* field = FieldBySetName(name);
    EXPECT_NE(field, nullptr) << name;
    return *field;
}

TEST(HeaderEdits, AFieldOutsideTheBoxesChangesOnlyItsOwnBytes) {
    // Offsets from the "PE" signature and widths of the published layout.
    struct Case {
        const char* Name;
        std::size_t Offset;
        std::size_t Width;
    };
    const Case cases[] = {
        {"Machine", 0x04, 2},
        {"PointerToSymbolTable", 0x0C, 4},
        {"MajorLinkerVersion", 0x1A, 1},
        {"MinorLinkerVersion", 0x1B, 1},
        {"MajorOperatingSystemVersion", 0x40, 2},
        {"Win32VersionValue", 0x4C, 4},
        {"DllCharacteristics", 0x5E, 2},
        {"SizeOfStackReserve", 0x60, 4},
        {"SizeOfHeapCommit", 0x6C, 4},
        {"LoaderFlags", 0x70, 4},
        {"NumberOfRvaAndSizes", 0x74, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes before = TwoSectionImage();
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderEdits edits = HeaderEditsFromSummary(loaded);
        // For a width of 2 the mask is 0xFFFF. Flipping every bit makes each byte of the field
        // differ whatever the image held; a fixed new value could share a byte with the old one
        // and leave a gap in the expected range. The 64-bit one keeps the shift by 32 valid for a
        // width of 4.
        edits[Field(c.Name)] ^= (std::uint64_t{1} << (8 * c.Width)) - 1;  // every byte differs

        const Status outcome = SaveHeader(target.Path, loaded, edits);

        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        // For Machine this expects offsets 0x84 and 0x85 and no others. An image with a stored
        // checksum that is not zero would show the checksum's bytes here too, because a save then
        // recomputes it.
        EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)), Range(kPe + c.Offset, c.Width));
    }
}

TEST(HeaderEdits, ADirectoryEntryChangesOnlyItsEightBytes) {
    struct Case {
        std::uint16_t Magic;
        std::size_t Index;
        std::size_t Offset;  // of the entry, from the "PE" signature
    };
    // An entry takes 8 bytes, so its offset is the table's start plus 8 times the index: 0x78 +
    // 0x30 = 0xA8 for entry 6 in PE32, and 0x88 + 0x30 = 0xB8 in PE32+.
    const Case cases[] = {
        {0x10B, 0, 0x78},
        {0x10B, 6, 0xA8},
        {0x10B, 15, 0xF0},
        // PE32+ keeps the entries 16 bytes further on.
        {0x20B, 0, 0x88},
        {0x20B, 6, 0xB8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Magic << " entry " << std::dec << c.Index);
        const Bytes before = TwoSectionImage(c.Magic);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderEdits edits = HeaderEditsFromSummary(loaded);
        // The complement changes all eight bytes of the entry, so the differing offsets must form
        // one unbroken range.
        edits.Directories[c.Index] = {~loaded.DataDirectories[c.Index].Rva, ~loaded.DataDirectories[c.Index].Size};

        const Status outcome = SaveHeader(target.Path, loaded, edits);

        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes after = ReadWholeFile(target.Path);
        EXPECT_EQ(DifferingOffsets(before, after), Range(kPe + c.Offset, 8));
        // The range check alone would pass with the two halves swapped; these reads pin the
        // address first and the size four bytes later.
        EXPECT_EQ(Get32(after, kPe + c.Offset), edits.Directories[c.Index].Rva);
        EXPECT_EQ(Get32(after, kPe + c.Offset + 4), edits.Directories[c.Index].Size);
    }
}

TEST(HeaderEdits, AnEntryTheFileHasNoPlaceForIsRefusedAndNothingWritten) {
    struct Case {
        const char* Name;
        std::uint32_t NumberOfRvaAndSizes;
        std::uint16_t SizeOfOptionalHeader;
        std::size_t Index;
        std::size_t FileSize;  // 0: whole
        const char* Reason;
    };
    // Each case breaks one limit and keeps the others. A count of 6 covers entries 0 to 5, so 6 is
    // the first one refused. The entries start 0x60 into the optional header, so entry 6 lies at
    // 0x90, past a size of 0x80. The last file ends at 0xF4 from the signature, in the middle of
    // entry 15 (0xF0 to 0xF7): the changed address would still fit, but the entry as a whole does
    // not.
    const Case cases[] = {
        {"PastTheDeclaredCount", 6, 0xE0, 6, 0,
         "it declares 6 data-directory entries (Number Of Rva And Sizes), so the Debug directory entry is not one "
         "of them."},
        {"PastTheOptionalHeader", 16, 0x80, 6, 0,
         "the Debug directory entry lies past the end of the optional header (Size Of Optional Header)."},
        {"PastTheEndOfTheFile", 16, 0xE0, 15, kPe + 0xF4, "the Reserved directory entry lies past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PeImageBuilder builder;
        builder.Header().NumberOfRvaAndSizes = c.NumberOfRvaAndSizes;
        builder.Header().SizeOfOptionalHeader = c.SizeOfOptionalHeader;
        Bytes before = builder.Build();
        // Cut after Build, so the headers go on declaring the full table and only the file's
        // length is short.
        if (c.FileSize != 0) before.resize(c.FileSize);
        const TempFile target = WriteTempFile(before);
        const TFileStruct loaded = SummaryOf(target.Path);
        HeaderEdits edits = HeaderEditsFromSummary(loaded);
        edits[kEntryPointField] = 0x1234;  // a good change alongside is not written either
        edits.Directories[c.Index].Rva = 0x3000;

        const Status outcome = SaveHeader(target.Path, loaded, edits);

        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().NothingWritten);
        EXPECT_NE(MessageOf(outcome).find(c.Reason), std::string::npos) << MessageOf(outcome);
        EXPECT_EQ(ReadWholeFile(target.Path), before);
    }
}

// The count and size being saved decide, as the room for section headers is
// measured against the Size Of Headers being saved.
TEST(HeaderEdits, ARaisedEntryCountInTheSameSaveMakesRoomForTheEntry) {
    PeImageBuilder builder;
    builder.Header().NumberOfRvaAndSizes = 6;
    const Bytes before = builder.Build();
    const TempFile target = WriteTempFile(before);
    const TFileStruct loaded = SummaryOf(target.Path);
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    edits[Field("NumberOfRvaAndSizes")] = 16;
    edits.Directories[6] = {0x3000, 0x1C};

    const Status outcome = SaveHeader(target.Path, loaded, edits);

    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    // The expected file is the old one with just the count and entry 6 changed. Comparing whole
    // files also shows that entries 7 to 15, newly counted in, keep the bytes they had.
    Bytes expected = before;
    SetHeaderField(expected, "NumberOfRvaAndSizes", 16);
    SetDirectoryEntry(expected, 6, 0x3000, 0x1C);
    EXPECT_EQ(ReadWholeFile(target.Path), expected);
}

// The window's fourteen values keep the loaded value of a field whose low 32
// bits they did not change, so an untouched box cannot cut a wider value.
TEST(HeaderEdits, UnchangedBoxValuesKeepTheLoadedValue) {
    TFileStruct loaded;
    // The low 32 bits of this value are 0x40000000, which is what the window's value holds. That
    // equals the loaded value's low half, so the first ApplyHeaderValues must leave the full
    // 0x140000000 in edits.
    loaded.FieldValues[IndexOfField(FieldOfValue(kImageBaseField))] = 0x0000000140000000;
    loaded.FieldValues[IndexOfField(FieldOfValue(kEntryPointField))] = 0x1000;
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    HeaderValues values = HeaderValuesFromSummary(loaded);
    values[kEntryPointField] = 0x2000;

    ApplyHeaderValues(edits, loaded, values);

    EXPECT_EQ(edits[kImageBaseField], 0x0000000140000000u);
    EXPECT_EQ(edits[kEntryPointField], 0x2000u);
    // Now the low half differs from 0x40000000, so the value counts as changed and replaces the
    // loaded one whole: the result is 0x10000, not 0x100010000.
    values[kImageBaseField] = 0x10000;
    ApplyHeaderValues(edits, loaded, values);
    EXPECT_EQ(edits[kImageBaseField], 0x10000u);
}

}  // namespace
