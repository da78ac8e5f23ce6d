// The "Imports" group: the functions of the DLL selected in ListView2.

#include <QLabel>
#include <QStringList>
#include <QTreeWidget>

#include "Unit1.h"

namespace {

// A function by its name, or by its ordinal number when it has none.
QString FunctionRowText(const TFunctionEntry& function) {
    if (!function.Name.empty()) return QString::fromStdString(Latin1ToUtf8(function.Name));
    return QStringLiteral("Ordinal : ") + QString::fromStdString(HexText(function.OrdinalNumber(), 8)) + u'h';
}

}  // namespace

void TForm1::ListView2OnSelectItem(QTreeWidgetItem* item, bool selected) {
    // A deselected row leaves the last function list on view.
    if (!selected || item == nullptr) return;
    const int row = ListView2->indexOfTopLevelItem(item);
    if (row < 0 || static_cast<std::size_t>(row) >= ImportList.Dlls.size()) return;

    ListView3->clear();
    const DLLStruct& dll = ImportList.Dlls[static_cast<std::size_t>(row)];
    for (const TFunctionEntry& function : dll.Functions)
        new QTreeWidgetItem(ListView3, QStringList{FunctionRowText(function)});  // owned by the list
    Label20->setText(QString::fromStdString(CountText(dll.FunctionCount)));
}
