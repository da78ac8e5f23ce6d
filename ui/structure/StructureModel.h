#pragma once
// The described tree of the loaded file as an item model: Name, Value and
// Meaning of every node. A node's children are made when a view first asks
// for them, and a list core leaves to be made on demand (StructureNode::More)
// is made row by row, so that a list of a hundred thousand entries costs
// only the rows that are looked at. Header fields and directory entries show
// the values a PendingValueSource lays over the loaded ones, and take
// typed hex in their Value cell through it.
//
// StructureFilter searches the names over the whole tree, however far down
// a list, and keeps the rows that lead to a match.

#include <QAbstractItemModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "describe/DescribedNode.h"

// The values of the rows that the user may edit, as the main window holds
// them: pending edits laid over the loaded values.
class PendingValueSource {
public:
    struct Shown {
        QString Value;
        QString Meaning;
        bool Pending = false;  // differs from the loaded value: shown green
    };

    virtual ~PendingValueSource() = default;
    // What the row of target shows now; nullopt to show the node as loaded.
    virtual std::optional<Shown> ValueOf(const StructureEditTarget& target) const = 0;
    // The Meaning of data directory index's own row ("in .text"), which
    // follows its pending RVA; nullopt to show the node as loaded.
    virtual std::optional<QString> DirectoryMeaning(std::size_t index) const = 0;
    virtual bool Settable(const StructureEditTarget& target) const = 0;
    // Sets target's value from typed text; false when it is not a value of
    // that width (the cell then shows the value it held).
    virtual bool SetValue(const StructureEditTarget& target, const QString& typed) = 0;
};

class StructureModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kNameColumn = 0;
    static constexpr int kValueColumn = 1;
    static constexpr int kMeaningColumn = 2;

    explicit StructureModel(QObject* parent = nullptr);
    ~StructureModel() override;

    // Shows root as the one top row; nullopt shows nothing.
    void SetRoot(std::optional<StructureNode> root);
    // values outlives the model or is replaced; nullptr shows every node as
    // loaded and lets nothing be edited.
    void SetPendingValues(PendingValueSource* values) { values_ = values; }
    // The Value and Meaning cells of every editable row and of the data
    // directories' rows may show other values now.
    void ValuesChanged();

    // The Name cell of the row that shows target; invalid when the tree has none.
    QModelIndex IndexOf(const StructureEditTarget& target) const;
    // What the row of index shows and edits.
    StructureEditTarget TargetOf(const QModelIndex& index) const;
    // The node index's row shows (made if it was not yet); nullptr for none.
    const StructureNode* NodeOf(const QModelIndex& index) const;
    // The tree's one top node; nullptr while nothing is shown.
    const StructureNode* Root() const { return root_.get(); }
    // For a row of a list made on demand that is not made yet: whether a
    // name in its subtree, its own included, satisfies matches, found on a
    // copy made for the question and not kept, so that a search over 65,535
    // sections with their fields keeps none of the rows it finds nothing
    // in. nullopt once the row is made (its rows answer then).
    std::optional<bool> UnmadeSubtreeMatches(const QModelIndex& index,
                                             const std::function<bool(const QString&)>& matches) const;
    // The Name cell of the row reached from the top row by path's row
    // numbers (PathToNodeAt); the top row for an empty path, invalid when a
    // step has no such row.
    QModelIndex IndexOfPath(const std::vector<std::size_t>& path) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Entry;
    Entry* EntryOf(const QModelIndex& index) const;
    // The lazy list that will make the row at index, and the row's place in
    // it, while the row is not made yet; nullptr once it is (or when it is a
    // stored child).
    const LazyChildren* UnmadeRow(const QModelIndex& index, std::size_t& place) const;
    QModelIndex IndexOfEntry(const Entry& entry, int column) const;
    Entry& ChildOf(Entry& parent, std::size_t row) const;
    void FindTargets(Entry& entry);

    std::unique_ptr<StructureNode> root_;
    // The parent of the one top row, which shows root_.
    std::unique_ptr<Entry> holder_;
    // The rows of header fields and directory entries, found once per root.
    std::vector<std::pair<StructureEditTarget, Entry*>> targets_;
    std::vector<Entry*> directoryRows_;
    PendingValueSource* values_ = nullptr;
};

// Shows the rows whose name holds the search text (any case), everything
// under them, and the rows above them that lead there.
class StructureFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit StructureFilter(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    void Search(const QString& text);
    // The row's own name holds the search text.
    bool NameMatches(const QModelIndex& sourceIndex) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void Forget();
    // sourceParent or a row above it matches.
    bool UnderMatch(const QModelIndex& sourceParent) const;
    // The row of sourceIndex or a row under it matches.
    bool HoldsMatch(const QModelIndex& sourceIndex) const;

    // The answers so far, per source row (Name column), for this search.
    mutable QHash<QModelIndex, bool> underMatch_;
    mutable QHash<QModelIndex, bool> holdsMatch_;
};
