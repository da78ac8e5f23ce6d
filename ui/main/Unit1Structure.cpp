// The main window's side of the file structure window: opening it, and the
// header fields and directory entries it sets, pending until "Save changes".

#include <QAction>
#include <QLineEdit>

#include "FileStructureWindow.h"
#include "HeaderBoxes.h"
#include "RecentFiles.h"
#include "Unit1.h"

void TForm1::Filestructure1Click() {
    if (!FileLoaded) return;
    if (!StructureWindow) StructureWindow = std::make_unique<TFileStructureWindow>(*this);
    StructureWindow->show();
    StructureWindow->raise();
    StructureWindow->activateWindow();
}

QSettings& TForm1::Settings() const { return recentFiles_->Settings(); }

std::uint64_t TForm1::PendingFieldValue(const HeaderField& field) const { return Values.FieldValue(field, PeInfo); }

bool TForm1::FieldChanged(const HeaderField& field) const { return Values.FieldChanged(field, PeInfo); }

bool TForm1::FieldSettable(const HeaderField& field) const {
    return FileLoaded && FileWritable && LayoutOf(field, PeInfo).Exists() && field.Box != kNumberOfSectionsIndex;
}

void TForm1::SetPendingField(const HeaderField& field, std::uint64_t value) {
    if (!FieldSettable(field)) return;
    if (field.Box == kCharacteristicsIndex) {
        // Its box takes no typing: set it as the characteristics dialog does.
        const auto flags = static_cast<std::uint16_t>(value);
        if (flags != HeaderFields[kCharacteristicsIndex]) {
            HeaderFields[kCharacteristicsIndex] = flags;
            ShowBoxValue(kCharacteristicsIndex);
        }
    } else if (field.Box != 0) {
        // Through the box and its leave handler, as if typed there.
        const HeaderBoxSpec& box = kHeaderBoxes[static_cast<std::size_t>(field.Box - 1)];
        HeaderBox(field.Box)->setText(QString::fromStdString(HexText64(value, box.DigitsFor(PeInfo))));
        CommitFieldEdit(HeaderBox(field.Box), field.Box, box.EightDigits());
    } else {
        PendingEdits[field] = value;
    }
    FinishEditStep();
    emit HeaderValuesChanged();
}

void TForm1::SetPendingDirectory(std::size_t index, bool size, std::uint32_t value) {
    if (!FileLoaded || !FileWritable || index >= PendingEdits.Directories.size()) return;
    TDataDirectory& entry = PendingEdits.Directories[index];
    (size ? entry.Size : entry.Rva) = value;
    FinishEditStep();
    emit HeaderValuesChanged();
}

void TForm1::SetPendingByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value) {
    if (!FileLoaded || !FileWritable) return;
    Values.SetByte(offset, loaded, value);
    FinishEditStep();
    emit HeaderValuesChanged();
}

HeaderEdits TForm1::EditsToSave() const { return Values.EditsToSave(PeInfo); }
