// The frame of the main window: its menus, the section list's popup, the
// lists' columns and the limits of the header boxes.

#include <gtest/gtest.h>
#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

#include "MainWindowTestWindows.h"

namespace {

// A menu as captions in order, "-" for a separator.
QStringList Captions(const QMenu& menu) {
    QStringList captions;
    // Separators become "-", so a comparison with an expected list also checks where they stand.
    for (const QAction* action : menu.actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

TEST(MainWindowFrame, MenusHoldTheirCommandsWithAccessKeys) {
    MainWindowRig rig;
    const QList<QAction*> menus = rig.form1->menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    struct Expected {
        const char* title;
        QStringList items;
    };
    const Expected expected[] = {
        {"&File",
         {"&Open ...", "&Recent files", "Re&load", "-", "&Save changes", "&Undo last save",
          "&Export/Save info to a text file", "-", "E&xit"}},
        {"&Edit", {"&Undo", "&Redo"}},
        {"&Options",
         {"&Converter tool", "-", "&PE Rebuilder", "&Recompute checksum", "&File structure", "Copy &hashes", "-",
          "&Shell Integration"}},
        {"&Help", {"H&istory", "-", "&About ..."}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(menus[i]->text().toStdString(), expected[i].title);
        ASSERT_NE(menus[i]->menu(), nullptr);
        EXPECT_EQ(Captions(*menus[i]->menu()), expected[i].items);
    }
    EXPECT_EQ(Captions(*rig.form1->PopupMenu1),
              (QStringList{"&Edit Section", "&Remove Section", "-", "&Add Section", "-", "&Copy"}));

    EXPECT_TRUE(rig.form1->ShellIntegration1->isCheckable());
    EXPECT_FALSE(rig.form1->ShellIntegration1->isChecked());
    EXPECT_FALSE(rig.form1->PERebuilder1->isEnabled());
}

TEST(MainWindowFrame, ListsShowTheirColumnsReadOnly) {
    MainWindowRig rig;
    struct Expected {
        // A pointer to member, so the table names a list without needing a window; it is applied
        // to the rig's form in the loop.
        QTreeWidget* TForm1::*list;
        QStringList columns;
        int minimumWidth;
    };
    const Expected expected[] = {
        {&TForm1::ListView1, {"Name", "VOffset", "VSize", "ROffset", "RSize", "Flags", "MD5", "Entropy"}, 70},
        {&TForm1::ListView2, {"DLLs"}, 150},
        {&TForm1::ListView3, {"Imported functions"}, 200},
    };
    for (const Expected& list : expected) {
        const QTreeWidget& view = *((*rig.form1).*list.list);
        SCOPED_TRACE(list.columns.front().toStdString());
        EXPECT_EQ(CellTexts(*view.headerItem()), list.columns);
        // The minimum holds for each column of the list, and wider columns pass.
        for (int column = 0; column < view.columnCount(); ++column)
            EXPECT_GE(view.columnWidth(column), list.minimumWidth);
        EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_FALSE(view.header()->sectionsClickable());
    }
}

TEST(MainWindowFrame, HeaderBoxesTakeAtMostTheirDigits) {
    MainWindowRig rig;
    for (int index = 1; index <= 14; ++index) {
        // These four entries are 16-bit words, at most FFFF and so four hex digits; the others
        // take eight.
        const bool word = index == 8 || index == 9 || index == 12 || index == 14;
        EXPECT_EQ(rig.form1->HeaderBox(index)->maxLength(), word ? 4 : 8) << "box of entry " << index;
    }
}

TEST(MainWindowFrame, ListsDrawAGridLineAlongEachCellsRightAndBottomEdge) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x1000, 0x2000, 0x800, 0x600, kDataSectionFlags);
    // The import data goes to address 0x2000, where .idata starts. Two DLLs give the DLL list an
    // unselected second row, while one function per DLL leaves the function list with row 0 only.
    builder.AddImports(0x2000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess")}},
                                {"USER32.dll", {ImportedFunction::ByName("MessageBoxA")}}});
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(builder.Build());
    TForm1& form = *rig.form1;
    // Selecting a DLL is what fills the function list, so this comes before that list is checked
    // and drawn.
    form.ListView2->setCurrentItem(form.ListView2->topLevelItem(0));
    ASSERT_GT(form.ListView3->topLevelItemCount(), 0);

    for (QTreeWidget* list : {form.ListView1, form.ListView2, form.ListView3}) {
        SCOPED_TRACE(list->headerItem()->text(0).toStdString());
        EXPECT_TRUE(list->styleSheet().isEmpty()) << "a style sheet would hide the palette's text colour";
        // Taken from the list's own palette, so the test does not depend on a theme. The value is
        // fully opaque, like the pixels it is compared with.
        const QRgb line = list->palette().color(QPalette::Mid).rgb();
        // With equal colours, bare background would pass for a grid line.
        ASSERT_NE(line, list->palette().color(QPalette::Base).rgb()) << "the line would not show";
        // Grabbing the viewport leaves out header and frame, so item rectangles and section
        // positions serve directly as pixel coordinates, given a device pixel ratio of 1.
        QImage picture = list->viewport()->grab().toImage();
        // Row 1 is not selected, so its cells lie on the plain background.
        const int rowIndex = list->topLevelItemCount() > 1 ? 1 : 0;
        const QRect row = list->visualItemRect(list->topLevelItem(rowIndex));
        // A row below the visible part would have its pixels read from outside the picture.
        ASSERT_TRUE(picture.rect().contains(row.bottomLeft()));
        for (int column = 0; column < list->columnCount(); ++column) {
            SCOPED_TRACE(column);
            int left = list->header()->sectionViewportPosition(column);
            // A column past the right edge (the section list's digests) is
            // scrolled to first.
            if (!list->header()->stretchLastSection() && left + list->columnWidth(column) > picture.width()) {
                // The scroll bar stops at its maximum, so a late column may end at the right edge
                // instead of starting at the left. Picture and position both describe the old
                // scroll offset and are taken again.
                list->horizontalScrollBar()->setValue(list->header()->sectionPosition(column));
                picture = list->viewport()->grab().toImage();
                left = list->header()->sectionViewportPosition(column);
                ASSERT_LE(left + list->columnWidth(column), picture.width());
            }
            // The last pixel column of the cell that is visible: left 0 and width 70 give 69, or
            // 59 in a picture 60 wide.
            const int right = std::min(left + list->columnWidth(column), picture.width()) - 1;
            // Two pixels in is clear of the previous column's line, which lies at left - 1.
            const int middleX = left + 2;
            const int middleY = row.center().y();
            EXPECT_EQ(picture.pixel(right, middleY), line) << "no line on the right edge";
            EXPECT_EQ(picture.pixel(middleX, row.bottom()), line) << "no line on the bottom edge";
            // Without this, a cell painted entirely in the line's colour would pass both checks
            // above.
            EXPECT_NE(picture.pixel(middleX, middleY), line) << "the cell itself is filled with the line";
        }
    }
}

}  // namespace
