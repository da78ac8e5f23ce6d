// The store of pending values behind the main window: what counts as an
// edit waiting for "Save changes", and what a save would write.

#include "edit/PendingValues.h"

#include <gtest/gtest.h>

#include <functional>

#include "EditTestSupport.h"
#include "pe/HeaderFieldTable.h"

namespace {

// The tests load a PendingValues from the summary of a built image, change it as the window would,
// and ask what is pending, what a save would write, or which loaded section a row still stands
// for. The loaded summary stays the reference throughout: it is passed again to the queries that
// compare against it, so it must be the one given to Load. The PE32+ variant has an image base
// above 4 GiB, which a 32-bit value cannot hold.
TFileStruct TwoSectionSummary(bool pe32Plus) {
    PeImageBuilder builder;
    if (pe32Plus) builder.Pe32Plus(0x140000000);
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags, NonZeroPattern(0x800, 3));
    builder.AddSection(".data", 0x200, 0x2000, 0x200, 0xC00, kDataSectionFlags, NonZeroPattern(0x200, 5));
    return SummaryOfImage(builder.Build());
}

TEST(PendingValues, OnlyAChangeFromTheLoadIsPending) {
    struct Case {
        const char* What;
        std::function<void(PendingValues&)> Change;
        bool Pending;
    };
    const HeaderField& majorLinker = *FieldBySetName("MajorLinkerVersion");
    const Case cases[] = {
        {"nothing", [](PendingValues&) {}, false},
        {"a value set to what it holds", [](PendingValues& v) { v.SetValue(1, v.HeaderFields[1]); }, false},
        {"a value changed", [](PendingValues& v) { v.SetValue(1, 0x1234); }, true},
        // Typed back, it is as loaded again: nothing to save.
        {"a value changed and typed back",
         [](PendingValues& v) {
             const std::uint32_t loaded = v.HeaderFields[1];
             v.SetValue(1, 0x1234);
             v.SetValue(1, loaded);
         },
         false},
        {"the section dialog's working entries", [](PendingValues& v) { v.SetValue(15, 0x4000); }, false},
        {"a field without a box", [&](PendingValues& v) { v.Others[majorLinker] = 9; }, true},
        {"a directory entry", [](PendingValues& v) { v.Others.Directories[3].Size = 0x40; }, true},
        {"a renamed row", [](PendingValues& v) { v.Sections[1].Row.Name = ".bss"; }, true},
        {"a row's flags", [](PendingValues& v) { v.Sections[0].Row.Flags ^= 0x80000000u; }, true},
        {"a removed row", [](PendingValues& v) { v.Sections.pop_back(); }, true},
        {"an added row", [](PendingValues& v) { v.Sections.push_back({}); }, true},
        {"the rows reordered", [](PendingValues& v) { std::swap(v.Sections[0], v.Sections[1]); }, true},
    };
    const TFileStruct loaded = TwoSectionSummary(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PendingValues values;
        values.Load(loaded);
        c.Change(values);
        EXPECT_EQ(values.AnyPending(loaded), c.Pending);
    }
}

TEST(PendingValues, AnAppendedRowIsFoundAndPending) {
    const TFileStruct loaded = TwoSectionSummary(false);
    PendingValues values;
    values.Load(loaded);
    EXPECT_EQ(values.AppendedRowIndex(), std::nullopt);
    // The true marks a row whose raw data is to be appended; the two loaded rows have no such
    // mark, so nothing is found before this. The new row follows them at index 2, and its raw data
    // starts at 0xE00, where .data ends.
    values.Sections.push_back({SectionRow{".new", 0x1000, 0x3000, 0x200, 0xE00, 0, {}}, true, {}});
    EXPECT_EQ(values.AppendedRowIndex(), std::optional<std::size_t>(2));
    ASSERT_EQ(values.SectionRows().size(), 3u);
    EXPECT_EQ(values.SectionRows()[2].Name, ".new");
}

TEST(PendingValues, ASaveTakesTheWholeImageBaseOfAPe32PlusTarget) {
    const TFileStruct loaded = TwoSectionSummary(true);
    PendingValues values;
    values.Load(loaded);
    const HeaderField& imageBase = *FieldBySetName("ImageBase");
    EXPECT_EQ(values.FieldValue(imageBase, loaded), 0x140000000u);

    // The full base and its numbered value are set together: 0x12340000 is the low half of
    // 0x7FF612340000. The save must take the 64-bit value, as the numbered one alone would lose
    // 0x7FF6.
    values.ImageBase64 = 0x7FF612340000u;
    values.SetValue(2, 0x12340000u);
    EXPECT_TRUE(values.FieldChanged(imageBase, loaded));
    EXPECT_EQ(values.EditsToSave(loaded)[imageBase], 0x7FF612340000u);
}

// A digest of the loaded bytes is shown for a row only while the row, once
// saved, would cover the same bytes. The loaded .data starts at 0xC10 (a
// File Alignment of 0x200 or more reads it from 0xC00) and ends at the end
// of the file, 0xE00, or past it.
TEST(PendingValues, ARowKeepsItsLoadedSectionWhileItsRawDataStays) {
    struct Case {
        const char* What;
        std::function<void(PendingValues&)> Change;
        std::size_t Row;
        std::optional<std::size_t> Expected;
        std::uint32_t DataRawSize = 0x1F0;
    };
    constexpr std::size_t kFileAlignmentEntry = kFileAlignmentField + 1;
    const auto appendRow = [](PendingValues& v) {
        PendingSectionRow added;
        added.Row = {".new", 0x1000, 0x3000, 0x200, 0xE00, kDataSectionFlags, {}};
        added.AppendRawData = true;
        v.Sections.push_back(added);
    };
    const Case cases[] = {
        {"as loaded", [](PendingValues&) {}, 1, 1},
        {"renamed, moved in memory, new flags",
         [](PendingValues& v) {
             v.Sections[1].Row.Name = ".bss";
             v.Sections[1].Row.VOffset = 0x5000;
             v.Sections[1].Row.VSize = 0x10;
             v.Sections[1].Row.Flags = 0;
         },
         1, 1},
        {"a new PointerToRawData", [](PendingValues& v) { v.Sections[1].Row.ROffset = 0x400; }, 1, std::nullopt},
        {"a new SizeOfRawData", [](PendingValues& v) { v.Sections[1].Row.RSize = 0x100; }, 1, std::nullopt},
        {"the row before it removed", [](PendingValues& v) { v.Sections.erase(v.Sections.begin()); }, 0, 1},
        {"an added row like it",
         [](PendingValues& v) {
             v.Sections.push_back({v.Sections[1].Row, false, {}});
         },
         2, std::nullopt},
        {"an appended row", appendRow, 2, std::nullopt},
        {"a row appended, this one inside the file", appendRow, 1, 1},
        {"a row appended, this one past the end of the file", appendRow, 1, std::nullopt, 0x400},
        {"past the end of the file, nothing appended", [](PendingValues&) {}, 1, 1, 0x400},
        {"a File Alignment that rounds the start alike",
         [&](PendingValues& v) { v.SetValue(kFileAlignmentEntry, 0x1000); }, 1, 1},
        {"a File Alignment that no longer rounds it", [&](PendingValues& v) { v.SetValue(kFileAlignmentEntry, 0x10); },
         1, std::nullopt},
        {"no such row", [](PendingValues&) {}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TFileStruct loaded = TwoSectionSummary(false);
        loaded.Sections[1].ROffset = 0xC10;
        loaded.Sections[1].RSize = static_cast<std::int32_t>(c.DataRawSize);
        loaded.FileSize = 0xE00;
        PendingValues values;
        values.Load(loaded);
        c.Change(values);
        EXPECT_EQ(values.LoadedSectionOf(c.Row, loaded), c.Expected);
        // All rows at once, as the section list asks, give the same.
        const std::vector<std::optional<std::size_t>> all = values.LoadedSections(loaded);
        ASSERT_EQ(all.size(), values.Sections.size());
        if (c.Row < all.size()) {
            EXPECT_EQ(all[c.Row], c.Expected);
        }
    }
}

}  // namespace

TEST(PendingValues, ARowIsChangedWhenItWouldNotBeWrittenAsLoaded) {
    struct Case {
        const char* What;
        std::function<void(PendingValues&)> Change;
        std::size_t Row;
        bool Changed;
    };
    const Case cases[] = {
        {"as loaded", [](PendingValues&) {}, 1, false},
        {"renamed", [](PendingValues& v) { v.Sections[1].Row.Name = ".bss"; }, 1, true},
        {"renamed and named back",
         [](PendingValues& v) {
             v.Sections[1].Row.Name = ".bss";
             v.Sections[1].Row.Name = ".data";
         },
         1, false},
        {"new flags", [](PendingValues& v) { v.Sections[0].Row.Flags = 0; }, 0, true},
        // Moved up a place by a removal, the row itself is as it was.
        {"the row before it removed", [](PendingValues& v) { v.Sections.erase(v.Sections.begin()); }, 0, false},
        {"an added row like a loaded one",
         [](PendingValues& v) {
             v.Sections.push_back({v.Sections[1].Row, false, {}});
         },
         2, true},
    };
    const TFileStruct loaded = TwoSectionSummary(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PendingValues values;
        values.Load(loaded);
        c.Change(values);
        EXPECT_EQ(values.RowChanged(c.Row, loaded), c.Changed);
    }
}

TEST(PendingValues, TheHighHalfOfAPe32PlusImageBaseIsAChange) {
    const TFileStruct loaded = TwoSectionSummary(true);
    PendingValues values;
    values.Load(loaded);
    EXPECT_FALSE(values.ValueChanged(2));
    values.ImageBase64 = 0x240000000u;  // the same low half
    EXPECT_TRUE(values.ValueChanged(2));
    EXPECT_TRUE(values.AnyPending(loaded));
    values.ImageBase64 = 0x140000000u;
    EXPECT_FALSE(values.AnyPending(loaded));
}
