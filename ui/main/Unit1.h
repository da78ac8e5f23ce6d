#pragma once
// TForm1: the main window. It owns the state of the loaded target; the
// dialogs read and change that state through the public members below, as
// the windows of this program always have.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Utiles.h"
#include "edit/EditHistory.h"
#include "edit/PendingValues.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;
class Prompts;
class RegistryStore;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TFileStructureWindow;
class HashLoader;
class RecentFiles;
struct TargetHashes;

// Text colours of the header value boxes.
inline constexpr unsigned kLoadedValueRgb = 0xFF0000;   // red: as loaded
inline constexpr unsigned kChangedValueRgb = 0x008000;  // green: changed since the load

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // commandLine: the whole command line as one string (ProcessInfo.h).
    TForm1(Prompts& prompts, RegistryStore& registry, QString commandLine, QWidget* parent = nullptr);
    ~TForm1() override;

    // Hands over the other five windows, created after this one.
    void SetDialogs(TForm2* form2, TForm3* form3, TForm4* form4, TForm5* form5, TForm6* form6);

    Prompts& Prompter() { return prompts_; }
    RegistryStore& Registry() { return registry_; }

    // --- State of the loaded target ---
    TFileStruct PeInfo;
    TImportList ImportList;
    std::int32_t DllCount = 0;
    // The values as the user changed them and a save would write them: the
    // boxes and the section list show this store and are never read back.
    PendingValues Values;
    // Entries 1 to 18 (index 0 unused): 1-14 the header boxes Edit5-Edit18,
    // 15-18 the section header dialog's VOffset, VSize, ROffset, RSize.
    std::array<std::uint32_t, kHeaderFieldEntries>& HeaderFields = Values.HeaderFields;
    // The Image Base box's whole value: 64 bits in a PE32+ target, where
    // HeaderFields[2] holds its low half.
    std::uint64_t& ImageBase64 = Values.ImageBase64;
    BinaryFile TargetFile;
    bool FileWritable = true;
    bool FileLoaded = false;
    // The header fields without a box and the sixteen directory entries as
    // the file structure window set them: as loaded until the user edits
    // one, saved with the boxes (the box fields' entries are unused).
    HeaderEdits& PendingEdits = Values.Others;

    // --- Controls ---
    QLineEdit* Edit1 = nullptr;      // target path
    QPushButton* Button1 = nullptr;  // "Browse ..."
    QPushButton* Button2 = nullptr;  // "..." beside Edit16
    QLineEdit *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr,
              *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr, *Edit13 = nullptr, *Edit14 = nullptr,
              *Edit15 = nullptr, *Edit16 = nullptr, *Edit17 = nullptr, *Edit18 = nullptr;
    // HeaderBox(i) is the box of HeaderFields entry i (1 to 14).
    QLineEdit* HeaderBox(int index) const;
    QLabel* Label19 = nullptr;      // DLL count
    QLabel* Label20 = nullptr;      // function count of the selected DLL
    QLabel* NoticeLabel = nullptr;  // incomplete lists, PE32+ files
    // Shown while the journal holds a write to the target that a process
    // left unfinished: what it is, and "Put back now".
    QWidget* JournalBar = nullptr;
    QLabel* JournalBarText = nullptr;
    QPushButton* PutBackButton = nullptr;
    QTreeWidget* ListView1 = nullptr;  // sections: Name, VOffset, VSize, ROffset, RSize, Flags, MD5, Entropy
    QTreeWidget* ListView2 = nullptr;  // DLLs
    QTreeWidget* ListView3 = nullptr;  // imported functions
    QAction *Savechanges1 = nullptr, *Export1 = nullptr, *Exit1 = nullptr;
    QAction *Convertertool1 = nullptr, *PERebuilder1 = nullptr, *ShellIntegration1 = nullptr;
    QAction* Recomputechecksum1 = nullptr;
    // File > "Open ..." (the Browse button's command) and "Reload" (F5).
    QAction *Open1 = nullptr, *Reload1 = nullptr;
    // File > "Recent files": the last targets opened, newest first; a file
    // that is gone is shown disabled.
    QMenu* Recentfiles1 = nullptr;
    QAction* Undolastsave1 = nullptr;  // File > "Undo last save": enabled while the journal has a write to the target
    // Edit > "Undo" and "Redo" of the edits not yet saved, one user edit a
    // step; their keys work in every window of the program.
    QAction *Undo1 = nullptr, *Redo1 = nullptr;
    QAction* Filestructure1 = nullptr;
    // Options > "Copy hashes": enabled once the loaded file's hashes are computed.
    QAction* Copyhashes1 = nullptr;
    QAction *History1 = nullptr, *About1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *EditSection1 = nullptr, *RemoveSection1 = nullptr, *AddSection1 = nullptr;
    bool PopupMenu1AutoPopup = false;

    // --- Behaviour ---
    void Form1OnShow();
    void ResetView();
    void OpenTarget(const QString& path);
    void Button1Click();
    // Closes TargetFile and clears FileLoaded.
    void CloseTarget();

    // Header value editing.
    QString ParseHexField(const QString& text, int index, bool eightDigits);
    void CommitFieldEdit(QLineEdit* box, int index, bool eightDigits);
    // The Image Base box of a PE32+ target: up to 16 digits into ImageBase64.
    QString ParseImageBase64(const QString& text);
    // A header box that holds the focus takes its typed text, as if the user
    // had left it (saving would otherwise reload the file over it).
    void TakeFocusedBoxValue();
    // Sets a box's text colour (kLoadedValueRgb or kChangedValueRgb).
    static void SetBoxColour(QLineEdit* box, unsigned rgb);
    static unsigned BoxColour(const QLineEdit* box);
    // Shows the box of HeaderFields entry index (1 to 14) in green when its
    // value differs from the load, in red when it does not.
    void MarkBoxChanged(int index);
    // Shows entry index's value in its box as the store holds it (as loaded
    // when unchanged), in its colour.
    void ShowBoxValue(int index);

    // After a user edit of Values: the change from the state before is one
    // undo step (none when nothing changed), after which "Save changes"
    // follows whether anything is pending. Returns whether a step was made.
    bool FinishEditStep();
    // Shows every view of Values again: the boxes, the section list, and the
    // file structure window through HeaderValuesChanged.
    void ShowPendingValues();

    // The section rows as they would be written, and the row (from 0) whose
    // raw data the save appends, if any.
    std::vector<SectionRow> SectionListRows() const { return Values.SectionRows(); }
    std::optional<std::size_t> AppendedRowIndex() const { return Values.AppendedRowIndex(); }
    // Shows Values' section rows in ListView1, keeping the selected row.
    void ShowSectionRows();
    // Fills the MD5 and Entropy cells of ListView1's rows: a row whose raw
    // data the user changed, and every row while the hashes are computed,
    // shows none.
    void ShowSectionDigests();
    // The row (from 0) of ListView1's selected item, if any.
    std::optional<std::size_t> SelectedSectionRow() const;

    // After a row of ListView1 was added or removed: HeaderFields[9] = rows,
    // Edit13 shows it as 4 hex digits in green.
    void SectionCountChanged();

    // Disables this window while a dialog is shown over it; the dialog calls
    // ReturnFromDialog() on every way of closing, which gives the keyboard
    // focus back to the control that held it before.
    void EnterDialog();
    void ReturnFromDialog();

    // --- Handlers ---
    void Form1OnClose();
    void Exit1Click();
    // Closes the loaded target, if any, and opens path in its place (the
    // "Browse ..." choice and a file dropped on the window). Pending edits
    // are offered for saving first; if the user cancels, nothing changes.
    void LoadChosenFile(const QString& path);
    // A row of ListView2 became selected or deselected.
    void ListView2OnSelectItem(QTreeWidgetItem* item, bool selected);
    void Edit5OnExit();
    void Edit6OnExit();
    void Edit7OnExit();
    void Edit8OnExit();
    void Edit9OnExit();
    void Edit10OnExit();
    void Edit11OnExit();
    void Edit12OnExit();
    void Edit13OnExit();
    void Edit14OnExit();
    void Edit15OnExit();
    void Edit16OnExit();
    void Edit17OnExit();
    void Edit18OnExit();
    void Button2Click();
    void PopupMenu1OnPopup();
    void EditSection1Click();
    void RemoveSection1Click();
    void AddSection1Click();
    void Convertertool1Click();
    void ShellIntegration1Click();
    void History1Click();
    void About1Click();
    void Savechanges1Click();
    // Reverts the most recent write to the target from the journal, after
    // asking, then shows the file as it is.
    void Undolastsave1Click();
    // Edit > "Undo" and "Redo": Values goes back to the state before the
    // last edit, or forward again to the state an undo left.
    void Undo1Click();
    void Redo1Click();
    void Export1Click();
    void PERebuilder1Click();
    void Recomputechecksum1Click();
    // Puts the loaded file's hashes, as the file is on disk, on the clipboard.
    void Copyhashes1Click();
    // Reads the target again from disk; pending edits are lost, so the user
    // is asked first (No keeps everything as it is).
    void Reload1Click();

    // Keeps the recent files in settings rather than the user's own (tests).
    void UseSettings(std::unique_ptr<QSettings> settings);
    // The settings the recent files are kept in (replaced by UseSettings):
    // the other windows remember their places there.
    QSettings& Settings() const;
    // The loaded target's name without its folder; empty when none is loaded.
    QString TargetFileName() const;

    // "File structure": shows the tree of the whole target (created on first use).
    void Filestructure1Click();
    std::unique_ptr<TFileStructureWindow> StructureWindow;

    // A header field's value as it would be saved: a box field's from its
    // box, any other from PendingEdits; and whether it differs from the load
    // (a box field: its box is green).
    std::uint64_t PendingFieldValue(const HeaderField& field) const;
    bool FieldChanged(const HeaderField& field) const;
    // Whether the user may set a field here: a writable target whose layout
    // has the field; Number Of Sections follows the section table.
    bool FieldSettable(const HeaderField& field) const;
    // Sets a field as the user typed it: a box field goes through its box
    // (shown there in green), any other into PendingEdits.
    void SetPendingField(const HeaderField& field, std::uint64_t value);
    // Sets a data-directory entry's RVA (size false) or Size into PendingEdits.
    void SetPendingDirectory(std::size_t index, bool size, std::uint32_t value);
    // Sets the byte at offset as typed in the hex view over loaded (what the
    // file held there) into PendingEdits' bytes; typed back, it is no longer pending.
    void SetPendingByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value);
    // The edits "Save changes" writes: the load, PendingEdits' fields and
    // directories, then the fourteen box values.
    HeaderEdits EditsToSave() const;
    // Whether "Save changes" has anything to write: a header box shown in
    // green, a field or directory entry set in PendingEdits, or section rows
    // added, removed or changed since the load.
    bool HasPendingEdits() const;

signals:
    // A target was loaded, closed or cleared from the window.
    void TargetChanged();
    // A header value or directory entry changed, in a box or in PendingEdits.
    void HeaderValuesChanged();

public:
    // The section list's context menu as a right click opens it: nothing
    // while PopupMenu1AutoPopup is off.
    void ShowSectionMenu(const QPoint& globalPosition);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void FillRecentFilesMenu();
    // The caption, after the target's name while one is loaded.
    void ShowTargetInTitle();
    void BuildControls();
    void ConnectHandlers();
    void CentreOnScreen();
    // Sets NoticeLabel from what the readers could not show in full.
    void ShowLoadNotices();
    // Shows the journal's notes about the target in the bar (none: hides it).
    void ShowJournalBar(const std::vector<std::string>& notes);
    // "Put back now": the interrupted writes to the target are put back, as
    // far as the file shows they can be, and the target is read again.
    void PutBackNowClick();
    // Before a save: puts back what the bar offers. False when a write stays
    // unresolved (the user was told).
    bool PutBackBeforeWriting();
    void FillDllList();
    void FillHeaderBoxes();
    // Box index's key press or shortcut (Escape, Undo, Redo) as the box
    // handles it; true when it was handled here.
    bool HeaderBoxKey(int index, QKeyEvent& event);
    // Sets the tab order of the controls to their places on the screen.
    void SetTabOrder();
    // Forgets every undo step: what Values holds now is the start.
    void ClearEditHistory();
    void ShowEditActions();
    // The worker's hashes of the loaded file have arrived.
    void HashesComputed();
    // Forgets the hashes of the file loaded before, and any still computed.
    void DropHashes();
    // Before pending edits would be dropped: asks whether to save them
    // (Save, Discard, Cancel). True when the caller may go on: nothing was
    // pending, the save succeeded, or the user discarded them.
    bool OfferToSavePendingEdits();
    // Saves edits and rows, made over loaded, into the target through the one
    // write path (with the appended row's zeros where there is one).
    // Returns the plan written.
    Result<WritePlan> SaveOver(const TFileStruct& loaded, const HeaderEdits& edits,
                               const std::vector<SectionRow>& rows);

    Prompts& prompts_;
    RegistryStore& registry_;
    QString commandLine_;
    bool shown_ = false;
    // The control that had the focus when a dialog was shown over this window.
    QPointer<QWidget> focusBeforeDialog_;
    // The header boxes by HeaderFields entry (index 0 unused).
    std::array<QLineEdit*, 15> headerBoxes_{};
    TForm2* form2_ = nullptr;
    TForm3* form3_ = nullptr;
    TForm4* form4_ = nullptr;
    TForm5* form5_ = nullptr;
    TForm6* form6_ = nullptr;
    // Computes the loaded file's hashes off the window's thread; hashes_
    // holds them once computed, for the file loaded now.
    HashLoader* hashLoader_ = nullptr;
    std::unique_ptr<TargetHashes> hashes_;
    std::unique_ptr<RecentFiles> recentFiles_;
    EditHistory editHistory_;
};
