#pragma once
// TForm2: the converter tool. Converts one address of the loaded target
// between VA, RVA and file offset, using the target as it was loaded.

#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TForm1;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(TForm1& form1);

    // The Options menu's "Converter tool": disables the main window, then
    // shows this window in the centre of the screen.
    void ShowConverter();

    // --- Controls ---
    QGroupBox* GroupBox1 = nullptr;        // "Conversion"
    QRadioButton* RadioButton1 = nullptr;  // "VA"
    QRadioButton* RadioButton2 = nullptr;  // "RVA"
    QRadioButton* RadioButton3 = nullptr;  // "Offset"
    QLineEdit* Edit1 = nullptr;            // VA
    QLineEdit* Edit2 = nullptr;            // RVA
    QLineEdit* Edit3 = nullptr;            // file offset
    QPushButton* Button1 = nullptr;        // "Convert"
    // After a conversion: the section that holds the address, and whether
    // the address has no bytes in the file (past the section's raw data).
    QLabel* Label1 = nullptr;

    // --- Handlers ---
    // Switch the mode: its box becomes the input, all boxes are cleared.
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    // A box that was left shows 8 upper-case hex digits, or nothing.
    void Edit1OnExit();
    void Edit2OnExit();
    void Edit3OnExit();
    // Converts the input box into the other two forms and names the section.
    void Button1Click();
    // The close button: back to the starting state, hidden.
    void Form2OnClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ChooseMode(QLineEdit* input);
    void ReportOutOfRange();
    void ClearBoxes();

    TForm1& form1_;
};
