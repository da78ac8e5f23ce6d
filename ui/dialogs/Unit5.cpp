#include "Unit5.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "DialogWindow.h"
#include "ListViewLook.h"
#include "Unit1.h"
#include "Unit6.h"
#include "Utiles.h"
#include "pe/FlagTables.h"
#include "write/AppendSection.h"

namespace {
// The Name field holds bytes, one per character: a character that is not
// one byte (outside Latin-1) is refused as it is typed or pasted.
class SectionNameValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*position*/) const override {
        // all_of holds for an empty range, so an empty name is Acceptable. U+00E9 passes as one
        // byte, while U+0100 makes the whole edit Invalid.
        const bool oneByteEach =
            std::all_of(input.cbegin(), input.cend(), [](QChar character) { return character.unicode() <= 0xFF; });
        return oneByteEach ? Acceptable : Invalid;
    }
};

// HeaderFields entries of the VOffset, VSize, ROffset and RSize boxes.
constexpr int kFirstWorkingEntry = 15;
constexpr int kVOffsetEntry = 15;
constexpr int kROffsetEntry = 17;
// HeaderFields entries of the header boxes the next free offsets follow.
constexpr std::size_t kSizeOfHeadersEntry = kSizeOfHeadersField + 1;
constexpr std::size_t kSectionAlignmentEntry = kSectionAlignmentField + 1;
constexpr std::size_t kFileAlignmentEntry = kFileAlignmentField + 1;
}  // namespace

TForm5::TForm5(TForm1& form1) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form1_(form1) {
    GroupBox1 = new QGroupBox(QStringLiteral("Section Header"), this);
    Label1 = new QLabel(QStringLiteral("Name : "), GroupBox1);
    Label2 = new QLabel(QStringLiteral("VOffset : "), GroupBox1);
    Label3 = new QLabel(QStringLiteral("VSize : "), GroupBox1);
    Label4 = new QLabel(QStringLiteral("ROffset : "), GroupBox1);
    Label5 = new QLabel(QStringLiteral("RSize : "), GroupBox1);
    Label6 = new QLabel(QStringLiteral("Flags : "), GroupBox1);
    Edit1 = new QLineEdit(GroupBox1);
    Edit2 = new QLineEdit(GroupBox1);
    Edit3 = new QLineEdit(GroupBox1);
    Edit4 = new QLineEdit(GroupBox1);
    Edit5 = new QLineEdit(GroupBox1);
    Edit6 = new QLineEdit(GroupBox1);
    // Empty and part-typed text pass the validator, so the box can be cleared and retyped;
    // FollowFlags waits for eight digits before it acts on them.
    Edit6->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")), Edit6));
    Edit1->setValidator(new SectionNameValidator(Edit1));
    Label7 = new QLabel(QStringLiteral("Alignment : "), GroupBox1);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->addItem(QStringLiteral("none"));
    // The item index equals the alignment code, with "none" as code 0. FollowFlags and
    // ComboBox1Change convert between the two by a plain cast, so the items must stay in this
    // order.
    for (std::uint32_t code = 1; code <= kMaxSectionAlignCode; ++code) {
        const std::uint32_t bytes = SectionAlignBytes(code);
        ComboBox1->addItem(bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes));
        ComboBox1->setItemData(static_cast<int>(code), QStringLiteral("IMAGE_SCN_ALIGN_%1BYTES").arg(bytes),
                               Qt::ToolTipRole);
    }
    Button3 = new QPushButton(QStringLiteral("..."), GroupBox1);
    QFont bold = Button3->font();
    bold.setBold(true);
    Button3->setFont(bold);
    Button3->setFixedWidth(Button3->fontMetrics().horizontalAdvance(QStringLiteral(" ... ")) + 12);

    auto* fields = new QGridLayout(GroupBox1);
    const std::array labels{Label1, Label2, Label3, Label4, Label5, Label6};
    const std::array boxes{Edit1, Edit2, Edit3, Edit4, Edit5, Edit6};
    for (int row = 0; row < static_cast<int>(boxes.size()); ++row) {
        const auto index = static_cast<std::size_t>(row);
        // Eight fits both kinds of box: a section header holds a name of 8 bytes, and a 32-bit
        // value takes 8 hex digits.
        boxes[index]->setMaxLength(8);
        fields->addWidget(labels[index], row, 0);
        fields->addWidget(boxes[index], row, 1);
    }
    fields->addWidget(Button3, 5, 2);
    fields->addWidget(Label7, 6, 0);
    fields->addWidget(ComboBox1, 6, 1);

    CheckBox1 = new QCheckBox(QStringLiteral("Append zero-filled raw data and grow Size Of Image"), this);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button4 = new QPushButton(QStringLiteral("Suggest"), this);
    Button4->setToolTip(QStringLiteral("The next free VOffset and ROffset after the last section"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button4);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addWidget(CheckBox1);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Each call links two neighbours, so the second widget of one call has to be the first of the
    // next for the chain to hold.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, Edit6);
    setTabOrder(Edit6, Button3);
    setTabOrder(Button3, ComboBox1);
    setTabOrder(ComboBox1, CheckBox1);
    setTabOrder(CheckBox1, Button4);

    DialogWindow::OnExit(Edit2, [this] { Edit2OnExit(); });
    DialogWindow::OnExit(Edit3, [this] { Edit3OnExit(); });
    DialogWindow::OnExit(Edit4, [this] { Edit4OnExit(); });
    DialogWindow::OnExit(Edit5, [this] { Edit5OnExit(); });
    DialogWindow::OnExit(Edit6, [this] { Edit6OnExit(); });
    // textChanged fires for setText as well as for typing, so opening the dialog and
    // ComboBox1Change also reach FollowFlags.
    connect(Edit6, &QLineEdit::textChanged, this, [this] { FollowFlags(); });
    // activated reports only choices made by the user, so an index set from code does not come
    // back as an edit of the flags.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    DialogWindow::CloseOnEscape(*this);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // Ticking the box fills in the suggested offsets at once; unticking it leaves the offset boxes
    // as they are.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Button4Click();
    });
}

// Keeps the pointer without taking ownership. While it is null, Button3Click does nothing.
void TForm5::SetFlagsDialog(TForm6* form6) { form6_ = form6; }

// Prefers the selected item and falls back to the current one. The item's position is used
// directly as an index into Values.Sections, so the list must show the rows in the order of that
// vector. No item, or a position outside the vector, gives nullopt.
std::optional<std::size_t> TForm5::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = form1_.ListView1->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? form1_.ListView1->currentItem() : selected.first();
    const int index = item == nullptr ? -1 : form1_.ListView1->indexOfTopLevelItem(item);
    if (index < 0 || static_cast<std::size_t>(index) >= form1_.Values.Sections.size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

void TForm5::OpenAs(const QString& title, bool editMode) {
    form1_.EnterDialog();
    DialogWindow::CentreOnScreen(*this);
    setWindowTitle(title);
    SectionEditMode = editMode;
    DialogWindow::ShowAbove(*this, form1_);
}

void TForm5::OpenForEditing() {
    const std::optional<std::size_t> selected = SelectedRow();
    if (!selected) {
        // Nothing to edit: leave the main window usable if the command disabled it.
        form1_.ReturnFromDialog();
        return;
    }
    const SectionRow& row = form1_.Values.Sections[*selected].Row;
    const std::array boxes{Edit2, Edit3, Edit4, Edit5, Edit6};
    const std::array values{row.VOffset, row.VSize, row.ROffset, row.RSize, row.Flags};
    Edit1->setText(QString::fromStdString(Latin1ToUtf8(row.Name)));
    for (std::size_t column = 0; column < boxes.size(); ++column)
        boxes[column]->setText(QString::fromStdString(HexText(values[column], 8)));
    // The number boxes revert to the row's values until the user enters others.
    for (std::size_t column = 0; column < 4; ++column)
        form1_.HeaderFields[static_cast<std::size_t>(kFirstWorkingEntry) + column] = values[column];
    // Set directly because filling Edit6 reaches FollowFlags only when the text really changes.
    acceptedFlags_ = row.Flags;
    // A section of a file that cannot be written can still be viewed: the boxes turn read-only,
    // and the flags button and the alignment choice are disabled.
    const bool writable = form1_.FileWritable;
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) box->setReadOnly(!writable);
    Button3->setEnabled(writable);
    ComboBox1->setEnabled(writable);
    // Appending raw data and suggesting offsets belong to new rows, so both controls are hidden
    // while editing.
    CheckBox1->setChecked(false);
    CheckBox1->hide();
    Button4->hide();
    OpenAs(QStringLiteral("Edit Section"), true);
}

void TForm5::OpenForAdding() {
    Edit1->setText(QStringLiteral(".name"));
    for (QLineEdit* box : {Edit2, Edit3, Edit4, Edit5, Edit6}) box->setText(QStringLiteral("00000000"));
    // An invalid entry reverts to the zero the box shows, not to a value
    // left over from an earlier edit.
    for (int entry = kFirstWorkingEntry; entry < kFirstWorkingEntry + 4; ++entry) {
        form1_.HeaderFields[static_cast<std::size_t>(entry)] = 0;
    }
    acceptedFlags_ = 0;
    // Editing a row of a file that cannot be written leaves these controls locked, and the window
    // is reused, so adding has to unlock them.
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) box->setReadOnly(false);
    Button3->setEnabled(true);
    ComboBox1->setEnabled(true);
    // One appended section per save: a second would take the same ROffset.
    CheckBox1->setChecked(false);
    CheckBox1->setEnabled(!form1_.AppendedRowIndex().has_value());
    CheckBox1->show();
    Button4->show();
    OpenAs(QStringLiteral("Add Section"), false);
}

// The number passed by each of these four handlers is the HeaderFields entry behind its box, 15 to
// 18 in box order. They are the entries that OpenForEditing and OpenForAdding preset, so a changed
// index must be changed there too.
void TForm5::Edit2OnExit() { Edit2->setText(form1_.ParseHexField(Edit2->text(), 15, true)); }
void TForm5::Edit3OnExit() { Edit3->setText(form1_.ParseHexField(Edit3->text(), 16, true)); }
void TForm5::Edit4OnExit() { Edit4->setText(form1_.ParseHexField(Edit4->text(), 17, true)); }
void TForm5::Edit5OnExit() { Edit5->setText(form1_.ParseHexField(Edit5->text(), 18, true)); }

void TForm5::Edit6OnExit() {
    // The text of a read-only box stays exactly as it was shown.
    if (Edit6->isReadOnly()) return;
    // The flags have no working entry in HeaderFields; acceptedFlags_, the last whole value, takes
    // that part here.
    Edit6->setText(QString::fromStdString(ParseHexText(Edit6->text().toStdString(), acceptedFlags_, true)));
}

void TForm5::FollowFlags() {
    // Only a whole value moves the choice: digits still being typed do not.
    const QString text = Edit6->text();
    if (text.size() != 8) return;
    const std::optional<std::uint32_t> flags = ParseHexValue(text.toStdString());
    if (!flags) return;
    acceptedFlags_ = *flags;
    const std::uint32_t code = SectionAlignCode(*flags);
    // The choice is following the text at this point, so its signals are held back until the
    // function returns.
    const QSignalBlocker quiet(ComboBox1);
    // The undefined code 15 has no item: the choice shows blank.
    ComboBox1->setCurrentIndex(code <= kMaxSectionAlignCode ? static_cast<int>(code) : -1);
}

void TForm5::ComboBox1Change() {
    const int code = ComboBox1->currentIndex();
    // Index -1 is the blank choice and stands for no code that could be written.
    if (code < 0 || Edit6->isReadOnly()) return;
    const std::uint32_t flags = ParseHexValue(Edit6->text().toStdString()).value_or(acceptedFlags_);
    // Replaces only the alignment code and keeps the other flags: 60000020 with code 5 becomes
    // 60500020. Setting the text runs FollowFlags, which stores the new word in acceptedFlags_.
    Edit6->setText(QString::fromStdString(HexText(WithSectionAlignCode(flags, static_cast<std::uint32_t>(code)), 8)));
}

// Looks the row up again instead of remembering it from OpenForEditing, and changes nothing when
// no row is found.
void TForm5::ApplyToSelectedRow() {
    const std::optional<std::size_t> selected = SelectedRow();
    if (!selected) return;
    SectionRow& row = form1_.Values.Sections[*selected].Row;
    // Byte-for-byte comparison: a change of case is a change.
    const SectionRow before = row;
    TypedRow(row);
    form1_.ShowSectionRows();
    // Saving is only ever switched on here, so OK on an unchanged row does not cancel changes
    // already waiting to be saved.
    if (row != before) form1_.Savechanges1->setEnabled(true);
}

void TForm5::Button4Click() {
    const auto& fields = form1_.HeaderFields;
    const std::vector<SectionRow> rows = form1_.SectionListRows();
    // A row whose raw data the save appends ends the file as it will be.
    std::int64_t fileEnd = form1_.PeInfo.FileSize;
    if (const std::optional<std::size_t> appended = form1_.AppendedRowIndex()) {
        // The offset is widened to 64 bits before the addition: FFFFFE00 + 400 gives 100000200,
        // where 32 bits would wrap to 200. The maximum keeps the present file size when the
        // appended data ends before it.
        fileEnd = std::max<std::int64_t>(fileEnd, std::int64_t{rows[*appended].ROffset} + rows[*appended].RSize);
    }
    const auto offsets = NextFreeOffsets(rows, fields[kSizeOfHeadersEntry], fields[kSectionAlignmentEntry],
                                         fields[kFileAlignmentEntry], fileEnd);
    if (!offsets) return;  // past 4 GiB: the boxes keep what they hold
    // The suggestion also becomes the fallback value, so an invalid entry typed later reverts to
    // it and not to the zero set on opening.
    form1_.HeaderFields[kVOffsetEntry] = offsets->VOffset;
    form1_.HeaderFields[kROffsetEntry] = offsets->ROffset;
    Edit2->setText(QString::fromStdString(HexText(offsets->VOffset, 8)));
    Edit4->setText(QString::fromStdString(HexText(offsets->ROffset, 8)));
}

void TForm5::AppendRow() {
    PendingSectionRow added;
    TypedRow(added.Row);
    if (CheckBox1->isChecked()) {
        // The raw data appended is a whole number of file blocks.
        added.Row =
            AppendedRow(added.Row, {added.Row.VOffset, added.Row.ROffset}, form1_.HeaderFields[kFileAlignmentEntry]);
        // Marks the row for the save. While such a row exists, OpenForAdding keeps the check box
        // disabled.
        added.AppendRawData = true;
    }
    // The row joins the list of sections before the view is refreshed and the new count is
    // reported, so that both can take it into account.
    form1_.Values.Sections.push_back(std::move(added));
    form1_.ShowSectionRows();
    // A new row is a change in itself, so no comparison is needed as in ApplyToSelectedRow.
    form1_.Savechanges1->setEnabled(true);
    form1_.SectionCountChanged();
}

void TForm5::TypedRow(SectionRow& row) const {
    // One byte per character, as the name box accepts them.
    row.Name = Edit1->text().toLatin1().toStdString();
    // Text that does not parse counts as 0, so the row receives a number for each box whatever it
    // holds.
    const auto value = [](const QLineEdit* box) { return ParseHexValue(box->text().toStdString()).value_or(0); };
    row.VOffset = value(Edit2);
    row.VSize = value(Edit3);
    row.ROffset = value(Edit4);
    row.RSize = value(Edit5);
    row.Flags = value(Edit6);
}

void TForm5::Button1Click() {
    if (SectionEditMode) {
        ApplyToSelectedRow();
    } else {
        AppendRow();
    }
    // Has to come last, because it clears the boxes that TypedRow reads.
    Button2Click();
}

void TForm5::Button2Click() {
    // Clearing Edit6 also emits textChanged, but FollowFlags ignores text that is not eight
    // characters long, so acceptedFlags_ and the alignment choice stay put until the next opening.
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) box->clear();
    CheckBox1->setChecked(false);
    hide();
    form1_.ReturnFromDialog();
}

void TForm5::Button3Click() {
    if (!form6_) return;
    // Blocks input here while the flags dialog is up. closeEvent tests the same state, so this
    // window cannot be hidden beneath the other one by a close request.
    setEnabled(false);
    DialogWindow::CentreOnScreen(*form6_);
    // The whole flags word is handed over before the other dialog is shown, or 0 when the box
    // holds no valid number.
    form6_->FlagsRemainder = ParseHexValue(Edit6->text().toStdString()).value_or(0);
    DialogWindow::ShowAbove(*form6_, *this);
}

void TForm5::Form5OnClose() { Button2Click(); }

void TForm5::closeEvent(QCloseEvent* event) {
    if (!isVisible()) return event->accept();
    // Ignored whether or not the dialog is enabled: when enabled it is reset and hidden below,
    // when disabled it simply stays open.
    event->ignore();
    // While the flags dialog is open this dialog waits for it.
    if (isEnabled()) Form5OnClose();
}
