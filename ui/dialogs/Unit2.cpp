/*
 * Converts one address typed as VA, RVA or file offset into the other two forms and names the
 * section that holds it. The checked radio button decides which box is writable and which one
 * Button1Click reads; leaving a box pads its text, and switching mode or an out-of-range result
 * empties everything. Opening calls EnterDialog on the main form and closing calls
 * ReturnFromDialog. A close by the user only resets and hides the window, so the same object can
 * be shown again.
 */
#include "Unit2.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "DialogWindow.h"
#include "Prompts.h"
#include "Unit1.h"
#include "Utiles.h"

namespace {

QString ShownHex(std::uint64_t value, int digits = 8) { return QString::fromStdString(HexText64(value, digits)); }

// "Section : .text", and why the offset points at no byte of that section.
QString SectionText(const HoldingSection& section) {
    if (section.InHeaders) return QStringLiteral("Section : (headers)");
    // One character per byte, the way the section list shows names.
    QString text = QStringLiteral("Section : ") + QString::fromStdString(Latin1ToUtf8(section.Name));
    if (section.NoFileBytes) text += QStringLiteral(" (no bytes in the file: past its raw data)");
    return text;
}

}  // namespace

TForm2::TForm2(TForm1& form1) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form1_(form1) {
    setWindowTitle(QStringLiteral("Converter tool"));

    GroupBox1 = new QGroupBox(QStringLiteral("Conversion"), this);
    RadioButton1 = new QRadioButton(QStringLiteral("VA"), GroupBox1);
    RadioButton2 = new QRadioButton(QStringLiteral("RVA"), GroupBox1);
    RadioButton3 = new QRadioButton(QStringLiteral("Offset"), GroupBox1);
    Edit1 = new QLineEdit(GroupBox1);
    Edit2 = new QLineEdit(GroupBox1);
    Edit3 = new QLineEdit(GroupBox1);
    Button1 = new QPushButton(QStringLiteral("Convert"), GroupBox1);

    auto* rows = new QGridLayout(GroupBox1);
    int row = 0;
    for (auto [radio, box] : {std::pair{RadioButton1, Edit1}, {RadioButton2, Edit2}, {RadioButton3, Edit3}}) {
        // Eight hex digits cover a 32-bit value; ShowConverter sets the limit of the VA box anew
        // before each showing.
        box->setMaxLength(8);
        rows->addWidget(radio, row, 0);
        rows->addWidget(box, row, 1);
        ++row;
    }
    // row is 3 after the loop, so the button and the section label take the two grid rows below
    // the boxes.
    rows->addWidget(Button1, row, 0, 1, 2, Qt::AlignHCenter);
    Label1 = new QLabel(GroupBox1);
    rows->addWidget(Label1, row + 1, 0, 1, 2);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(GroupBox1);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { RadioButton3Click(); });
    DialogWindow::OnExit(Edit1, [this] { Edit1OnExit(); });
    DialogWindow::OnExit(Edit2, [this] { Edit2OnExit(); });
    DialogWindow::OnExit(Edit3, [this] { Edit3OnExit(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    DialogWindow::CloseOnEscape(*this);

    // setChecked does not emit clicked, so ChooseMode does not run here and the read-only states
    // are set by hand to match the VA mode.
    RadioButton1->setChecked(true);
    Edit2->setReadOnly(true);
    Edit3->setReadOnly(true);
}

void TForm2::ShowConverter() {
    // A PE32+ target's VAs take 16 digits.
    Edit1->setMaxLength(VaDigitsOf(form1_.PeInfo));
    form1_.EnterDialog();
    DialogWindow::CentreOnScreen(*this);
    DialogWindow::ShowAbove(*this, form1_);
}

void TForm2::ChooseMode(QLineEdit* input) {
    for (QLineEdit* box : {Edit1, Edit2, Edit3}) box->setReadOnly(box != input);
    ClearBoxes();
    input->setFocus(Qt::OtherFocusReason);
}

void TForm2::RadioButton1Click() { ChooseMode(Edit1); }
void TForm2::RadioButton2Click() { ChooseMode(Edit2); }
void TForm2::RadioButton3Click() { ChooseMode(Edit3); }

namespace {
void NormaliseAddressBox(QLineEdit* box) {
    const std::string text = box->text().toStdString();
    if (!text.empty() && IsValidNumber(text)) {
        const std::string padded = PadHex(UpperCaseText(text), true);
        // The length limit of the box doubles as its padded width: with a limit of 16, the text
        // 00401000 gets eight more zeros in front, with a limit of 8 none. The comparison below
        // keeps the unsigned subtraction from wrapping when the text is already wider.
        const auto width = static_cast<std::size_t>(std::max(box->maxLength(), 8));
        box->setText(
            QString::fromStdString(std::string(width > padded.size() ? width - padded.size() : 0, '0') + padded));
    } else {
        box->clear();
    }
}
}  // namespace

void TForm2::Edit1OnExit() { NormaliseAddressBox(Edit1); }
void TForm2::Edit2OnExit() { NormaliseAddressBox(Edit2); }
void TForm2::Edit3OnExit() { NormaliseAddressBox(Edit3); }

void TForm2::Button1Click() {
    QLineEdit* input = RadioButton2->isChecked() ? Edit2 : RadioButton3->isChecked() ? Edit3 : Edit1;
    const int vaDigits = VaDigitsOf(form1_.PeInfo);
    const std::optional<std::uint64_t> value =
        ParseHexValue64(input->text().toStdString(), input == Edit1 ? static_cast<std::size_t>(vaDigits) : 8);
    // Text that does not parse ends the conversion quietly: the boxes and the label stay as they
    // are.
    if (!value) return;

    const AddressKind kind = input == Edit1 ? AddressKind::Va : input == Edit2 ? AddressKind::Rva : AddressKind::Offset;
    const std::optional<AddressForms> forms = ConvertAddress(form1_.PeInfo, kind, *value);
    if (!forms) return ReportOutOfRange();
    // The typed box keeps its text; the other two show the results.
    if (input != Edit1) Edit1->setText(ShownHex(forms->Va, vaDigits));
    if (input != Edit2) Edit2->setText(ShownHex(forms->Rva));
    if (input != Edit3) Edit3->setText(ShownHex(forms->Offset));
    // A VA is looked up by its RVA (a PE32+ VA has 64 bits).
    const std::optional<HoldingSection> section = kind == AddressKind::Offset
                                                      ? SectionOfAddress(form1_.PeInfo, kind, forms->Offset)
                                                      : SectionOfAddress(form1_.PeInfo, AddressKind::Rva, forms->Rva);
    // An address outside every section gives an empty label, which also removes the name left by
    // an earlier conversion.
    Label1->setText(section ? SectionText(*section) : QString());
}

void TForm2::ReportOutOfRange() {
    form1_.Prompter().ShowMessage(this, QStringLiteral("Error !!"), QStringLiteral("Out Of Range !!"),
                                  MessageIcon::Error);
    ClearBoxes();
}

void TForm2::ClearBoxes() {
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Label1->clear();
}

void TForm2::Form2OnClose() {
    // Puts back the state the constructor set up. The read-only states need their own calls
    // because checking the radio button from code does not run its click handler.
    Edit1->setReadOnly(false);
    Edit2->setReadOnly(true);
    Edit3->setReadOnly(true);
    ClearBoxes();
    RadioButton1->setChecked(true);
    hide();
    form1_.ReturnFromDialog();
}

void TForm2::closeEvent(QCloseEvent* event) {
    // A hidden window has nothing to reset (the application may close every
    // window on its way out).
    if (!isVisible()) return event->accept();
    // Ignoring the event stops Qt from closing the window itself; Form2OnClose does the hiding and
    // hands control back to the main form.
    event->ignore();
    Form2OnClose();
}
