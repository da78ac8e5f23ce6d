// The journal as the window shows it: a write that some process left
// unfinished is said in a bar when the target is loaded (a load never
// writes), and put back when the user asks or saves.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"
#include "io/FileLock.h"
#include "write/WriteTransaction.h"

namespace {

QString NotesText(const std::vector<std::string>& notes) {
    QStringList lines;
    for (const std::string& note : notes) lines << QString::fromStdString(note);
    return lines.join(u'\n');
}

}  // namespace

void TForm1::ShowJournalBar(const std::vector<std::string>& notes) {
    JournalBarText->setText(NotesText(notes));
    JournalBar->setVisible(!notes.empty());
}

bool TForm1::PutBackBeforeWriting() {
    if (!FileLoaded || JournalBar->isHidden()) return true;
    const Recovery recovery = PutBackWrites(TargetFile, LockKind::Shared);
    UnlockFile(TargetFile);
    if (!recovery.Notes.empty()) {
        prompts_.ShowMessage(this, QString::fromLatin1(kProgramTitle), NotesText(recovery.Notes),
                             recovery.Unresolved > 0 ? MessageIcon::Error : MessageIcon::Information);
    }
    if (recovery.Unresolved > 0) return false;
    ShowJournalBar({});
    return true;
}

void TForm1::PutBackNowClick() {
    if (!FileLoaded) return;
    TakeFocusedBoxValue();
    // The file is read again afterwards, which drops the edits not saved.
    if (HasPendingEdits() && !prompts_.AskYesNo(this, QString::fromLatin1(kProgramTitle),
                                                QString::fromLatin1(kReloadQuestion).arg(Edit1->text())))
        return;
    if (!PutBackBeforeWriting()) return;
    const QString path = Edit1->text();
    CloseTarget();
    OpenTarget(path);
}
