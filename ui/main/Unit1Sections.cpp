// The section list's context menu: edit, remove and add rows. Rows change in
// the list only; saving writes them into the section table.

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <optional>

#include "HeaderBoxes.h"
#include "ListViewLook.h"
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
    const std::optional<std::size_t> row = SelectedSectionRow();
    if (!row) return;
    Values.Sections.erase(Values.Sections.begin() + static_cast<std::ptrdiff_t>(*row));
    // No row stays selected: a second "Remove Section" would otherwise delete
    // the next row although the user never chose it.
    ListView1->selectionModel()->clear();
    ShowSectionRows();
    SectionCountChanged();
    FinishEditStep();
}

void TForm1::SectionCountChanged() {
    const auto rows = static_cast<std::uint32_t>(Values.Sections.size());
    HeaderFields[kNumberOfSectionsIndex] = rows;
    Edit13->setText(QString::fromStdString(HexText(rows, 4)));
    MarkBoxChanged(kNumberOfSectionsIndex);
    emit HeaderValuesChanged();
}

std::optional<std::size_t> TForm1::SelectedSectionRow() const {
    QTreeWidgetItem* row = SelectedRow(*ListView1);
    if (row == nullptr) return std::nullopt;
    const int index = ListView1->indexOfTopLevelItem(row);
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

void TForm1::ShowSectionRows() {
    const std::optional<std::size_t> selected = SelectedSectionRow();
    ListView1->clear();
    const auto cell = [](std::uint32_t value) { return QString::fromStdString(HexText(value, 8)); };
    // A row not written as loaded (edited or added) in the pending green, as
    // a changed header box; the others in the list's own colour.
    const QColor changed = ChangedValueColour(ListView1->palette());
    for (std::size_t index = 0; index < Values.Sections.size(); ++index) {
        const SectionRow& row = Values.Sections[index].Row;
        auto* item = new QTreeWidgetItem(  // owned by the list
            ListView1, QStringList{QString::fromStdString(Latin1ToUtf8(row.Name)), cell(row.VOffset), cell(row.VSize),
                                   cell(row.ROffset), cell(row.RSize), cell(row.Flags)});
        if (Values.RowChanged(index, PeInfo)) {
            for (int column = 0; column < ListView1->columnCount(); ++column) item->setForeground(column, changed);
        }
    }
    ShowSectionDigests();
    if (selected && *selected < Values.Sections.size()) {
        QTreeWidgetItem* item = ListView1->topLevelItem(static_cast<int>(*selected));
        ListView1->setCurrentItem(item);
        item->setSelected(true);
    }
}
