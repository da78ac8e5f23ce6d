// The section flags dialog, opened by the section header dialog's "..."
// button on a Flags box holding a given value.

#include <QLabel>
#include <QPushButton>

#include "DialogTestWindows.h"

namespace {

const std::vector<int> kAllBoxes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Opens the section header dialog for adding with `flags` in its Flags box,
// then the flags dialog over it.
void OpenWith(DialogWindows& windows, const QString& flags) {
    windows.Load(ImageWithSections(1));
    windows.form5->OpenForAdding();
    // The text has to be in place before the "..." button is pressed, because the flags dialog
    // takes its opening value from this box.
    windows.form5->Edit6->setText(flags);
    windows.form5->Button3->click();
    ASSERT_TRUE(windows.form6->isVisible());
}

TEST(SectionFlagsTest, OpeningChecksTheBoxesOfTheFlagsBox) {
    struct Case {
        QString flags;
        std::vector<int> checked;
    };
    // 0xE0000020 is 0x80000000 + 0x40000000 + 0x20000000 + 0x20, which are boxes 4, 3, 2 and 12.
    // 0x00002000 has no box, so that row opens with nothing checked although the value is not
    // zero.
    const Case cases[] = {
        {"E0000020", {2, 3, 4, 12}},
        {"C0000040", {3, 4, 13}},
        {"00001800", {9, 11}},
        {"00002000", {}},
        {"FFFFFFFF", kAllBoxes},
        {"60500020", {2, 3, 12}},  // the alignment bits have no box
        {"00000000", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.toStdString());
        DialogWindows windows;
        OpenWith(windows, c.flags);
        TForm6& form = *windows.form6;
        EXPECT_EQ(CheckedBoxes(form, 15), c.checked);
        EXPECT_EQ(form.Label1->text(), c.flags) << "the opening text is shown unchanged";
        EXPECT_TRUE(form.FlagsReady);
        // The section header dialog is disabled while this one is over it, so its Flags box cannot
        // be edited meanwhile.
        EXPECT_FALSE(windows.form5->isEnabled());
        EXPECT_EQ(form.windowTitle(), "Section Flags");
    }
}

TEST(SectionFlagsTest, EveryClickChangesItsOwnFlagAndKeepsTheBitsWithoutABox) {
    struct Case {
        QString opening;
        std::vector<int> clicks;
        QString shown;
    };
    // Clicks work on the whole 32-bit value instead of rebuilding it from the boxes. Box 3 is
    // 0x40000000, so 60500020 becomes 20500020 and keeps 0x00500000. From zero, ticking every box
    // gives FF001AE8, the sum of the bits that have one.
    const Case cases[] = {
        {"60500020", {3, 3}, "60500020"},
        {"60500020", {3}, "20500020"},
        {"60900060", {13}, "60900020"},  // the alignment stays
        {"00000000", {1, 5, 9, 10, 15}, "11001208"},
        {"00000000", kAllBoxes, "FF001AE8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening.toStdString());
        DialogWindows windows;
        OpenWith(windows, c.opening);
        for (int number : c.clicks) windows.form6->FlagBox(number)->click();
        EXPECT_EQ(windows.form6->Label1->text(), c.shown);
    }
}

TEST(SectionFlagsTest, AnyBoxClickedTwiceGivesBackTheOpeningValue) {
    // The three values start the boxes differently: FFFFFFFF has each one checked, 00002000 none
    // and 60900060 some. A double click is thus tried both as clear then set and as set then
    // clear.
    for (const QString opening : {"FFFFFFFF", "00002000", "60900060"}) {
        for (int number = 1; number <= 15; ++number) {
            SCOPED_TRACE(opening.toStdString() + " box " + std::to_string(number));
            // New windows for each box keep a bit left wrong by one box from showing up under the
            // number of another.
            DialogWindows windows;
            OpenWith(windows, opening);
            windows.form6->FlagBox(number)->click();
            windows.form6->FlagBox(number)->click();
            EXPECT_EQ(windows.form6->Label1->text(), opening);
        }
    }
}

TEST(SectionFlagsTest, OkPutsTheShownValueIntoTheFlagsBox) {
    struct Case {
        QString opening;
        std::vector<int> clicks;
        QString returned;
    };
    // Box 4 adds 0x80000000, turning 60500020 into E0500020, and box 2 adds 0x20000000, turning
    // C0000040 into E0000040.
    const Case cases[] = {
        {"60500020", {}, "60500020"},  // no click: the opening text, alignment bits and all
        {"60500020", {3, 3}, "60500020"},
        {"60500020", {4}, "E0500020"},
        {"C0000040", {2}, "E0000040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening.toStdString());
        DialogWindows windows;
        OpenWith(windows, c.opening);
        TForm6& form = *windows.form6;
        for (int number : c.clicks) form.FlagBox(number)->click();
        form.Button1->click();

        // OK writes to the section header dialog's box, not to the loaded section; that dialog
        // stays open and is usable again.
        EXPECT_EQ(windows.form5->Edit6->text(), c.returned);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(windows.form5->isEnabled());
        EXPECT_TRUE(windows.form5->isVisible());
        EXPECT_TRUE(CheckedBoxes(form, 15).empty());
        EXPECT_FALSE(form.FlagsReady);
    }
}

TEST(SectionFlagsTest, CancelAndTheCloseButtonLeaveTheFlagsBoxAndNothingBehind) {
    struct Case {
        const char* path;
        void (*close)(TForm6&);
    };
    const Case cases[] = {
        {"Cancel", [](TForm6& form) { form.Button2->click(); }},
        {"close button", [](TForm6& form) { form.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DialogWindows windows;
        OpenWith(windows, "C0000040");
        TForm6& form = *windows.form6;
        // Box 3 is checked in C0000040 and gets cleared here, so both a removed and an added flag
        // have to be discarded.
        for (int number : {1, 3, 15}) form.FlagBox(number)->click();
        c.close(form);

        EXPECT_EQ(windows.form5->Edit6->text(), "C0000040");
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(windows.form5->isEnabled());
        EXPECT_TRUE(CheckedBoxes(form, 15).empty());
        EXPECT_FALSE(form.FlagsReady);

        // Reopening reads the untouched Flags box again. Boxes 3, 4 and 13 show that box 3 is back
        // and that 1 and 15 did not survive.
        windows.form5->Button3->click();
        EXPECT_EQ(CheckedBoxes(form, 15), std::vector<int>({3, 4, 13}));
        EXPECT_EQ(form.Label1->text(), "C0000040");
    }
}

TEST(SectionFlagsTest, TheSectionHeaderDialogCannotBeClosedWhileTheFlagsDialogIsOpen) {
    DialogWindows windows;
    OpenWith(windows, "60000020");
    // The close request must be refused while the flags dialog is open, since OK there still has
    // to write into this dialog's Flags box.
    windows.form5->close();
    EXPECT_TRUE(windows.form5->isVisible());
    EXPECT_TRUE(windows.form6->isVisible());
    EXPECT_EQ(windows.form5->Edit6->text(), "60000020");
}

}  // namespace
