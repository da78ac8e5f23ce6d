// Edit > "Undo" and "Redo" of the edits not yet saved: each user edit of the
// store is a step, kept as a copy of the whole store, and every view of the
// store is shown again after a step back or forth.

#include <QAction>
#include <QLineEdit>

#include "HeaderBoxes.h"
#include "Unit1.h"

bool TForm1::FinishEditStep() {
    if (!editHistory_.Record(Values)) return false;
    Savechanges1->setEnabled(HasPendingEdits());
    ShowEditActions();
    return true;
}

void TForm1::ClearEditHistory() {
    editHistory_.Reset(Values);
    ShowEditActions();
}

void TForm1::ShowEditActions() {
    Undo1->setEnabled(editHistory_.CanUndo());
    Redo1->setEnabled(editHistory_.CanRedo());
}

void TForm1::ShowPendingValues() {
    for (int index = 1; index <= kHeaderBoxCount; ++index) ShowBoxValue(index);
    ShowSectionRows();
    Savechanges1->setEnabled(HasPendingEdits());
    ShowEditActions();
    emit HeaderValuesChanged();
}

void TForm1::Undo1Click() {
    // Not while a dialog works on the store over this window.
    if (!FileLoaded || !isEnabled()) return;
    // Text typed into a box and not yet taken is the newest edit.
    TakeFocusedBoxValue();
    std::optional<PendingValues> before = editHistory_.Undo();
    if (!before) return;
    before->KeepWorkingEntriesOf(Values);
    Values = std::move(*before);
    ShowPendingValues();
}

void TForm1::Redo1Click() {
    if (!FileLoaded || !isEnabled()) return;
    // Typed text taken first is a new edit: there is then nothing to redo.
    TakeFocusedBoxValue();
    std::optional<PendingValues> after = editHistory_.Redo();
    if (!after) return;
    after->KeepWorkingEntriesOf(Values);
    Values = std::move(*after);
    ShowPendingValues();
}
