// The section list's context menu: edit, remove and add rows. Rows change in
// the list only; saving writes them into the section table.

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <memory>

#include "HeaderBoxes.h"
#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"
#include "Unit5.h"

namespace {

// The one row a single-selection list can have selected, or none.
QTreeWidgetItem* SelectedRow(const QTreeWidget& list) {
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

}  // namespace

void TForm1::ShowSectionMenu(const QPoint& globalPosition) {
    if (!PopupMenu1AutoPopup) return;
    // popup, not exec: the menu runs in the window's own event loop.
    PopupMenu1->popup(globalPosition);
}

void TForm1::PopupMenu1OnPopup() {
    const bool rowSelected = SelectedRow(*ListView1) != nullptr;
    EditSection1->setEnabled(rowSelected);
    RemoveSection1->setEnabled(rowSelected && FileWritable);
}

void TForm1::EditSection1Click() { form5_->OpenForEditing(); }

void TForm1::AddSection1Click() {
    // A header past the room the file has would cover other bytes when saved:
    // refused before the user composes a row that could not be written. The
    // room is measured as the save will measure it, against the Size Of
    // Headers the box now shows.
    const Status room = CanAddSection(PeInfo, HeaderFields[kSizeOfHeadersIndex], SectionListRows());
    if (!room) {
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromStdString(room.error().Message),
                             MessageIcon::Error);
        return;
    }
    form5_->OpenForAdding();
}

void TForm1::RemoveSection1Click() {
    QTreeWidgetItem* row = SelectedRow(*ListView1);
    if (row == nullptr) return;
    const std::unique_ptr<QTreeWidgetItem> removed(ListView1->takeTopLevelItem(ListView1->indexOfTopLevelItem(row)));
    // The list would move the selection on to the next row, which a second
    // "Remove Section" would then delete although the user never chose it.
    ListView1->selectionModel()->clear();
    Savechanges1->setEnabled(true);
    SectionCountChanged();
}

void TForm1::SectionCountChanged() {
    const int rows = ListView1->topLevelItemCount();
    HeaderFields[kNumberOfSectionsIndex] = static_cast<std::uint32_t>(rows);
    Edit13->setText(QString::fromStdString(HexText(static_cast<std::uint32_t>(rows), 4)));
    SetBoxColour(Edit13, kChangedValueRgb);
    emit HeaderValuesChanged();
}
