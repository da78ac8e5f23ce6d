#pragma once
// The optional header's DllCharacteristics word, edited flag by flag: ASLR,
// DEP, Control Flow Guard and the rest. The window that opens it decides what
// the accepted value changes; the dialog itself changes nothing.

#include <QWidget>
#include <cstdint>

class FlagChecklist;
class QLabel;
class QPushButton;

class TDllCharacteristicsDialog : public QWidget {
    Q_OBJECT
public:
    TDllCharacteristicsDialog();

    // Shows the dialog window-modal over the window of over (centred on the
    // screen when over is null) with the boxes set from value. The bits
    // without a box (the reserved 0x0001 to 0x0010) keep their value from it.
    void Open(std::uint16_t value, QWidget* over);

    // The value the boxes stand for.
    std::uint16_t Value() const;

    // --- Controls ---
    FlagChecklist* Flags = nullptr;  // "Set Flags"
    QLabel* ValueLabel = nullptr;    // the current value, 4 hex digits
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    // OK: the value the boxes stand for, changed or not. Cancel, Escape and
    // the window's close button only hide the dialog.
    void Accepted(std::uint16_t value);

private:
    void ShowValue();
    void Ok();
    void Cancel();

    std::uint16_t valueWhenOpened_ = 0;
};
