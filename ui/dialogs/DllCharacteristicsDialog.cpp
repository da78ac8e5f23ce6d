#include "DllCharacteristicsDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "DialogWindow.h"
#include "FlagChecklist.h"
#include "Utiles.h"
#include "pe/FlagTables.h"

namespace {
// Places window's frame over the middle of over's window.
void CentreOver(QWidget& window, const QWidget& over) {
    window.adjustSize();
    QRect frame = window.frameGeometry();
    frame.moveCenter(over.window()->frameGeometry().center());
    window.move(frame.topLeft());
}
}  // namespace

TDllCharacteristicsDialog::TDllCharacteristicsDialog() : QWidget(nullptr, DialogWindow::kToolWindowFlags) {
    setWindowTitle(QStringLiteral("DLL Characteristics"));
    // Blocks the window it is opened over (and only that one) until it closes.
    setWindowModality(Qt::WindowModal);

    Flags = new FlagChecklist(QStringLiteral("Set Flags"), kDllFlags, this);
    connect(Flags, &FlagChecklist::Changed, this, [this] { ShowValue(); });

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* valueGroup = new QGroupBox(QStringLiteral("Current Value"), this);
    ValueLabel = new QLabel(QStringLiteral("0000"), valueGroup);
    ValueLabel->setAlignment(Qt::AlignCenter);
    ValueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* valueLayout = new QVBoxLayout(valueGroup);
    valueLayout->addWidget(ValueLabel);

    auto* side = new QVBoxLayout;
    side->addWidget(OkButton);
    side->addWidget(CancelButton);
    side->addWidget(valueGroup);
    side->addStretch();
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(Flags);
    outer->addLayout(side);
    // Ties the window to the size its layout asks for, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(OkButton, &QPushButton::clicked, this, [this] { Ok(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { Cancel(); });
}

void TDllCharacteristicsDialog::Open(std::uint16_t value, QWidget* over) {
    valueWhenOpened_ = value;
    Flags->SetValue(value);
    ShowValue();
    // Modality and the window it blocks are fixed while the window is shown.
    if (isVisible()) hide();
    if (over != nullptr) {
        CentreOver(*this, *over);
        // ShowAbove sets a transient parent only for a top-level window, so over's window is
        // passed, not over itself, which may be a child.
        DialogWindow::ShowAbove(*this, *over->window());
        return;
    }
    DialogWindow::CentreOnScreen(*this);
    // Creates the native window so that windowHandle() has something to return; the next line then
    // drops a parent left from an earlier Open().
    winId();
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
    show();
    raise();
    activateWindow();
}

std::uint16_t TDllCharacteristicsDialog::Value() const {
    return static_cast<std::uint16_t>(Flags->Value(valueWhenOpened_));
}

void TDllCharacteristicsDialog::ShowValue() { ValueLabel->setText(QString::fromStdString(HexText(Value(), 4))); }

void TDllCharacteristicsDialog::Ok() {
    // Read first and sent last: the dialog is already hidden when the receivers of Accepted run.
    const std::uint16_t value = Value();
    hide();
    emit Accepted(value);
}

void TDllCharacteristicsDialog::Cancel() { hide(); }
