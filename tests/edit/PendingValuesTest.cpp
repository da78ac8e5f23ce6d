// The store of pending values behind the main window: what counts as an
// edit waiting for "Save changes", and what a save would write.

#include "edit/PendingValues.h"

#include <gtest/gtest.h>

#include <functional>

#include "EditTestSupport.h"
#include "HeaderFieldTable.h"

namespace {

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
        // Typed back, it stays changed until the next load: the user was told.
        {"a value changed and typed back",
         [](PendingValues& v) {
             const std::uint32_t loaded = v.HeaderFields[1];
             v.SetValue(1, 0x1234);
             v.SetValue(1, loaded);
         },
         true},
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
    values.Sections.push_back({SectionRow{".new", 0x1000, 0x3000, 0x200, 0xE00, 0, {}}, true});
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

    values.ImageBase64 = 0x7FF612340000u;
    values.SetValue(2, 0x12340000u);
    EXPECT_TRUE(values.FieldChanged(imageBase, loaded));
    EXPECT_EQ(values.EditsToSave(loaded)[imageBase], 0x7FF612340000u);
}

}  // namespace
