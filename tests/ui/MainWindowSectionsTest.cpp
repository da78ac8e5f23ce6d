// The section list's context menu: which commands it offers and removing a row.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include "MainWindowTestWindows.h"

namespace {

// Four sections in a row, so that taking one out of the middle leaves neighbours on both sides.
// The arguments after the name are virtual size, virtual address, raw size and raw offset; the
// list shows each pair the other way round. So .data goes in as 0x1000, 0x3000, 0x200, 0x800 and
// comes out as 00003000, 00001000, 00000800, 00000200.
Bytes FourSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".rdata", 0x1000, 0x2000, 0x200, 0x600, kRdataSectionFlags);
    builder.AddSection(".data", 0x1000, 0x3000, 0x200, 0x800, kDataSectionFlags);
    builder.AddSection(".rsrc", 0x1000, 0x4000, 0x200, 0xA00, kRdataSectionFlags);
    return builder.Build();
}

// Where a right click lands in the section list's viewport.
enum class ClickPlace { FirstRow, BelowTheRows };

// A right click in the section list, as the system reports it. Returns the
// menu that popped up, or nullptr.
QMenu* RightClickSections(TForm1& form, ClickPlace place = ClickPlace::FirstRow) {
    QTreeWidget& list = *form.ListView1;
    QWidget* viewport = list.viewport();
    // Viewport coordinates start below the header, so this point falls in the first row whenever
    // there is one.
    QPoint inside(5, 5);
    if (place == ClickPlace::BelowTheRows) {
        const int rows = list.topLevelItemCount();
        // visualItemRect() needs an item, so an empty list counts as ending at 0. bottom() is the
        // last pixel inside the row, and the 4 added below moves the click clear of it.
        const int lastBottom = rows > 0 ? list.visualItemRect(list.topLevelItem(rows - 1)).bottom() : 0;
        inside.setY(lastBottom + 4);
        EXPECT_LT(inside.y(), viewport->height()) << "the list has no room below its rows";
        EXPECT_EQ(list.itemAt(inside), nullptr);
    }
    // sendEvent() delivers before it returns, so the popup can be looked up at once. No mouse
    // press goes with it, so the click by itself doesn't select the row under it. The caller has
    // to close the menu, or the next lookup could find it still active.
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, viewport->mapToGlobal(inside));
    QApplication::sendEvent(viewport, &click);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The order matters: the tables and StateOf() fill it by position, so {false, false, true} means
// that only adding is offered.
struct MenuState {
    bool edit, remove, add;
};

// Call it after the right click, so that it sees the commands as they stand while the menu is
// open.
MenuState StateOf(const TForm1& form) {
    return {form.EditSection1->isEnabled(), form.RemoveSection1->isEnabled(), form.AddSection1->isEnabled()};
}

TEST(MainWindowSections, TheMenuOffersWhatTheSelectionAndTheTargetAllow) {
    struct Case {
        const char* name;
        // A row number counts from 0, so 2 is .data.
        int selectedRow;  // -1: none
        ClickPlace place;
        MenuState expected;
        bool rowSelectedAfter;
    };
    const Case cases[] = {
        {"no row selected", -1, ClickPlace::FirstRow, {false, false, true}, false},
        {"a row selected", 2, ClickPlace::FirstRow, {true, true, true}, true},
        {"a row selected, right click below the rows", 2, ClickPlace::BelowTheRows, {false, false, true}, false},
        {"no row selected, right click below the rows", -1, ClickPlace::BelowTheRows, {false, false, true}, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new rig for each case keeps the selection and the command states of one case out of
        // the next.
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(FourSectionImage());
        if (testCase.selectedRow >= 0)
            rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(testCase.selectedRow));

        QMenu* menu = RightClickSections(*rig.form1, testCase.place);
        // Fatal, because the close at the end of the loop goes through this pointer.
        ASSERT_EQ(menu, rig.form1->PopupMenu1);
        const MenuState state = StateOf(*rig.form1);
        EXPECT_EQ(state.edit, testCase.expected.edit);
        EXPECT_EQ(state.remove, testCase.expected.remove);
        EXPECT_EQ(state.add, testCase.expected.add);
        // Qt keeps the selected rows and the current item apart, and clearing one may leave the
        // other. In the third case row 2 starts as both, and the click below the rows has to drop
        // both.
        EXPECT_EQ(!rig.form1->ListView1->selectedItems().isEmpty(), testCase.rowSelectedAfter);
        if (!testCase.rowSelectedAfter) {
            EXPECT_EQ(rig.form1->ListView1->currentItem(), nullptr) << "the section dialog falls back on it";
        }
        menu->close();
    }
}

TEST(MainWindowSections, ARowOfAReadOnlyTargetCanBeShownButNotRemoved) {
    MainWindowRig rig;
    rig.StartUp();
    // Load() would write and open the file in one step; here the protection has to come between
    // the two.
    rig.targets.push_back(WriteTempFile(FourSectionImage()));
    const std::string path = rig.targets.back().Path;
    {
        // The protection covers the load alone and is gone when the menu opens. The commands must
        // therefore follow what the load found out about the file, not what its mode is by then. A
        // skip leaves through the destructor too, so the mode is put back either way.
        WriteProtection protection(path);
        if (!protection.Effective()) GTEST_SKIP() << "this system lets the test write to a file of mode 0444";
        rig.form1->LoadChosenFile(QString::fromStdString(path));
    }
    rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(0));
    QMenu* menu = RightClickSections(*rig.form1);
    ASSERT_NE(menu, nullptr);
    const MenuState state = StateOf(*rig.form1);
    EXPECT_TRUE(state.edit);
    EXPECT_FALSE(state.remove);
    EXPECT_FALSE(state.add);
    menu->close();
}

TEST(MainWindowSections, NoMenuWithoutATarget) {
    MainWindowRig rig;
    rig.StartUp();
    EXPECT_EQ(RightClickSections(*rig.form1), nullptr);
}

TEST(MainWindowSections, RemovingARowChangesTheListOnly) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(FourSectionImage());
    // Read after the load, so the comparison at the end covers the removal alone.
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;

    // Row 1 is .rdata. Once it is gone, .data moves up to row 1 with its addresses and offsets
    // unchanged: the gap is not closed.
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
    form.RemoveSection1->trigger();

    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data", ".rsrc"}));
    EXPECT_EQ(SectionTableCells(*form.ListView1->topLevelItem(1)),
              (QStringList{".data", "00003000", "00001000", "00000800", "00000200", "C0000040"}));
    // The count goes from 4 to 3 in two places, the text box (four digits, marked as changed) and
    // the header value behind it. Both must agree.
    EXPECT_EQ(form.Edit13->text().toStdString(), "0003");
    EXPECT_EQ(TForm1::BoxColour(form.Edit13), kChangedValueRgb);
    EXPECT_EQ(form.HeaderFields[9], 3u);
    EXPECT_TRUE(form.Savechanges1->isEnabled());
    EXPECT_EQ(ReadWholeFile(path), before) << "the file changes only when saved";
}

TEST(MainWindowSections, AfterARemovalNoRowIsChosen) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(FourSectionImage());
    TForm1& form = *rig.form1;

    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
    form.RemoveSection1->trigger();
    // When the current row is removed, Qt by itself makes a neighbour current. The window has to
    // undo that, or a second removal would take a section nobody chose.
    EXPECT_TRUE(form.ListView1->selectedItems().isEmpty());
    EXPECT_EQ(form.ListView1->currentItem(), nullptr);

    QMenu* menu = RightClickSections(form);
    ASSERT_EQ(menu, form.PopupMenu1);
    EXPECT_FALSE(form.EditSection1->isEnabled());
    EXPECT_FALSE(form.RemoveSection1->isEnabled());
    menu->close();

    // Even reached directly, a second removal finds nothing to remove.
    form.RemoveSection1Click();
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data", ".rsrc"}));
}

TEST(MainWindowSections, RemovingEveryRowCountsDownToZero) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(FourSectionImage());
    TForm1& form = *rig.form1;
    // Each removal leaves no row chosen, so every pass has to choose the top one again. The loop
    // ends only because each call takes away exactly one row: 4, 3, 2, 1, 0.
    while (form.ListView1->topLevelItemCount() > 0) {
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        form.RemoveSection1Click();
    }
    EXPECT_EQ(form.Edit13->text().toStdString(), "0000");
    EXPECT_EQ(form.HeaderFields[9], 0u);
}

TEST(MainWindowSections, EditAndAddOpenTheSectionDialogOverADisabledWindow) {
    struct Case {
        const char* name;
        // A pointer to member, because the table is built before any window exists; it is applied
        // to the form of each rig.
        QAction* TForm1::*command;
        bool editMode;
    };
    const Case cases[] = {
        {"Edit Section", &TForm1::EditSection1, true},
        {"Add Section", &TForm1::AddSection1, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(FourSectionImage());
        rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(0));
        ((*rig.form1).*testCase.command)->trigger();
        EXPECT_TRUE(rig.form5->isVisible());
        EXPECT_TRUE(rig.form5->isEnabled()) << "the dialog must stay usable over the disabled window";
        // Both commands open the same dialog; this flag is what tells it whether to edit the
        // chosen section or to add one.
        EXPECT_EQ(rig.form5->SectionEditMode, testCase.editMode);
        EXPECT_FALSE(rig.form1->isEnabled());
        rig.form5->close();
        // Closing the dialog has to give the main window back, or it would stay disabled with
        // nothing left over it.
        EXPECT_TRUE(rig.form1->isEnabled());
    }
}

}  // namespace
