#include "Unit6.h"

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
#include "Unit5.h"
#include "Utiles.h"

TForm6::TForm6(TForm5& form5) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form5_(form5) {
    setWindowTitle(QStringLiteral("Section Flags"));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    GroupBox1 = new QGroupBox(QStringLiteral("Available Flags"), this);
    auto* flagColumn = new QVBoxLayout(GroupBox1);
    flagColumn->setSpacing(2);
    for (std::size_t i = 0; i < SectionFlagValues.size(); ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(SectionFlagValues[i].Caption), GroupBox1);
        flagColumn->addWidget(box);
        boxes_[i] = box;
        connect(box, &QCheckBox::toggled, this, [this] { RecomputeFlags(); });
    }
    CheckBox1 = boxes_[0], CheckBox2 = boxes_[1], CheckBox3 = boxes_[2], CheckBox4 = boxes_[3];
    CheckBox5 = boxes_[4], CheckBox6 = boxes_[5], CheckBox7 = boxes_[6], CheckBox8 = boxes_[7];
    CheckBox9 = boxes_[8], CheckBox10 = boxes_[9], CheckBox11 = boxes_[10], CheckBox12 = boxes_[11];
    CheckBox13 = boxes_[12], CheckBox14 = boxes_[13], CheckBox15 = boxes_[14];

    GroupBox2 = new QGroupBox(QStringLiteral("Current Value"), this);
    Label1 = new QLabel(QStringLiteral("FFFFFFFF"), GroupBox2);
    Label1->setAlignment(Qt::AlignCenter);
    auto* valueLayout = new QVBoxLayout(GroupBox2);
    valueLayout->addWidget(Label1);

    auto* side = new QVBoxLayout;
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addStretch();
    side->addWidget(GroupBox2);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(GroupBox1);
    outer->addLayout(side);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order: OK, Cancel, then the boxes from the top.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, boxes_[0]);
    for (std::size_t i = 1; i < boxes_.size(); ++i) setTabOrder(boxes_[i - 1], boxes_[i]);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

QCheckBox* TForm6::FlagBox(int number) const {
    return number >= 1 && number <= static_cast<int>(boxes_.size()) ? boxes_[static_cast<std::size_t>(number - 1)]
                                                                    : nullptr;
}

void TForm6::Form6OnShow() {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if ((FlagsRemainder & SectionFlagValues[i].Value) != 0) boxes_[i]->setChecked(true);
    }
    FlagsReady = true;
    // The opening text stays exact, with any bits that no box stands for.
    Label1->setText(form5_.Edit6->text());
}

void TForm6::RecomputeFlags() {
    if (!FlagsReady) return;
    std::array<bool, 15> checked{};
    for (std::size_t i = 0; i < boxes_.size(); ++i) checked[i] = boxes_[i]->isChecked();
    FlagsSum = ApplyCheckedFlags(SectionFlagValues, checked, FlagsRemainder);
    Label1->setText(QString::fromStdString(HexText(FlagsSum, 8)));
}

void TForm6::Button1Click() {
    form5_.Edit6->setText(Label1->text());
    Button2Click();
}

void TForm6::Button2Click() {
    hide();
    form5_.setEnabled(true);
    FlagsReady = false;
    for (QCheckBox* box : boxes_) box->setChecked(false);
    form5_.raise();
    form5_.activateWindow();
    // The keyboard goes back to the "..." button that opened this dialog.
    if (form5_.Button3->isEnabled()) form5_.Button3->setFocus(Qt::OtherFocusReason);
}

void TForm6::Form6OnClose() { Button2Click(); }

void TForm6::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Form6OnShow();
}

void TForm6::closeEvent(QCloseEvent* event) {
    if (!isVisible()) return event->accept();
    event->ignore();
    Form6OnClose();
}
