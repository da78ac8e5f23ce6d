#pragma once
// TForm3: the program's version history, shown over a disabled main window.

#include <QWidget>

class QCloseEvent;
class QPlainTextEdit;
class QPushButton;
class TForm1;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(TForm1& form1);

    // The Help menu's "History": disables the main window and shows this
    // window in the centre of the screen.
    void ShowHistory();

    // --- Controls ---
    QPlainTextEdit* Memo1 = nullptr;  // the history, read-only
    QPushButton* Button1 = nullptr;   // "Coooool"

    // --- Handlers ---
    // Hides this window and gives the main window back.
    void Button1Click();
    // The close box does what "Coooool" does; the window is kept.
    void Form3OnClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TForm1& form1_;
};
