// The section header dialog over a target with three sections: editing the
// selected row, composing a new one, and what each way of closing leaves in
// the main window's section list.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "DialogTestWindows.h"

namespace {

// Drives the section header dialog (`form5`) through real widgets and checks what reaches the main
// window's section list. `OpenRow` or `OpenForAdding` fills the six boxes, a test then types or
// sets texts, and `Button1` applies them while `Button2` or closing the window drops them. The
// dialog shares state with the main window: `HeaderFields` slots 15 to 18 hold the numeric boxes'
// values, and `Savechanges1` shows whether a change is pending. A target must be loaded, and a row
// made current for editing, before the dialog opens. Rows and boxes are compared as text in one
// order: name, VOffset, VSize, ROffset, RSize, Flags.
const QStringList kTextRow{".text", "00001000", "00001000", "00000400", "00000200", "60000020"};
const QStringList kRdataRow{".rdata", "00002000", "00001000", "00000600", "00000200", "40000040"};

// Copies the texts out of the list, so a result taken before an action can be compared with one
// taken after it even if the tree items were changed or replaced in between.
std::vector<QStringList> ListRows(const TForm1& form1) {
    std::vector<QStringList> rows;
    for (int i = 0; i < form1.ListView1->topLevelItemCount(); ++i)
        rows.push_back(RowTexts(form1.ListView1->topLevelItem(i)));
    return rows;
}

// The order is the list's column order, which is what lets the result be compared directly with
// `RowTexts` or `kTextRow`.
QStringList Boxes(const TForm5& form) {
    return {form.Edit1->text(), form.Edit2->text(), form.Edit3->text(),
            form.Edit4->text(), form.Edit5->text(), form.Edit6->text()};
}

// Gives the boxes themselves in the same order as `Boxes`, so a list column number also indexes
// its box: column 4 is RSize and `Edit5`.
std::vector<QLineEdit*> BoxList(const TForm5& form) {
    return {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6};
}

// Loads three sections and opens the dialog on row `row` for editing.
void OpenRow(DialogWindows& windows, int row) {
    // The order matters. Loading fills the list, the current item then selects one of its rows,
    // and only after that can the dialog read the row it is to edit. `row` counts from 0 and must
    // be below 3.
    windows.Load(ImageWithSections(3));
    windows.form1->ListView1->setCurrentItem(windows.form1->ListView1->topLevelItem(row));
    windows.form5->OpenForEditing();
}

// Opening for editing has to fill the boxes and the numeric copies behind them, and disable the
// main window so that the selection cannot change under the dialog.
TEST(SectionHeaderTest, EditingShowsTheSelectedRow) {
    DialogWindows windows;
    OpenRow(windows, 1);
    TForm5& form = *windows.form5;
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(windows.form1->isEnabled());
    EXPECT_EQ(form.windowTitle(), "Edit Section");
    EXPECT_EQ(Boxes(form), kRdataRow);
    EXPECT_TRUE(form.SectionEditMode);
    const auto& fields = windows.form1->HeaderFields;
    // The last four header slots hold the row's numbers without its name and flags: 15 is VOffset,
    // 16 VSize, 17 ROffset and 18 RSize. Comparing up to `end()` also checks that exactly four
    // slots follow index 14.
    EXPECT_EQ(std::vector<std::uint32_t>(fields.begin() + 15, fields.end()),
              std::vector<std::uint32_t>({0x2000, 0x1000, 0x600, 0x200}));
    for (QLineEdit* box : BoxList(form)) EXPECT_FALSE(box->isReadOnly());
    EXPECT_TRUE(form.Button3->isEnabled());
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    EXPECT_EQ(form.ComboBox1->currentText(), "none");
}

// The blank row starts from the placeholder ".name" and zeros, whatever row is selected in the
// list. `SectionEditMode` being false is what distinguishes appending a row from changing the
// selected one.
TEST(SectionHeaderTest, AddingShowsABlankRow) {
    DialogWindows windows;
    windows.Load(ImageWithSections(3));
    TForm5& form = *windows.form5;
    form.OpenForAdding();
    EXPECT_EQ(form.windowTitle(), "Add Section");
    EXPECT_EQ(Boxes(form), QStringList({".name", "00000000", "00000000", "00000000", "00000000", "00000000"}));
    EXPECT_FALSE(form.SectionEditMode);
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_FALSE(form.Edit6->isReadOnly());
    EXPECT_TRUE(form.Button3->isEnabled());
}

TEST(SectionHeaderTest, ALeftNumberBoxShowsEightDigitsOrItsLastValue) {
    // Row 0 has VSize 00001000.
    const std::pair<QString, QString> cases[] = {
        {"1a", "0000001A"}, {"12G4", "0000001A"}, {"", "0000001A"}, {"ABCDEF01", "ABCDEF01"}, {"$10", "ABCDEF01"},
    };
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    // The boxes normalise their text when the focus leaves them, and focus events are only
    // delivered in the active window, so this must come before the typing.
    ActivateForFocus(form);
    // One dialog serves all the cases, so each starts from the value the previous one left. "1a"
    // becomes 0000001A, then "12G4" and the empty text fall back to it; ABCDEF01 replaces it and
    // is what "$10" falls back to.
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed.toStdString());
        TypeAndLeave(form.Edit3, typed);
        EXPECT_EQ(form.Edit3->text(), shown);
    }
    // The refused "$10" must leave the number behind the box alone too, not just the text on show.
    EXPECT_EQ(windows.form1->HeaderFields[16], 0xABCDEF01u);
}

// Checks the fallback value before any valid number has been typed: the row's own value when
// editing, and zero when adding.
TEST(SectionHeaderTest, AnInvalidNumberRevertsToTheRowValueOrToZeroWhenAdding) {
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    ActivateForFocus(form);
    TypeAndLeave(form.Edit3, "12G4");
    EXPECT_EQ(form.Edit3->text(), "00001000");
    // Cancelling ends the editing session, so the opening below has to reset the stored numbers.
    // Without a reset, an invalid text could bring back row 0's 00001000 instead of 00000000.
    form.Button2->click();

    // A value left by the edit above does not come back in a new row.
    form.OpenForAdding();
    ActivateForFocus(form);
    for (QLineEdit* box : {form.Edit2, form.Edit3, form.Edit4, form.Edit5}) {
        TypeAndLeave(box, "x");
        EXPECT_EQ(box->text(), "00000000");
    }
}

TEST(SectionHeaderTest, OkAppliesTheBoxesToTheSelectedRow) {
    struct Case {
        const char* change;
        int column;  // of the row, 0 being the name
        QString text;
    };
    const Case cases[] = {
        {"name case", 0, ".TEXT"},  {"VOffset", 1, "00001200"}, {"VSize", 2, "00000800"},
        {"ROffset", 3, "00000600"}, {"RSize", 4, "00000400"},   {"Flags", 5, "E0000020"},
    };
    // Each case gets new windows because "Save changes" must start disabled; a change applied by
    // an earlier case would leave it enabled and hide a column whose change goes unnoticed. The
    // ".TEXT" case shows that a difference in letter case alone counts as a change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        DialogWindows windows;
        OpenRow(windows, 0);
        TForm5& form = *windows.form5;
        ASSERT_FALSE(windows.form1->Savechanges1->isEnabled());
        // `setText` leaves the focus where it is, so OK has to take the text as it stands in the
        // box. The case texts are therefore already in their final form of eight upper-case
        // digits.
        BoxList(form)[static_cast<std::size_t>(c.column)]->setText(c.text);
        form.Button1->click();

        QStringList expected = kTextRow;
        expected[c.column] = c.text;
        EXPECT_EQ(RowTexts(windows.form1->ListView1->topLevelItem(0)), expected);
        EXPECT_TRUE(windows.form1->Savechanges1->isEnabled());
        EXPECT_EQ(windows.form1->ListView1->topLevelItemCount(), 3);
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(windows.form1->isEnabled());
    }
}

TEST(SectionHeaderTest, TheNameTakesOnlyCharactersOfOneByte) {
    // Typed or pasted, a character outside Latin-1 never reaches the box, so
    // it can never be saved as a '?'.
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    QLineEdit* name = form.Edit1;
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    // One key press per character, as a keyboard or an input method sends
    // them (QTest::keyClicks knows ASCII only).
    for (const QString& typed : {QStringLiteral("A"), QStringLiteral("\u20AC"), QStringLiteral("\u00E9"),
                                 QStringLiteral("\u4E2D"), QStringLiteral("\U0001F600")}) {
        // Of the five characters only "A" and U+00E9 fit in one byte. The last one is a surrogate
        // pair, two UTF-16 units in one key event, and neither half may get through.
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, typed, Qt::NoModifier);
    }
    EXPECT_EQ(name->text(), QString::fromUtf8("Aé"));
    // An insertion with one unacceptable character is refused whole: the "x" in front of it does
    // not arrive either.
    name->insert(QString::fromUtf8("x\U0001F600"));  // as a paste arrives
    EXPECT_EQ(name->text(), QString::fromUtf8("Aé"));
    name->insert(QStringLiteral("\u00FF"));
    EXPECT_EQ(name->text(), QString::fromUtf8("Aéÿ"));

    form.Button1->click();
    EXPECT_EQ(windows.form1->ListView1->topLevelItem(0)->text(0), QString::fromUtf8("Aéÿ"));
    // The list shows Unicode text, while the row handed on for saving holds one byte per
    // character: U+00E9 becomes E9 and U+00FF becomes FF.
    EXPECT_EQ(windows.form1->SectionListRows()[0].Name, "A\xE9\xFF");
}

// Tries both starting states, because OK without a change must neither enable "Save changes" nor
// disable it when an earlier edit is still pending.
TEST(SectionHeaderTest, OkWithoutAChangeLeavesSaveChangesAsItWas) {
    for (const bool saveEnabled : {false, true}) {
        SCOPED_TRACE(saveEnabled ? "enabled before" : "disabled before");
        DialogWindows windows;
        OpenRow(windows, 2);
        windows.form1->Savechanges1->setEnabled(saveEnabled);
        const std::vector<QStringList> before = ListRows(*windows.form1);
        windows.form5->Button1->click();
        EXPECT_EQ(windows.form1->Savechanges1->isEnabled(), saveEnabled);
        EXPECT_EQ(ListRows(*windows.form1), before);
    }
}

TEST(SectionHeaderTest, OkWhenAddingAppendsARowAndCountsIt) {
    DialogWindows windows;
    windows.Load(ImageWithSections(3));
    TForm5& form = *windows.form5;
    form.OpenForAdding();
    form.Edit1->setText(".new");
    form.Edit2->setText("00004000");
    form.Button1->click();

    TForm1& form1 = *windows.form1;
    ASSERT_EQ(form1.ListView1->topLevelItemCount(), 4);
    EXPECT_EQ(RowTexts(form1.ListView1->topLevelItem(3)),
              QStringList({".new", "00004000", "00000000", "00000000", "00000000", "00000000"}));
    EXPECT_EQ(RowTexts(form1.ListView1->topLevelItem(0)), kTextRow);
    // Slot 9 is the section count behind `Edit13`. It has to move with the list, from 3 to 4, and
    // the box takes the changed colour because the new count is not in the file yet.
    EXPECT_EQ(form1.HeaderFields[9], 4u);
    EXPECT_EQ(form1.Edit13->text(), "0004");
    EXPECT_EQ(TForm1::BoxColour(form1.Edit13), kChangedValueRgb);
    EXPECT_TRUE(form1.Savechanges1->isEnabled());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form1.isEnabled());
    // Closing empties the boxes, so nothing of this row can be mistaken for the contents of the
    // next opening.
    EXPECT_EQ(Boxes(form), QStringList({"", "", "", "", "", ""}));
}

TEST(SectionHeaderTest, CancelAndTheCloseButtonApplyNothing) {
    struct Case {
        const char* path;
        bool adding;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*close)(TForm5&);
    };
    const Case cases[] = {
        {"Cancel while editing", false, [](TForm5& form) { form.Button2->click(); }},
        {"close button while editing", false, [](TForm5& form) { form.close(); }},
        {"Cancel while adding", true, [](TForm5& form) { form.Button2->click(); }},
        {"close button while adding", true, [](TForm5& form) { form.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DialogWindows windows;
        OpenRow(windows, 0);
        TForm5& form = *windows.form5;
        // `OpenRow` has already opened the dialog for editing, so that session is cancelled before
        // one for adding starts. Row 0 stays current, which the reopening at the end of the loop
        // relies on.
        if (c.adding) {
            form.Button2->click();
            form.OpenForAdding();
        }
        const std::vector<QStringList> before = ListRows(*windows.form1);
        // Without this change the comparison below would prove nothing, since closing an untouched
        // dialog leaves the list as it was anyway.
        form.Edit1->setText(".renamed");
        c.close(form);

        EXPECT_EQ(ListRows(*windows.form1), before);
        EXPECT_FALSE(windows.form1->Savechanges1->isEnabled());
        EXPECT_EQ(windows.form1->Edit13->text(), "0003");
        EXPECT_EQ(Boxes(form), QStringList({"", "", "", "", "", ""}));
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(windows.form1->isEnabled());

        form.OpenForEditing();
        EXPECT_EQ(Boxes(form), kTextRow) << "the next opening is filled afresh";
    }
}

TEST(SectionHeaderTest, ARowOfATargetThatIsNotWritableIsOnlyShown) {
    DialogWindows windows;
    windows.Load(ImageWithSections(3));
    // Root ignores permission bits, so the read-only load is set up by hand:
    // the dialog reads only this flag.
    windows.form1->FileWritable = false;
    windows.form1->ListView1->setCurrentItem(windows.form1->ListView1->topLevelItem(0));
    TForm5& form = *windows.form5;
    form.OpenForEditing();

    EXPECT_EQ(Boxes(form), kTextRow);
    for (QLineEdit* box : BoxList(form)) EXPECT_TRUE(box->isReadOnly());
    EXPECT_FALSE(form.Button3->isEnabled());
    EXPECT_FALSE(form.ComboBox1->isEnabled());
    // OK still closes a dialog that only shows a row, but it must not mark anything as changed.
    form.Button1->click();
    EXPECT_EQ(RowTexts(windows.form1->ListView1->topLevelItem(0)), kTextRow);
    EXPECT_FALSE(windows.form1->Savechanges1->isEnabled());
}

// Two dialogs are stacked here and a value passes back one level at a time: OK in the flags dialog
// writes `Edit6` only, and OK in the section dialog then writes the row.
TEST(SectionHeaderTest, TheFlagsButtonEditsTheFlagsBoxInTheFlagsDialog) {
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    TForm6& flags = *windows.form6;
    form.Button3->click();
    EXPECT_TRUE(flags.isVisible());
    EXPECT_FALSE(form.isEnabled());
    EXPECT_EQ(flags.FlagsRemainder, 0x60000020u);
    EXPECT_EQ(flags.Label1->text(), "60000020");

    // The box stands for 80000000h, so 60000020 becomes E0000020 and the bits already set are
    // kept.
    flags.CheckBox4->click();  // "Writeable"
    flags.Button1->click();
    EXPECT_FALSE(flags.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(form.Edit6->text(), "E0000020");

    form.Button1->click();
    EXPECT_EQ(windows.form1->ListView1->topLevelItem(0)->text(5), "E0000020");
    EXPECT_TRUE(windows.form1->Savechanges1->isEnabled());
}

// The alignment is the sixth hex digit from the right. Code 0 is "none" and codes 1 to 14 mean 2
// to the power of code minus 1 bytes: the D in 42D00040 is 13, so 2^12 = 4096 bytes.
TEST(SectionHeaderTest, TheFlagsBoxTakesEightDigitsAndTheAlignmentFollowsIt) {
    struct Case {
        QString typed;
        QString shown;
        QString alignment;  // "" for the undefined code 15
    };
    // Row 0's flags are 60000020; a text that is no value brings back the last one.
    const Case cases[] = {
        {"60500020", "60500020", "16 bytes"},   {"c0000040", "C0000040", "none"},     {"", "C0000040", "none"},
        {"40100040", "40100040", "1 byte"},     {"e00040", "00E00040", "8192 bytes"}, {"F00000", "00F00000", ""},
        {"42D00040", "42D00040", "4096 bytes"},
    };
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    ActivateForFocus(form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        TypeAndLeave(form.Edit6, c.typed);
        EXPECT_EQ(form.Edit6->text(), c.shown);
        EXPECT_EQ(form.ComboBox1->currentText(), c.alignment);
    }
    // Letters past hex are refused as they are typed.
    TypeInto(form.Edit6, "6G0Z0");
    EXPECT_EQ(form.Edit6->text(), "600");
    // Leaving the box is what pads the text, so "600" stays short until the Tab key moves the
    // focus on.
    QTest::keyClick(form.Edit6, Qt::Key_Tab);
    EXPECT_EQ(form.Edit6->text(), "00000600");

    form.Button1->click();
    EXPECT_EQ(windows.form1->ListView1->topLevelItem(0)->text(5), "00000600");
}

TEST(SectionHeaderTest, TheAlignmentChoiceSetsOnlyTheAlignmentBits) {
    struct Case {
        int item;
        QString flags;
    };
    // The item number is the alignment code itself, placed at bit 20. Starting from 60000020, item
    // 14 gives 60E00020; item 1 must first clear those bits to give 60100020, not 60F00020.
    const Case cases[] = {{14, "60E00020"}, {1, "60100020"}, {0, "60000020"}, {12, "60C00020"}};
    DialogWindows windows;
    OpenRow(windows, 0);
    TForm5& form = *windows.form5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        form.ComboBox1->setCurrentIndex(c.item);
        // `setCurrentIndex` alone does not emit `activated`, which Qt keeps for a user's choice,
        // so the signal is sent by hand.
        emit form.ComboBox1->activated(c.item);  // as a choice of the user's
        EXPECT_EQ(form.Edit6->text(), c.flags);
    }

    // The flags dialog opens with the boxes of the value the box holds, and
    // its OK brings the alignment choice along.
    form.Button3->click();
    TForm6& flags = *windows.form6;
    EXPECT_EQ(flags.FlagsRemainder, 0x60C00020u);
    // Three boxes cover 40000000h, 20000000h and 20h. The alignment bits C00000h have no box of
    // their own, so they must travel in `FlagsRemainder` to survive the round trip.
    EXPECT_EQ(CheckedBoxes(flags, 15), std::vector<int>({2, 3, 12}));
    flags.CheckBox4->click();  // "Writeable"
    flags.Button1->click();
    EXPECT_EQ(form.Edit6->text(), "E0C00020");
    EXPECT_EQ(form.ComboBox1->currentText(), "2048 bytes");

    // Text set without leaving the box must already move the alignment choice: digit 3 means 4
    // bytes. The flags dialog opened next starts from this value, not from the one its last OK
    // returned.
    form.Edit6->setText(QStringLiteral("40300040"));
    EXPECT_EQ(form.ComboBox1->currentText(), "4 bytes");
    form.Button3->click();
    EXPECT_EQ(CheckedBoxes(flags, 15), std::vector<int>({3, 13}));
    flags.Button2->click();
    form.Button1->click();
    EXPECT_EQ(windows.form1->ListView1->topLevelItem(0)->text(5), "40300040");
}

TEST(SectionHeaderTest, ADoubleClickOnASectionRowEditsIt) {
    DialogWindows windows;
    windows.Load(ImageWithSections(3));
    QTreeWidget& list = *windows.form1->ListView1;
    // `visualItemRect` gives viewport coordinates, so the mouse events go to the viewport. The
    // first click makes the row current and the double click then opens it, as with a real mouse.
    const QPoint row = list.visualItemRect(list.topLevelItem(1)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row);

    TForm5& form = *windows.form5;
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Edit Section");
    EXPECT_TRUE(form.SectionEditMode);
    EXPECT_EQ(Boxes(form), kRdataRow);
    EXPECT_FALSE(windows.form1->isEnabled());
}

}  // namespace

namespace {

// ImageWithSections(3): sections end at 4000h in memory and the file at A00h.
TEST(SectionHeaderTest, SuggestFillsTheNextFreeOffsetsOnlyWhenAdding) {
    DialogWindows windows;
    windows.Load(ImageWithSections(3));
    TForm5& form = *windows.form5;

    form.OpenForAdding();
    EXPECT_TRUE(form.Button4->isVisible());
    EXPECT_TRUE(form.CheckBox1->isVisible());
    EXPECT_TRUE(form.CheckBox1->isEnabled());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    form.Button4->click();
    // The last section starts at 3000h with size 1000h, giving VOffset 4000h. Its raw data starts
    // at 800h with 200h bytes, giving ROffset A00h. The name, sizes and flags are left to the
    // user.
    EXPECT_EQ(Boxes(form), QStringList({".name", "00004000", "00000000", "00000A00", "00000000", "00000000"}));
    // The numbers behind the two boxes must follow the button as well, because an invalid text
    // typed later falls back to them.
    EXPECT_EQ(windows.form1->HeaderFields[15], 0x4000u);
    EXPECT_EQ(windows.form1->HeaderFields[17], 0xA00u);
    form.Button2->click();

    windows.form1->ListView1->setCurrentItem(windows.form1->ListView1->topLevelItem(0));
    form.OpenForEditing();
    EXPECT_FALSE(form.Button4->isVisible());
    EXPECT_FALSE(form.CheckBox1->isVisible());
    form.Button2->click();
}

// Ticked, the row is added with its raw size rounded to the file alignment,
// and "Save changes" appends the zeros and grows Size Of Image: the file
// reads back with the new section as its last, covering the end.
TEST(SectionHeaderTest, AppendingRawDataIsSavedWithTheRow) {
    DialogWindows windows;
    const Bytes before = ImageWithSections(3);
    windows.Load(before);
    TForm5& form = *windows.form5;
    TForm1& form1 = *windows.form1;
    form.OpenForAdding();
    form.Edit1->setText(".new");
    form.Edit3->setText("00001800");
    // Deliberately not aligned: 301h is rounded up to 400h in the row, while the virtual size
    // 1800h is kept as typed.
    form.Edit5->setText("00000301");
    form.CheckBox1->setChecked(true);  // takes the suggested offsets
    form.Button1->click();

    ASSERT_EQ(form1.ListView1->topLevelItemCount(), 4);
    EXPECT_EQ(RowTexts(form1.ListView1->topLevelItem(3)),
              QStringList({".new", "00004000", "00001800", "00000A00", "00000400", "00000000"}));
    EXPECT_EQ(form1.AppendedRowIndex(), std::optional<std::size_t>(3));

    // A second section cannot append too: it would take the same ROffset.
    form.OpenForAdding();
    EXPECT_FALSE(form.CheckBox1->isEnabled());
    // Suggestions follow the pending row and the file as its save leaves it.
    form.Button4->click();
    // The pending row ends at 4000h + 1800h = 5800h, which rounds up to 6000h in memory. In the
    // file its data will end at A00h + 400h = E00h, although nothing has been written yet.
    EXPECT_EQ(form.Edit2->text(), "00006000");
    EXPECT_EQ(form.Edit4->text(), "00000E00");
    form.Button2->click();

    form1.Savechanges1Click();
    EXPECT_TRUE(windows.prompts.Messages().empty());

    const Bytes after = ReadWholeFile(windows.target.Path);
    ASSERT_EQ(after.size(), 0xA00u + 0x400u);
    // Only the bytes from 400h on, where the section data starts, must be unchanged. The headers
    // before it do change, as they take the new section header, the count and the new image size.
    EXPECT_TRUE(std::equal(before.begin() + 0x400, before.end(), after.begin() + 0x400));
    EXPECT_TRUE(std::all_of(after.begin() + 0xA00, after.end(), [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(Get32(after, 0x80 + 0x50), 0x6000u);  // 4000h + 1800h rounded up to 1000h
    EXPECT_EQ(Get16(after, 0x80 + 0x06), 4u);
    // The window reads the file again: the row is an ordinary one now.
    ASSERT_EQ(form1.ListView1->topLevelItemCount(), 4);
    EXPECT_EQ(form1.AppendedRowIndex(), std::nullopt);
    EXPECT_EQ(form1.Edit7->text(), "00006000");
}

}  // namespace
