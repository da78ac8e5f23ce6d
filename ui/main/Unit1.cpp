// TForm1: construction, the window's own events, and the commands that only
// hand over to another window or to the application.

#include "Unit1.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>

#include "FileStructureWindow.h"
#include "HashLoader.h"
#include "HeaderBoxes.h"
#include "MainWindowTexts.h"
#include "NativePaths.h"
#include "Prompts.h"
#include "RecentFiles.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

namespace {

// The first dropped item that is a local file, or an empty text. The path
// is taken from the URL's own bytes: a name that is not UTF-8 must still
// name its file.
QString DroppedFilePath(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        struct stat info {};
        if (::stat(bytes.constData(), &info) == 0 && S_ISREG(info.st_mode))
            return PathFromNative(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return {};
}

}  // namespace

TForm1::TForm1(Prompts& prompts, RegistryStore& registry, QString commandLine, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), registry_(registry), commandLine_(std::move(commandLine)) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    BuildMenus();
    BuildControls();
    SetTabOrder();
    // Made before the size is taken, so that its line is part of the window:
    // it tells what a save or rebuild left behind (a signature that no
    // longer matches).
    statusBar()->setSizeGripEnabled(true);
    hashLoader_ = new HashLoader(this);
    recentFiles_ = std::make_unique<RecentFiles>();
    FillRecentFilesMenu();
    ConnectHandlers();
    ensurePolished();
    // The window's first size is its smallest. The section list may then
    // give up width (a PE32+ target's wider Image Base box takes some): its
    // scroll bar reaches the columns it no longer shows.
    const QSize initial = sizeHint();
    ListView1->setMinimumWidth(ListView1->minimumWidth() / 2);
    setMinimumSize(initial);
    resize(initial);
    CentreOnScreen();
}

TForm1::~TForm1() {
    // Boxes losing the focus while the window goes away must not reach the
    // editing handlers of a half-destroyed window.
    for (QLineEdit* box : headerBoxes_) {
        if (box != nullptr) box->removeEventFilter(this);
    }
    Edit1->removeEventFilter(this);
}

void TForm1::ConnectHandlers() {
    for (QLineEdit* box : headerBoxes_) {
        if (box != nullptr) box->installEventFilter(this);
    }
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(PutBackButton, &QPushButton::clicked, this, &TForm1::PutBackNowClick);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Savechanges1, &QAction::triggered, this, &TForm1::Savechanges1Click);
    connect(Undolastsave1, &QAction::triggered, this, &TForm1::Undolastsave1Click);
    connect(Undo1, &QAction::triggered, this, &TForm1::Undo1Click);
    connect(Redo1, &QAction::triggered, this, &TForm1::Redo1Click);
    connect(Export1, &QAction::triggered, this, &TForm1::Export1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(Convertertool1, &QAction::triggered, this, &TForm1::Convertertool1Click);
    connect(PERebuilder1, &QAction::triggered, this, &TForm1::PERebuilder1Click);
    connect(Recomputechecksum1, &QAction::triggered, this, &TForm1::Recomputechecksum1Click);
    connect(Filestructure1, &QAction::triggered, this, &TForm1::Filestructure1Click);
    connect(Copyhashes1, &QAction::triggered, this, &TForm1::Copyhashes1Click);
    connect(Open1, &QAction::triggered, this, &TForm1::Button1Click);
    connect(Reload1, &QAction::triggered, this, &TForm1::Reload1Click);
    // A file deleted since the list was filled shows disabled when it opens.
    connect(Recentfiles1, &QMenu::aboutToShow, this, &TForm1::FillRecentFilesMenu);
    connect(this, &TForm1::TargetChanged, this, &TForm1::ShowTargetInTitle);
    connect(hashLoader_, &HashLoader::Finished, this, &TForm1::HashesComputed);
    // A new File Alignment value can move where a row's raw data starts.
    connect(this, &TForm1::HeaderValuesChanged, this, &TForm1::ShowSectionDigests);
    // Whatever changed the store and said so is an undo step, even from a
    // window that does not make the step itself.
    connect(this, &TForm1::HeaderValuesChanged, this, [this] { FinishEditStep(); });
    Edit1->installEventFilter(this);  // a double click opens the file structure
    connect(ShellIntegration1, &QAction::triggered, this, [this] {
        // Qt has already toggled the check mark; the handler inverts it itself.
        ShellIntegration1->setChecked(!ShellIntegration1->isChecked());
        ShellIntegration1Click();
    });
    connect(History1, &QAction::triggered, this, &TForm1::History1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);

    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1OnPopup);
    connect(EditSection1, &QAction::triggered, this, &TForm1::EditSection1Click);
    connect(RemoveSection1, &QAction::triggered, this, &TForm1::RemoveSection1Click);
    connect(AddSection1, &QAction::triggered, this, &TForm1::AddSection1Click);
    connect(ListView1, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // A right click beside the rows chooses none: Edit and Remove must not
        // act on a row chosen earlier.
        if (ListView1->itemAt(position) == nullptr) ListView1->selectionModel()->clear();
        ShowSectionMenu(ListView1->viewport()->mapToGlobal(position));
    });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditSection1Click(); });

    connect(ListView2->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const QModelIndex& index : deselected.indexes()) {
                    if (index.column() == 0) ListView2OnSelectItem(ListView2->topLevelItem(index.row()), false);
                }
                for (const QModelIndex& index : selected.indexes()) {
                    if (index.column() == 0) ListView2OnSelectItem(ListView2->topLevelItem(index.row()), true);
                }
            });
}

void TForm1::SetDialogs(TForm2* form2, TForm3* form3, TForm4* form4, TForm5* form5, TForm6* form6) {
    form2_ = form2;
    form3_ = form3;
    form4_ = form4;
    form5_ = form5;
    form6_ = form6;
}

QLineEdit* TForm1::HeaderBox(int index) const {
    if (index < 1 || index > kHeaderBoxCount) return nullptr;
    return headerBoxes_[static_cast<std::size_t>(index)];
}

// The dialogs are windows of their own, not Qt children of this one, so
// disabling this window leaves them usable.
void TForm1::EnterDialog() {
    // Disabling takes the focus from the control the user was in (a header
    // box may hold half-typed text); it gets the focus back afterwards.
    focusBeforeDialog_ = focusWidget();
    setEnabled(false);
}

void TForm1::ReturnFromDialog() {
    // Whatever the dialog set in Values (a section row, the flags) is one
    // step, and the other windows show it.
    if (FinishEditStep()) emit HeaderValuesChanged();
    setEnabled(true);
    show();
    raise();
    activateWindow();
    if (focusBeforeDialog_ != nullptr && focusBeforeDialog_->isEnabled())
        focusBeforeDialog_->setFocus(Qt::OtherFocusReason);
    focusBeforeDialog_ = nullptr;
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Start-up runs once the window is on the screen, so that its messages
    // appear over it rather than before it.
    QMetaObject::invokeMethod(this, &TForm1::Form1OnShow, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A dialog is open over the disabled window: it must be finished first,
    // or the program would end under it.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    if (!OfferToSavePendingEdits()) {
        event->ignore();
        return;
    }
    Form1OnClose();
    event->accept();
}

// exit, not quit: quit asks every window to close first, and the dialogs
// refuse that (their close box only hides them).
void TForm1::Form1OnClose() {
    CloseTarget();
    QCoreApplication::exit(0);
}

void TForm1::Exit1Click() {
    if (!OfferToSavePendingEdits()) return;
    // The target is released with the process.
    QCoreApplication::exit(0);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled() && !DroppedFilePath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString path = DroppedFilePath(event->mimeData());
    if (!isEnabled() || path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    LoadChosenFile(path);
}

void TForm1::Convertertool1Click() { form2_->ShowConverter(); }

void TForm1::Button2Click() { form4_->ShowCharacteristics(); }

void TForm1::History1Click() { form3_->ShowHistory(); }

void TForm1::About1Click() {
    const QString text = QString::fromUtf8(kAuthorCredit) + u'\r' + QString::fromLatin1(kReleaseDateLine) + u'\r' +
                         QString::fromLatin1(kVersionLine) + u'\r' + QString::fromLatin1(kGroupCredit) + u'\r' +
                         QString::fromLatin1(kLicenceLine);
    prompts_.ShowMessage(this, QString::fromLatin1(kAboutTitle), text, MessageIcon::Information);
}
