// Rebuilding small built images, checked byte by byte, and the ways the
// replacement of the target can fail without losing it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "io/Alignment.h"
#include "pe/Structures.h"
#include "write/Rebuild.h"

namespace {

namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted before tests compare them with
// a literal list. Hidden files are listed too, so a leftover temporary file shows up whatever its
// name. A folder that can't be opened throws, which fails the test.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Four sections with every case of trimming, plus bytes that a rebuild
// drops: junk between the table and the first data and an overlay at the
// end.
//   .text  data 0x1234 non-zero bytes, then zeros to RSize 0x1400: keeps 0x1238
//   .bss   no raw data
//   .data  ends in a non-zero byte: keeps RSize + 4, the 4 taken from .rsrc
//   .rsrc  ends in exactly four zeros: keeps RSize 0x200
Bytes FourSectionImage(std::uint32_t fileAlignment = 0x200) {
    PeImageBuilder builder;
    builder.Header().FileAlignment = fileAlignment;
    // A stored checksum other than zero makes the rebuild compute a new one, which the
    // byte-by-byte test below expects.
    builder.Header().CheckSum = 0x12345678;
    builder.AddSection(".text", 0x1234, 0x1000, 0x1400, 0x400, kCodeSectionFlags, NonZeroPattern(0x1234, 1));
    builder.AddSection(".bss", 0x800, 0x3000, 0, 0, 0xC0000080);
    // All 0x200 raw bytes are non-zero, so the four extra bytes a rebuild keeps come from 0x1A00,
    // where .rsrc starts. This works because the two sections touch in the file.
    builder.AddSection(".data", 0x100, 0x4000, 0x200, 0x1800, kDataSectionFlags, NonZeroPattern(0x200, 5));
    // The pattern stops at 0x1FC, which leaves exactly four zeros up to RSize. Data plus four is
    // then 0x200, the size it already had.
    builder.AddSection(".rsrc", 0x300, 0x5000, 0x200, 0x1A00, kRdataSectionFlags, NonZeroPattern(0x1FC, 9));
    Bytes image = builder.Build();
    // Four headers end at 0x218, so 0x300 to 0x400 belongs to neither the table nor a section. A
    // rebuild that copied the old header area whole would carry these 0x77 bytes along instead of
    // writing zeros.
    std::fill(image.begin() + 0x300, image.begin() + 0x400, std::uint8_t{0x77});
    // Relocation and line-number fields, which are not kept.
    SetSectionFields(image, 0,
                     {{"pointerToRelocations", 0x99999999},
                      {"pointerToLinenumbers", 0x99999999},
                      {"numberOfRelocations", 0x9999},
                      {"numberOfLinenumbers", 0x9999}});
    // .rsrc ends at 0x1C00, so this adds 0x400 bytes. They are non-zero so that they can't pass
    // for padding.
    image.resize(0x2000, 0x66);  // an overlay after the last section
    return image;
}

// The summary is read again from disk on each call, while the rows come from the caller. A test
// can thus reorder, repeat or edit rows and still hand over a summary that matches the file. The
// lambda answers the question about virtual sizes, and a null faults pointer leaves the run
// undisturbed.
Result<RebuildSizes> Rebuild(const std::string& path, const std::vector<SectionRow>& rows, bool fixVirtualSizes = false,
                             const RebuildFaults* faults = nullptr) {
    return RebuildTarget(
        path, SummaryOf(path), rows, [fixVirtualSizes] { return fixVirtualSizes; }, faults);
}

// Section header slot index, every field of it, the relocation fields 0.
void PutHeader(Bytes& bytes, std::size_t index, const char* name, std::uint32_t vSize, std::uint32_t vOffset,
               std::uint32_t rSize, std::uint32_t rOffset, std::uint32_t flags) {
    // The relocation and line-number fields are set to 0 explicitly because the source image has
    // 0x99999999 and 0x9999 in its first header, and the expected table must show them gone.
    SetSectionFields(bytes, index,
                     {{"name", SectionNameValue(name)},
                      {"vSize", vSize},
                      {"vOffset", vOffset},
                      {"rSize", rSize},
                      {"rOffset", rOffset},
                      {"pointerToRelocations", 0},
                      {"pointerToLinenumbers", 0},
                      {"numberOfRelocations", 0},
                      {"numberOfLinenumbers", 0},
                      {"flags", flags}});
}

// The source range must lie inside from, since subspan does not check it. Callers first pad the
// destination to toOffset, so the copied bytes are appended there and the vector ends with them.
void CopyFrom(Bytes& to, std::size_t toOffset, const Bytes& from, std::size_t fromOffset, std::size_t length) {
    PutBytes(to, toOffset, std::span(from).subspan(fromOffset, length));
}

// Builds the expected file by hand and compares every byte. Offsets follow from rounding each end
// up to 0x200: .text ends at 0x400 + 0x1238 = 0x1638, so .data starts at 0x1800; .data ends at
// 0x1A04, so .rsrc starts at 0x1C00 and the file ends at 0x1E00.
TEST(RebuildTarget, PacksTheSectionsAndDropsEverythingElse) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)));
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);

    // The table of 4 headers ends at 0x218: data starts at 0x400.
    Bytes expected(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(SectionHeaderOffset(before, 0)));
    SetHeaderField(expected, "FileAlignment", 0x200);
    SetHeaderField(expected, "NumberOfSections", 4);
    // 0x5000 + 0x300 = 0x5300, which rounds up to 0x6000 at a section alignment of 0x1000.
    SetHeaderField(expected, "SizeOfImage", 0x6000);  // the last row's VOffset + VSize, rounded up
    SetHeaderField(expected, "SizeOfHeaders", 0x400);
    // The raw size is the kept length itself, 0x1238, and is not rounded up to the file alignment;
    // only the next section's offset is.
    PutHeader(expected, 0, ".text", 0x1234, 0x1000, 0x1238, 0x400, kCodeSectionFlags);
    // Without raw data .bss gets the offset where the next data goes, 0x1800, and .data then takes
    // the same one.
    PutHeader(expected, 1, ".bss", 0x800, 0x3000, 0, 0x1800, 0xC0000080);
    PutHeader(expected, 2, ".data", 0x100, 0x4000, 0x204, 0x1800, kDataSectionFlags);
    PutHeader(expected, 3, ".rsrc", 0x300, 0x5000, 0x200, 0x1C00, kRdataSectionFlags);
    // From here on the order matters: each resize fills the gap up to the next section with zeros,
    // and each copy then appends at that offset.
    expected.resize(0x400, 0);
    CopyFrom(expected, 0x400, before, 0x400, 0x1238);
    expected.resize(0x1800, 0);
    // The last 4 of these 0x204 bytes are the first bytes of .rsrc in the old file. They appear
    // twice in the result, here and at 0x1C00.
    CopyFrom(expected, 0x1800, before, 0x1800, 0x204);
    expected.resize(0x1C00, 0);
    CopyFrom(expected, 0x1C00, before, 0x1A00, 0x200);
    // The checksum covers the whole image, so it has to be computed after the last byte is in
    // place.
    PutImageChecksum(expected);  // the stored one was not zero

    const Bytes after = ReadWholeFile(target.Path);
    // Comparing a list of offsets with an empty one makes a failure print where the files differ
    // instead of dumping both.
    EXPECT_EQ(DifferingOffsets(expected, after), std::vector<std::size_t>{});
    EXPECT_EQ(outcome.value().OldSize, 0x2000);
    EXPECT_EQ(outcome.value().NewSize, 0x1E00);
    EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
}

// Row order decides the layout in the file, and the virtual addresses are not sorted. SizeOfImage
// follows the last row in the list, even where an earlier row reaches a higher address.
TEST(RebuildTarget, PlacesSectionsInListOrderAndTakesSizeOfImageFromTheLastRow) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const auto loaded = SectionRowsFromSummary(SummaryOf(target.Path));
    // .rsrc first, then .text: the reverse of their order in the file.
    const auto outcome = Rebuild(target.Path, {loaded[3], loaded[0]});
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);

    const Bytes after = ReadWholeFile(target.Path);
    const TFileStruct rebuilt = SummaryOf(target.Path);
    ASSERT_EQ(rebuilt.Sections.size(), 2u);
    EXPECT_EQ(rebuilt.Sections[0].ROffset, 0x200);  // two headers end at 0x1C8
    EXPECT_EQ(rebuilt.Sections[1].ROffset, 0x400);
    EXPECT_EQ(rebuilt.SizeOfHeaders, 0x200);
    EXPECT_EQ(rebuilt.SizeOfImage, 0x3000);  // .text's end 0x2234 rounded up, although .rsrc ends higher
    EXPECT_TRUE(std::equal(after.begin() + 0x200, after.begin() + 0x400, before.begin() + 0x1A00));
    EXPECT_TRUE(std::equal(after.begin() + 0x400, after.begin() + 0x400 + 0x1238, before.begin() + 0x400));
    // The last section is not padded: the file ends at 0x1638, right after the kept bytes of
    // .text.
    EXPECT_EQ(after.size(), 0x400u + 0x1238u);
}

// Five headers end at 0x240, so data starts at 0x400. .data keeps 0x204 bytes there and ends at
// 0x604, which moves the next offset to 0x800; .rsrc fills 0x800 to 0xA00. The same .bss row is
// passed three times, so a list may hold duplicates.
TEST(RebuildTarget, ARowWithoutRawDataTakesTheCurrentOffsetAndDoesNotAdvanceIt) {
    const TempFile target = WriteTempFile(FourSectionImage());
    auto rows = SectionRowsFromSummary(SummaryOf(target.Path));
    // Rows without raw data before, between and after rows with data.
    const auto outcome = Rebuild(target.Path, {rows[1], rows[2], rows[1], rows[3], rows[1]});
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    const TFileStruct rebuilt = SummaryOf(target.Path);
    ASSERT_EQ(rebuilt.Sections.size(), 5u);
    const std::int32_t offsets[] = {0x400, 0x400, 0x800, 0x800, 0xA00};
    const std::int32_t sizes[] = {0, 0x204, 0, 0x200, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rebuilt.Sections[i].ROffset, offsets[i]) << i;
        EXPECT_EQ(rebuilt.Sections[i].RSize, sizes[i]) << i;
    }
}

// Two headers end at 0x1C8, and with no data behind them nothing else would pad the file to 0x200.
// The size checks at the end make sure that the padding is written all the same.
TEST(RebuildTarget, RowsThatAllLackRawDataLeaveOnlyTheHeaders) {
    const TempFile target = WriteTempFile(FourSectionImage());
    const auto rows = SectionRowsFromSummary(SummaryOf(target.Path));
    const auto outcome = Rebuild(target.Path, {rows[1], rows[1]});
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    const TFileStruct rebuilt = SummaryOf(target.Path);
    for (const auto& section : rebuilt.Sections) {
        EXPECT_EQ(section.ROffset, 0x200);
        EXPECT_EQ(section.RSize, 0);
    }
    // The file holds the whole of the headers that SizeOfHeaders declares.
    EXPECT_EQ(rebuilt.SizeOfHeaders, 0x200);
    EXPECT_EQ(outcome.value().NewSize, 0x200);
    EXPECT_EQ(ReadWholeFile(target.Path).size(), 0x200u);
}

// Three headers end at 0x1F0, which still fits below 0x200. Each section keeps its data plus four
// zeros: .text 0x1801 + 4 = 0x1805, ending at 0x1A05, so .data goes to 0x1C00; its 0x14 bytes end
// at 0x1C14, so .idata goes to 0x1E00.
TEST(RebuildTarget, ComesOutWithFileAlignment200AndDataAtItsMultiples) {
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x1000;
    builder.Header().SizeOfHeaders = 0x1000;
    builder.AddSection(".text", 0x1801, 0x1000, 0x2000, 0x1000, kCodeSectionFlags, NonZeroPattern(0x1801, 1));
    builder.AddSection(".data", 0x10, 0x3000, 0x1000, 0x3000, kDataSectionFlags, NonZeroPattern(0x10, 2));
    builder.AddSection(".idata", 0x333, 0x4000, 0x1000, 0x4000, kDataSectionFlags, NonZeroPattern(0x333, 3));
    const TempFile target = WriteTempFile(builder.Build());
    const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)));
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    const TFileStruct rebuilt = SummaryOf(target.Path);
    EXPECT_EQ(rebuilt.FileAlignment, 0x200);
    EXPECT_EQ(rebuilt.SizeOfHeaders, 0x200);
    ASSERT_EQ(rebuilt.Sections.size(), 3u);
    const std::int32_t offsets[] = {0x200, 0x1C00, 0x1E00};
    const std::int32_t sizes[] = {0x1805, 0x14, 0x337};  // not rounded
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rebuilt.Sections[i].ROffset, offsets[i]) << i;
        EXPECT_EQ(rebuilt.Sections[i].RSize, sizes[i]) << i;
    }
    EXPECT_EQ(outcome.value().NewSize, 0x1E00 + 0x337);
}

// A corrected size is the distance to the next row's address: .text gets 0x3000 - 0x1000 = 0x2000
// and .data 0x5000 - 0x4000 = 0x1000. .bss ends at 0x3800, less than one alignment of 0x1000
// before .data, and keeps its 0x800. The last row has no next row to measure against.
TEST(RebuildTarget, CorrectsVirtualSizesOnlyWhenAskedAndNeverTheLast) {
    struct Case {
        const char* What;
        bool Yes;
        std::size_t RowCount;
        std::vector<std::int32_t> VSizes;  // in the rebuilt file
    };
    // Rows edited so that .text ends a whole alignment early, .data overlaps
    // .rsrc, and the last row's size is wrong too.
    const Case cases[] = {
        {"no", false, 4, {0x800, 0x800, 0x1800, 0x10}},
        {"yes", true, 4, {0x2000, 0x800, 0x1000, 0x10}},
        {"yes with one row", true, 1, {0x800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(FourSectionImage());
        auto rows = SectionRowsFromSummary(SummaryOf(target.Path));
        rows[0].VSize = 0x800;   // gap 0x1800 to .bss
        rows[2].VSize = 0x1800;  // runs into .rsrc
        rows[3].VSize = 0x10;
        // Cutting the list to one row makes .text the last, so its wrong size stays although the
        // answer is yes.
        rows.resize(c.RowCount);
        const auto outcome = Rebuild(target.Path, rows, c.Yes);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const TFileStruct rebuilt = SummaryOf(target.Path);
        ASSERT_EQ(rebuilt.Sections.size(), c.VSizes.size());
        for (std::size_t i = 0; i < c.VSizes.size(); ++i) EXPECT_EQ(rebuilt.Sections[i].VSize, c.VSizes[i]) << i;
        // The edited rows serve for both answers, because the last row's size is the same whether
        // or not the others are corrected.
        EXPECT_EQ(rebuilt.SizeOfImage,
                  static_cast<std::int32_t>(RoundUp(rows.back().VOffset + rows.back().VSize, 0x1000)));
    }
}

// The checks sit inside the callback because that is the moment they are about: once RebuildTarget
// returns, the file has been replaced.
TEST(RebuildTarget, AsksOnceBeforeAnythingOnDiskChanges) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const TFileStruct info = SummaryOf(target.Path);
    int asked = 0;
    const auto outcome = RebuildTarget(target.Path, info, SectionRowsFromSummary(info), [&] {
        ++asked;
        EXPECT_EQ(ReadWholeFile(target.Path), before);
        EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
        return false;
    });
    EXPECT_TRUE(outcome.ok()) << MessageOf(outcome);
    EXPECT_EQ(asked, 1);
}

TEST(RebuildTarget, RefusesAnEmptyListWithoutAsking) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    bool asked = false;
    // The assignment both records the call and answers yes, so a question asked by mistake would
    // be noticed.
    const auto outcome = RebuildTarget(target.Path, SummaryOf(target.Path), {}, [&] { return asked = true; });
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(MessageOf(outcome), "This PE file can't be rebuilt without at least one section !!");
    EXPECT_FALSE(asked);
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

TEST(RebuildTarget, HandlesHostileOffsetsAndSizesInBoundedTime) {
    const Bytes before = FourSectionImage();
    struct Case {
        const char* What;
        std::vector<SectionRow> Rows;
        bool Ok;
        const char* Phrase;  // of the error
    };
    // 0xFFFF is the most sections the 16-bit count in the header can hold. Each row's range lies
    // within the file, so it is their sum that gets refused, not a single row.
    const std::vector<SectionRow> wholeFileTimesMany(0xFFFF, SectionRow{".x", 0x1000, 0x10, 0, 0x2000, 0});
    const Case cases[] = {
        // A range wholly past the end of the file holds only zeros: it keeps four.
        {"offset and size 0xFFFFFFFF", {{".far", 0x1000, 0x10, 0xFFFFFFFF, 0xFFFFFFFF, 0}}, true, ""},
        {"a range that starts inside and ends 4 GiB later", {{".long", 0x1000, 0x10, 0x1A00, 0xFFFFFFFF, 0}}, true, ""},
        // 65535 rows that each cover the whole file would read and write
        // half a gigabyte out of an 8 KiB file.
        {"every row covers the whole file", wholeFileTimesMany, false, "raw data add up to"},
    };
    // Each case gets a fresh target, and both outcomes must leave the folder with that one file. A
    // refusal must also leave the bytes untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(before);
        const auto outcome = Rebuild(target.Path, c.Rows);
        EXPECT_EQ(outcome.ok(), c.Ok) << MessageOf(outcome);
        EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
        if (!c.Ok && !outcome.ok()) {
            EXPECT_EQ(outcome.error().Kind, FailureKind::Refused);
            EXPECT_NE(MessageOf(outcome).find(c.Phrase), std::string::npos) << MessageOf(outcome);
            EXPECT_EQ(ReadWholeFile(target.Path), before);
        }
    }
    // The far range: four zero bytes at 0x200.
    const TempFile far = WriteTempFile(before);
    // One header ends at 0x1A0, so the data goes to 0x200 and the file is 0x204 bytes long. Offset
    // plus size exceeds 32 bits here, so the range must not be judged by a wrapped sum.
    ASSERT_TRUE(Rebuild(far.Path, cases[0].Rows).ok());
    const Bytes after = ReadWholeFile(far.Path);
    EXPECT_EQ(after.size(), 0x204u);
    EXPECT_EQ(Get32(after, 0x200), 0u);
    EXPECT_EQ(GetField(after, SectionHeaderOffset(after, 0), kSectionHeaderFields, false, "rSize"), 4u);
    // The long range keeps .rsrc's data and the overlay up to the file's end.
    const TempFile longer = WriteTempFile(before);
    ASSERT_TRUE(Rebuild(longer.Path, cases[1].Rows).ok());
    // The file's last byte is 0x66, so the data runs to the very end and four more bytes are kept:
    // 0x600 + 4 = 0x604. In 32 bits the end of this range would wrap to 0x19FF, below its start.
    EXPECT_EQ(SummaryOf(longer.Path).Sections[0].RSize, 0x2000 - 0x1A00 + 4);
}

// Points TMPDIR at a private folder while it lives, so that a test sees what
// the rebuild leaves in the temporary folder.
class ScopedTempFolder {
public:
    // The old value is copied before setenv runs, since the pointer from getenv may not survive a
    // change to the environment. The flag is kept apart from the string because a TMPDIR set to
    // nothing is not the same as one that is unset.
    ScopedTempFolder() {
        const char* old = std::getenv("TMPDIR");
        if (old) old_ = old;
        hadOld_ = old != nullptr;
        ::setenv("TMPDIR", folder_.Path().c_str(), 1);
    }
    // Members are destroyed after this body, so TMPDIR is restored before folder_ goes and does
    // not name a folder that is already gone.
    ~ScopedTempFolder() {
        if (hadOld_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // A copy would restore the environment a second time, possibly after a later change.
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;
    const std::string& Path() const { return folder_.Path(); }

private:
    TempDir folder_;
    std::string old_;
    bool hadOld_ = false;
};

TEST(RebuildTarget, NeverLosesTheTargetWhenReplacingFails) {
    const Bytes before = FourSectionImage();
    // The rebuilt bytes, from a run that nothing disturbs.
    const TempFile reference = WriteTempFile(before);
    ASSERT_TRUE(Rebuild(reference.Path, SectionRowsFromSummary(SummaryOf(reference.Path))).ok());
    const Bytes rebuilt = ReadWholeFile(reference.Path);

    struct Case {
        const char* What;
        RebuildFaults Faults;
        bool Ok;
        const char* Phrase;
    };
    const Case cases[] = {
        {"nothing goes wrong", {}, true, ""},
        {"the disk fills while the rebuilt file is written",
         {.WriteBudget = 0x300},
         false,
         "Cannot write the rebuilt file into"},
        // The rebuilt file is made in the journal before the target is touched.
        {"the disk fills at once", {.WriteBudget = 0}, false, "Nothing was written: the file is as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(before);
        const ScopedTempFolder temporary;
        const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)), false, &c.Faults);
        EXPECT_EQ(outcome.ok(), c.Ok) << MessageOf(outcome);
        EXPECT_EQ(ReadWholeFile(target.Path), c.Ok ? rebuilt : before);
        if (!c.Ok && !outcome.ok()) {
            EXPECT_EQ(outcome.error().Kind, FailureKind::CannotWrite);
            EXPECT_NE(MessageOf(outcome).find(c.Phrase), std::string::npos) << MessageOf(outcome);
            EXPECT_NE(MessageOf(outcome).find(target.Path), std::string::npos) << MessageOf(outcome);
        }
        // No temporary file or kept copy is left anywhere.
        EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
        EXPECT_EQ(FolderEntries(temporary.Path()), std::vector<std::string>{});
    }
}

// A process whose own handler takes SIGHUP: the rebuild stops, says so, and
// the handler runs only once the temporary file is gone.
bool hangUpSeen = false;
// A signal handler is a plain function that can't capture anything, hence the flag at namespace
// scope.
extern "C" void NoteHangUp(int) { hangUpSeen = true; }

TEST(RebuildTarget, StopsAtAHeldBackSignalAndSaysItWasInterrupted) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    struct sigaction note {};
    note.sa_handler = NoteHangUp;
    sigemptyset(&note.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGHUP, &note, &previous), 0);
    hangUpSeen = false;
    RebuildFaults faults;
    faults.AfterCopyStep = [] {
        raise(SIGHUP);
        EXPECT_FALSE(hangUpSeen);  // held back while the target is being written
    };
    const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)), false, &faults);
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_TRUE(hangUpSeen);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().Kind, FailureKind::Interrupted);
    EXPECT_EQ(outcome.error().Message,
              "Cannot rebuild " + target.Path + ": interrupted.\rNothing was written: the file is as it was.");
    EXPECT_EQ(ReadWholeFile(target.Path), before);
    EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
}

// Mode 0555 forbids creating or renaming files in the folder, but the target itself stays
// writable. The rebuild has to write into the existing file, and whatever it puts in the temporary
// folder meanwhile must be gone afterwards.
TEST(RebuildTarget, OverwritesTheTargetWhenItsFolderIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the fault seam covers this path";
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    const ScopedTempFolder temporary;
    ASSERT_EQ(::chmod(target.Dir.Path().c_str(), 0555), 0);
    const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)));
    ::chmod(target.Dir.Path().c_str(), 0755);
    EXPECT_TRUE(outcome.ok()) << MessageOf(outcome);
    EXPECT_EQ(SummaryOf(target.Path).SizeOfHeaders, 0x400);
    EXPECT_EQ(FolderEntries(temporary.Path()), std::vector<std::string>{});
}

// The folder is still writable, so a new file could be renamed over the target despite its 0444
// mode. The test requires that the file's own permissions count, with an error before anything
// changes.
TEST(RebuildTarget, LeavesATargetTheUserMayNotWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    ASSERT_EQ(::chmod(target.Path.c_str(), 0444), 0);
    const auto outcome = Rebuild(target.Path, SectionRowsFromSummary(SummaryOf(target.Path)));
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(MessageOf(outcome),
              "Cannot open " + target.Path + " for writing: Permission denied. The file was left as it was.");
    EXPECT_EQ(ReadWholeFile(target.Path), before);
    EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
}

TEST(RebuildTarget, KeepsThePermissionsAndReplacesTheFileALinkNames) {
    const Bytes before = FourSectionImage();
    const TempFile target = WriteTempFile(before);
    // An unusual mode, so that a newly created file with default permissions would not match by
    // chance.
    ASSERT_EQ(::chmod(target.Path.c_str(), 0751), 0);
    const TempDir elsewhere;
    const std::string link = elsewhere.FilePath("link.exe");
    fs::create_symlink(target.Path, link);

    const auto outcome = Rebuild(link, SectionRowsFromSummary(SummaryOf(link)));
    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    // is_symlink looks at the link itself, so this fails if the rebuild put a regular file in its
    // place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(SummaryOf(target.Path).SizeOfHeaders, 0x400);
    struct stat info {};
    ASSERT_EQ(::stat(target.Path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(FolderEntries(elsewhere.Path()), std::vector<std::string>{"link.exe"});
}

}  // namespace
