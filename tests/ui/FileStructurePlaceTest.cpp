// Where the file structure window opens and how wide its columns are: beside
// the main window the first time, at its remembered place after that (in
// the main window's settings, so from run to run), beside the main window
// again when that place is on no screen now; Name and Value as wide as the
// rows shown need, and a cut Value or Meaning shown whole in its tooltip.

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include "FileStructureWindow.h"
#include "MainWindowTestWindows.h"
#include "WindowPlace.h"

namespace {

const QString kPlaceKey = QStringLiteral("FileStructureWindow/Place");

Bytes SmallImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    return builder.Build();
}

TFileStructureWindow& OpenWindow(TForm1& form) {
    form.Filestructure1->trigger();
    EXPECT_TRUE(form.StructureWindow);
    EXPECT_TRUE(QTest::qWaitFor([&form] { return !form.StructureWindow->Loading(); }, 20000));
    QCoreApplication::processEvents();
    return *form.StructureWindow;
}

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QRect Frame(const QWidget& window) { return window.frameGeometry(); }

// A settings file that outlives the rigs that use it, as the user's does
// from run to run.
struct SharedSettings {
    TempDir dir;
    std::string path = dir.FilePath("settings.ini");
};

TEST(WindowPlace, BesideTheOwnerInsideTheScreen) {
    const QRect screen(0, 0, 1920, 1040);
    struct Case {
        const char* what;
        QRect owner;
        QSize size;
        QRect expected;
    };
    const Case cases[] = {
        {"room on the right", QRect(100, 50, 700, 500), QSize(900, 640), QRect(800, 50, 900, 640)},
        {"room on the left only", QRect(1100, 50, 700, 500), QSize(900, 640), QRect(200, 50, 900, 640)},
        {"low on the screen: moved up to fit", QRect(100, 900, 700, 100), QSize(900, 640), QRect(800, 400, 900, 640)},
        {"narrower room on the right: narrowed into it", QRect(300, 50, 1000, 500), QSize(900, 640),
         QRect(1300, 50, 620, 640)},
        {"too little room either side: over the owner as little as may be", QRect(500, 50, 1100, 500), QSize(900, 640),
         QRect(0, 50, 560, 640)},
        {"larger than the screen: cut to it, beside the owner", QRect(0, 0, 200, 200), QSize(3000, 2000),
         QRect(200, 0, 1720, 1040)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect place = PlaceBeside(c.owner, c.size, screen, 560);
        EXPECT_EQ(place, c.expected);
        EXPECT_TRUE(screen.contains(place));
    }
}

TEST(WindowPlace, AFrameCountsAsOnAScreenWhileItsTitleBarCanBeTaken) {
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        QRect frame;
        QRect screen;  // empty: on none
    };
    const Case cases[] = {
        {QRect(100, 100, 800, 600), screens[0]},  {QRect(2000, 100, 800, 600), screens[1]},
        {QRect(1800, 100, 800, 600), screens[0]},  // 120 px of the title bar on the first
        {QRect(1850, 100, 800, 600), screens[1]},  // 70 px there, the rest on the second
        {QRect(-750, 100, 800, 600), QRect()},     // 50 px left to take
        {QRect(100, -50, 800, 600), QRect()},      // the title bar above every screen
        {QRect(100, 1070, 800, 600), QRect()},     // below the first, left of the second
        {QRect(5000, 5000, 800, 600), QRect()},    // a screen that is gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.x() << "," << c.frame.y());
        EXPECT_EQ(ScreenHolding(c.frame, screens), c.screen);
    }
}

TEST(FileStructurePlace, FirstOpensBesideTheMainWindowInsideTheScreen) {
    for (const bool mainOnTheLeft : {true, false}) {
        SCOPED_TRACE(mainOnTheLeft ? "main window on the left" : "main window on the right");
        MainWindowRig rig;
        rig.ShowActive();
        TForm1& form = *rig.form1;
        const QRect screen = Available();
        // Narrow enough to leave room beside it on the test's small screen.
        form.setMinimumSize(150, 150);
        form.resize(screen.width() / 4, screen.height() / 2);
        const QRect main = Frame(form);
        form.move(mainOnTheLeft ? screen.left() : screen.right() - main.width() + 1, screen.top());
        QCoreApplication::processEvents();
        rig.Load(SmallImage());
        TFileStructureWindow& window = OpenWindow(form);
        const QRect place = Frame(window);
        const QRect owner = Frame(form);
        EXPECT_TRUE(screen.contains(place)) << "inside the screen";
        EXPECT_FALSE(place.intersects(owner)) << "beside the main window, not over it";
        EXPECT_EQ(place.top(), owner.top());
        if (mainOnTheLeft)
            EXPECT_EQ(place.left(), owner.right() + 1) << "on its right, where the room is";
        else
            EXPECT_EQ(place.right(), owner.left() - 1) << "on its left, where the room is";
    }
}

TEST(FileStructurePlace, OpensWhereItWasLastTimeAndBesideTheMainWindowWhenThatIsOffEveryScreen) {
    SharedSettings settings;
    const QRect moved(60, 40, 560, 420);
    {
        MainWindowRig rig;
        rig.UseSettingsFile(settings.path);
        rig.ShowActive();
        rig.Load(SmallImage());
        TFileStructureWindow& window = OpenWindow(*rig.form1);
        window.resize(moved.size());
        window.move(moved.topLeft());
        QCoreApplication::processEvents();
        window.close();
        // Closed and opened again in the same run: where it was.
        TFileStructureWindow& again = OpenWindow(*rig.form1);
        EXPECT_EQ(QRect(again.pos(), again.size()), moved);
    }
    {
        MainWindowRig rig;
        rig.UseSettingsFile(settings.path);
        rig.ShowActive();
        rig.Load(SmallImage());
        TFileStructureWindow& window = OpenWindow(*rig.form1);
        EXPECT_EQ(QRect(window.pos(), window.size()), moved) << "the next run opens it where it was";
    }

    // A screen on the right, now gone, held it.
    {
        QSettings file(QString::fromStdString(settings.path), QSettings::IniFormat);
        file.setValue(kPlaceKey, QRect(Available().right() + 400, 100, 600, 400));
    }
    MainWindowRig rig;
    rig.UseSettingsFile(settings.path);
    rig.ShowActive();
    rig.Load(SmallImage());
    TFileStructureWindow& window = OpenWindow(*rig.form1);
    EXPECT_TRUE(Available().contains(Frame(window))) << "back on the screen";
    EXPECT_NE(Frame(window).size(), QSize(600, 400)) << "placed afresh, not moved onto the screen";
}

// The widths the shown rows' cells need to be read whole, against what the
// tree gives them.
TEST(FileStructurePlace, NameAndValueFitTheRowsShownAndACutMeaningHasATooltip) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(SmallImage());
    TFileStructureWindow& window = OpenWindow(*rig.form1);
    // As wide as the test's screen, the bytes beside folded away; the
    // columns are sized at each load.
    window.resize(Available().width(), window.height());
    window.Split->setSizes({Available().width(), 0});
    window.Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.Loading(); }, 20000));
    QCoreApplication::processEvents();
    QTreeView& tree = *window.Tree;
    const QFontMetrics metrics(tree.font());
    // The delegate's margins on both sides of a cell's text.
    const int margins = 2 * (tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1);
    int rows = 0;
    int fits = 0;
    for (QModelIndex row = tree.model()->index(0, 0); row.isValid(); row = tree.indexBelow(row), ++rows) {
        for (const int column : {0, 1, 2}) {
            const QModelIndex cell = row.siblingAtColumn(column);
            const QString text = cell.data().toString();
            if (text.isEmpty()) continue;
            // The text's own width with the delegate's margins.
            const bool whole = metrics.horizontalAdvance(text) + margins <= tree.visualRect(cell).width();
            if (column < 2) {
                EXPECT_TRUE(whole) << "column " << column << " cuts " << text.toStdString();
            } else if (!whole) {
                EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), text) << "a cut meaning shows whole in its tooltip";
            }
            fits += whole ? 1 : 0;
        }
    }
    EXPECT_GT(rows, 40) << "the headers are open";
    EXPECT_GT(fits, rows) << "most cells are read whole";
}

}  // namespace
