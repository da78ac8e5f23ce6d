// Escape in every dialog: it closes the dialog as Cancel does, so nothing
// changed in the dialog reaches the window below, which is usable again.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "DllCharacteristicsDialog.h"
#include "FlagChecklist.h"
#include "MainWindowTestWindows.h"

namespace {

// A rig with three sections loaded and a DLL characteristics dialog of its own.
struct EscapeRig {
    MainWindowRig rig;
    std::unique_ptr<TDllCharacteristicsDialog> dllFlags = std::make_unique<TDllCharacteristicsDialog>();

    EscapeRig() {
        rig.ShowActive();
        PeImageBuilder builder;
        builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020);
        builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, 0xC0000040);
        rig.Load(builder.Build());
    }
};

struct EscapeCase {
    const char* dialog;
    // Opens the dialog, changes something in it and gives it back.
    std::function<QWidget&(EscapeRig&)> openAndChange;
    // The window the dialog returns to, usable again after Escape.
    std::function<QWidget&(EscapeRig&)> below;
    // What Cancel leaves: the change never arrived.
    std::function<void(EscapeRig&)> expectUnchanged;
};

TEST(DialogEscape, EscapeClosesEveryDialogAsCancelDoes) {
    const auto mainWindow = [](EscapeRig& r) -> QWidget& { return *r.rig.form1; };
    const EscapeCase cases[] = {
        {"Converter",
         [](EscapeRig& r) -> QWidget& {
             r.rig.form2->ShowConverter();
             r.rig.form2->Edit1->setText(QStringLiteral("00401000"));
             return *r.rig.form2;
         },
         mainWindow, [](EscapeRig& r) { EXPECT_TRUE(r.rig.form2->Edit1->text().isEmpty()); }},
        {"History",
         [](EscapeRig& r) -> QWidget& {
             r.rig.form3->ShowHistory();
             return *r.rig.form3;
         },
         mainWindow, [](EscapeRig&) {}},
        {"Characteristics",
         [](EscapeRig& r) -> QWidget& {
             r.rig.form4->ShowCharacteristics();
             r.rig.form4->FlagBox(13)->click();  // "Dll"
             return *r.rig.form4;
         },
         mainWindow,
         [](EscapeRig& r) {
             EXPECT_EQ(r.rig.form1->HeaderFields[12] & 0x2000, 0u);
             EXPECT_FALSE(r.rig.form1->Savechanges1->isEnabled());
         }},
        {"Edit Section",
         [](EscapeRig& r) -> QWidget& {
             r.rig.form1->ListView1->setCurrentItem(r.rig.form1->ListView1->topLevelItem(0));
             r.rig.form5->OpenForEditing();
             r.rig.form5->Edit1->setText(QStringLiteral(".zzz"));
             return *r.rig.form5;
         },
         mainWindow,
         [](EscapeRig& r) {
             EXPECT_EQ(r.rig.form1->ListView1->topLevelItem(0)->text(0), ".text");
             EXPECT_FALSE(r.rig.form1->Savechanges1->isEnabled());
         }},
        {"Section Flags",
         [](EscapeRig& r) -> QWidget& {
             r.rig.form1->ListView1->setCurrentItem(r.rig.form1->ListView1->topLevelItem(0));
             r.rig.form5->OpenForEditing();
             r.rig.form5->Button3->click();
             r.rig.form6->CheckBox4->click();  // "Writeable"
             return *r.rig.form6;
         },
         [](EscapeRig& r) -> QWidget& { return *r.rig.form5; },
         [](EscapeRig& r) {
             EXPECT_TRUE(r.rig.form5->isVisible());
             EXPECT_EQ(r.rig.form5->Edit6->text(), "60000020");
         }},
        {"DLL Characteristics",
         [](EscapeRig& r) -> QWidget& {
             r.dllFlags->Open(0x8160, r.rig.form1.get());
             r.dllFlags->Flags->Box(1)->click();
             return *r.dllFlags;
         },
         mainWindow, [](EscapeRig&) {}},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.dialog);
        EscapeRig r;
        QSignalSpy dllAccepted(r.dllFlags.get(), &TDllCharacteristicsDialog::Accepted);
        QWidget& dialog = c.openAndChange(r);
        ASSERT_TRUE(dialog.isVisible());
        // qWaitForWindowActive counts a window as active when its transient parent is: wait for the dialog itself.
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 2000));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr && focus->window() == &dialog ? focus : &dialog, Qt::Key_Escape);

        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(c.below(r).isEnabled());
        EXPECT_EQ(dllAccepted.count(), 0);
        c.expectUnchanged(r);
    }
}

}  // namespace
