#pragma once
// "File structure": the whole loaded target as a tree (every header field,
// the data directories, the sections, the imports and the other directories)
// with a search over names. Header fields and directory entries are edited
// in place in hex; the edits stay pending in the main window until "Save
// changes", shown in green here and in the main window's boxes. The tree is
// read on a worker thread (StructureLoader): the window stays responsive
// while a large or hostile file is read.

#include <QModelIndex>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"

class HexPane;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QAction;
class QTabWidget;
class QTreeView;
class LayoutView;
class StructureFilter;
class StructureLoader;
struct StructureLoad;
class StructureModel;
class TDllCharacteristicsDialog;
class TForm1;
struct StructureEditTarget;

class TFileStructureWindow : public QWidget {
    Q_OBJECT
public:
    explicit TFileStructureWindow(TForm1& form1, QWidget* parent = nullptr);
    ~TFileStructureWindow() override;

    QLineEdit* SearchBox = nullptr;  // "Search names"
    QTabWidget* Tabs = nullptr;      // "Tree" first; other views are added as tabs
    QTreeView* Tree = nullptr;       // Name, Value, Meaning: Model through Filtered
    StructureModel* Model = nullptr;
    StructureFilter* Filtered = nullptr;  // the rows SearchBox leaves
    // A row's context menu: "Copy value" (Ctrl+C), "Flags...", "Copy" (the
    // whole row, tab-separated) and "Copy name" (Shift+Ctrl+C).
    QMenu* RowMenu = nullptr;
    QAction* Flags1 = nullptr;      // "Flags..." on the Dll Characteristics row
    LayoutView* Layout1 = nullptr;  // the "Layout" tab: the file and the image to scale
    // Beside the tabs: the file's bytes. Selecting a row selects its bytes;
    // moving to a byte selects the deepest row that holds it.
    HexPane* Hex = nullptr;
    QSplitter* Split = nullptr;   // the tabs, then Hex
    QWidget* Progress = nullptr;  // "Reading the file…": shown while a slow load runs
    // The Dll Characteristics flags; OK sets the field as a pending edit.
    std::unique_ptr<TDllCharacteristicsDialog> DllFlagsDialog;

    // Called with the pending Dll Characteristics when the user asks for its
    // flags ("Flags..." or a double click on the row's name); opens
    // DllFlagsDialog over this window unless replaced.
    std::function<void(std::uint16_t current)> DllFlagsRequested;

    // The bytes beside at the width of a whole row, the tree the rest (at
    // least half); done at the first show, when the window has its size.
    void FitBytesPane();

    // Sets a field as if typed into its Value cell (the flags dialog's way back).
    void SetPendingField(const HeaderField& field, std::uint64_t value);

    // Builds the tree again from the loaded target (its other directories
    // read again, on a worker: Loaded() tells when the tree is there); empty
    // at once when nothing is loaded. A load still running is dropped. The
    // tree shows as soon as the directories are read, its checksum and
    // digests "being computed", and takes them when the whole file is read,
    // the rows opened, the current row and the scrolling kept.
    void Refresh();
    // A load runs: the tree is empty, or waits for its digests, until it finishes.
    bool Loading() const;
    // Shows the header fields' and directory entries' pending values and colours.
    void RefreshValues();
    // Shows the rows whose name holds text (any case), with their parents.
    void Filter(const QString& text);

    // The Name cell of a header field's row or of a directory entry's RVA
    // (size false) or Size, as Tree shows it; invalid when the tree has none
    // or the search hides it.
    QModelIndex FieldIndex(const HeaderField& field) const;
    QModelIndex DirectoryIndex(std::size_t index, bool size) const;
    // Opens the Value cell of index's row for typing, when its value may be set.
    bool EditValue(const QModelIndex& index);

signals:
    // The tree shows a load that finished.
    void Loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class FormValues;
    class FormBytes;

    // "File structure", then the target's name while one is loaded.
    void ShowTargetInTitle();
    // The place and size the window had when it was last shown (in the
    // main window's settings, so across runs), where a screen still shows
    // it; else beside the main window. Every move and resize of the shown
    // window is remembered.
    void RestorePlace();
    void PlaceBesideMainWindow();
    void RememberPlace();
    // Name and Value as wide as the rows shown (a bounded number of them)
    // need, within a share of the width; Meaning has the rest.
    void ColumnsToContents();
    void ClearTree();
    // The tree without the whole file's digests is there.
    void FirstLoadFinished();
    void LoadFinished();
    // The Filtered model shows root and the rows under it as the search leaves them.
    void ShowTree(StructureLoad load);
    void ExpandHeaders();
    void ExpandToMatches(const QModelIndex& parent);
    QModelIndex Shown(const StructureEditTarget& target) const;
    void ShowRowMenu(const QPoint& position);
    // The tree's current row changed: its bytes are selected in Hex.
    void RowChosen(const QModelIndex& current);
    // The user moved to a byte in Hex: the deepest row holding it becomes current.
    void ByteChosen(std::uint64_t offset);
    void ShowTargetBytes();
    void RequestDllFlags();
    // Puts the cell of the current row in column on the clipboard.
    void CopyCell(int column);

    TForm1& form1_;
    std::unique_ptr<FormValues> values_;  // the model's view of the main window's pending edits
    std::unique_ptr<FormBytes> bytes_;    // Hex's view of the bytes typed over
    bool followingBytes_ = false;
    bool splitPlaced_ = false;  // the split between tree and bytes is set at the first show         // the tree follows
                                // Hex: its bytes are not selected again
    StructureLoader* loader_ = nullptr;       // the whole tree, digests included
    StructureLoader* firstLoader_ = nullptr;  // the tree without them, to show meanwhile
    bool showingFirst_ = false;               // the tree shown waits for its digests
    QTimer* progressDelay_ = nullptr;         // a quick load shows no progress at all
    bool stale_ = true;                       // the target changed while the window was hidden
};
