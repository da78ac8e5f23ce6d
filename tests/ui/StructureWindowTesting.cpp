#include "StructureWindowTesting.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include "FileStructureWindow.h"
#include "Unit1.h"

void WaitForTree(TFileStructureWindow& window) {
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.Loading(); }, 20000)) << "the load never finished";
}

TFileStructureWindow& OpenStructure(TForm1& form) {
    form.Filestructure1->trigger();
    EXPECT_TRUE(form.StructureWindow);
    WaitForTree(*form.StructureWindow);
    form.StructureWindow->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.StructureWindow.get()));
    return *form.StructureWindow;
}

void TypeValue(TFileStructureWindow& window, const QModelIndex& index, const QString& text) {
    ASSERT_TRUE(index.isValid());
    window.Tree->setCurrentIndex(index);
    QTest::keyClick(window.Tree, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    for (QLineEdit* open : window.Tree->viewport()->findChildren<QLineEdit*>()) {
        if (open->isVisible()) editor = open;
    }
    ASSERT_NE(editor, nullptr) << "the Value cell did not open";
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000)) << "the editor did not take the focus";
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the text and closes the editor through posted events.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
