#pragma once
// TForm5: one row of the section list, edited or composed as a new row.
// Changes only the main window's list and counters; never the file.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct SectionRow;
class TForm1;
class TForm6;

class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(TForm1& form1);

    // The flags dialog opened by "..."; the dialog works without one.
    void SetFlagsDialog(TForm6* form6);

    // "Edit Section": the boxes show the selected row of the section list.
    // Disables the main window (also when the command already did).
    void OpenForEditing();
    // "Add Section": the boxes show a blank row to append.
    void OpenForAdding();

    // The main window whose section list this dialog edits.
    TForm1& Form1() { return form1_; }

    // True while editing the selected row, false while composing a new one.
    bool SectionEditMode = false;

    // --- Controls ---
    QGroupBox* GroupBox1 = nullptr;  // "Section Header"
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr;
    QLineEdit* Edit1 = nullptr;  // name
    QLineEdit* Edit2 = nullptr;  // VOffset
    QLineEdit* Edit3 = nullptr;  // VSize
    QLineEdit* Edit4 = nullptr;  // ROffset
    QLineEdit* Edit5 = nullptr;  // RSize
    QLineEdit* Edit6 = nullptr;  // Flags: typed, or set by the flags dialog
    // The alignment bits of Flags (IMAGE_SCN_ALIGN_*): "none", then 1 to 8192
    // bytes, item i standing for alignment code i.
    QLabel* Label7 = nullptr;  // "Alignment : "
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;  // "OK"
    QPushButton* Button2 = nullptr;  // "Cancel"
    QPushButton* Button3 = nullptr;  // "..." beside Flags
    // Adding only: the next free VOffset and ROffset after the last section,
    // and whether saving appends the new section's raw data (zeros) to the
    // end of the file and grows Size Of Image to cover it.
    QPushButton* Button4 = nullptr;  // "Suggest"
    QCheckBox* CheckBox1 = nullptr;  // "Append zero-filled raw data and grow Size Of Image"

    // --- Handlers ---
    // A number box that was left shows its value as 8 hex digits; invalid
    // text brings back the last value it accepted (HeaderFields 15 to 18).
    void Edit2OnExit();
    void Edit3OnExit();
    void Edit4OnExit();
    void Edit5OnExit();
    // Flags: 8 hex digits; invalid text brings back the last value it held.
    void Edit6OnExit();
    // A chosen alignment replaces the alignment bits of Flags.
    void ComboBox1Change();
    void Button1Click();  // OK
    void Button2Click();  // Cancel
    void Button3Click();  // "...": the section flags dialog
    // "Suggest", and ticking CheckBox1: VOffset and ROffset take the next
    // free offsets (the list's rows, the header boxes' alignments, the file's size).
    void Button4Click();
    void Form5OnClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The row (from 0) of the section list's selected item, or of its current
    // item when none is selected.
    std::optional<std::size_t> SelectedRow() const;
    void ApplyToSelectedRow();
    // Sets row's name and values from the boxes as they stand.
    void TypedRow(SectionRow& row) const;
    void AppendRow();
    void OpenAs(const QString& title, bool editMode);
    // The alignment choice follows a whole value in the Flags box.
    void FollowFlags();

    // The last value the Flags box held, for invalid text to go back to.
    std::uint32_t acceptedFlags_ = 0;

    TForm1& form1_;
    TForm6* form6_ = nullptr;
};
