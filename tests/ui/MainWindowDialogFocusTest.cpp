// The main window while a dialog is open over it: half-typed text in a header
// box survives the dialog, the keyboard focus comes back to where the user
// was, and the window cannot be closed under the dialog.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "MainWindowTestWindows.h"

namespace {

// The entry point 0x1000 is the value the tests expect to find untouched while other text is
// waiting in its box.
Bytes DialogImage() {
    PeImageBuilder builder;
    builder.Header().EntryPoint = 0x1000;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    return builder.Build();
}

// Focus moves through window events after a dialog closes, so this runs the event loop until the
// widget has it, and gives false after two seconds.
bool WaitForFocus(QWidget* widget) {
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 2000);
}

// Chooses a menu command with the keyboard, as a user does: Alt and the
// menu's access key, then the command's.
void ChooseByKeyboard(TForm1& form, Qt::Key menuKey, Qt::Key commandKey) {
    // focusWidget() is null while no widget of the program has the focus; the key then goes to the
    // form itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, menuKey, Qt::AltModifier);
    QWidget* menu = nullptr;
    // The lambda stores the popup as it polls, so menu is set once the wait succeeds. A failed
    // assertion leaves only this helper, and the calling test goes on to its own checks.
    ASSERT_TRUE(QTest::qWaitFor([&menu] { return (menu = QApplication::activePopupWidget()) != nullptr; }, 2000))
        << "the menu did not open";
    // The second key goes to the open popup, since an access key inside a menu is handled by that
    // menu and not by the form.
    QTest::keyClick(menu, commandKey);
}

// One way of starting a command, with the means to find the window it opens. Without a window the
// test counts the prompt's messages instead.
struct MenuCommand {
    const char* name;
    std::function<void(TForm1&)> choose;
    QWidget* (*dialog)(MainWindowRig&);  // nullptr: a prompt, not a window
};

// The window is looked up through the rig at run time, because each case builds a new rig after
// this table exists. The QWidget return type lets different form classes share one function
// pointer type.
QWidget* Converter(MainWindowRig& rig) { return rig.form2.get(); }
QWidget* History(MainWindowRig& rig) { return rig.form3.get(); }

// Three commands, each started twice: by triggering its action, and through the menu by keys. The
// second way also takes the keyboard away from the box, which must not count as leaving it.
const MenuCommand kMenuCommands[] = {
    {"Converter tool", [](TForm1& form) { form.Convertertool1->trigger(); }, Converter},
    {"History", [](TForm1& form) { form.History1->trigger(); }, History},
    {"About", [](TForm1& form) { form.About1->trigger(); }, nullptr},
    {"Converter tool by the keyboard", [](TForm1& form) { ChooseByKeyboard(form, Qt::Key_O, Qt::Key_C); }, Converter},
    {"History by the keyboard", [](TForm1& form) { ChooseByKeyboard(form, Qt::Key_H, Qt::Key_I); }, History},
    {"About by the keyboard", [](TForm1& form) { ChooseByKeyboard(form, Qt::Key_H, Qt::Key_A); }, nullptr},
};

// Types into the Entry Point box without leaving it, runs a command, and checks that the stored
// value stays 0x1000 while the text stays "2000". After the dialog closes, the box must have the
// focus again, and a Tab then takes the value.
TEST(MainWindowDialogFocus, HalfTypedTextWaitsInItsBoxWhileAMenuCommandRuns) {
    for (const MenuCommand& command : kMenuCommands) {
        SCOPED_TRACE(command.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(DialogImage());
        TForm1& form = *rig.form1;
        TypeInto(form.Edit5, QStringLiteral("2000"));

        command.choose(form);
        if (command.dialog == nullptr) {
            // About is a prompt the rig answers and records, so it is over by now and its one
            // message is the sign that the command ran.
            ASSERT_EQ(rig.prompts.Messages().size(), 1u) << "the About box did not come";
        }
        EXPECT_EQ(form.HeaderFields[1], 0x1000u) << "opening the command took the text";
        EXPECT_EQ(form.Edit5->text().toStdString(), "2000");
        // Saving stays off because the typed text has not become a value yet.
        EXPECT_FALSE(form.Savechanges1->isEnabled());
        if (command.dialog != nullptr) {
            QWidget* dialog = command.dialog(rig);
            ASSERT_TRUE(dialog->isVisible());
            dialog->close();
            ASSERT_FALSE(dialog->isVisible());
        }

        // Stops the case on failure, since the Tab below is meant for a box that has the focus.
        ASSERT_TRUE(WaitForFocus(form.Edit5)) << "the box did not get the focus back";
        EXPECT_EQ(form.Edit5->text().toStdString(), "2000") << "the text was thrown away";
        EXPECT_EQ(form.HeaderFields[1], 0x1000u);

        // Moving on to another control takes it, as it always does.
        QTest::keyClick(form.Edit5, Qt::Key_Tab);
        // The text is read as hexadecimal: "2000" becomes 0x2000, is shown padded to eight digits
        // and is marked as changed.
        EXPECT_EQ(form.HeaderFields[1], 0x2000u);
        EXPECT_EQ(form.Edit5->text().toStdString(), "00002000");
        EXPECT_EQ(TForm1::BoxColour(form.Edit5), kChangedValueRgb);
        EXPECT_TRUE(form.Savechanges1->isEnabled());
        rig.prompts.ClearShown();
    }
}

// Each case puts the focus on a control, opens a dialog from there and hands that control back.
// The window it belongs to must be disabled while the dialog is open, and after closing both the
// window and the control's focus must be back.
TEST(MainWindowDialogFocus, TheFocusGoesBackToTheControlThatOpenedTheDialog) {
    struct Case {
        const char* name;
        // Puts the focus where the user is, opens the dialog and returns the
        // control that should have the focus once it is closed.
        QWidget* (*open)(MainWindowRig&);
        QWidget* (*dialog)(MainWindowRig&);
    };
    const Case cases[] = {
        {"the characteristics dialog from its \"...\" button",
         [](MainWindowRig& rig) -> QWidget* {
             // click() called from code does not move the focus, so the button is given it first,
             // as a real press of Tab and Space would.
             rig.form1->Button2->setFocus(Qt::TabFocusReason);
             // The call has to return with the dialog still open, because the checks and the
             // close() come after it.
             rig.form1->Button2->click();
             return rig.form1->Button2;
         },
         [](MainWindowRig& rig) -> QWidget* { return rig.form4.get(); }},
        {"the section dialog from the section list",
         [](MainWindowRig& rig) -> QWidget* {
             QTreeWidget* list = rig.form1->ListView1;
             list->setFocus(Qt::MouseFocusReason);
             // The command edits the current row, so one is chosen before it is triggered.
             list->setCurrentItem(list->topLevelItem(0));
             rig.form1->EditSection1->trigger();
             return list;
         },
         [](MainWindowRig& rig) -> QWidget* { return rig.form5.get(); }},
        {"the flags dialog from the section dialog's \"...\" button",
         [](MainWindowRig& rig) -> QWidget* {
             // Here the origin sits in the section dialog and not in the main window, so this case
             // covers a dialog opened over a dialog.
             rig.form5->OpenForAdding();
             rig.form5->activateWindow();
             // A widget has the keyboard focus only in the active window. The lambda returns a
             // value, so it uses EXPECT_TRUE, as ASSERT_TRUE needs a void function.
             EXPECT_TRUE(QTest::qWaitForWindowActive(rig.form5.get()));
             rig.form5->Button3->setFocus(Qt::TabFocusReason);
             EXPECT_TRUE(WaitForFocus(rig.form5->Button3));
             rig.form5->Button3->click();
             return rig.form5->Button3;
         },
         [](MainWindowRig& rig) -> QWidget* { return rig.form6.get(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(DialogImage());
        QWidget* origin = testCase.open(rig);
        QWidget* dialog = testCase.dialog(rig);
        ASSERT_TRUE(dialog->isVisible());
        // window() is the top-level window of the origin: the main window in the first two cases,
        // the section dialog in the third.
        EXPECT_FALSE(origin->window()->isEnabled());

        dialog->close();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(origin->window()->isEnabled());
        EXPECT_TRUE(WaitForFocus(origin)) << "the focus did not come back";
        // Only the third case still has the section dialog open here, as the one its flags dialog
        // was opened from.
        if (rig.form5->isVisible()) rig.form5->close();
    }
}

// Opens a dialog, asks the main window to close and expects a refusal that leaves the window, the
// loaded target and the dialog as they were.
TEST(MainWindowDialogFocus, TheWindowCannotBeClosedWhileADialogIsOpen) {
    struct Case {
        const char* name;
        std::function<void(MainWindowRig&)> open;
        QWidget* (*dialog)(MainWindowRig&);
    };
    const Case cases[] = {
        {"Converter tool", [](MainWindowRig& rig) { rig.form1->Convertertool1->trigger(); },
         [](MainWindowRig& rig) -> QWidget* { return rig.form2.get(); }},
        {"History", [](MainWindowRig& rig) { rig.form1->History1->trigger(); },
         [](MainWindowRig& rig) -> QWidget* { return rig.form3.get(); }},
        {"Characteristics", [](MainWindowRig& rig) { rig.form1->Button2->click(); },
         [](MainWindowRig& rig) -> QWidget* { return rig.form4.get(); }},
        {"Add Section", [](MainWindowRig& rig) { rig.form1->AddSection1->trigger(); },
         [](MainWindowRig& rig) -> QWidget* { return rig.form5.get(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(DialogImage());
        testCase.open(rig);
        QWidget* dialog = testCase.dialog(rig);
        ASSERT_TRUE(dialog->isVisible());

        // QWidget::close() returns false when the close event is ignored, which is how the refusal
        // shows.
        EXPECT_FALSE(rig.form1->close()) << "the title bar closed the window under the dialog";
        EXPECT_TRUE(rig.form1->isVisible());
        EXPECT_TRUE(rig.form1->FileLoaded) << "the target was closed";
        EXPECT_TRUE(dialog->isVisible());

        dialog->close();
        // The refused close must not be carried out late: once the dialog is gone the window is
        // enabled and still there.
        EXPECT_TRUE(rig.form1->isEnabled());
        EXPECT_TRUE(rig.form1->isVisible());
    }
}

}  // namespace
