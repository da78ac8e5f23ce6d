#pragma once
// TForm4: the file header's Characteristics word, edited flag by flag.

#include <QWidget>
#include <array>
#include <cstdint>

#include "pe/FlagTables.h"

class FlagChecklist;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QShowEvent;
class TForm1;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(TForm1& form1);

    // The main window's "..." button beside Characteristics: takes
    // HeaderFields[12] as the working value, disables the main window and
    // shows this dialog in the centre of the screen.
    void ShowCharacteristics();

    static constexpr const std::array<FlagEntry, kFileFlags.size()>& FileFlagValues = kFileFlags;

    // The working value shown under "Current Value".
    std::uint16_t FileFlagsValue = 0;
    // The stored value when the dialog opened: the flags without a box keep
    // their bits from it.
    std::uint16_t FileFlagsWhenOpened = 0;
    // False while the dialog sets its own boxes: their changes recompute nothing.
    bool FileFlagsReady = false;

    // --- Controls ---
    QGroupBox* GroupBox1 = nullptr;  // "Set Flags"
    QGroupBox* GroupBox2 = nullptr;  // "Current Value"
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr,
              *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr,
              *CheckBox13 = nullptr, *CheckBox14 = nullptr, *CheckBox15 = nullptr;
    QLabel* Label1 = nullptr;        // the current value, 4 hex digits
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "Cancel"

    // CheckBox1 to CheckBox15 by number.
    QCheckBox* FlagBox(int number) const;

    // --- Handlers ---
    void Form4OnShow();
    void RecomputeFileFlags();
    void Button1Click();  // OK
    void Button2Click();  // Cancel
    void Form4OnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TForm1& form1_;
    FlagChecklist* flagBoxes_ = nullptr;  // GroupBox1
};
