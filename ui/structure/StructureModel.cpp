#include "StructureModel.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <exception>

#include "ListViewLook.h"
#include "Unit1.h"

// A row the model has made: its node, stored in its parent's node or made
// from the parent's lazy list, and the child rows made so far.
struct StructureModel::Entry {
    const StructureNode* Node = nullptr;
    Entry* Parent = nullptr;
    int Row = 0;
    StructureEditTarget Edit;
    // The data directory this row groups (its RVA and Size rows), or none.
    std::optional<std::size_t> Directory;
    // A child of a lazy list, kept for as long as the model shows the tree.
    std::optional<StructureNode> Made;
    // One slot per child once any is asked for; a child is made in its slot
    // the first time its cells, flags or children are asked for.
    std::vector<std::unique_ptr<Entry>> Children;
};

namespace {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// A cell's text longer than this is shown whole in its tooltip too: its
// column may be too narrow for it.
constexpr qsizetype kToolTipFrom = 40;

int RowCountOf(const StructureNode& node) {
    return static_cast<int>(std::min<std::size_t>(node.ChildCount(), INT_MAX));
}

// No tree this program makes is deeper; a made copy is looked into no further.
constexpr int kMaxSearchDepth = 32;

bool SubtreeMatches(const StructureNode& node, const std::function<bool(const QString&)>& matches, int depth) {
    if (matches(Text(node.Name))) return true;
    if (depth >= kMaxSearchDepth) return false;
    for (const StructureNode& child : node.Children) {
        if (SubtreeMatches(child, matches, depth + 1)) return true;
    }
    if (!node.More) return false;
    const LazyChildren& list = *node.More;
    for (std::size_t i = 0; i < list.Count; ++i) {
        if (list.Leaves && list.NameOf) {
            if (matches(Text(list.NameOf(i)))) return true;
            continue;
        }
        try {
            if (SubtreeMatches(list.Make(i), matches, depth + 1)) return true;
        } catch (const std::exception&) {
            // A row that cannot be made holds no name.
        }
    }
    return false;
}

bool HoldsTarget(const StructureNode& node) {
    if (node.Edit.What != StructureEditTarget::Kind::None) return true;
    // Edited rows are among the stored children: looking into lazy lists
    // would make them all.
    return std::any_of(node.Children.begin(), node.Children.end(), HoldsTarget);
}

}  // namespace

StructureModel::StructureModel(QObject* parent) : QAbstractItemModel(parent) {}

StructureModel::~StructureModel() = default;

void StructureModel::SetRoot(std::optional<StructureNode> root) {
    beginResetModel();
    targets_.clear();
    directoryRows_.clear();
    holder_.reset();
    root_.reset();
    if (root) {
        root_ = std::make_unique<StructureNode>(std::move(*root));
        holder_ = std::make_unique<Entry>();
        auto top = std::make_unique<Entry>();
        top->Node = root_.get();
        top->Parent = holder_.get();
        top->Edit = root_->Edit;
        FindTargets(*top);
        holder_->Children.push_back(std::move(top));
    }
    endResetModel();
}

void StructureModel::FindTargets(Entry& entry) {
    const std::vector<StructureNode>& children = entry.Node->Children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!HoldsTarget(children[i])) continue;
        Entry& child = ChildOf(entry, i);
        if (child.Edit.What != StructureEditTarget::Kind::None) targets_.emplace_back(child.Edit, &child);
        if (child.Edit.What == StructureEditTarget::Kind::DirectoryRva && !entry.Directory) {
            entry.Directory = child.Edit.Index;
            directoryRows_.push_back(&entry);
        }
        FindTargets(child);
    }
}

StructureModel::Entry& StructureModel::ChildOf(Entry& parent, std::size_t row) const {
    if (parent.Children.empty()) parent.Children.resize(parent.Node->ChildCount());
    std::unique_ptr<Entry>& slot = parent.Children[row];
    if (slot) return *slot;
    const StructureNode& node = *parent.Node;
    slot = std::make_unique<Entry>();
    slot->Parent = &parent;
    slot->Row = static_cast<int>(row);
    if (row < node.Children.size()) {
        slot->Node = &node.Children[row];
    } else {
        try {
            slot->Made = node.More->Make(row - node.Children.size());
        } catch (const std::exception&) {
            // A row that cannot be made leaves the rest of the list usable.
            slot->Made = StructureNode{};
            slot->Made->Name = "\xE2\x80\xA6";
            slot->Made->Decoded = "could not be read";
        }
        slot->Node = &*slot->Made;
    }
    slot->Edit = slot->Node->Edit;
    return *slot;
}

StructureModel::Entry* StructureModel::EntryOf(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    return &ChildOf(*static_cast<Entry*>(index.internalPointer()), static_cast<std::size_t>(index.row()));
}

const LazyChildren* StructureModel::UnmadeRow(const QModelIndex& index, std::size_t& place) const {
    if (!index.isValid()) return nullptr;
    const Entry& parent = *static_cast<const Entry*>(index.internalPointer());
    const auto row = static_cast<std::size_t>(index.row());
    if (parent.Node == nullptr || row < parent.Node->Children.size() || !parent.Node->More) return nullptr;
    if (row < parent.Children.size() && parent.Children[row]) return nullptr;
    place = row - parent.Node->Children.size();
    return parent.Node->More.get();
}

std::optional<bool> StructureModel::UnmadeSubtreeMatches(const QModelIndex& index,
                                                         const std::function<bool(const QString&)>& matches) const {
    std::size_t place = 0;
    const LazyChildren* list = UnmadeRow(index.siblingAtColumn(kNameColumn), place);
    if (list == nullptr) return std::nullopt;
    if (list->Leaves && list->NameOf) return matches(Text(list->NameOf(place)));
    try {
        return SubtreeMatches(list->Make(place), matches, 0);
    } catch (const std::exception&) {
        return std::nullopt;  // made as the model makes it, with its note
    }
}

QModelIndex StructureModel::IndexOfEntry(const Entry& entry, int column) const {
    return createIndex(entry.Row, column, entry.Parent);
}

void StructureModel::ValuesChanged() {
    for (const auto& [target, entry] : targets_) {
        emit dataChanged(IndexOfEntry(*entry, kValueColumn), IndexOfEntry(*entry, kMeaningColumn));
    }
    for (Entry* entry : directoryRows_) {
        const QModelIndex meaning = IndexOfEntry(*entry, kMeaningColumn);
        emit dataChanged(meaning, meaning);
    }
}

QModelIndex StructureModel::IndexOf(const StructureEditTarget& target) const {
    for (const auto& [edit, entry] : targets_) {
        if (edit == target) return IndexOfEntry(*entry, kNameColumn);
    }
    return {};
}

StructureEditTarget StructureModel::TargetOf(const QModelIndex& index) const {
    const Entry* entry = EntryOf(index);
    return entry != nullptr ? entry->Edit : StructureEditTarget{};
}

const StructureNode* StructureModel::NodeOf(const QModelIndex& index) const {
    const Entry* entry = EntryOf(index);
    return entry != nullptr ? entry->Node : nullptr;
}

QModelIndex StructureModel::IndexOfPath(const std::vector<std::size_t>& path) const {
    QModelIndex at = index(0, kNameColumn);
    for (const std::size_t row : path) {
        if (!at.isValid() || row >= static_cast<std::size_t>(rowCount(at))) return {};
        at = index(static_cast<int>(row), kNameColumn, at);
    }
    return at;
}

QModelIndex StructureModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent)) return {};
    // An index names its parent's entry and its row: a view lays out a long
    // list without the rows being made.
    return createIndex(row, column, parent.isValid() ? EntryOf(parent) : holder_.get());
}

QModelIndex StructureModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Entry* parent = static_cast<const Entry*>(child.internalPointer());
    if (parent == holder_.get()) return {};
    return IndexOfEntry(*parent, kNameColumn);
}

int StructureModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return holder_ ? 1 : 0;
    if (parent.column() != kNameColumn) return 0;
    std::size_t place = 0;
    if (const LazyChildren* list = UnmadeRow(parent, place); list != nullptr && list->Leaves) return 0;
    return RowCountOf(*EntryOf(parent)->Node);
}

int StructureModel::columnCount(const QModelIndex& /*parent*/) const { return 3; }

bool StructureModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return holder_ != nullptr;
    std::size_t place = 0;
    if (const LazyChildren* list = UnmadeRow(parent, place); list != nullptr && list->Leaves) return false;
    return parent.column() == kNameColumn && EntryOf(parent)->Node->ChildCount() > 0;
}

QVariant StructureModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::ToolTipRole) {
        QString text = data(index, Qt::DisplayRole).toString();
        return text.size() > kToolTipFrom ? QVariant(std::move(text)) : QVariant();
    }
    // A search reads every name of a list: a list of leaves tells them
    // without making the rows.
    std::size_t place = 0;
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && index.column() == kNameColumn) {
        if (const LazyChildren* list = UnmadeRow(index, place); list != nullptr && list->NameOf) {
            return Text(list->NameOf(place));
        }
    }
    const Entry* entry = EntryOf(index);
    if (entry == nullptr) return {};
    const StructureNode& node = *entry->Node;
    const bool editable = entry->Edit.What != StructureEditTarget::Kind::None;
    const std::optional<PendingValueSource::Shown> shown =
        editable && values_ != nullptr && index.column() != kNameColumn ? values_->ValueOf(entry->Edit) : std::nullopt;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (index.column()) {
                case kNameColumn:
                    return Text(node.Name);
                case kValueColumn:
                    return shown ? shown->Value : Text(node.Value);
                case kMeaningColumn:
                    if (shown) return shown->Meaning;
                    if (entry->Directory && values_ != nullptr) {
                        if (std::optional<QString> meaning = values_->DirectoryMeaning(*entry->Directory))
                            return *meaning;
                    }
                    return Text(node.Decoded);
                default:
                    return {};
            }
        case Qt::ForegroundRole:
            // Only values the user may change are coloured: as loaded or pending.
            if (!editable || index.column() != kValueColumn) return {};
            // The hues stay; their lightness follows the palette's background.
            return QBrush(shown && shown->Pending ? ChangedValueColour(QGuiApplication::palette())
                                                  : LoadedValueColour(QGuiApplication::palette()));
        default:
            return {};
    }
}

bool StructureModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const Entry* entry = EntryOf(index);
    if (entry == nullptr || role != Qt::EditRole || index.column() != kValueColumn || values_ == nullptr ||
        !values_->Settable(entry->Edit))
        return false;
    const bool set = values_->SetValue(entry->Edit, value.toString());
    // Normalised, or back to the value it held when the text was not one.
    emit dataChanged(index, index.siblingAtColumn(kMeaningColumn));
    return set;
}

Qt::ItemFlags StructureModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A view asks every row of an opened list for its flags: a row not made
    // yet stays so, and is neither editable (those rows are made with the
    // tree) nor known to have no children.
    const Entry& parent = *static_cast<const Entry*>(index.internalPointer());
    const auto row = static_cast<std::size_t>(index.row());
    const Entry* entry = row < parent.Children.size() ? parent.Children[row].get() : nullptr;
    const StructureNode* node = entry != nullptr                     ? entry->Node
                                : row < parent.Node->Children.size() ? &parent.Node->Children[row]
                                                                     : nullptr;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    std::size_t place = 0;
    if (const LazyChildren* list = UnmadeRow(index, place); list != nullptr && list->Leaves)
        flags |= Qt::ItemNeverHasChildren;
    if (node == nullptr) return flags;
    if (node->ChildCount() == 0) flags |= Qt::ItemNeverHasChildren;
    if (index.column() == kValueColumn && values_ != nullptr && values_->Settable(node->Edit))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant StructureModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kNameColumn:
            return QStringLiteral("Name");
        case kValueColumn:
            return QStringLiteral("Value");
        case kMeaningColumn:
            return QStringLiteral("Meaning");
        default:
            return {};
    }
}

StructureFilter::StructureFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterKeyColumn(StructureModel::kNameColumn);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // filterAcceptsRow itself keeps a row that holds a match, however deep:
    // the proxy's own recursion would make every row to look into it.
    setRecursiveFilteringEnabled(false);
}

void StructureFilter::setSourceModel(QAbstractItemModel* model) {
    if (sourceModel() != nullptr) disconnect(sourceModel(), nullptr, this, nullptr);
    Forget();
    QSortFilterProxyModel::setSourceModel(model);
    // The answers name rows of the tree before.
    if (model != nullptr) connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { Forget(); });
}

void StructureFilter::Search(const QString& text) {
    Forget();
    setFilterFixedString(text);
}

void StructureFilter::Forget() {
    underMatch_.clear();
    holdsMatch_.clear();
}

bool StructureFilter::NameMatches(const QModelIndex& sourceIndex) const {
    return sourceIndex.isValid() && QSortFilterProxyModel::filterAcceptsRow(sourceIndex.row(), sourceIndex.parent());
}

bool StructureFilter::UnderMatch(const QModelIndex& sourceParent) const {
    if (!sourceParent.isValid()) return false;
    if (const auto known = underMatch_.constFind(sourceParent); known != underMatch_.cend()) return *known;
    const bool under = NameMatches(sourceParent) || UnderMatch(sourceParent.parent());
    underMatch_.insert(sourceParent, under);
    return under;
}

bool StructureFilter::HoldsMatch(const QModelIndex& sourceIndex) const {
    if (const auto known = holdsMatch_.constFind(sourceIndex); known != holdsMatch_.cend()) return *known;
    // A row not made yet is looked into on a copy: only a row with a match
    // in it is made, to be shown.
    if (const auto* model = qobject_cast<const StructureModel*>(sourceModel())) {
        const std::optional<bool> unmade = model->UnmadeSubtreeMatches(
            sourceIndex, [this](const QString& name) { return filterRegularExpression().match(name).hasMatch(); });
        if (unmade && !*unmade) {
            holdsMatch_.insert(sourceIndex, false);
            return false;
        }
    }
    bool holds = NameMatches(sourceIndex);
    const QAbstractItemModel& model = *sourceModel();
    for (int i = 0, rows = model.rowCount(sourceIndex); i < rows && !holds; ++i)
        holds = HoldsMatch(model.index(i, StructureModel::kNameColumn, sourceIndex));
    holdsMatch_.insert(sourceIndex, holds);
    return holds;
}

bool StructureFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (filterRegularExpression().pattern().isEmpty()) return true;
    // Everything under a match shows, and is not made to find that out.
    if (UnderMatch(sourceParent)) return true;
    // The proxy asks again for every level above a long list: each row's
    // answer is worked out once.
    return HoldsMatch(sourceModel()->index(sourceRow, StructureModel::kNameColumn, sourceParent));
}
