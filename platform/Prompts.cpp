#include "Prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

QMessageBox::Icon QtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return QMessageBox::NoIcon;
}

std::optional<QString> RunFileDialog(QWidget* parent, const QString& title, const QString& filter,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, title, QString(), QtFilterFromPipes(filter));
    // Windows names files in any case ("7ZA.EXE"): the filters must match
    // them so. The desktops' own dialogs match a pattern in its case only,
    // and listing "*.EXE" beside "*.exe" would change the filter's text;
    // Qt's dialog matches names in any case, unless told otherwise.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        // The callers replace or append to the chosen file knowingly.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

}  // namespace

QString MessageTextForDisplay(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') {
            shown += text[i];
            continue;
        }
        shown += u'\n';
        // Skips the line feed of a pair so it is not copied as a second break: "a\r\nb\rc" becomes
        // "a\nb\nc". A line feed on its own is copied unchanged.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    return shown;
}

QString QtFilterFromPipes(const QString& pipeFilter) {
    const QStringList parts = pipeFilter.split(u'|');
    QStringList entries;
    // Steps over name and pattern pairs; the bound drops a trailing name that has no pattern part,
    // so "A|*.a|B" gives only "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) pattern = pattern.trimmed();
        // Trimming can leave empty patterns that SkipEmptyParts did not see, as in "*.exe;
        // ;*.com"; they go before the emptiness test below.
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        const QString joined = patterns.join(u' ');
        // An entry without a name is labelled by its patterns: "|*.exe" becomes "*.exe (*.exe)".
        const QString name = parts[i].isEmpty() ? joined : parts[i];
        entries << name + QStringLiteral(" (") + joined + u')';
    }
    return entries.join(QStringLiteral(";;"));
}

void QtPrompts::ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageIcon icon) {
    QMessageBox box(QtIcon(icon), title, MessageTextForDisplay(text), QMessageBox::Ok, parent);
    // File names may hold '<' and '&': never let Qt guess rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, MessageTextForDisplay(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box also counts as the escape button, so it answers No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int QtPrompts::AskChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                         int defaultIndex, int escapeIndex) {
    QMessageBox box(QMessageBox::Question, title, MessageTextForDisplay(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> added;
    // One role for all keeps the buttons in the caller's order on every
    // platform's button layout.
    for (const QString& label : buttons) added << box.addButton(label, QMessageBox::ActionRole);
    // An index outside the list, such as -1, sets no button here and leaves the choice to Qt.
    if (defaultIndex >= 0 && defaultIndex < added.size()) box.setDefaultButton(added[defaultIndex]);
    if (escapeIndex >= 0 && escapeIndex < added.size()) box.setEscapeButton(added[escapeIndex]);
    box.exec();
    // Closing the box counts as its escape button; without one, as escapeIndex.
    const qsizetype chosen = added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    // With no clicked button among the added ones, indexOf gives -1 and escapeIndex is returned as
    // passed, even when it names no button.
    return chosen < 0 ? escapeIndex : static_cast<int>(chosen);
}

std::optional<QString> QtPrompts::ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
    return RunFileDialog(parent, title, filter, QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter) {
    return RunFileDialog(parent, title, filter, QFileDialog::AcceptSave);
}
