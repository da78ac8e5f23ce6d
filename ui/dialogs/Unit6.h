#pragma once
// TForm6: a section's Characteristics double word, edited flag by flag. Reads
// and writes the Flags box of the section header dialog.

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
class TForm5;

class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(TForm5& form5);

    static constexpr const std::array<FlagEntry, 15>& SectionFlagValues = kSectionFlags;

    // The value the boxes are set from when the dialog opens: the section
    // header dialog's Flags box, set by its "..." button. The bits without a
    // box keep their value from it.
    std::uint32_t FlagsRemainder = 0;
    // The value built from the checked boxes and the bits without a box.
    std::uint32_t FlagsSum = 0;
    // False while the dialog sets its own boxes: their changes recompute nothing.
    bool FlagsReady = false;

    // --- Controls ---
    QGroupBox* GroupBox1 = nullptr;  // "Available Flags"
    QGroupBox* GroupBox2 = nullptr;  // "Current Value"
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr,
              *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr,
              *CheckBox13 = nullptr, *CheckBox14 = nullptr, *CheckBox15 = nullptr;
    QLabel* Label1 = nullptr;        // the current value, 8 hex digits
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "Cancel"

    // CheckBox1 to CheckBox15 by number.
    QCheckBox* FlagBox(int number) const;

    // --- Handlers ---
    void Form6OnShow();
    void RecomputeFlags();
    void Button1Click();  // OK
    void Button2Click();  // Cancel
    void Form6OnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TForm5& form5_;
    FlagChecklist* flagBoxes_ = nullptr;  // GroupBox1
};
