// The "Imports" group: selecting a DLL lists its functions and their count.

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "MainWindowTestWindows.h"

namespace {

// Names run from Function0 to Function(count - 1), so a test can predict any row from its index.
std::vector<ImportedFunction> ManyFunctions(int count) {
    std::vector<ImportedFunction> functions;
    for (int i = 0; i < count; ++i) functions.push_back(ImportedFunction::ByName("Function" + std::to_string(i)));
    return functions;
}

// The import data sits at RVA 0x2000, the start of .idata, which is file offset 0x600. Each DLL
// tries a different shape of list: mixed entry kinds, many names, none.
Bytes ImportsImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x1000, 0x2000, 0x800, 0x600, kDataSectionFlags);
    // In a 32-bit thunk the top bit marks an import by ordinal, so Raw(0x80000123) is ordinal
    // 0x123; 0x7FFFFF00 has it clear and is taken as the RVA of a name.
    builder.AddImports(0x2000, {
                                   {"ORDINALS.dll",
                                    {ImportedFunction::ByOrdinal(0x10), ImportedFunction::Raw(0x80000123),
                                     ImportedFunction::ByName("Named"),
                                     // a name entry that no section maps: no name, no ordinal
                                     ImportedFunction::Raw(0x7FFFFF00)}},
                                   {"MANY.dll", ManyFunctions(26)},
                                   {"NONE.dll", {}},
                               });
    return builder.Build();
}

// visualItemRect answers in viewport coordinates, so the click must go to the viewport, not to the
// list itself. The row has to exist.
void ClickRow(QTreeWidget& list, int row) {
    const QRect rect = list.visualItemRect(list.topLevelItem(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

TEST(MainWindowImports, SelectingADllListsItsFunctions) {
    struct Case {
        int row;
        QStringList firstFunctions;  // the first rows of the function list
        int functionCount;
        const char* countText;
    };
    // One window serves all cases in this order, so the empty DLL comes after 26 rows and must
    // clear them. 26 is 1Ah, which tells the hex count from the decimal one.
    const Case cases[] = {
        {0, {"Ordinal : 00000010h", "Ordinal : 00000123h", "Named", "Ordinal : 00000000h"}, 4, "4h (4d)"},
        {1, {"Function0", "Function1"}, 26, "1Ah (26d)"},
        {2, {}, 0, "0h (0d)"},
    };
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(ImportsImage());
    ASSERT_EQ(FirstColumnTexts(*rig.form1->ListView2), (QStringList{"ORDINALS.dll", "MANY.dll", "NONE.dll"}));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.row);
        ClickRow(*rig.form1->ListView2, testCase.row);
        const QStringList shown = FirstColumnTexts(*rig.form1->ListView3);
        EXPECT_EQ(shown.size(), testCase.functionCount);
        // Only the leading rows are compared; for the DLL without functions this holds trivially,
        // and the size check above does the work.
        EXPECT_EQ(shown.mid(0, testCase.firstFunctions.size()), testCase.firstFunctions);
        EXPECT_EQ(rig.form1->Label20->text().toStdString(), testCase.countText);
    }
}

TEST(MainWindowImports, ADeselectedDllKeepsTheLastFunctionList) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(ImportsImage());
    ClickRow(*rig.form1->ListView2, 0);
    // Clearing the selection leaves no DLL chosen, yet the four rows and their count must stay.
    rig.form1->ListView2->clearSelection();
    EXPECT_EQ(rig.form1->ListView3->topLevelItemCount(), 4);
    EXPECT_EQ(rig.form1->Label20->text().toStdString(), "4h (4d)");
}

}  // namespace
