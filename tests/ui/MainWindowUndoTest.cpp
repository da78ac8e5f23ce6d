// Undo and redo of the edits not yet saved (Ctrl+Z, Ctrl+Shift+Z) in the
// main window and the file structure window, Escape in a header box, the
// pending colour of section rows and the tab order of the controls.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "FileStructureWindow.h"
#include "ListViewLook.h"
#include "MainWindowTestWindows.h"
#include "StructureWindowTesting.h"
#include "pe/HeaderFieldTable.h"

namespace {

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.Header().EntryPoint = 0x1010;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// The keys as the user presses them, to whatever holds the focus now.
void PressKeys(Qt::KeyboardModifiers modifiers, Qt::Key key = Qt::Key_Z) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, key, modifiers);
}
void PressUndo() { PressKeys(Qt::ControlModifier); }
void PressRedo() { PressKeys(Qt::ControlModifier | Qt::ShiftModifier); }

void ExpectBox(const QLineEdit* box, const char* text, unsigned colour) {
    EXPECT_EQ(box->text().toStdString(), text);
    EXPECT_EQ(TForm1::BoxColour(box), colour);
}

// Whether the section list's row shows the pending colour.
bool RowShownPending(const TForm1& form, int row) {
    const QTreeWidgetItem* item = form.ListView1->topLevelItem(row);
    return item != nullptr && item->data(0, Qt::ForegroundRole).isValid() &&
           item->foreground(0).color() == ChangedValueColour(form.ListView1->palette());
}

// Edits row's name through "Edit Section" and OK, and waits until the main
// window is active again.
void RenameRow(MainWindowRig& rig, int row, const QString& name) {
    rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(row));
    rig.form1->EditSection1->trigger();
    rig.form5->Edit1->setText(name);
    rig.form5->Button1->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form1.get()));
    rig.form1->ListView1->setFocus();
}

TEST(MainWindowUndo, EscapePutsBackWhatTheBoxShowedAndKeepsTheFocus) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TypeAndLeave(form.Edit5, QStringLiteral("2000"));  // green from here on

    const struct {
        const char* name;
        QLineEdit* box;
        const char* shown;
        unsigned colour;
    } cases[] = {
        {"a box as loaded", form.Edit6, "00400000", kLoadedValueRgb},
        {"a box already changed", form.Edit5, "00002000", kChangedValueRgb},
    };
    for (const auto& box : cases) {
        SCOPED_TRACE(box.name);
        TypeInto(box.box, QStringLiteral("ABCD"));
        QTest::keyClick(box.box, Qt::Key_Escape);
        ExpectBox(box.box, box.shown, box.colour);
        EXPECT_TRUE(box.box->hasFocus());
        // Left now, the box takes nothing new.
        QTest::keyClick(box.box, Qt::Key_Tab);
        ExpectBox(box.box, box.shown, box.colour);
    }
    EXPECT_EQ(form.HeaderFields[1], 0x2000u);
    EXPECT_EQ(form.HeaderFields[2], 0x400000u);
}

TEST(MainWindowUndo, TheKeysStepABoxEditBackAndForth) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    EXPECT_FALSE(form.Undo1->isEnabled());
    EXPECT_FALSE(form.Redo1->isEnabled());

    TypeAndLeave(form.Edit5, QStringLiteral("2000"));  // the focus is in Edit6 now
    EXPECT_TRUE(form.Undo1->isEnabled());
    PressUndo();
    ExpectBox(form.Edit5, "00001010", kLoadedValueRgb);
    EXPECT_FALSE(form.HasPendingEdits());
    EXPECT_FALSE(form.Savechanges1->isEnabled());
    EXPECT_FALSE(form.Undo1->isEnabled());
    EXPECT_TRUE(form.Redo1->isEnabled());

    PressRedo();
    ExpectBox(form.Edit5, "00002000", kChangedValueRgb);
    EXPECT_EQ(form.HeaderFields[1], 0x2000u);
    EXPECT_TRUE(form.Savechanges1->isEnabled());
    EXPECT_FALSE(form.Redo1->isEnabled());
}

TEST(MainWindowUndo, ABoxUndoesItsOwnTypingBeforeTheWindowsEdits) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TypeAndLeave(form.Edit5, QStringLiteral("2000"));
    const QString shown = form.Edit7->text();
    TypeInto(form.Edit7, QStringLiteral("77"));

    for (int press = 0; press < 5 && form.Edit7->isUndoAvailable(); ++press) {
        PressUndo();
        ExpectBox(form.Edit5, "00002000", kChangedValueRgb);
    }
    EXPECT_EQ(form.Edit7->text(), shown) << "the box's own undo put back its text";
    EXPECT_TRUE(form.Edit7->hasFocus());

    // Nothing of its own left: the window's last edit goes.
    PressUndo();
    ExpectBox(form.Edit5, "00001010", kLoadedValueRgb);
    EXPECT_EQ(form.Edit7->text(), shown);
}

TEST(MainWindowUndo, TheKeysStepASectionEditAndItsColourBackAndForth) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    EXPECT_FALSE(RowShownPending(form, 0));
    EXPECT_FALSE(RowShownPending(form, 1));

    RenameRow(rig, 1, QStringLiteral(".renamed"));
    EXPECT_EQ(form.ListView1->topLevelItem(1)->text(0), ".renamed");
    EXPECT_TRUE(RowShownPending(form, 1));
    EXPECT_FALSE(RowShownPending(form, 0));

    PressUndo();
    EXPECT_EQ(form.ListView1->topLevelItem(1)->text(0), ".data");
    EXPECT_FALSE(RowShownPending(form, 1));
    EXPECT_FALSE(form.HasPendingEdits());

    PressRedo();
    EXPECT_EQ(form.ListView1->topLevelItem(1)->text(0), ".renamed");
    EXPECT_TRUE(RowShownPending(form, 1));

    // Named back, the row is as loaded again.
    RenameRow(rig, 1, QStringLiteral(".data"));
    EXPECT_FALSE(RowShownPending(form, 1));
}

TEST(MainWindowUndo, AddingAndRemovingRowsAreStepsWithTheirCount) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;

    form.AddSection1->trigger();
    rig.form5->Edit1->setText(QStringLiteral(".new"));
    rig.form5->Button1->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 3);
    EXPECT_TRUE(RowShownPending(form, 2)) << "an added row is pending";
    ExpectBox(form.Edit13, "0003", kChangedValueRgb);

    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
    form.RemoveSection1->trigger();
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 2);
    // Two rows again, as loaded in number: the count is red, the rows pending.
    ExpectBox(form.Edit13, "0002", kLoadedValueRgb);
    EXPECT_TRUE(form.HasPendingEdits());

    form.ListView1->setFocus();
    PressUndo();
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data", ".new"}));
    ExpectBox(form.Edit13, "0003", kChangedValueRgb);
    PressUndo();
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data"}));
    ExpectBox(form.Edit13, "0002", kLoadedValueRgb);
    EXPECT_FALSE(form.HasPendingEdits());
    EXPECT_FALSE(form.Undo1->isEnabled());
}

TEST(MainWindowUndo, FlagsSetThroughTheCharacteristicsDialogAreAStep) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    const QString loaded = form.Edit16->text();

    form.Button2->click();
    rig.form4->FlagBox(1)->click();  // relocations stripped
    rig.form4->Button1->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_NE(form.Edit16->text(), loaded);
    EXPECT_EQ(TForm1::BoxColour(form.Edit16), kChangedValueRgb);

    form.ListView1->setFocus();
    PressUndo();
    EXPECT_EQ(form.Edit16->text(), loaded);
    EXPECT_EQ(TForm1::BoxColour(form.Edit16), kLoadedValueRgb);
    EXPECT_FALSE(form.HasPendingEdits());
}

TEST(MainWindowUndo, TheKeysStepAStructureWindowEditWhileThatWindowIsActive) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    const HeaderField& version = *FieldBySetName("MajorImageVersion");
    const std::uint64_t loaded = form.PendingFieldValue(version);
    const auto cell = [&] { return window.FieldIndex(version).siblingAtColumn(1).data().toString().toStdString(); };
    const std::string loadedText = cell();
    TypeValue(window, window.FieldIndex(version), QStringLiteral("5"));
    ASSERT_EQ(form.PendingFieldValue(version), 5u);
    ASSERT_EQ(cell(), "0005");
    window.Tree->setFocus();

    PressUndo();
    EXPECT_EQ(form.PendingFieldValue(version), loaded);
    EXPECT_FALSE(form.FieldChanged(version));
    EXPECT_EQ(cell(), loadedText);
    EXPECT_FALSE(form.HasPendingEdits());

    PressRedo();
    EXPECT_EQ(form.PendingFieldValue(version), 5u);
    EXPECT_TRUE(form.FieldChanged(version));
    EXPECT_EQ(cell(), "0005");

    // A box edit undone from the structure window shows there as well.
    const HeaderField& entryPoint = *FieldBySetName("EntryPoint");
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TypeAndLeave(form.Edit5, QStringLiteral("2000"));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Tree->setFocus();
    PressUndo();
    ExpectBox(form.Edit5, "00001010", kLoadedValueRgb);
    EXPECT_EQ(window.FieldIndex(entryPoint).siblingAtColumn(1).data().toString(), "00001010");
    EXPECT_EQ(form.PendingFieldValue(version), 5u) << "one step at a time";
}

TEST(MainWindowUndo, AReloadOrASaveStartsTheHistoryAfresh) {
    const struct {
        const char* name;
        std::function<void(MainWindowRig&)> start;
    } cases[] = {
        {"reload",
         [](MainWindowRig& rig) {
             rig.prompts.QueueYesNo(true);  // the changes not saved are lost
             rig.form1->Reload1->trigger();
         }},
        {"save", [](MainWindowRig& rig) { rig.form1->Savechanges1->trigger(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(TwoSectionImage());
        TForm1& form = *rig.form1;
        TypeAndLeave(form.Edit5, QStringLiteral("2000"));
        TypeAndLeave(form.Edit7, QStringLiteral("4000"));
        PressUndo();
        ASSERT_TRUE(form.Undo1->isEnabled());
        ASSERT_TRUE(form.Redo1->isEnabled());

        testCase.start(rig);
        EXPECT_TRUE(rig.prompts.Messages().empty());
        EXPECT_FALSE(form.Undo1->isEnabled());
        EXPECT_FALSE(form.Redo1->isEnabled());
        const QString shown = form.Edit5->text();
        form.ListView1->setFocus();
        PressUndo();
        EXPECT_EQ(form.Edit5->text(), shown);
    }
}

TEST(MainWindowUndo, TabGoesThroughTheControlsInTheirPlacesOnScreen) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    std::vector<QWidget*> expected{form.Edit1, form.Button1};
    for (int index = 1; index <= 14; ++index) {
        expected.push_back(form.HeaderBox(index));
        if (form.HeaderBox(index) == form.Edit16) expected.push_back(form.Button2);
    }
    expected.insert(expected.end(), {form.ListView1, form.ListView2, form.ListView3});

    form.Edit1->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.Edit1->hasFocus(); }, 2000));
    for (std::size_t step = 1; step < expected.size(); ++step) {
        SCOPED_TRACE(step);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[step]);
    }
}

}  // namespace
