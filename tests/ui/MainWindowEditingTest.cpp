// Editing the header value boxes: a value is taken when its box is left.

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include "MainWindowTestWindows.h"

namespace {

Bytes EditingImage() {
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = 0x400;
    builder.Header().Subsystem = 2;
    builder.Header().EntryPoint = 0x1000;
    builder.Header().CheckSum = 0;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    return builder.Build();
}

struct EditCase {
    const char* name;
    int index;
    const char* typed;
    const char* shown;     // the box's text once left
    std::uint32_t stored;  // HeaderFields[index] afterwards
    bool changed;          // green, and "Save changes" enabled
};

const EditCase kEditCases[] = {
    {"the loaded value, shorter", 11, "400", "00000400", 0x400, false},
    {"lower case, padded to a word", 8, "abc", "0ABC", 0xABC, true},
    {"an emptied box", 11, "", "00000400", 0x400, false},
    {"a letter beyond F", 1, "12G4", "00001000", 0x1000, false},
    {"a 0x prefix", 1, "0x10", "00001000", 0x1000, false},
    {"a leading blank", 1, " 1", "00001000", 0x1000, false},
    {"all 32 bits", 13, "ffffffff", "FFFFFFFF", 0xFFFFFFFF, true},
    {"a word box's loaded value", 14, "e0", "00E0", 0xE0, false},
};

TEST(MainWindowEditing, LeavingABoxTakesAndNormalisesItsValue) {
    for (const EditCase& edit : kEditCases) {
        SCOPED_TRACE(edit.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(EditingImage());
        QLineEdit* box = rig.form1->HeaderBox(edit.index);

        TypeAndLeave(box, QString::fromLatin1(edit.typed));

        EXPECT_EQ(box->text().toStdString(), edit.shown);
        EXPECT_EQ(rig.form1->HeaderFields[static_cast<std::size_t>(edit.index)], edit.stored);
        EXPECT_EQ(TForm1::BoxColour(box), edit.changed ? kChangedValueRgb : kLoadedValueRgb);
        EXPECT_EQ(rig.form1->Savechanges1->isEnabled(), edit.changed);
        EXPECT_TRUE(box->styleSheet().isEmpty()) << "a style sheet would hide the palette's colour";
    }
}

TEST(MainWindowEditing, AValueTypedBackToTheLoadedOneIsNoLongerAChange) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(EditingImage());
    TypeAndLeave(rig.form1->Edit5, QStringLiteral("2000"));
    ASSERT_EQ(TForm1::BoxColour(rig.form1->Edit5), kChangedValueRgb);
    TypeAndLeave(rig.form1->Edit5, QStringLiteral("1000"));
    EXPECT_EQ(rig.form1->HeaderFields[1], 0x1000u);
    EXPECT_EQ(TForm1::BoxColour(rig.form1->Edit5), kLoadedValueRgb);
    EXPECT_FALSE(rig.form1->Savechanges1->isEnabled());
    EXPECT_FALSE(rig.form1->HasPendingEdits());
    // Nothing to save: closing the window asks nothing (an unexpected
    // prompt fails the test).
    EXPECT_TRUE(rig.form1->close());
    EXPECT_TRUE(rig.prompts.Choices().empty());
}

TEST(MainWindowEditing, TextIsNotTakenWhileTheBoxKeepsTheFocus) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(EditingImage());
    TypeInto(rig.form1->Edit5, QStringLiteral("2000"));
    EXPECT_EQ(rig.form1->HeaderFields[1], 0x1000u);

    // The focus goes away for a moment without the user moving on to another
    // control: the box is not left, and the text stays as typed.
    const struct {
        const char* name;
        Qt::FocusReason reason;
    } moments[] = {
        {"the box's own context menu", Qt::PopupFocusReason},
        {"the menu bar taking the keyboard (Alt)", Qt::MenuBarFocusReason},
        {"another window or a prompt taking over", Qt::ActiveWindowFocusReason},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        QFocusEvent away(QEvent::FocusOut, moment.reason);
        QCoreApplication::sendEvent(rig.form1->Edit5, &away);
        EXPECT_EQ(rig.form1->HeaderFields[1], 0x1000u);
        EXPECT_EQ(rig.form1->Edit5->text().toStdString(), "2000");
        EXPECT_FALSE(rig.form1->Savechanges1->isEnabled());
    }
}

TEST(MainWindowEditing, ReadOnlyBoxesAreNeverRewritten) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(EditingImage());
    for (QLineEdit* box : {rig.form1->Edit13, rig.form1->Edit16}) {
        box->setText(QStringLiteral("zz"));
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(box->text().toStdString(), "zz");
    }
    EXPECT_EQ(rig.form1->HeaderFields[9], 1u);
    EXPECT_EQ(rig.form1->HeaderFields[12], 0x0102u);
    EXPECT_FALSE(rig.form1->Savechanges1->isEnabled());
}

TEST(MainWindowEditing, BoxesOfFieldsPastTheEndOfTheFileAreEmptyAndUnchangedUntilTyped) {
    MainWindowRig rig;
    rig.ShowActive();
    // The file ends right after Size Of Code (0x1C from the signature at
    // 0x80): every box field from Entry Point (0x28) on has no bytes.
    Bytes image = EditingImage();
    image.resize(0x80 + 0x20);
    rig.Load(image);
    TForm1& form = *rig.form1;

    struct Case {
        int index;
        const char* shown;
        bool missing;
    };
    const Case cases[] = {
        {1, "", true},        // Entry Point
        {2, "", true},        // Image Base
        {8, "", true},        // Subsystem
        {13, "", true},       // Checksum
        {9, "0001", false},   // Number Of Sections, in the file header
        {14, "00E0", false},  // Size Of Optional Header
    };
    for (const Case& box : cases) {
        SCOPED_TRACE(box.index);
        EXPECT_EQ(form.HeaderBox(box.index)->text().toStdString(), box.shown);
        EXPECT_EQ(form.HeaderBox(box.index)->toolTip().toStdString(), box.missing ? "past the end of the file" : "");
    }

    // Left empty, a box keeps the value as loaded: nothing to save.
    TypeAndLeave(form.Edit5, QString());
    TypeAndLeave(form.Edit12, QStringLiteral(" "));
    EXPECT_TRUE(form.Edit5->text().isEmpty());
    EXPECT_TRUE(form.Edit12->text().isEmpty());
    EXPECT_EQ(TForm1::BoxColour(form.Edit5), kLoadedValueRgb);
    EXPECT_FALSE(form.Savechanges1->isEnabled());
    EXPECT_FALSE(form.HasPendingEdits());
    EXPECT_EQ(form.EditsToSave().Fields, form.PeInfo.FieldValues);

    // A value typed there is a change; emptied again, the box holds no value
    // again, as loaded.
    TypeAndLeave(form.Edit5, QStringLiteral("1234"));
    EXPECT_EQ(form.Edit5->text().toStdString(), "00001234");
    EXPECT_EQ(TForm1::BoxColour(form.Edit5), kChangedValueRgb);
    EXPECT_TRUE(form.Savechanges1->isEnabled());
    TypeAndLeave(form.Edit5, QString());
    EXPECT_TRUE(form.Edit5->text().isEmpty());
    EXPECT_EQ(TForm1::BoxColour(form.Edit5), kLoadedValueRgb);
    EXPECT_FALSE(form.HasPendingEdits());
    EXPECT_EQ(form.EditsToSave().Fields, form.PeInfo.FieldValues);

    // Another target's boxes say nothing of this one's missing fields.
    rig.Load(EditingImage());
    EXPECT_EQ(form.Edit5->text().toStdString(), "00001000");
    EXPECT_TRUE(form.Edit5->toolTip().isEmpty());
}

TEST(MainWindowEditing, TheSectionDialogsEntriesUseTheSameParser) {
    MainWindowRig rig;
    rig.Load(EditingImage());
    EXPECT_EQ(rig.form1->ParseHexField(QStringLiteral("1a"), 15, true).toStdString(), "0000001A");
    EXPECT_EQ(rig.form1->HeaderFields[15], 0x1Au);
    EXPECT_EQ(rig.form1->ParseHexField(QStringLiteral("$1"), 15, true).toStdString(), "0000001A");
    EXPECT_EQ(rig.form1->HeaderFields[15], 0x1Au);
}

}  // namespace
