// The file characteristics dialog over a loaded target: the boxes it checks,
// the value it builds, and what OK, Cancel and the close button leave in the
// main window.

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "DialogTestWindows.h"

namespace {

// Loads a target whose Characteristics word is value and opens the dialog.
void OpenWith(DialogWindows& windows, std::uint16_t value) {
    // The dialog is opened without being handed a value, so the load has to come first: the word
    // reaches the boxes through the main window.
    windows.Load(ImageWithSections(1, value));
    windows.form4->ShowCharacteristics();
}

// Box numbers start at 1. Clicks run in list order, and a repeated number toggles the box back, so
// {5, 5} ends where it began.
void Click(TForm4& form, const std::vector<int>& numbers) {
    for (int number : numbers) form.FlagBox(number)->click();
}

TEST(CharacteristicsTest, OpeningChecksTheBoxesOfTheStoredValue) {
    struct Case {
        std::uint16_t value;
        std::vector<int> checked;
    };
    // Box numbers do not follow bit order: 0x8080 gives box 6 for 0x0080 and box 7 for 0x8000.
    // 0x0122 is 0x0100 + 0x0020 + 0x0002, hence boxes 8, 15 and 2.
    const Case cases[] = {
        {0x010F, {1, 2, 3, 4, 8}},
        {0x2102, {2, 8, 13}},
        {0x0122, {2, 8, 15}},  // large-address-aware's box is the last
        {0x8080, {6, 7}},
        {0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {0x0000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.value, 4));
        DialogWindows windows;
        OpenWith(windows, c.value);
        TForm4& form = *windows.form4;
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(windows.form1->isEnabled());
        EXPECT_EQ(CheckedBoxes(form, 15), c.checked);
        EXPECT_EQ(form.Label1->text(), QString::fromStdString(HexText(c.value, 4)));
        EXPECT_EQ(form.FileFlagsValue, c.value);
        EXPECT_TRUE(form.FileFlagsReady);
    }
}

TEST(CharacteristicsTest, EveryClickChangesItsOwnFlagAndKeepsTheFlagsWithoutABox) {
    struct Case {
        std::uint16_t opening;
        std::vector<int> clicks;
        QString shown;
    };
    // A click flips one bit of the shown word: 0x0122 without 0x0020 (box 15) is 0102. Boxes 1 to
    // 14 together cover 0xFF9F, so the same clicks that fill an empty word to FF9F leave 0060 of a
    // full one.
    const Case cases[] = {
        {0x0122, {5, 5}, "0122"},
        {0x0122, {15}, "0102"},
        {0x0000, {15}, "0020"},
        {0x0122, {1}, "0123"},
        {0x012E, {3}, "012A"},  // a large-address-aware program keeps the flag
        {0x2102, {13}, "0102"},
        {0x0000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "FF9F"},
        {0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "0060"},
        {0xFFFF, {15}, "FFDF"},  // 0x0040 has no box and stays
        {0x0102, {7}, "8102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.opening, 4));
        DialogWindows windows;
        OpenWith(windows, c.opening);
        for (int number : c.clicks) windows.form4->FlagBox(number)->click();
        EXPECT_EQ(windows.form4->Label1->text(), c.shown);
    }
}

// Box 5 adds 0x0010 and box 13 adds 0x2000, so 0x0122 becomes 0x2132. The stored field, its text,
// its colour and the save action must change together.
TEST(CharacteristicsTest, OkStoresAChangedValueInTheMainWindow) {
    DialogWindows windows;
    OpenWith(windows, 0x0122);
    TForm4& form = *windows.form4;
    Click(form, {5, 13});
    form.Button1->click();

    EXPECT_EQ(windows.form1->HeaderFields[12], 0x2132u);
    EXPECT_EQ(windows.form1->Edit16->text(), "2132");
    EXPECT_EQ(TForm1::BoxColour(windows.form1->Edit16), kChangedValueRgb);
    EXPECT_TRUE(windows.form1->Savechanges1->isEnabled());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(windows.form1->isEnabled());
    // Closing by OK also resets the dialog, so the next opening inherits neither boxes nor a ready
    // value.
    EXPECT_TRUE(CheckedBoxes(form, 15).empty());
    EXPECT_FALSE(form.FileFlagsReady);
}

TEST(CharacteristicsTest, AnUnchangedValueLeavesTheMainWindowAsItWas) {
    struct Case {
        const char* path;
        std::uint16_t value;
        std::vector<int> clicks;
        void (TForm4::*close)();
    };
    // In the second row 0x2102 goes through 2103, 0103 and 0102 back to 2102. What counts as a
    // change is the final value, not whether a box was clicked.
    const Case cases[] = {
        {"OK at once", 0x0122, {}, &TForm4::Button1Click},
        {"OK after undoing", 0x2102, {1, 13, 1, 13}, &TForm4::Button1Click},
        {"OK after undoing, with a flag without a box", 0x0122, {5, 5}, &TForm4::Button1Click},
        {"Cancel", 0x0122, {3, 9}, &TForm4::Button2Click},
        {"close button", 0x0122, {3, 9}, &TForm4::Form4OnClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DialogWindows windows;
        OpenWith(windows, c.value);
        TForm4& form = *windows.form4;
        // The state after loading is recorded before the clicks, so the checks below compare
        // against it instead of assuming a text, a colour or a disabled save action.
        const QString loaded = windows.form1->Edit16->text();
        const unsigned loadedColour = TForm1::BoxColour(windows.form1->Edit16);
        const bool saveEnabled = windows.form1->Savechanges1->isEnabled();
        Click(form, c.clicks);
        (form.*c.close)();

        EXPECT_EQ(windows.form1->HeaderFields[12], c.value);
        EXPECT_EQ(windows.form1->Edit16->text(), loaded);
        EXPECT_EQ(TForm1::BoxColour(windows.form1->Edit16), loadedColour);
        EXPECT_EQ(windows.form1->Savechanges1->isEnabled(), saveEnabled);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(windows.form1->isEnabled());
        EXPECT_TRUE(CheckedBoxes(form, 15).empty());
    }
}

TEST(CharacteristicsTest, TheWindowCloseButtonCancelsAndTheNextOpeningStartsFromTheStoredValue) {
    DialogWindows windows;
    OpenWith(windows, 0x2102);
    TForm4& form = *windows.form4;
    Click(form, {1, 13, 14});
    // 0x2102 + 0x0001 - 0x2000 + 0x4000 is 0x4103. Without this pending change the checks after
    // closing would prove nothing, so a mismatch stops the test.
    ASSERT_EQ(form.Label1->text(), "4103");

    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(windows.form1->HeaderFields[12], 0x2102u);

    // There is no second load, so the boxes can match 0x2102 again only if the discarded 0x4103 is
    // gone from both windows.
    form.ShowCharacteristics();
    EXPECT_EQ(CheckedBoxes(form, 15), std::vector<int>({2, 8, 13}));
    EXPECT_EQ(form.Label1->text(), "2102");
}

}  // namespace
