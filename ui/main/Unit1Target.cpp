// Start-up, loading a target into the window and clearing the window.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStringList>
#include <QTreeWidget>

#include "GeneralErrorHandler.h"
#include "HashLoader.h"
#include "HeaderBoxes.h"
#include "ListViewLook.h"
#include "MainWindowTexts.h"
#include "NativePaths.h"
#include "Prompts.h"
#include "RecentFiles.h"
#include "RegistryStore.h"
#include "Unit1.h"
#include "edit/TargetSession.h"
#include "io/FileLock.h"
#include "write/WriteTransaction.h"

namespace {

// File names reach the readers as the bytes the system uses for them.
std::string NativePath(const QString& path) { return NativeFromPath(path); }

// Names from the file are bytes, one character each.
QString FileText(const std::string& bytes) { return QString::fromStdString(Latin1ToUtf8(bytes)); }

// A load error: the program's sentence, then the file and why it failed on
// a line of their own.
QString WithReason(const QString& sentence, const QString& path, const std::string& reason) {
    if (reason.empty()) return sentence;
    return sentence + u'\r' + path + QStringLiteral(": ") + QString::fromLocal8Bit(reason);
}

}  // namespace

void TForm1::Form1OnShow() {
    ResetView();
    // The program's own title is what a task bar shows for the window
    // (X11's icon name); the caption proper is the decorated one.
    setWindowIconText(QString::fromLatin1(kProgramTitle));
    setWindowTitle(QString(kCaptionIndent, u' ') + QString::fromLatin1(kCaptionText));

    const QString productKey = QString::fromLatin1(kProductKey);
    const QString shellValue = QString::fromLatin1(kShellValueName);
    const bool registryRead = RunGuarded(prompts_, this, [&] {
        if (registry_.KeyExists(RegistryRoot::LocalMachine, productKey)) {
            const std::int32_t shell = registry_.ReadInteger(RegistryRoot::LocalMachine, productKey, shellValue);
            // Any other number leaves the check mark as it is.
            if (shell == 0)
                ShellIntegration1->setChecked(false);
            else if (shell == 1)
                ShellIntegration1->setChecked(true);
        } else {
            registry_.CreateKey(RegistryRoot::LocalMachine, productKey);
            registry_.WriteInteger(RegistryRoot::LocalMachine, productKey, shellValue, 0);
        }
    });
    if (!registryRead) return;

    const std::string target = CommandLineArgument(NativeFromPath(commandLine_));
    if (!target.empty()) OpenTarget(PathFromNative(target));
}

void TForm1::ResetView() {
    statusBar()->clearMessage();
    DropHashes();
    Values = {};
    for (int index = 1; index <= kHeaderBoxCount; ++index) {
        QLineEdit* box = HeaderBox(index);
        box->setReadOnly(true);
        SetBoxColour(box, kLoadedValueRgb);
        box->clear();
        box->setToolTip({});
    }
    Edit1->clear();
    ListView1->clear();
    ListView2->clear();
    ListView3->clear();
    Label19->clear();
    Label20->clear();
    NoticeLabel->clear();
    NoticeLabel->setToolTip({});
    ShowJournalBar({});

    Button2->setEnabled(false);
    Convertertool1->setEnabled(false);
    Savechanges1->setEnabled(false);
    AddSection1->setEnabled(false);
    Export1->setEnabled(false);
    PopupMenu1AutoPopup = false;
    PERebuilder1->setEnabled(false);
    Recomputechecksum1->setEnabled(false);
    Undolastsave1->setEnabled(false);
    Filestructure1->setEnabled(false);
    Reload1->setEnabled(false);
    ClearEditHistory();
    emit TargetChanged();
}

void TForm1::OpenTarget(const QString& path) {
    ResetView();
    const std::string nativePath = NativePath(path);

    // One read handle for the load, its pages kept until the imports are
    // read and released before the lists are filled. It is read-only and
    // holds the shared lock: a Brantle command writing the file finishes
    // first. A write some process left unfinished is not put back by a load,
    // which never writes: the bar offers it.
    TargetSession session;
    if (const Status opened = session.OpenForReading(nativePath); !opened) {
        if (session.File().NotRegularFile()) {
            prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle),
                                 WithReason(QStringLiteral("%1 is not a regular file.").arg(path), path,
                                            LoadProblemText(OpenProblem(session.File()))),
                                 MessageIcon::Error);
        } else {
            prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLocal8Bit(opened.error().Message),
                                 MessageIcon::Error);
        }
        return;
    }
    const std::vector<std::string> journalNotes = session.JournalNotes();
    LoadedTarget loaded;
    const Status read = session.Load(loaded, LoadDepth::SummaryAndImports);
    session.Close();
    PeInfo = std::move(loaded.Summary);
    if (const Status summary = SummaryStatus(PeInfo); !summary) {
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle),
                             WithReason(QString::fromLatin1(summary.error().Message), path, summary.error().Reason),
                             MessageIcon::Error);
        return;
    }

    Values.Load(PeInfo);
    // A new load, a reload or a save starts the edits afresh.
    ClearEditHistory();
    ShowSectionRows();

    ImportList = std::move(loaded.Imports);
    DllCount = loaded.DllCount;
    // Only a summary that was not read fails here; the checks above caught it.
    if (!read)
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLatin1(read.error().Message),
                             MessageIcon::Error);
    FillDllList();
    Label19->setText(QString::fromStdString(CountText(DllCount)));

    if (TargetFile.Open(nativePath, OpenMode::ReadWrite)) {
        FileWritable = true;
    } else {
        // Not checked further: should this fail too, the target is shown
        // read-only with no file held.
        TargetFile.Open(nativePath, OpenMode::ReadOnly);
        FileWritable = false;
    }
    FileLoaded = true;
    // The hashes of the file as it is on disk; the section list's digest
    // columns fill when they arrive.
    hashLoader_->Start(nativePath, PeInfo, ImportList);

    Convertertool1->setEnabled(true);
    Export1->setEnabled(true);
    Filestructure1->setEnabled(true);
    Reload1->setEnabled(true);
    PopupMenu1AutoPopup = true;

    Edit1->setText(path);
    FillHeaderBoxes();

    Undolastsave1->setEnabled(FileWritable && !WriteHistory(TargetFile).empty());
    if (FileWritable) {
        PERebuilder1->setEnabled(true);
        Recomputechecksum1->setEnabled(true);
        for (const HeaderBoxSpec& boxRow : kHeaderBoxes)
            HeaderBox(boxRow.Index)->setReadOnly(!boxRow.Editable || !boxRow.ExistsIn(PeInfo));
        Button2->setEnabled(true);
        AddSection1->setEnabled(true);
    }
    ShowLoadNotices();
    ShowJournalBar(journalNotes);
    recentFiles_->Add(path);
    FillRecentFilesMenu();
    emit TargetChanged();
}

void TForm1::FillDllList() {
    for (const DLLStruct& dll : ImportList.Dlls)
        new QTreeWidgetItem(ListView2, QStringList{FileText(dll.Name)});  // owned by the list
}

void TForm1::FillHeaderBoxes() {
    for (const HeaderBoxSpec& boxRow : kHeaderBoxes) ShowLoadedValue(*HeaderBox(boxRow.Index), boxRow, PeInfo);
}

void TForm1::ShowLoadNotices() {
    QStringList notices;
    if (PeInfo.IsPe32Plus()) notices << QString::fromLatin1(kPe32PlusNotice);
    if (PeInfo.SectionsTruncated)
        notices << QStringLiteral(
                       "The section table runs past the end of the file: %1 of the %2 sections it "
                       "declares are shown.")
                       .arg(PeInfo.Sections.size())
                       .arg(PeInfo.NumberOfSections);
    if (const std::string importNotice = ImportLimitText(ImportList); !importNotice.empty())
        notices << QString::fromStdString(importNotice);
    if (!FileWritable) notices << QString::fromLatin1(kReadOnlyNotice);
    const QString text = notices.join(u'\n');
    NoticeLabel->setText(text);
    NoticeLabel->setToolTip(text);  // the whole text, should two lines not hold it
}

void TForm1::Button1Click() {
    const std::optional<QString> chosen =
        prompts_.ChooseOpenFile(this, QString::fromLatin1(kOpenDialogTitle), QString::fromLatin1(kOpenDialogFilter));
    if (!chosen) return;  // cancelled: the loaded target stays
    LoadChosenFile(*chosen);
}

void TForm1::LoadChosenFile(const QString& path) {
    if (!OfferToSavePendingEdits()) return;
    CloseTarget();
    OpenTarget(path);
}

void TForm1::CloseTarget() {
    if (FileLoaded) TargetFile.Close();
    FileLoaded = false;
    DropHashes();
    emit TargetChanged();
}

void TForm1::Reload1Click() {
    if (!FileLoaded) return;
    TakeFocusedBoxValue();
    if (HasPendingEdits() && !prompts_.AskYesNo(this, QString::fromLatin1(kProgramTitle),
                                                QString::fromLatin1(kReloadQuestion).arg(Edit1->text())))
        return;
    const QString path = Edit1->text();
    CloseTarget();
    OpenTarget(path);
}

void TForm1::UseSettings(std::unique_ptr<QSettings> settings) {
    recentFiles_ = std::make_unique<RecentFiles>(std::move(settings));
    FillRecentFilesMenu();
}

void TForm1::FillRecentFilesMenu() {
    // Later, not now: this runs inside an entry's own trigger when it opens a file.
    for (QAction* old : Recentfiles1->actions()) {
        Recentfiles1->removeAction(old);
        old->deleteLater();
    }
    const QStringList paths = recentFiles_->Paths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        // Numbered 1 to 9, then 0, as access keys; '&' in a name is a letter.
        QString label = QStringLiteral("&%1 ").arg((i + 1) % 10) + QString(path).replace(u'&', QStringLiteral("&&"));
        QAction* entry = Recentfiles1->addAction(label);
        entry->setData(path);
        entry->setEnabled(QFileInfo(path).isFile());
        connect(entry, &QAction::triggered, this, [this, path] { LoadChosenFile(path); });
    }
    Recentfiles1->setEnabled(!paths.isEmpty());
}

QString TForm1::TargetFileName() const { return FileLoaded ? QFileInfo(Edit1->text()).fileName() : QString(); }

void TForm1::ShowTargetInTitle() {
    const QString caption = QString::fromLatin1(kCaptionText);
    const QString name = TargetFileName();
    // The blanks centred the caption alone; with the name before it they
    // would only push it away.
    setWindowTitle(name.isEmpty() ? QString(kCaptionIndent, u' ') + caption
                                  : name + QStringLiteral(" \u2014 ") + caption);
}
