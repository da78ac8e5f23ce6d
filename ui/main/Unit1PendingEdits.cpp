// Edits waiting for "Save changes": whether there are any, and the question
// asked before the window drops them (closing, Exit, another target).

#include <QLineEdit>
#include <QStringList>

#include "HeaderBoxes.h"
#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"

namespace {

// The buttons of the question, in the order shown.
enum SaveChoice : int { kSaveChoice = 0, kDiscardChoice = 1, kCancelChoice = 2 };

}  // namespace

bool TForm1::HasPendingEdits() const {
    // Nothing can be edited in a target that cannot be written.
    return FileLoaded && FileWritable && Values.AnyPending(PeInfo);
}

bool TForm1::OfferToSavePendingEdits() {
    // Text typed into the box that still has the focus is an edit too.
    TakeFocusedBoxValue();
    if (!HasPendingEdits()) return true;

    const QStringList buttons{QString::fromLatin1(kSaveButton), QString::fromLatin1(kDiscardButton),
                              QString::fromLatin1(kCancelButton)};
    const int choice = prompts_.AskChoice(this, QString::fromLatin1(kProgramTitle),
                                          QString::fromLatin1(kSaveChangesQuestion).arg(Edit1->text()), buttons,
                                          kCancelChoice, kCancelChoice);
    switch (choice) {
        case kSaveChoice:
            // A save that was refused keeps the edits on screen (and has said
            // why): the window stays with them.
            Savechanges1Click();
            return !HasPendingEdits();
        case kDiscardChoice:
            return true;
        default:
            return false;
    }
}
