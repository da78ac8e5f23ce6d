// The header value boxes: a value is taken, normalised and marked when the
// user leaves its box.

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPalette>

#include "HeaderBoxes.h"
#include "Unit1.h"

#include "ListViewLook.h"

namespace {

using ExitHandler = void (TForm1::*)();

// The menus (opened by mouse, or by the keyboard through the menu bar) and
// other windows take the focus only for a while: the user comes back to the
// box.
bool LeavesForAnotherControl(const QFocusEvent& event) {
    return event.reason() != Qt::PopupFocusReason && event.reason() != Qt::ActiveWindowFocusReason &&
           event.reason() != Qt::MenuBarFocusReason;
}

// The leave handler of each box, by HeaderFields entry - 1.
constexpr std::array<ExitHandler, kHeaderBoxCount> kExitHandlers{
    &TForm1::Edit5OnExit,  &TForm1::Edit6OnExit,  &TForm1::Edit7OnExit,  &TForm1::Edit8OnExit,  &TForm1::Edit9OnExit,
    &TForm1::Edit10OnExit, &TForm1::Edit11OnExit, &TForm1::Edit12OnExit, &TForm1::Edit13OnExit, &TForm1::Edit14OnExit,
    &TForm1::Edit15OnExit, &TForm1::Edit16OnExit, &TForm1::Edit17OnExit, &TForm1::Edit18OnExit,
};

}  // namespace

QString TForm1::ParseHexField(const QString& text, int index, bool eightDigits) {
    if (index < 1 || index >= static_cast<int>(HeaderFields.size())) return {};
    std::uint32_t& stored = HeaderFields[static_cast<std::size_t>(index)];
    return QString::fromStdString(ParseHexText(text.toStdString(), stored, eightDigits));
}

QString TForm1::ParseImageBase64(const QString& text) {
    const std::string typed = text.toStdString();
    if (const auto value = ParseHexValue64(typed, 16)) {
        ImageBase64 = *value;
        HeaderFields[kImageBaseIndex] = static_cast<std::uint32_t>(*value);
    }
    return QString::fromStdString(HexText64(ImageBase64, 16));
}

void TForm1::CommitFieldEdit(QLineEdit* box, int index, bool eightDigits) {
    if (box == nullptr || box->isReadOnly()) return;
    if (index < 1 || index >= static_cast<int>(HeaderFields.size())) return;
    // A PE32+ image base takes 16 digits; every other box keeps its width.
    const bool wide = index == kImageBaseIndex && PeInfo.IsPe32Plus();
    if (index <= kHeaderBoxCount && kHeaderBoxes[static_cast<std::size_t>(index - 1)].MissingIn(PeInfo) &&
        box->text().trimmed().isEmpty()) {
        // The file does not hold this field: its empty box is its value as
        // loaded, not a 0 typed over it. Emptied again, it goes back to that.
        HeaderFields[static_cast<std::size_t>(index)] = LoadedHeaderValue(PeInfo, index);
        if (wide) ImageBase64 = PeInfo.ImageBase64;
    } else if (wide) {
        ParseImageBase64(box->text());
    } else {
        ParseHexField(box->text(), index, eightDigits);
    }
    if (index <= kHeaderBoxCount) {
        // A value typed back to the one loaded is not a change: red again.
        ShowBoxValue(index);
    }
    FinishEditStep();
    emit HeaderValuesChanged();
}

void TForm1::SetBoxColour(QLineEdit* box, unsigned rgb) {
    QPalette palette = box->palette();
    // The hue as given, at a lightness that reads on the box's background.
    palette.setColor(QPalette::Text, ReadableOn(palette, QColor::fromRgb(static_cast<QRgb>(rgb))));
    box->setPalette(palette);
}

void TForm1::MarkBoxChanged(int index) {
    if (index < 1 || index > kHeaderBoxCount) return;
    SetBoxColour(HeaderBox(index),
                 Values.ValueChanged(static_cast<std::size_t>(index)) ? kChangedValueRgb : kLoadedValueRgb);
}

void TForm1::ShowBoxValue(int index) {
    if (index < 1 || index > kHeaderBoxCount) return;
    QLineEdit& box = *HeaderBox(index);
    const HeaderBoxSpec& boxRow = kHeaderBoxes[static_cast<std::size_t>(index - 1)];
    const auto entry = static_cast<std::size_t>(index);
    if (!FileLoaded) {
        box.clear();
    } else if (!Values.ValueChanged(entry)) {
        // As the load showed it: empty for a field the file does not hold.
        ShowLoadedValue(box, boxRow, PeInfo);
    } else {
        const std::uint64_t value =
            index == kImageBaseIndex && PeInfo.IsPe32Plus() ? ImageBase64 : std::uint64_t{HeaderFields[entry]};
        box.setText(QString::fromStdString(HexText64(value, boxRow.DigitsFor(PeInfo))));
    }
    MarkBoxChanged(index);
}

unsigned TForm1::BoxColour(const QLineEdit* box) {
    return box->palette().color(QPalette::Active, QPalette::Text).rgb() & 0xFFFFFFu;
}

void TForm1::Edit5OnExit() { CommitFieldEdit(Edit5, 1, true); }
void TForm1::Edit6OnExit() { CommitFieldEdit(Edit6, 2, true); }
void TForm1::Edit7OnExit() { CommitFieldEdit(Edit7, 3, true); }
void TForm1::Edit8OnExit() { CommitFieldEdit(Edit8, 4, true); }
void TForm1::Edit9OnExit() { CommitFieldEdit(Edit9, 5, true); }
void TForm1::Edit10OnExit() { CommitFieldEdit(Edit10, 6, true); }
void TForm1::Edit11OnExit() { CommitFieldEdit(Edit11, 7, true); }
void TForm1::Edit12OnExit() { CommitFieldEdit(Edit12, 8, false); }
void TForm1::Edit13OnExit() { CommitFieldEdit(Edit13, 9, false); }
void TForm1::Edit14OnExit() { CommitFieldEdit(Edit14, 10, true); }
void TForm1::Edit15OnExit() { CommitFieldEdit(Edit15, 11, true); }
void TForm1::Edit16OnExit() { CommitFieldEdit(Edit16, 12, false); }
void TForm1::Edit17OnExit() { CommitFieldEdit(Edit17, 13, true); }
void TForm1::Edit18OnExit() { CommitFieldEdit(Edit18, 14, false); }

void TForm1::TakeFocusedBoxValue() {
    for (int index = 1; index <= kHeaderBoxCount; ++index) {
        if (focusWidget() == HeaderBox(index) && !HeaderBox(index)->isReadOnly()) {
            (this->*kExitHandlers[static_cast<std::size_t>(index - 1)])();
            return;
        }
    }
}

bool TForm1::HeaderBoxKey(int index, QKeyEvent& event) {
    const QLineEdit& box = *HeaderBox(index);
    if (box.isReadOnly()) return false;
    if (event.type() == QEvent::KeyPress && event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier) {
        // Back to the value the box showed before the edit; the user stays in it.
        ShowBoxValue(index);
        return true;
    }
    if (event.type() != QEvent::ShortcutOverride) return false;
    // The box undoes its own typing first; once it has nothing left (or no
    // typing of its own to lose), the keys step through the window's edits.
    const QKeySequence keys(event.keyCombination());
    const bool windowUndo = Undo1->shortcuts().contains(keys) && !box.isUndoAvailable();
    const bool windowRedo = Redo1->shortcuts().contains(keys) && !box.isUndoAvailable() && !box.isRedoAvailable();
    if (!windowUndo && !windowRedo) return false;
    // Not taken by the box: the window's shortcut runs.
    event.ignore();
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // editingFinished misses a box left with its text unchanged, so every
    // loss of focus to another control counts. A context menu of the box, the
    // menu bar, or another window taking over (a prompt, a dialog, another
    // program), does not leave the box: the user comes back to the text as
    // typed. Nor does the window being disabled under the box while a dialog
    // opens over it; the box gets the focus back when the dialog closes.
    if (watched == Edit1 && event->type() == QEvent::MouseButtonDblClick) {
        Filestructure1Click();
        return true;
    }
    // Ctrl+S in a box: the text typed there is an edit, and taking it
    // enables "Save changes" before the shortcut looks whether it may run.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Save))
        TakeFocusedBoxValue();
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        for (int index = 1; index <= kHeaderBoxCount; ++index) {
            if (watched != HeaderBox(index)) continue;
            if (HeaderBoxKey(index, *static_cast<QKeyEvent*>(event))) return true;
            break;
        }
    }
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (event->type() == QEvent::FocusOut && widget != nullptr && widget->isEnabled() &&
        LeavesForAnotherControl(*static_cast<QFocusEvent*>(event))) {
        for (int index = 1; index <= kHeaderBoxCount; ++index) {
            if (watched == HeaderBox(index)) {
                (this->*kExitHandlers[static_cast<std::size_t>(index - 1)])();
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
