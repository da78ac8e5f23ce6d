/*
 * Lets a section's flags be ticked one by one and hands the result to the section dialog's Flags
 * box. Showing the window loads the boxes from FlagsRemainder, which must be set beforehand; later
 * ticks rebuild the text of Label1, and OK copies that text to Edit6. OK, Cancel and closing the
 * visible window all end in Button2Click, which hides it and re-enables the section dialog.
 */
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
#include "FlagChecklist.h"
#include "Unit5.h"
#include "Utiles.h"

TForm6::TForm6(TForm5& form5) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form5_(form5) {
    setWindowTitle(QStringLiteral("Section Flags"));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    flagBoxes_ = new FlagChecklist(QStringLiteral("Available Flags"), SectionFlagValues, this);
    GroupBox1 = flagBoxes_;
    connect(flagBoxes_, &FlagChecklist::Changed, this, [this] { RecomputeFlags(); });
    const auto boxes = flagBoxes_->Boxes();
    CheckBox1 = boxes[0], CheckBox2 = boxes[1], CheckBox3 = boxes[2], CheckBox4 = boxes[3];
    CheckBox5 = boxes[4], CheckBox6 = boxes[5], CheckBox7 = boxes[6], CheckBox8 = boxes[7];
    CheckBox9 = boxes[8], CheckBox10 = boxes[9], CheckBox11 = boxes[10], CheckBox12 = boxes[11];
    CheckBox13 = boxes[12], CheckBox14 = boxes[13], CheckBox15 = boxes[14];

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
    setTabOrder(Button2, boxes[0]);
    for (std::size_t i = 1; i < boxes.size(); ++i) setTabOrder(boxes[i - 1], boxes[i]);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    DialogWindow::CloseOnEscape(*this);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// number counts from 1; the test keeps 0 from wrapping to a huge index in the unsigned cast.
QCheckBox* TForm6::FlagBox(int number) const {
    return number >= 1 ? flagBoxes_->Box(static_cast<std::size_t>(number - 1)) : nullptr;
}

void TForm6::Form6OnShow() {
    // FlagsReady is still false here, so changes reported while the boxes are set leave Label1 and
    // FlagsSum alone.
    flagBoxes_->SetValue(FlagsRemainder);
    FlagsReady = true;
    // The opening text stays exact, with any bits that no box stands for.
    Label1->setText(form5_.Edit6->text());
}

void TForm6::RecomputeFlags() {
    if (!FlagsReady) return;
    FlagsSum = flagBoxes_->Value(FlagsRemainder);
    Label1->setText(QString::fromStdString(HexText(FlagsSum, 8)));
}

void TForm6::Button1Click() {
    // Until a box changes, Label1 holds the opening text, so OK without a tick puts back the same
    // text.
    form5_.Edit6->setText(Label1->text());
    Button2Click();
}

void TForm6::Button2Click() {
    hide();
    form5_.setEnabled(true);
    // Lowered before Clear, or emptying the boxes would run RecomputeFlags.
    FlagsReady = false;
    flagBoxes_->Clear();
    form5_.raise();
    form5_.activateWindow();
    // The keyboard goes back to the "..." button that opened this dialog.
    if (form5_.Button3->isEnabled()) form5_.Button3->setFocus(Qt::OtherFocusReason);
}

void TForm6::Form6OnClose() { Button2Click(); }

void TForm6::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window;
    // reloading then would discard the ticks made so far.
    if (!event->spontaneous()) Form6OnShow();
}

void TForm6::closeEvent(QCloseEvent* event) {
    // A visible window refuses the close and is hidden by Button2Click instead; a hidden one has
    // nothing left to undo.
    if (!isVisible()) return event->accept();
    event->ignore();
    Form6OnClose();
}
