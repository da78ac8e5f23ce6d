// "Save changes": the pending header values and section rows go into the
// target in place, and the target is read again so that the window shows
// what the file now holds.

#include <QAction>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeWidget>

#include "MainWindowTexts.h"
#include "NativePaths.h"
#include "Prompts.h"
#include "Unit1.h"
#include "io/FileLock.h"
#include "write/AppendSection.h"
#include "write/SignedFile.h"
#include "write/WriteTransaction.h"

Result<WritePlan> TForm1::SaveOver(const TFileStruct& loaded, const HeaderEdits& edits,
                                   const std::vector<SectionRow>& rows) {
    // The added section's raw data goes to the end of the file with the
    // header writes, and Size Of Image grows to cover it.
    if (const std::optional<std::size_t> appended = AppendedRowIndex())
        return SaveEditsAppending(TargetFile, loaded, edits, rows, *appended);
    return SaveEdits(TargetFile, loaded, edits, rows);
}

void TForm1::Savechanges1Click() {
    TakeFocusedBoxValue();
    // An interrupted write is put back before this one is planned over the
    // file; the check before the write then sees what that changed.
    if (!PutBackBeforeWriting()) return;
    const HeaderEdits edits = EditsToSave();
    const std::vector<SectionRow> rows = SectionListRows();

    // The load the save was planned over: a save made anyway after the file
    // changed on disk is planned over the file as it then is.
    TFileStruct savedOver = PeInfo;
    Result<WritePlan> outcome = SaveOver(savedOver, edits, rows);
    if (!outcome && outcome.error().Kind == FailureKind::ChangedOnDisk) {
        // Another program changed what this save would replace: nothing was
        // written, and the user chooses, with no lock held meanwhile.
        UnlockFile(TargetFile);
        const QStringList buttons{QString::fromLatin1(kReloadButton), QString::fromLatin1(kSaveAnywayButton),
                                  QString::fromLatin1(kCancelButton)};
        const int choice = prompts_.AskChoice(this, QString::fromLatin1(kProgramTitle),
                                              QString::fromLocal8Bit(outcome.error().Message), buttons,
                                              kKeepEditsChoice, kKeepEditsChoice);
        if (choice == kReloadChoice) {
            CloseTarget();
            OpenTarget(Edit1->text());
            return;
        }
        if (choice != kSaveAnywayChoice) return;
        // The same edits, planned over the file as it is now.
        TFileStruct current;
        ReadPeInfo(TargetFile, current);
        if (current.Status != kStatusLoaded) {
            outcome = Failure{FailureKind::NotPe, kNotPeTargetText};
        } else {
            RebasedEdits rebased = RebaseEdits(PeInfo, current, edits, rows);
            RebaseTypedBytes(TargetFile, rebased.Header.Bytes);
            outcome = SaveOver(current, rebased.Header, rebased.Rows);
            savedOver = std::move(current);
        }
    }
    // The lock is held only while writing: other programs may use the file
    // while it is open here.
    UnlockFile(TargetFile);
    if (!outcome)
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLocal8Bit(outcome.error().Message),
                             MessageIcon::Error);
    // A refusal before the first write leaves the file as it was: the edits
    // stay on screen so that the user can correct them.
    if (!outcome && outcome.error().NothingWritten) return;

    CloseTarget();
    OpenTarget(Edit1->text());
    if (outcome && PlanBreaksSignature(savedOver, outcome.value())) {
        statusBar()->showMessage(QString::fromLocal8Bit(SignatureWarning(NativeFromPath(Edit1->text()), false)));
    }
}

void TForm1::Undolastsave1Click() {
    if (!FileLoaded || !OfferToSavePendingEdits() || !PutBackBeforeWriting()) return;
    const std::vector<JournalEntry> history = WriteHistory(TargetFile);
    if (history.empty()) return;
    const JournalEntry& last = history.back();
    const QString question = QString::fromLatin1(kUndoLastSaveQuestion)
                                 .arg(Edit1->text(), QString::fromStdString(last.Command),
                                      QString::fromStdString(JournalTimeText(last.TimeNs)));
    if (!prompts_.AskYesNo(this, QString::fromLatin1(kProgramTitle), question)) return;
    const Result<JournalEntry> undone = UndoLastWrite(TargetFile);
    UnlockFile(TargetFile);
    if (!undone) {
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLocal8Bit(undone.error().Message),
                             MessageIcon::Error);
    }
    CloseTarget();
    OpenTarget(Edit1->text());
}
