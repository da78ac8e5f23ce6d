// The history window and the About box.

#include <gtest/gtest.h>
#include <QAction>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <functional>

#include "MainWindowTestWindows.h"

namespace {

// Drives the main window through a rig and checks the two windows it opens, comparing the history
// text with the exact copy held here. Each test makes its own rig and calls StartUp before it
// touches a form. The main window is disabled while the history is open, so the tests follow that
// state from opening to closing. The About text is read back from the prompts the rig records.
const char* const kHistory =
    "                v1.0               09/08/2005\n"
    "                ~~~               ~~~~~~~\n"
    "               - First release of the program.\n"
    "                v1.0.1            13/08/2005\n"
    "                ~~~~             ~~~~~~~\n"
    "               - Shell Integration bug fixed.\n"
    "                v1.1            20/09/2005\n"
    "                ~~~             ~~~~~~~\n"
    "               - Editing sections names bug fixed.\n"
    "               - Shell Integration with dll files added.\n"
    "               - PE Rebuilder feature added.";

TEST(HistoryWindow, ShowsTheHistoryOverADisabledMainWindow) {
    MainWindowRig rig;
    rig.StartUp();
    rig.form1->History1->trigger();

    TForm3& history = *rig.form3;
    EXPECT_TRUE(history.isVisible());
    EXPECT_TRUE(history.isEnabled()) << "the history window must stay usable over the disabled window";
    EXPECT_FALSE(rig.form1->isEnabled());
    EXPECT_EQ(history.windowTitle().toStdString(), "History");
    EXPECT_EQ(history.Memo1->toPlainText().toStdString(), kHistory);
    EXPECT_TRUE(history.Memo1->isReadOnly());
    EXPECT_EQ(history.Button1->text().toStdString(), "Coooool");
}

TEST(HistoryWindow, EveryWayOfClosingGivesTheMainWindowBack) {
    struct Case {
        const char* name;
        std::function<void(TForm3&)> close;
    };
    const Case cases[] = {
        {"Coooool", [](TForm3& history) { history.Button1->click(); }},
        {"the close box", [](TForm3& history) { history.close(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        // The second round shows that closing leaves a window that can be opened again, not one
        // that works only once.
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            rig.form1->History1Click();
            testCase.close(*rig.form3);
            EXPECT_FALSE(rig.form3->isVisible());
            EXPECT_TRUE(rig.form1->isEnabled());
            EXPECT_TRUE(rig.form1->isVisible());
        }
        // After two openings the text must still be a single copy; filling the memo by appending
        // on each opening would fail here.
        EXPECT_EQ(rig.form3->Memo1->toPlainText().toStdString(), kHistory);
    }
}

TEST(HistoryWindow, OpensInTheCentreOfTheScreen) {
    MainWindowRig rig;
    rig.StartUp();
    rig.form1->History1Click();
    // The available area leaves out space such as a task bar. The distance checked is |dx| + |dy|,
    // so 5 across and 3 down passes while 5 and 4 does not.
    const QPoint screenCentre = rig.form3->screen()->availableGeometry().center();
    // Within the window frame's width, which is known only once it is shown.
    EXPECT_LE((rig.form3->frameGeometry().center() - screenCentre).manhattanLength(), 8);
    rig.form3->Button1Click();
}

TEST(AboutBox, ShowsReleaseVersionAndLicenceWithOrWithoutATarget) {
    MainWindowRig rig;
    rig.StartUp();
    rig.form1->About1->trigger();
    PeImageBuilder builder;
    rig.Load(builder.Build());
    rig.form1->About1->trigger();

    // Exactly two also means that loading the image raised no message of its own. It is an ASSERT
    // because the loop would pass on an empty list.
    ASSERT_EQ(rig.prompts.Messages().size(), 2u);
    for (const PromptRecord& about : rig.prompts.Messages()) {
        EXPECT_EQ(about.title.toStdString(), "About Brantle");
        EXPECT_EQ(about.icon, MessageIcon::Information);
        // The lines are parted by bare carriage returns, four of them for five lines. The count
        // must hold before lines[4] is read.
        const QStringList lines = about.text.split(u'\r');
        ASSERT_EQ(lines.size(), 5);
        EXPECT_FALSE(lines[0].isEmpty());
        EXPECT_EQ(lines[1].toStdString(), "Rlz date : 09/08/2005");
        EXPECT_EQ(lines[2].toStdString(), "Current version : v1.1");
        EXPECT_FALSE(lines[3].isEmpty());
        EXPECT_EQ(lines[4].toStdString(), "Released under the MIT licence.");
        EXPECT_FALSE(about.text.contains(u'\n'));
    }
}

}  // namespace
