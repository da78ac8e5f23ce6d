#include "HeaderBoxes.h"

#include <QLineEdit>

#include "describe/StructureTree.h"
#include "io/TextUtils.h"

std::uint32_t LoadedHeaderValue(const TFileStruct& info, int index) {
    const HeaderField* field = FieldOfBox(index);
    if (!field) return 0;
    // Keeps the low 32 bits: a PE32+ image base of 0x140000000 comes back as 0x40000000.
    return static_cast<std::uint32_t>(info.FieldValues[IndexOfField(*field)]);
}

void ShowLoadedValue(QLineEdit& box, const HeaderBoxSpec& row, const TFileStruct& info) {
    const int digits = row.DigitsFor(info);
    // Must precede setText, which cuts text longer than the box's maximum length.
    FitHeaderBox(box, digits);
    const bool missing = row.MissingIn(info);
    box.setToolTip(missing
                       ? QString::fromLatin1(kFieldPastEndText.data(), static_cast<qsizetype>(kFieldPastEndText.size()))
                       : QString());
    if (!row.ExistsIn(info) || missing)
        box.clear();
    else
        box.setText(QString::fromStdString(HexText64(info.FieldValues[IndexOfField(*row.Field)], digits)));
}
