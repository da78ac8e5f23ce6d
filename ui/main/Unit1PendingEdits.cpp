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

bool SameAsLoaded(const SectionRow& row, const TSectionEntry& loaded) {
    return row.Name == loaded.Name && row.VOffset == static_cast<std::uint32_t>(loaded.VOffset) &&
           row.VSize == static_cast<std::uint32_t>(loaded.VSize) &&
           row.ROffset == static_cast<std::uint32_t>(loaded.ROffset) &&
           row.RSize == static_cast<std::uint32_t>(loaded.RSize) &&
           row.Flags == static_cast<std::uint32_t>(loaded.Flags);
}

}  // namespace

bool TForm1::HasPendingEdits() const {
    // Nothing can be edited in a target that cannot be written.
    if (!FileLoaded || !FileWritable) return false;
    // A box shows a change in green until the next load, even when its old
    // value was typed back: the user was told it changed.
    for (int index = 1; index <= kHeaderBoxCount; ++index) {
        if (BoxColour(HeaderBox(index)) == kChangedValueRgb) return true;
    }
    for (const HeaderField& field : kHeaderFields) {
        if (field.Box == 0 && FieldChanged(field)) return true;
    }
    if (PendingEdits.Directories != PeInfo.DataDirectories) return true;

    // An added or removed row also turns Number Of Sections green; an edited
    // row shows only in the list.
    const std::vector<SectionRow> rows = SectionListRows();
    if (rows.size() != PeInfo.Sections.size() || AppendedRowIndex()) return true;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (!SameAsLoaded(rows[index], PeInfo.Sections[index])) return true;
    }
    return false;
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
