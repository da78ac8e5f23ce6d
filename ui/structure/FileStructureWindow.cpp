// The file structure window: the tree core builds, shown through
// StructureModel in a tree view; the Value cells of header fields and
// directory entries take hex.

#include "FileStructureWindow.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

#include "DllCharacteristicsDialog.h"
#include "HexPane.h"
#include "HexView.h"
#include "LayoutView.h"
#include "ListViewLook.h"
#include "StructureLoader.h"
#include "StructureModel.h"
#include "Unit1.h"
#include "WindowPlace.h"
#include "describe/NodeAtOffset.h"
#include "describe/StructureTree.h"

namespace {

constexpr int kNameColumn = StructureModel::kNameColumn;
constexpr int kValueColumn = StructureModel::kValueColumn;
constexpr int kMeaningColumn = StructureModel::kMeaningColumn;
// Directory entries are dwords.
constexpr std::size_t kDirectoryDigits = 8;
// A load quicker than this shows no progress row: it would only flicker.
constexpr int kProgressDelayMs = 300;
// The window's size the first time, where the screen has room: the tree
// with Meaning at about half of it, and the bytes beside.
constexpr QSize kFirstSize(1240, 640);
// Narrower than this beside the main window, the window rather overlaps it.
constexpr int kNarrowestBeside = 560;
// The window's frame and size, kept from run to run.
const QString kPlaceKey = QStringLiteral("FileStructureWindow/Place");
// Name and Value are sized to at most this many of the rows the tree shows
// around the visible ones: a list of a hundred thousand opened rows is
// never measured whole.
constexpr int kMeasuredRows = 300;
// The most of the tree's width Name and Value take each, in percent, so
// that Meaning keeps the rest; a longer text shows whole in its tooltip.
constexpr int kNameShare = 40;
constexpr int kValueShare = 30;

// The length is passed explicitly, so a zero byte inside the text does not cut it short.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The lookup result is dereferenced unchecked, so the name here has to stay one that
// FieldBySetName knows.
const HeaderField& DllCharacteristicsField() { return *FieldBySetName("DllCharacteristics"); }

// The target carries the field's position in kHeaderFields. FormValues turns it back into the
// field with that same index, which also selects the entry in FieldValues and FieldMissing.
StructureEditTarget FieldTarget(const HeaderField& field) {
    return {StructureEditTarget::Kind::HeaderField, IndexOfField(field)};
}

}  // namespace

// The main window's pending edits as the model shows and sets them.
class TFileStructureWindow::FormValues final : public PendingValueSource {
public:
    explicit FormValues(TForm1& form1) : form1_(form1) {}

    // Builds a cell afresh from the main window's pending edits on each call and keeps no copy.
    // The result is empty when no file is loaded, the target has no kind, or its index is past the
    // table. Otherwise it holds the value text, its meaning and whether the value differs from the
    // loaded one.
    std::optional<Shown> ValueOf(const StructureEditTarget& target) const override {
        if (!form1_.FileLoaded) return std::nullopt;
        const TFileStruct& loaded = form1_.PeInfo;
        switch (target.What) {
            case StructureEditTarget::Kind::None:
                return std::nullopt;
            case StructureEditTarget::Kind::HeaderField: {
                if (target.Index >= kHeaderFields.size()) return std::nullopt;
                const HeaderField& field = kHeaderFields[target.Index];
                const std::uint64_t value = form1_.PendingFieldValue(field);
                // A field the file does not hold has no value until the user
                // sets one (a save writes nothing for it before).
                if (loaded.FieldMissing[target.Index] && value == loaded.FieldValues[target.Index])
                    return Shown{Text(std::string(kFieldPastEndText)), QString(), form1_.FieldChanged(field)};
                return Shown{Text(FieldValueText(field, loaded, value)), Text(DecodedFieldText(field, value)),
                             form1_.FieldChanged(field)};
            }
            case StructureEditTarget::Kind::DirectoryRva:
            case StructureEditTarget::Kind::DirectorySize: {
                if (target.Index >= PeLayout::kDataDirectoryCount) return std::nullopt;
                // The two halves of an entry are compared separately. With a loaded Rva of 2000
                // and Size of 50, a pending Size of 60 marks the Size row as changed and leaves
                // the Rva row unmarked.
                const bool size = target.What == StructureEditTarget::Kind::DirectorySize;
                const TDataDirectory& entry = form1_.PendingEdits.Directories[target.Index];
                const TDataDirectory& before = loaded.DataDirectories[target.Index];
                const std::uint32_t value = size ? entry.Size : entry.Rva;
                // The entry rows have no meaning of their own; their group has.
                return Shown{Text(HexText(value, kDirectoryDigits)), QString(),
                             value != (size ? before.Size : before.Rva)};
            }
        }
        return std::nullopt;
    }

    // The meaning is worked out from the pending Rva against the loaded file's data, so it follows
    // a typed address before anything is saved.
    std::optional<QString> DirectoryMeaning(std::size_t index) const override {
        if (!form1_.FileLoaded || index >= PeLayout::kDataDirectoryCount) return std::nullopt;
        return Text(DirectorySectionText(form1_.PeInfo, index, form1_.PendingEdits.Directories[index].Rva));
    }

    // Header fields defer to the main window, which also refuses the section count and fields that
    // the file's layout lacks. Directory entries need only a loaded, writable file and an index in
    // range.
    bool Settable(const StructureEditTarget& target) const override {
        switch (target.What) {
            case StructureEditTarget::Kind::None:
                return false;
            case StructureEditTarget::Kind::HeaderField:
                return target.Index < kHeaderFields.size() && form1_.FieldSettable(kHeaderFields[target.Index]);
            case StructureEditTarget::Kind::DirectoryRva:
            case StructureEditTarget::Kind::DirectorySize:
                return form1_.FileLoaded && form1_.FileWritable && target.Index < PeLayout::kDataDirectoryCount;
        }
        return false;
    }

    // Returns whether the text was accepted. Text that does not parse, or a target that cannot be
    // set, gives false and leaves the pending edits as they were.
    bool SetValue(const StructureEditTarget& target, const QString& typed) override {
        if (!Settable(target)) return false;
        const std::string text = typed.toStdString();
        if (target.What == StructureEditTarget::Kind::HeaderField) {
            const HeaderField& field = kHeaderFields[target.Index];
            // The digit count comes from the loaded file's layout, because a field can differ in
            // width between formats: ImageBase is 4 bytes in PE32 and 8 in PE32+.
            const auto digits = static_cast<std::size_t>(DigitsOf(LayoutOf(field, form1_.PeInfo)));
            const auto value = ParseHexValue64(text, digits);
            if (value) form1_.SetPendingField(field, *value);
            return value.has_value();
        }
        // Eight hex digits reach FFFFFFFF at most, so with that digit count the narrowing to 32
        // bits below loses nothing.
        const auto value = ParseHexValue64(text, kDirectoryDigits);
        if (value)
            form1_.SetPendingDirectory(target.Index, target.What == StructureEditTarget::Kind::DirectorySize,
                                       static_cast<std::uint32_t>(*value));
        return value.has_value();
    }

private:
    TForm1& form1_;
};

// The bytes typed over in Hex, kept with the main window's other pending edits.
class TFileStructureWindow::FormBytes final : public PendingByteSource {
public:
    explicit FormBytes(TForm1& form1) : form1_(form1) {}

    std::optional<std::uint8_t> PendingByte(std::int64_t offset) const override {
        const ByteEdits& bytes = form1_.PendingEdits.Bytes;
        if (const auto typed = bytes.find(offset); typed != bytes.end()) return typed->second.Value;
        return std::nullopt;
    }
    bool BytesSettable() const override { return form1_.FileLoaded && form1_.FileWritable; }
    void SetByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value) override {
        form1_.SetPendingByte(offset, loaded, value);
    }

private:
    TForm1& form1_;
};

TFileStructureWindow::TFileStructureWindow(TForm1& form1, QWidget* parent)
    : QWidget(parent, Qt::Window),
      form1_(form1),
      values_(std::make_unique<FormValues>(form1)),
      bytes_(std::make_unique<FormBytes>(form1)) {
    ShowTargetInTitle();

    SearchBox = new QLineEdit(this);
    SearchBox->setPlaceholderText(QStringLiteral("Search names"));
    SearchBox->setClearButtonEnabled(true);
    Tabs = new QTabWidget(this);
    Model = new StructureModel(this);
    Model->SetPendingValues(values_.get());
    Filtered = new StructureFilter(this);
    Filtered->setSourceModel(Model);
    Tree = new QTreeView(Tabs);
    Tree->setModel(Filtered);
    Tree->setColumnWidth(kNameColumn, 300);
    Tree->setColumnWidth(kValueColumn, 170);
    Tree->setUniformRowHeights(true);  // lays out a list of many thousand rows without asking for each
    Tree->header()->setStretchLastSection(true);
    Tree->header()->setResizeContentsPrecision(kMeasuredRows);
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

    Hex = new HexPane(this);
    Hex->View->Bytes().SetPending(bytes_.get());
    Split = new QSplitter(Qt::Horizontal, this);
    Split->addWidget(Tabs);
    Split->addWidget(Hex);
    // The tree takes what the window gains; the bytes keep their width.
    Split->setStretchFactor(0, 1);
    Split->setStretchFactor(1, 0);
    Split->setCollapsible(0, false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SearchBox);
    layout->addWidget(Progress);
    layout->addWidget(Split);

    loader_ = new StructureLoader(&LoadStructure, this);
    connect(loader_, &StructureLoader::Finished, this, &TFileStructureWindow::LoadFinished);
    firstLoader_ = new StructureLoader(&LoadStructureFirst, this);
    connect(firstLoader_, &StructureLoader::Finished, this, &TFileStructureWindow::FirstLoadFinished);
    progressDelay_ = new QTimer(this);
    progressDelay_->setSingleShot(true);
    progressDelay_->setInterval(kProgressDelayMs);
    connect(progressDelay_, &QTimer::timeout, this, [this] { Progress->setVisible(Loading()); });

    RowMenu = new QMenu(this);
    QAction* copy = RowMenu->addAction(QStringLiteral("&Copy value"));
    Flags1 = RowMenu->addAction(QStringLiteral("&Flags..."));

    connect(SearchBox, &QLineEdit::textChanged, this, &TFileStructureWindow::Filter);
    connect(Tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == kNameColumn && index == FieldIndex(DllCharacteristicsField()))
            RequestDllFlags();
        else if (index.column() != kNameColumn)
            EditValue(index);
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, &TFileStructureWindow::ShowRowMenu);
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFileStructureWindow::RowChosen);
    connect(Hex, &HexPane::ByteChosen, this, &TFileStructureWindow::ByteChosen);
    connect(copy, &QAction::triggered, this, [this] { CopyCell(kValueColumn); });
    // Shown with their keys; the keys themselves are handled by the tree's filter.
    copy->setShortcut(QKeySequence::Copy);
    QAction* copyRow = NewCopyRowAction(*Tree);
    RowMenu->addAction(copyRow);
    QAction* copyName = RowMenu->addAction(QStringLiteral("Copy &name"));
    copyName->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copyName, &QAction::triggered, this, [this] { CopyCell(kNameColumn); });
    for (QAction* action : {copy, copyName}) action->setShortcutContext(Qt::WidgetShortcut);
    connect(Flags1, &QAction::triggered, this, &TFileStructureWindow::RequestDllFlags);
    DllFlagsDialog = std::make_unique<TDllCharacteristicsDialog>();
    connect(DllFlagsDialog.get(), &TDllCharacteristicsDialog::Accepted, this,
            [this](std::uint16_t value) { SetPendingField(DllCharacteristicsField(), value); });
    DllFlagsRequested = [this](std::uint16_t current) { DllFlagsDialog->Open(current, this); };
    // The target changes rebuild the tree (now, or when the window is next
    // shown: a load for the target before is of no use); an edit anywhere
    // shows its value here.
    connect(&form1_, &TForm1::TargetChanged, this, [this] {
        ShowTargetInTitle();
        if (isVisible()) {
            Refresh();
        } else {
            stale_ = true;
            Hex->Clear();
            loader_->Drop();
            firstLoader_->Drop();
            progressDelay_->stop();
            Progress->hide();
        }
    });
    connect(&form1_, &TForm1::HeaderValuesChanged, this, &TFileStructureWindow::RefreshValues);
    RestorePlace();
}

void TFileStructureWindow::RestorePlace() {
    const QRect remembered = form1_.Settings().value(kPlaceKey).toRect();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    const QRect screen = remembered.isValid() ? ScreenHolding(remembered, screens) : QRect();
    if (screen.isEmpty()) {
        PlaceBesideMainWindow();
    } else {
        resize(remembered.size().boundedTo(screen.size()));
        move(remembered.topLeft());
    }
}

void TFileStructureWindow::PlaceBesideMainWindow() {
    const QScreen* screen = form1_.screen() != nullptr ? form1_.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        resize(kFirstSize);
        return;
    }
    // Not shown yet, this window's frame is taken to be as wide as the main window's.
    const QSize frame = form1_.frameGeometry().size() - form1_.size();
    const QRect place =
        PlaceBeside(form1_.frameGeometry(), kFirstSize + frame, screen->availableGeometry(), kNarrowestBeside);
    resize(place.size() - frame);
    move(place.topLeft());
}

void TFileStructureWindow::RememberPlace() {
    // Only the user's moves count, and a maximised window keeps its place from before.
    if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
    // pos() is the frame's corner and size() the window's without it: what
    // move() and resize() take back.
    form1_.Settings().setValue(kPlaceKey, QRect(pos(), size()));
}

void TFileStructureWindow::ColumnsToContents() {
    // A window not shown yet has no laid-out tree: its own width will do.
    const int room = isVisible() ? Tree->viewport()->width() : width();
    const std::pair<int, int> columns[] = {{kNameColumn, kNameShare}, {kValueColumn, kValueShare}};
    for (const auto& [column, share] : columns) {
        // The view measures the rows on screen and up to kMeasuredRows around them.
        Tree->resizeColumnToContents(column);
        Tree->setColumnWidth(column, std::min(Tree->columnWidth(column), room * share / 100));
    }
}

void TFileStructureWindow::ShowTargetInTitle() {
    const QString name = form1_.TargetFileName();
    setWindowTitle(name.isEmpty() ? QStringLiteral("File structure") : QStringLiteral("File structure \u2014 ") + name);
}

// The models refer to values_ and bytes_ until they go with the window's children.
TFileStructureWindow::~TFileStructureWindow() {
    Model->SetPendingValues(nullptr);
    Hex->View->Bytes().SetPending(nullptr);
}

// The main window ignores a value for a field that cannot be set and emits no signal then.
// Redrawing here covers that case too.
void TFileStructureWindow::SetPendingField(const HeaderField& field, std::uint64_t value) {
    form1_.SetPendingField(field, value);
    RefreshValues();
}

void TFileStructureWindow::Refresh() {
    stale_ = false;
    ClearTree();
    ShowTargetBytes();
    if (form1_.FileLoaded) {
        // Copies: the main window may load another target before this one is
        // read. The whole tree is read once the first is there: the two are
        // never held at once while they are made.
        loader_->Drop();
        firstLoader_->Start(form1_.TargetFile.Path(), form1_.PeInfo, form1_.ImportList);
        progressDelay_->start();
        return;
    }
    loader_->Drop();
    firstLoader_->Drop();
    progressDelay_->stop();
    Progress->hide();
    Layout1->Clear();
}

bool TFileStructureWindow::Loading() const { return firstLoader_->Running() || loader_->Running(); }

void TFileStructureWindow::ClearTree() {
    showingFirst_ = false;
    Model->SetRoot(std::nullopt);
}

namespace {

// A row of the filtered tree as row numbers from the top.
using RowPath = std::vector<int>;

RowPath PathOf(QModelIndex index) {
    RowPath path;
    for (index = index.siblingAtColumn(kNameColumn); index.isValid(); index = index.parent())
        path.push_back(index.row());
    std::reverse(path.begin(), path.end());
    return path;
}

QModelIndex IndexOf(const QAbstractItemModel& model, const RowPath& path) {
    QModelIndex index;
    for (const int row : path) {
        index = model.index(row, kNameColumn, index);
        if (!index.isValid()) return {};
    }
    return index;
}

// The opened rows under parent, looked for only under opened rows.
void CollectExpanded(const QTreeView& tree, const QModelIndex& parent, std::vector<RowPath>& expanded) {
    const QAbstractItemModel& model = *tree.model();
    for (int i = 0, rows = model.rowCount(parent); i < rows; ++i) {
        const QModelIndex row = model.index(i, kNameColumn, parent);
        if (!tree.isExpanded(row)) continue;
        expanded.push_back(PathOf(row));
        CollectExpanded(tree, row, expanded);
    }
}

}  // namespace

void TFileStructureWindow::ShowTree(StructureLoad load) {
    Layout1->SetLayout(std::move(load.Layout));
    Model->SetRoot(std::move(load.Root));
    Filter(SearchBox->text());
    ColumnsToContents();
}

void TFileStructureWindow::FirstLoadFinished() {
    std::optional<StructureLoad> load = firstLoader_->TakeResult();
    if (load) {
        ShowTree(std::move(*load));
        showingFirst_ = true;
    }
    // The same target (another one would have dropped this load), so the
    // same copies as the first load's.
    if (!form1_.FileLoaded) return;
#if defined(__GLIBC__)
    // The first load's own copies were freed on a worker thread, whose
    // allocator keeps them: handed back now, they do not add up with the
    // whole load's (a table of 65,535 sections, some tens of MB).
    malloc_trim(0);
#endif
    loader_->Start(form1_.TargetFile.Path(), form1_.PeInfo, form1_.ImportList);
}

void TFileStructureWindow::LoadFinished() {
    progressDelay_->stop();
    Progress->hide();
    std::optional<StructureLoad> load = loader_->TakeResult();
    if (!load) {
        showingFirst_ = false;
        Layout1->Clear();
        StructureNode note;
        note.Name = "File";
        note.Decoded = "There is not enough memory to read the whole file.";
        Model->SetRoot(std::move(note));
        Filter(SearchBox->text());
        ColumnsToContents();
        emit Loaded();
        return;
    }
    if (!showingFirst_) {
        ShowTree(std::move(*load));
        emit Loaded();
        return;
    }
    // The same rows with their digests: what the user opened, chose and
    // scrolled to stays.
    showingFirst_ = false;
    std::vector<RowPath> expanded;
    CollectExpanded(*Tree, {}, expanded);
    const RowPath current = Tree->currentIndex().isValid() ? PathOf(Tree->currentIndex()) : RowPath{};
    const RowPath top = PathOf(Tree->indexAt(QPoint(0, 0)));
    ShowTree(std::move(*load));
    Tree->collapseAll();
    for (const RowPath& path : expanded) {
        if (const QModelIndex row = IndexOf(*Filtered, path); row.isValid()) Tree->expand(row);
    }
    // The bytes chosen in the hex view stay as they are.
    followingBytes_ = true;
    if (const QModelIndex row = IndexOf(*Filtered, current); row.isValid() && !current.empty())
        Tree->setCurrentIndex(row);
    followingBytes_ = false;
    if (const QModelIndex row = IndexOf(*Filtered, top); row.isValid() && !top.empty())
        Tree->scrollTo(row, QAbstractItemView::PositionAtTop);
    emit Loaded();
}

// Works on the first top-level row and its direct children. Parts are recognised by their
// displayed names, so renaming one of these nodes where the tree is built would leave it closed
// here.
void TFileStructureWindow::ExpandHeaders() {
    const QModelIndex top = Filtered->index(0, kNameColumn);
    if (!top.isValid()) return;
    Tree->expand(top);
    // The headers open; the other parts, the warnings among them, stay one
    // row each with their count.
    for (int i = 0; i < Filtered->rowCount(top); ++i) {
        const QModelIndex part = Filtered->index(i, kNameColumn, top);
        const QString name = part.data().toString();
        if (name == u"File Header" || name == u"Optional Header" || name == u"Data Directories") Tree->expand(part);
    }
}

void TFileStructureWindow::RefreshValues() {
    // The cells ask the main window for their values when they are drawn.
    Model->ValuesChanged();
    Hex->BytesChanged();
}

void TFileStructureWindow::FitBytesPane() {
    const int hex = std::min(Hex->sizeHint().width(), width() / 2);
    Split->setSizes({std::max(1, Split->width() - hex), hex});
}

void TFileStructureWindow::ShowTargetBytes() {
    // The bytes show at once, before the tree is read: only the headers'
    // layout is needed for their tints.
    if (!form1_.FileLoaded) {
        Hex->Clear();
        return;
    }
    Hex->SetTarget(&form1_.TargetFile, form1_.PeInfo, BuildFileLayout(form1_.PeInfo, form1_.TargetFile.Size()));
}

void TFileStructureWindow::RowChosen(const QModelIndex& current) {
    if (followingBytes_ || !current.isValid()) return;
    const StructureNode* node = Model->NodeOf(Filtered->mapToSource(current.siblingAtColumn(kNameColumn)));
    if (node == nullptr) return;
    if (const NodeSpan bytes = BytesOf(*node); bytes.Size > 0) Hex->SelectBytes(bytes.Offset, bytes.Size);
}

void TFileStructureWindow::ByteChosen(std::uint64_t offset) {
    const StructureNode* root = Model->Root();
    if (root == nullptr) return;
    const std::vector<std::size_t> path = PathToNodeAt(*root, offset);
    if (path.empty()) return;
    const QModelIndex row = Filtered->mapFromSource(Model->IndexOfPath(path));
    if (!row.isValid()) return;  // the search hides it
    followingBytes_ = true;
    Tree->setCurrentIndex(row);
    Tree->scrollTo(row);
    followingBytes_ = false;
}

// Gives an index of Filtered, as the tree needs. It is invalid when the target has no row or the
// current search hides it.
QModelIndex TFileStructureWindow::Shown(const StructureEditTarget& target) const {
    return Filtered->mapFromSource(Model->IndexOf(target));
}

// Accepts an index in any column and moves to the Value cell of that row. It returns false for an
// invalid index, one from another model, such as an unmapped index of Model, or a value that is
// not editable.
bool TFileStructureWindow::EditValue(const QModelIndex& index) {
    if (!index.isValid() || index.model() != Filtered) return false;
    const QModelIndex value = index.siblingAtColumn(kValueColumn);
    if (!(value.flags() & Qt::ItemIsEditable)) return false;
    Tree->scrollTo(value);  // an editor outside the view stays hidden
    Tree->setCurrentIndex(value);
    // A direct call to edit opens the editor even though the view's edit triggers are all off.
    Tree->edit(value);
    return true;
}

// The position is in viewport coordinates, so both the row lookup and the mapping to the screen
// use the viewport. Mapping through Tree would be off by the header's height.
void TFileStructureWindow::ShowRowMenu(const QPoint& position) {
    const QModelIndex index = Tree->indexAt(position);
    if (!index.isValid()) return;
    // CopyCell reads the current row, so the clicked row has to become current before the menu
    // opens.
    Tree->setCurrentIndex(index);
    Flags1->setVisible(index.siblingAtColumn(kNameColumn) == FieldIndex(DllCharacteristicsField()));
    RowMenu->popup(Tree->viewport()->mapToGlobal(position));
}

void TFileStructureWindow::RequestDllFlags() {
    if (!form1_.FileLoaded || !DllFlagsRequested) return;
    // Passes the pending value, so the dialog opens with flags that were changed but not yet
    // saved. The field is 16 bits wide, which the cast relies on.
    DllFlagsRequested(static_cast<std::uint16_t>(form1_.PendingFieldValue(DllCharacteristicsField())));
}

QModelIndex TFileStructureWindow::FieldIndex(const HeaderField& field) const { return Shown(FieldTarget(field)); }

// An index past the directory table gives an invalid model index.
QModelIndex TFileStructureWindow::DirectoryIndex(std::size_t index, bool size) const {
    if (index >= PeLayout::kDataDirectoryCount) return {};
    return Shown({size ? StructureEditTarget::Kind::DirectorySize : StructureEditTarget::Kind::DirectoryRva, index});
}

// The search is set first because both ways of expanding walk the rows that Filtered still shows.
void TFileStructureWindow::Filter(const QString& text) {
    Filtered->Search(text);
    if (text.isEmpty())
        ExpandHeaders();
    else
        ExpandToMatches({});
}

// An invalid parent stands for the top level, where Filter starts. If only a grandchild matches,
// its parent and grandparent are opened on the way down, and the walk stops at the matching row.
void TFileStructureWindow::ExpandToMatches(const QModelIndex& parent) {
    // A row with a match below it opens to lead there; a matching row opens
    // to show what lies under it, without opening its own children.
    for (int i = 0; i < Filtered->rowCount(parent); ++i) {
        const QModelIndex row = Filtered->index(i, kNameColumn, parent);
        // NameMatches takes an index of the source model, hence the mapping.
        if (Filtered->NameMatches(Filtered->mapToSource(row))) {
            if (Filtered->hasChildren(row)) Tree->expand(row);
        } else if (Filtered->rowCount(row) > 0) {
            Tree->expand(row);
            ExpandToMatches(row);
        }
    }
}

void TFileStructureWindow::showEvent(QShowEvent* event) {
    if (!splitPlaced_) {
        splitPlaced_ = true;
        FitBytesPane();
    }
    if (stale_) Refresh();
    QWidget::showEvent(event);
}

void TFileStructureWindow::moveEvent(QMoveEvent* event) {
    RememberPlace();
    QWidget::moveEvent(event);
}

void TFileStructureWindow::resizeEvent(QResizeEvent* event) {
    RememberPlace();
    QWidget::resizeEvent(event);
}

// ActivationChange arrives both when the window gains focus and when it loses it. The
// isActiveWindow test keeps only the gain.
void TFileStructureWindow::changeEvent(QEvent* event) {
    // A dialog of the main window may have changed a box meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshValues();
    QWidget::changeEvent(event);
}

// Copies from the current row, whichever of its cells is selected. Without a current row the
// clipboard stays as it is.
void TFileStructureWindow::CopyCell(int column) {
    const QModelIndex current = Tree->currentIndex();
    if (!current.isValid()) return;
    const QString text = current.siblingAtColumn(column).data().toString();
    // A row without a value (a structure's heading) copies what it means instead.
    QGuiApplication::clipboard()->setText(
        text.isEmpty() && column == kValueColumn ? current.siblingAtColumn(kMeaningColumn).data().toString() : text);
}

// Sees the tree's keys before the tree does. While a cell editor has the focus, its keys go to the
// editor instead, so Ctrl+C there copies the selected text.
bool TFileStructureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Tree && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        EditValue(Tree->currentIndex());
        // F2 is consumed even when the row has no editable value.
        return true;
    }
    if (watched == Tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is not tested here, so Ctrl+Shift+C passes as well and the next step picks the
        // name column for it. Alt is excluded because AltGr can arrive as Ctrl and Alt together.
        const bool controlC = key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier) != 0 &&
                              (key->modifiers() & Qt::AltModifier) == 0;
        if (controlC) {
            CopyCell((key->modifiers() & Qt::ShiftModifier) != 0 ? kNameColumn : kValueColumn);
            // The key must stop here. Passed on, it would reach the view's own copy handling,
            // which puts the text of the current cell on the clipboard instead.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
