/*
 * Shows a fixed block of version history in a read-only text box sized so that all of it fits. The
 * constructor measures the text once and fixes the window size. ShowHistory and Button1Click then
 * form a pair, the first calling EnterDialog on the main form and the second ReturnFromDialog; the
 * button and the close event both end in Button1Click.
 */
#include "Unit3.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "DialogWindow.h"
#include "Unit1.h"

namespace {

// The size must match the entries: one line too many does not compile, and one too few leaves a
// null pointer that shows as a blank line.
constexpr std::array<const char*, 11> kHistoryLines{
    "                v1.0               09/08/2005",      "                ~~~               ~~~~~~~",
    "               - First release of the program.",     "                v1.0.1            13/08/2005",
    "                ~~~~             ~~~~~~~",           "               - Shell Integration bug fixed.",
    "                v1.1            20/09/2005",         "                ~~~             ~~~~~~~",
    "               - Editing sections names bug fixed.", "               - Shell Integration with dll files added.",
    "               - PE Rebuilder feature added.",
};

constexpr int kHistoryFontPixels = 13;
const QColor kHistoryGreen(0x00, 0x80, 0x00);

QString HistoryText() {
    QStringList lines;
    for (const char* line : kHistoryLines) lines << QString::fromLatin1(line);
    return lines.join(u'\n');
}

}  // namespace

TForm3::TForm3(TForm1& form1) : QWidget(nullptr, DialogWindow::kToolWindowFlags), form1_(form1) {
    setWindowTitle(QStringLiteral("History"));
    auto* layout = new QVBoxLayout(this);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(HistoryText());
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = Memo1->font();
    font.setBold(true);
    font.setPixelSize(kHistoryFontPixels);
    Memo1->setFont(font);
    // Green text straight on the window's background: the memo has no colour of its own.
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Text, kHistoryGreen);
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    Memo1->setPalette(palette);
    // Wide enough for the longest line and tall enough for all of them.
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const char* line : kHistoryLines)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(line)));
    // The frame and the document margin each count twice, once for either side.
    const int frame = 2 * Memo1->frameWidth() + 2 * static_cast<int>(Memo1->document()->documentMargin());
    // The scroll bar is always on and takes its width from the text area, so it is added to the
    // widest line.
    Memo1->setMinimumSize(widest + frame + Memo1->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth(),
                          static_cast<int>(kHistoryLines.size()) * metrics.lineSpacing() + frame + 2);
    layout->addWidget(Memo1);

    Button1 = new QPushButton(QStringLiteral("Coooool"), this);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    DialogWindow::CloseOnEscape(*this);

    // Applies the style and fonts before sizeHint is read, so the fixed size is worked out from
    // the final look.
    ensurePolished();
    setFixedSize(sizeHint());
}

void TForm3::ShowHistory() {
    form1_.EnterDialog();
    // The memo keeps its cursor and scroll position while the window is hidden, so each showing
    // starts again from the top.
    Memo1->moveCursor(QTextCursor::Start);
    DialogWindow::CentreOnScreen(*this);
    DialogWindow::ShowAbove(*this, form1_);
}

void TForm3::Button1Click() {
    hide();
    form1_.ReturnFromDialog();
}

void TForm3::Form3OnClose() { Button1Click(); }

void TForm3::closeEvent(QCloseEvent* event) {
    // The window is only ever hidden, never closed for good.
    event->ignore();
    Form3OnClose();
}
