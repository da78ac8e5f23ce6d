// The look of the main window's lists: rows tall enough for every glyph,
// value colours that read on light and dark palettes, and copying a row.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "ListViewLook.h"
#include "MainWindowTestWindows.h"

namespace {

// Dark pixels (well below the background's lightness) in the rows of area.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, so both
    // loops run with <=. An empty rectangle has bottom() below top() and gives 0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // On the 0 to 255 scale black text scores 0 and a white background 255, so the faint
            // antialiased rim of a glyph is left out of the count.
            if (QColor(image.pixel(x, y)).lightness() < 100) ++dark;
        }
    }
    return dark;
}

// Draws the text in the list's normal and bold fonts, grabs the viewport and looks for dark pixels
// in the lower half of the row. For "_" the underscore is the only ink, so a row that clips the
// descent gives a count of 0.
TEST(ListViewLook, AnUnderscoreAtTheBottomOfARowIsDrawn) {
    for (const QString& text : {QStringLiteral("_"), QStringLiteral("__p__fmode"), QStringLiteral("_controlfp")}) {
        SCOPED_TRACE(text.toStdString());
        QTreeWidget list;
        SetUpListView(list, {{QStringLiteral("Imported functions"), 200}}, Qt::black);
        QFont bold = list.font();
        bold.setBold(true);
        for (const QFont& font : {list.font(), bold}) {
            // Deletes the items of the previous font, so the row pointer of that round is dead and
            // a new one is made below.
            list.clear();
            list.setFont(font);
            auto* row = new QTreeWidgetItem(&list, QStringList{text});
            new QTreeWidgetItem(&list, QStringList{QStringLiteral("x")});  // a row below, as in a real list
            list.resize(300, 200);
            list.show();
            // The row's rectangle and the grab are read from the shown window, so the test stops
            // here if it does not appear.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
            list.clearSelection();  // dark text on the plain background
            const QImage image = list.viewport()->grab().toImage();
            // visualItemRect() is in viewport coordinates, the same ones the grabbed image uses,
            // so no mapping is needed.
            const QRect cell = list.visualItemRect(row);
            EXPECT_GE(cell.height(), QFontMetrics(font).height() + 2) << "the row leaves room for the grid line";
            // The lower part of the text, without the grid lines along the cell's edges.
            const QRect lower(cell.left() + 2, cell.center().y() + 1, cell.width() - 4,
                              cell.bottom() - cell.center().y() - 1);
            // For a cell of rows 0 to 19, center().y() is 9, so lower covers rows 10 to 18 and
            // leaves out row 19, where a grid line could pass for an underscore.
            EXPECT_GT(DarkPixels(image, lower), 0) << "no underscore below the middle of the row";
        }
    }
}

// Only the four roles set here are fixed; the rest come from the application's default palette.
QPalette DarkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
    palette.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    palette.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    return palette;
}

QPalette LightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

// Asks for both value colours on three backgrounds and checks them twice: enough contrast with the
// base, and a hue and saturation that still say red or green. Contrast alone would let a colour
// drift to white or black.
TEST(ListViewLook, LoadedAndChangedValuesReadOnLightAndDarkPalettes) {
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case cases[] = {
        {"light", LightPalette()},
        {"dark", DarkPalette()},
        {"mid grey",
         [] {
             QPalette palette = LightPalette();
             // Grey 0x80 has a relative luminance of about 0.216, next to the 0.213 of pure red,
             // so plain red would all but vanish on it. This case needs a real shift in lightness.
             palette.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
             return palette;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor base = c.palette.color(QPalette::Base);
        const QColor red = LoadedValueColour(c.palette);
        const QColor green = ChangedValueColour(c.palette);
        EXPECT_GE(ContrastRatio(red, base), kMinValueContrast) << red.name().toStdString();
        EXPECT_GE(ContrastRatio(green, base), kMinValueContrast) << green.name().toStdString();
        // Still red and still green.
        EXPECT_TRUE(red.hslHue() <= 5 || red.hslHue() >= 355) << red.hslHue();
        // Hue is an angle. Red lies at 0, where the circle wraps, so it needs the two-sided test
        // above, while green is simply within 115 to 125.
        EXPECT_NEAR(green.hslHue(), 120, 5);
        // hslHue() is -1 for a grey, which passes the "<= 5" test for red, so the saturation
        // checks are what rule a washed-out colour out.
        EXPECT_GT(red.hslSaturation(), 200);
        EXPECT_GT(green.hslSaturation(), 200);
    }
    // On white the colours are the ones the header boxes have always had.
    EXPECT_EQ(LoadedValueColour(LightPalette()).rgb() & 0xFFFFFFu, kLoadedValueRgb);
    // rgb() carries the alpha in its top byte, so an opaque 0xFF123456 is masked to 0x123456
    // before it is compared with the plain RGB constant.
    EXPECT_EQ(ChangedValueColour(LightPalette()).rgb() & 0xFFFFFFu, kChangedValueRgb);
}

TEST(ListViewLook, HeaderBoxColoursReadOnADarkPalette) {
    for (const unsigned rgb : {kLoadedValueRgb, kChangedValueRgb}) {
        SCOPED_TRACE(rgb);
        QLineEdit box;
        box.setPalette(DarkPalette());
        // The palette goes on first: set afterwards, it would replace the Text colour chosen here.
        TForm1::SetBoxColour(&box, rgb);
        const QColor text = box.palette().color(QPalette::Text);
        EXPECT_GE(ContrastRatio(text, DarkPalette().color(QPalette::Base)), kMinValueContrast)
            << text.name().toStdString();
    }
}

TEST(ListViewLook, TheCountsReadOnADarkWindow) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    {
        MainWindowRig rig;
        for (const QLabel* count : {rig.form1->Label19, rig.form1->Label20}) {
            const QColor text = count->palette().color(QPalette::WindowText);
            EXPECT_GE(ContrastRatio(text, DarkPalette().color(QPalette::Window)), kMinValueContrast)
                << text.name().toStdString();
            EXPECT_NEAR(text.hslHue(), 240, 5) << "still blue";
        }
    }
    QApplication::setPalette(before);
}

// Loads an image with two sections and one DLL, finds the Copy action of each list, triggers it on
// a chosen row and reads the clipboard back.
TEST(ListViewLook, EveryListOfTheMainWindowCopiesItsSelectedRowFromItsContextMenu) {
    MainWindowRig rig;
    rig.ShowActive();
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    // The four numbers differ, so swapped columns would show: 0x1000, 0x2000, 0x800 and 0x600 are
    // expected in the row as 00002000, 00001000, 00000600 and 00000800.
    builder.AddSection(".idata", 0x1000, 0x2000, 0x800, 0x600, kDataSectionFlags);
    builder.AddImports(
        0x2000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess"), ImportedFunction::ByName("_controlfp")}}});
    rig.Load(builder.Build());
    TForm1& form = *rig.form1;
    // The function list is read only after this DLL has been chosen; its two rows are the two
    // imports added above.
    form.ListView2->setCurrentItem(form.ListView2->topLevelItem(0));
    ASSERT_EQ(form.ListView3->topLevelItemCount(), 2);

    // Compares the whole text, access-key mark included. A list without the action gives nullptr,
    // which the loop reports under that list's name.
    const auto copyOf = [](const QList<QAction*>& actions) -> QAction* {
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [](const QAction* action) { return action->text() == "&Copy"; });
        return found == actions.end() ? nullptr : *found;
    };
    struct Case {
        const char* list;
        QTreeWidget* view;
        QAction* copy;
        int row;
        QString starts;  // what the copied text starts with
    };
    const Case cases[] = {
        // Flags, MD5 and Entropy follow.
        {"sections", form.ListView1, copyOf(form.PopupMenu1->actions()), 1,
         ".idata\t00002000\t00001000\t00000600\t00000800\t"},
        {"DLLs", form.ListView2, copyOf(form.ListView2->actions()), 0, "KERNEL32.dll"},
        {"functions", form.ListView3, copyOf(form.ListView3->actions()), 1, "_controlfp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_NE(c.copy, nullptr);
        EXPECT_NE(c.view->contextMenuPolicy(), Qt::NoContextMenu);
        // A marker text, so that a Copy that does nothing is not mistaken for success with the
        // text of the case before.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        c.view->setCurrentItem(c.view->topLevelItem(c.row));
        c.copy->trigger();
        const QString copied = QApplication::clipboard()->text();
        EXPECT_TRUE(copied.startsWith(c.starts)) << copied.toStdString();
        // A row of n cells holds n - 1 tabs. The prefix check alone would pass if the later cells
        // were missing.
        EXPECT_EQ(copied.count(u'\t'), c.view->columnCount() - 1) << "every cell, tab-separated";
    }
    // With no row chosen the clipboard keeps what it had.
    form.ListView1->selectionModel()->clear();
    // Qt keeps the current item apart from the selection, so both are cleared before Copy runs
    // again.
    form.ListView1->setCurrentItem(nullptr);
    copyOf(form.PopupMenu1->actions())->trigger();
    // This is what the last case of the loop left on the clipboard, so the expected text depends
    // on the order of the cases.
    EXPECT_EQ(QApplication::clipboard()->text(), "_controlfp");
}

}  // namespace
