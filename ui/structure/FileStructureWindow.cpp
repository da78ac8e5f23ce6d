// The file structure window: the tree core builds, shown with Qt's tree
// widget; the Value cells of header fields and directory entries take hex.

#include "FileStructureWindow.h"

#include <QAction>
#include <QClipboard>
#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

#include "DllCharacteristicsDialog.h"
#include "LayoutView.h"
#include "StructureLoader.h"
#include "StructureTree.h"
#include "Unit1.h"

namespace {

constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
constexpr int kMeaningColumn = 2;
// Item data of a row whose value may be edited: its StructureEditTarget.
constexpr int kEditKindRole = Qt::UserRole + 1;
constexpr int kEditIndexRole = Qt::UserRole + 2;
// Directory entries are dwords.
constexpr std::size_t kDirectoryDigits = 8;
// A load quicker than this shows no progress row: it would only flicker.
constexpr int kProgressDelayMs = 300;

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

StructureEditTarget TargetOf(const QTreeWidgetItem* item) {
    if (item == nullptr) return {};
    return {static_cast<StructureEditTarget::Kind>(item->data(kNameColumn, kEditKindRole).toInt()),
            static_cast<std::size_t>(item->data(kNameColumn, kEditIndexRole).toULongLong())};
}

const HeaderField& DllCharacteristicsField() { return *FieldBySetName("DllCharacteristics"); }

void SetValueColour(QTreeWidgetItem& item, bool changed) {
    item.setForeground(kValueColumn, QColor::fromRgb(changed ? kChangedValueRgb : kLoadedValueRgb));
}

}  // namespace

TFileStructureWindow::TFileStructureWindow(TForm1& form1, QWidget* parent)
    : QWidget(parent, Qt::Window), form1_(form1), fieldItems_(kHeaderFields.size(), nullptr) {
    setWindowTitle(QStringLiteral("File structure"));
    resize(760, 640);

    SearchBox = new QLineEdit(this);
    SearchBox->setPlaceholderText(QStringLiteral("Search names"));
    SearchBox->setClearButtonEnabled(true);
    Tabs = new QTabWidget(this);
    Tree = new QTreeWidget(Tabs);
    Tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Meaning")});
    Tree->setColumnWidth(kNameColumn, 300);
    Tree->setColumnWidth(kValueColumn, 170);
    Tree->setUniformRowHeights(true);  // keeps a tree of many thousand rows quick
    // Only the Value cell is edited, and only through EditValue.
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree->installEventFilter(this);
    Tabs->addTab(Tree, QStringLiteral("Tree"));
    Layout1 = new LayoutView(Tabs);
    Tabs->addTab(Layout1, QStringLiteral("Layout"));
    Progress = new QWidget(this);
    auto* progressRow = new QHBoxLayout(Progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(new QLabel(QStringLiteral("Reading the file\u2026"), Progress));
    auto* bar = new QProgressBar(Progress);
    bar->setRange(0, 0);  // the readers cannot say how far they are
    progressRow->addWidget(bar, 1);
    Progress->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SearchBox);
    layout->addWidget(Progress);
    layout->addWidget(Tabs);

    loader_ = new StructureLoader(this);
    connect(loader_, &StructureLoader::Finished, this, &TFileStructureWindow::LoadFinished);
    progressDelay_ = new QTimer(this);
    progressDelay_->setSingleShot(true);
    progressDelay_->setInterval(kProgressDelayMs);
    connect(progressDelay_, &QTimer::timeout, this, [this] { Progress->setVisible(loader_->Running()); });

    RowMenu = new QMenu(this);
    QAction* copy = RowMenu->addAction(QStringLiteral("&Copy value"));
    Flags1 = RowMenu->addAction(QStringLiteral("&Flags..."));

    connect(SearchBox, &QLineEdit::textChanged, this, &TFileStructureWindow::Filter);
    connect(Tree, &QTreeWidget::itemChanged, this, &TFileStructureWindow::ValueEdited);
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == kNameColumn && FieldItem(DllCharacteristicsField()) == item)
            RequestDllFlags();
        else if (column != kNameColumn)
            EditValue(item);
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, &TFileStructureWindow::ShowRowMenu);
    connect(copy, &QAction::triggered, this, [this] {
        if (const QTreeWidgetItem* item = Tree->currentItem())
            QGuiApplication::clipboard()->setText(item->text(kValueColumn).isEmpty() ? item->text(kMeaningColumn)
                                                                                     : item->text(kValueColumn));
    });
    connect(Flags1, &QAction::triggered, this, &TFileStructureWindow::RequestDllFlags);
    DllFlagsDialog = std::make_unique<TDllCharacteristicsDialog>();
    connect(DllFlagsDialog.get(), &TDllCharacteristicsDialog::Accepted, this,
            [this](std::uint16_t value) { SetPendingField(DllCharacteristicsField(), value); });
    DllFlagsRequested = [this](std::uint16_t current) { DllFlagsDialog->Open(current, this); };
    // The target changes rebuild the tree (now, or when the window is next
    // shown: a load for the target before is of no use); an edit anywhere
    // shows its value here.
    connect(&form1_, &TForm1::TargetChanged, this, [this] {
        if (isVisible()) {
            Refresh();
        } else {
            stale_ = true;
            loader_->Drop();
            progressDelay_->stop();
            Progress->hide();
        }
    });
    connect(&form1_, &TForm1::HeaderValuesChanged, this, &TFileStructureWindow::RefreshValues);
}

TFileStructureWindow::~TFileStructureWindow() = default;

void TFileStructureWindow::SetPendingField(const HeaderField& field, std::uint64_t value) {
    form1_.SetPendingField(field, value);
    RefreshValues();
}

void TFileStructureWindow::Refresh() {
    stale_ = false;
    ClearTree();
    if (form1_.FileLoaded) {
        // Copies: the main window may load another target before this one is read.
        loader_->Start(form1_.TargetFile.Path(), form1_.PeInfo, form1_.ImportList);
        progressDelay_->start();
        return;
    }
    loader_->Drop();
    progressDelay_->stop();
    Progress->hide();
    Layout1->Clear();
}

bool TFileStructureWindow::Loading() const { return loader_->Running(); }

void TFileStructureWindow::ClearTree() {
    updating_ = true;
    Tree->clear();
    std::fill(fieldItems_.begin(), fieldItems_.end(), nullptr);
    directoryItems_.fill(nullptr);
    rvaItems_.fill(nullptr);
    sizeItems_.fill(nullptr);
    updating_ = false;
}

void TFileStructureWindow::LoadFinished() {
    progressDelay_->stop();
    Progress->hide();
    std::optional<StructureLoad> load = loader_->TakeResult();
    updating_ = true;
    if (load) {
        Layout1->SetLayout(std::move(load->Layout));
        QTreeWidgetItem* top = AddNode(nullptr, load->Root);
        top->setExpanded(true);
        // The headers open; the other parts, the warnings among them, stay
        // one row each with their count.
        for (int i = 0; i < top->childCount(); ++i) {
            const QString name = top->child(i)->text(kNameColumn);
            if (name == u"File Header" || name == u"Optional Header" || name == u"Data Directories")
                top->child(i)->setExpanded(true);
        }
    } else {
        Layout1->Clear();
        new QTreeWidgetItem(Tree, {QStringLiteral("File"), QString(),
                                   QStringLiteral("There is not enough memory to read the whole file.")});
    }
    updating_ = false;
    RefreshValues();
    Filter(SearchBox->text());
    emit Loaded();
}

QTreeWidgetItem* TFileStructureWindow::AddNode(QTreeWidgetItem* parent, const StructureNode& node) {
    const QStringList cells{Text(node.Name), Text(node.Value), Text(node.Decoded)};
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent, cells) : new QTreeWidgetItem(Tree, cells);
    switch (node.Edit.What) {
        case StructureEditTarget::Kind::None:
            break;
        case StructureEditTarget::Kind::HeaderField:
            fieldItems_.at(node.Edit.Index) = item;
            break;
        case StructureEditTarget::Kind::DirectoryRva:
            rvaItems_.at(node.Edit.Index) = item;
            directoryItems_.at(node.Edit.Index) = parent;
            break;
        case StructureEditTarget::Kind::DirectorySize:
            sizeItems_.at(node.Edit.Index) = item;
            break;
    }
    if (node.Edit.What != StructureEditTarget::Kind::None) {
        item->setData(kNameColumn, kEditKindRole, static_cast<int>(node.Edit.What));
        item->setData(kNameColumn, kEditIndexRole, static_cast<qulonglong>(node.Edit.Index));
    }
    for (const StructureNode& child : node.Children) AddNode(item, child);
    return item;
}

void TFileStructureWindow::RefreshValues() {
    if (!form1_.FileLoaded || Tree->topLevelItemCount() == 0) return;
    updating_ = true;
    const TFileStruct& loaded = form1_.PeInfo;
    for (const HeaderField& field : kHeaderFields) {
        QTreeWidgetItem* item = fieldItems_[IndexOfField(field)];
        if (item == nullptr) continue;
        const std::uint64_t value = form1_.PendingFieldValue(field);
        const bool changed = form1_.FieldChanged(field);
        // A field the file does not hold has no value until the user sets
        // one (a save writes nothing for it before).
        const std::size_t index = IndexOfField(field);
        const bool missing = loaded.FieldMissing[index] && value == loaded.FieldValues[index];
        item->setText(kValueColumn,
                      missing ? Text(std::string(kFieldPastEndText)) : Text(FieldValueText(field, loaded, value)));
        item->setText(kMeaningColumn, missing ? QString() : Text(DecodedFieldText(field, value)));
        SetValueColour(*item, changed);
        item->setFlags(Settable(item) ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    }
    for (std::size_t i = 0; i < PeLayout::kDataDirectoryCount; ++i) {
        if (rvaItems_[i] == nullptr || sizeItems_[i] == nullptr) continue;
        const TDataDirectory& entry = form1_.PendingEdits.Directories[i];
        rvaItems_[i]->setText(kValueColumn, Text(HexText(entry.Rva, kDirectoryDigits)));
        sizeItems_[i]->setText(kValueColumn, Text(HexText(entry.Size, kDirectoryDigits)));
        SetValueColour(*rvaItems_[i], entry.Rva != loaded.DataDirectories[i].Rva);
        SetValueColour(*sizeItems_[i], entry.Size != loaded.DataDirectories[i].Size);
        for (QTreeWidgetItem* item : {rvaItems_[i], sizeItems_[i]})
            item->setFlags(Settable(item) ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        if (directoryItems_[i] != nullptr)
            directoryItems_[i]->setText(kMeaningColumn, Text(DirectorySectionText(loaded, i, entry.Rva)));
    }
    updating_ = false;
}

bool TFileStructureWindow::Settable(const QTreeWidgetItem* item) const {
    const StructureEditTarget target = TargetOf(item);
    switch (target.What) {
        case StructureEditTarget::Kind::None:
            return false;
        case StructureEditTarget::Kind::HeaderField:
            return target.Index < kHeaderFields.size() && form1_.FieldSettable(kHeaderFields[target.Index]);
        case StructureEditTarget::Kind::DirectoryRva:
        case StructureEditTarget::Kind::DirectorySize:
            return form1_.FileLoaded && form1_.FileWritable;
    }
    return false;
}

bool TFileStructureWindow::EditValue(QTreeWidgetItem* item) {
    if (item == nullptr || !Settable(item)) return false;
    Tree->scrollToItem(item);  // an editor outside the view stays hidden
    Tree->setCurrentItem(item, kValueColumn);
    Tree->editItem(item, kValueColumn);
    return true;
}

void TFileStructureWindow::ValueEdited(QTreeWidgetItem* item, int column) {
    if (updating_ || column != kValueColumn || !Settable(item)) return;
    const StructureEditTarget target = TargetOf(item);
    const std::string typed = item->text(kValueColumn).toStdString();
    if (target.What == StructureEditTarget::Kind::HeaderField) {
        const HeaderField& field = kHeaderFields[target.Index];
        const auto digits = static_cast<std::size_t>(DigitsOf(LayoutOf(field, form1_.PeInfo)));
        if (const auto value = ParseHexValue64(typed, digits)) form1_.SetPendingField(field, *value);
    } else if (const auto value = ParseHexValue64(typed, kDirectoryDigits)) {
        form1_.SetPendingDirectory(target.Index, target.What == StructureEditTarget::Kind::DirectorySize,
                                   static_cast<std::uint32_t>(*value));
    }
    // Normalised, or back to the value it held when the text was not hex.
    RefreshValues();
}

void TFileStructureWindow::ShowRowMenu(const QPoint& position) {
    QTreeWidgetItem* item = Tree->itemAt(position);
    if (item == nullptr) return;
    Tree->setCurrentItem(item);
    Flags1->setVisible(item == FieldItem(DllCharacteristicsField()));
    RowMenu->popup(Tree->viewport()->mapToGlobal(position));
}

void TFileStructureWindow::RequestDllFlags() {
    if (!form1_.FileLoaded || !DllFlagsRequested) return;
    DllFlagsRequested(static_cast<std::uint16_t>(form1_.PendingFieldValue(DllCharacteristicsField())));
}

QTreeWidgetItem* TFileStructureWindow::FieldItem(const HeaderField& field) const {
    return fieldItems_[IndexOfField(field)];
}

QTreeWidgetItem* TFileStructureWindow::DirectoryItem(std::size_t index, bool size) const {
    if (index >= PeLayout::kDataDirectoryCount) return nullptr;
    return size ? sizeItems_[index] : rvaItems_[index];
}

void TFileStructureWindow::Filter(const QString& text) {
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) FilterItem(Tree->topLevelItem(i), text, false);
}

bool TFileStructureWindow::FilterItem(QTreeWidgetItem* item, const QString& text, bool shownWithParent) {
    // A matching row shows everything under it; a row with a match below it
    // stays to lead there.
    const bool matches =
        shownWithParent || text.isEmpty() || item->text(kNameColumn).contains(text, Qt::CaseInsensitive);
    bool childShown = false;
    for (int i = 0; i < item->childCount(); ++i) childShown |= FilterItem(item->child(i), text, matches);
    const bool shown = matches || childShown;
    item->setHidden(!shown);
    if (!text.isEmpty() && childShown && !shownWithParent) item->setExpanded(true);
    return shown;
}

void TFileStructureWindow::showEvent(QShowEvent* event) {
    if (stale_) Refresh();
    QWidget::showEvent(event);
}

void TFileStructureWindow::changeEvent(QEvent* event) {
    // A dialog of the main window may have changed a box meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshValues();
    QWidget::changeEvent(event);
}

bool TFileStructureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Tree && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        EditValue(Tree->currentItem());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
