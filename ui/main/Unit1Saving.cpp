// "Save changes": the pending header values and section rows go into the
// target in place, and the target is read again so that the window shows
// what the file now holds.

#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "AppendSection.h"
#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"

std::vector<SectionRow> TForm1::SectionListRows() const {
    // The cells hold what the section dialog accepted: 8 hex digits each.
    const auto cellValue = [](const QTreeWidgetItem& row, int column) {
        return ParseHexValue(row.text(column).toStdString()).value_or(0);
    };
    std::vector<SectionRow> rows;
    rows.reserve(static_cast<std::size_t>(ListView1->topLevelItemCount()));
    for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
        const QTreeWidgetItem& row = *ListView1->topLevelItem(index);
        // One character per byte, the way the names were read from the file.
        SectionRow section{row.text(0).toLatin1().toStdString(),
                           cellValue(row, 1),
                           cellValue(row, 2),
                           cellValue(row, 3),
                           cellValue(row, 4),
                           cellValue(row, 5)};
        const QByteArray nameBytes = row.data(0, kNameBytesRole).toByteArray();
        std::copy_n(nameBytes.begin(), std::min<qsizetype>(nameBytes.size(), section.NameBytes.size()),
                    section.NameBytes.begin());
        rows.push_back(std::move(section));
    }
    return rows;
}

std::optional<std::size_t> TForm1::AppendedRowIndex() const {
    for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
        if (ListView1->topLevelItem(index)->data(0, kAppendRawDataRole).toBool())
            return static_cast<std::size_t>(index);
    }
    return std::nullopt;
}

void TForm1::Savechanges1Click() {
    TakeFocusedBoxValue();
    const HeaderEdits edits = EditsToSave();

    Status outcome;
    if (const std::optional<std::size_t> appended = AppendedRowIndex()) {
        // The added section's raw data goes to the end of the file with the
        // header writes, and Size Of Image grows to cover it.
        outcome = SaveEditsAppending(TargetFile, PeInfo, edits, SectionListRows(), *appended);
    } else {
        outcome = SaveEdits(TargetFile, PeInfo, edits, SectionListRows());
    }
    if (!outcome)
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLocal8Bit(outcome.error().Message),
                             MessageIcon::Error);
    // A refusal before the first write leaves the file as it was: the edits
    // stay on screen so that the user can correct them.
    if (!outcome && outcome.error().NothingWritten) return;

    CloseTarget();
    OpenTarget(Edit1->text());
}
