#include "Unit4.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "DialogWindow.h"
#include "FlagChecklist.h"
#include "Unit1.h"
#include "Utiles.h"

namespace {
QString FourDigits(std::uint32_t value) { return QString::fromStdString(HexText(value, 4)); }
}  // namespace

TForm4::TForm4(TForm1& form1) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form1_(form1) {
    setWindowTitle(QStringLiteral("Characteristics"));

    flagBoxes_ = new FlagChecklist(QStringLiteral("Set Flags"), FileFlagValues, this);
    GroupBox1 = flagBoxes_;
    connect(flagBoxes_, &FlagChecklist::Changed, this, [this] { RecomputeFileFlags(); });
    const auto boxes = flagBoxes_->Boxes();
    // CheckBoxN is boxes[N - 1], the same mapping as FlagBox; the fixed indexes need a table of at
    // least 15 entries.
    CheckBox1 = boxes[0], CheckBox2 = boxes[1], CheckBox3 = boxes[2], CheckBox4 = boxes[3];
    CheckBox5 = boxes[4], CheckBox6 = boxes[5], CheckBox7 = boxes[6], CheckBox8 = boxes[7];
    CheckBox9 = boxes[8], CheckBox10 = boxes[9], CheckBox11 = boxes[10], CheckBox12 = boxes[11];
    CheckBox13 = boxes[12], CheckBox14 = boxes[13], CheckBox15 = boxes[14];

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    GroupBox2 = new QGroupBox(QStringLiteral("Current Value"), this);
    Label1 = new QLabel(QStringLiteral("FFFF"), GroupBox2);
    Label1->setAlignment(Qt::AlignCenter);
    auto* valueLayout = new QVBoxLayout(GroupBox2);
    valueLayout->addWidget(Label1);

    auto* side = new QVBoxLayout;
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addWidget(GroupBox2);
    side->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(GroupBox1);
    outer->addLayout(side);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    DialogWindow::CloseOnEscape(*this);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

QCheckBox* TForm4::FlagBox(int number) const {
    // Numbers count from 1, so 15 means index 14. The test before the cast keeps 0 or a negative
    // number from becoming a huge index.
    return number >= 1 ? flagBoxes_->Box(static_cast<std::size_t>(number - 1)) : nullptr;
}

void TForm4::ShowCharacteristics() {
    FileFlagsValue = static_cast<std::uint16_t>(form1_.HeaderFields[12]);
    form1_.EnterDialog();
    DialogWindow::CentreOnScreen(*this);
    DialogWindow::ShowAbove(*this, form1_);
}

void TForm4::Form4OnShow() {
    flagBoxes_->SetValue(FileFlagsValue);
    FileFlagsReady = true;
    FileFlagsValue = static_cast<std::uint16_t>(form1_.HeaderFields[12]);
    FileFlagsWhenOpened = FileFlagsValue;
    Label1->setText(FourDigits(FileFlagsValue));
}

void TForm4::RecomputeFileFlags() {
    if (!FileFlagsReady) return;
    // Bits without a box come from the value at opening, not from the running one. Opened with
    // 0102, unchecking the box for 0002 gives 0100.
    FileFlagsValue = static_cast<std::uint16_t>(flagBoxes_->Value(FileFlagsWhenOpened));
    Label1->setText(FourDigits(FileFlagsValue));
}

void TForm4::Button1Click() {
    const std::uint32_t shown = ParseHexValue(Label1->text().toStdString()).value_or(FileFlagsValue);
    if (shown != form1_.HeaderFields[12]) {
        form1_.HeaderFields[12] = shown;
        form1_.MarkBoxChanged(12);  // Edit16
        if (form1_.FileWritable) form1_.Savechanges1->setEnabled(true);
        form1_.Edit16->setText(Label1->text());
    }
    Button2Click();
}

void TForm4::Button2Click() {
    // From here until the next show, a Changed signal recomputes nothing.
    FileFlagsReady = false;
    flagBoxes_->Clear();
    hide();
    form1_.ReturnFromDialog();
}

void TForm4::Form4OnClose() { Button2Click(); }

void TForm4::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; running the handler then would reset the working value to the stored one.
    if (!event->spontaneous()) Form4OnShow();
}

void TForm4::closeEvent(QCloseEvent* event) {
    if (!isVisible()) return event->accept();
    event->ignore();
    Form4OnClose();
}
