#pragma once
// The File structure window as the tests drive it: opened from the menu and
// waited for, and a Value cell typed into as the user does.

#include <QModelIndex>
#include <QString>

class TFileStructureWindow;
class TForm1;

// Waits until the window shows the load it started last.
void WaitForTree(TFileStructureWindow& window);

// Opens the window from the menu, waits for its tree and makes it the active
// window (typing reaches a cell's editor only there).
TFileStructureWindow& OpenStructure(TForm1& form);

// Opens the Value cell of index's row as the user does (F2 on the current
// row), types text and presses Return.
void TypeValue(TFileStructureWindow& window, const QModelIndex& index, const QString& text);
