// The structure model over trees made in the test: long lists stored in the
// node and long lists made on demand show every row, make nothing until a
// list is opened or searched, make each row once, and the search finds any
// of them.

#include <gtest/gtest.h>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>

#include "StructureModel.h"

namespace {

// A root "File" with one list "Entries" of stored entries and then lazy
// ones, entry i named "entry i" with its number in hex; every entry made
// on demand is counted in made. A list of leaves also tells its names and
// that its entries have no children, without making them.
StructureNode ListTree(std::size_t stored, std::size_t lazy, std::shared_ptr<std::size_t> made, bool leaves = false) {
    const auto entry = [](std::size_t i) {
        StructureNode node;
        node.Name = "entry " + std::to_string(i);
        node.Value = std::to_string(i);
        node.Decoded = i % 2 == 0 ? "even" : "odd";
        return node;
    };
    StructureNode list;
    list.Name = "Entries";
    for (std::size_t i = 0; i < stored; ++i) list.Children.push_back(entry(i));
    if (lazy > 0) {
        auto more = std::make_shared<LazyChildren>();
        more->Count = lazy;
        more->Make = [stored, made, entry](std::size_t i) {
            ++*made;
            return entry(stored + i);
        };
        if (leaves) {
            more->NameOf = [stored](std::size_t i) { return "entry " + std::to_string(stored + i); };
            more->Leaves = true;
        }
        list.More = std::move(more);
    }
    StructureNode root;
    root.Name = "File";
    root.Children.push_back(std::move(list));
    return root;
}

struct ListShape {
    const char* name;
    std::size_t stored, lazy;
    bool leaves = false;
};
const ListShape kListShapes[] = {
    {"every entry stored", 2500, 0},
    {"every entry made on demand", 0, 100000},
    {"stored entries, then made ones", 3, 100000},
    {"leaves made on demand, named without being made", 3, 100000, true},
};

TEST(StructureModel, ShowsEveryEntryOfALongListAndMakesOnlyTheRowsLookedAt) {
    for (const ListShape& shape : kListShapes) {
        SCOPED_TRACE(shape.name);
        const auto made = std::make_shared<std::size_t>(0);
        StructureModel model;
        model.SetRoot(ListTree(shape.stored, shape.lazy, made, shape.leaves));
        const QModelIndex list = model.index(0, 0, model.index(0, 0));
        const std::size_t total = shape.stored + shape.lazy;
        ASSERT_EQ(model.rowCount(list), static_cast<int>(total));
        EXPECT_TRUE(model.hasChildren(list));
        EXPECT_EQ(*made, 0u) << "counting rows makes none";

        const QModelIndex last = model.index(static_cast<int>(total - 1), 0, list);
        EXPECT_EQ(last.data().toString(), QString::fromStdString("entry " + std::to_string(total - 1)));
        EXPECT_EQ(last.siblingAtColumn(1).data().toString(), QString::number(total - 1));
        EXPECT_EQ(last.siblingAtColumn(2).data().toString(), total % 2 == 0 ? "odd" : "even");
        EXPECT_EQ(last.parent(), list);
        EXPECT_FALSE(model.hasChildren(last));
        const std::size_t madeForLast = *made;
        EXPECT_EQ(model.index(static_cast<int>(total - 1), 0, list).internalPointer(), last.internalPointer());
        EXPECT_EQ(*made, madeForLast) << "a row is made once";

        // A view makes nothing of a closed list; opened, it makes each row
        // once (to learn whether the row has children), however it scrolls.
        QTreeView view;
        view.setUniformRowHeights(true);
        view.resize(400, 300);
        view.setModel(&model);
        view.expand(list.parent());
        view.show();
        QTest::qWait(20);
        EXPECT_EQ(*made, madeForLast);
        view.expand(list);
        view.scrollToBottom();
        QTest::qWait(20);
        view.scrollToTop();
        QTest::qWait(20);
        if (shape.leaves) {
            EXPECT_LT(*made, 1000u) << "a list of leaves makes the rows shown, no more";
        } else {
            EXPECT_EQ(*made, shape.lazy);
        }
    }
}

TEST(StructureModel, SearchFindsAnyEntryOfALongListWithTheRowsLeadingThere) {
    for (const ListShape& shape : kListShapes) {
        SCOPED_TRACE(shape.name);
        StructureModel model;
        const auto made = std::make_shared<std::size_t>(0);
        model.SetRoot(ListTree(shape.stored, shape.lazy, made, shape.leaves));
        StructureFilter filter;
        filter.setSourceModel(&model);
        const std::size_t total = shape.stored + shape.lazy;

        struct Case {
            QString typed;
            int entriesShown;  // rows under Entries; -1: Entries does not show
        };
        const std::size_t past = total - 7;  // far past the first 2,000
        const Case cases[] = {
            {QString::fromStdString("ENTRY " + std::to_string(past)), 1},
            {QStringLiteral("entries"), static_cast<int>(total)},  // everything under a matching row
            {QStringLiteral("file"), static_cast<int>(total)},
            {QStringLiteral("entry x"), -1},
            {QString(), static_cast<int>(total)},
        };
        for (const Case& testCase : cases) {
            SCOPED_TRACE(testCase.typed.toStdString());
            filter.Search(testCase.typed);
            const QModelIndex top = filter.index(0, 0);
            if (testCase.entriesShown < 0) {
                EXPECT_FALSE(top.isValid());
                continue;
            }
            const QModelIndex list = filter.index(0, 0, top);
            ASSERT_EQ(filter.rowCount(list), testCase.entriesShown);
            if (testCase.entriesShown == 1) {
                EXPECT_EQ(filter.index(0, 0, list).data().toString(),
                          QString::fromStdString("entry " + std::to_string(past)));
            }
        }
        if (shape.leaves) {
            EXPECT_EQ(*made, 0u) << "a search over leaves reads their names only";
        }
    }
}

// A search over a long list whose rows have rows of their own (a table of
// sections, each with its fields) keeps only the rows it shows: the others
// are looked into on copies that are not kept.
TEST(StructureModel, SearchKeepsOnlyTheRowsItShows) {
    constexpr std::size_t kRows = 65535;
    // Every made row holds this list of its fields: while a row is kept,
    // the list has one more owner.
    auto fields = std::make_shared<LazyChildren>();
    fields->Count = 2;
    fields->Make = [](std::size_t i) {
        StructureNode field;
        field.Name = i == 0 ? "Virtual Size" : "Raw Size";
        return field;
    };
    auto rows = std::make_shared<LazyChildren>();
    rows->Count = kRows;
    rows->Make = [fields](std::size_t i) {
        StructureNode row;
        row.Name = "s" + std::to_string(i);
        row.More = fields;
        return row;
    };
    rows->NameOf = [](std::size_t i) { return "s" + std::to_string(i); };
    StructureNode sections;
    sections.Name = "Sections";
    sections.More = rows;
    StructureNode root;
    root.Name = "File";
    root.Children.push_back(std::move(sections));

    StructureModel model;
    model.SetRoot(std::move(root));
    StructureFilter filter;
    filter.setSourceModel(&model);
    const long owners = fields.use_count();  // this test's and the rows' maker's
    const auto kept = [&] { return fields.use_count() - owners; };

    filter.Search(QStringLiteral("no such name"));
    EXPECT_FALSE(filter.index(0, 0).isValid());
    EXPECT_EQ(kept(), 0) << "every row was looked into, none kept";

    filter.Search(QStringLiteral("s65534"));
    const QModelIndex list = filter.index(0, 0, filter.index(0, 0));
    ASSERT_EQ(filter.rowCount(list), 1);
    EXPECT_EQ(filter.index(0, 0, list).data().toString(), "s65534");
    EXPECT_EQ(kept(), 1) << "the row shown";

    // A field of the last row, found through its copy, then shown.
    filter.Search(QStringLiteral("raw"));
    ASSERT_EQ(filter.rowCount(filter.index(0, 0, filter.index(0, 0))), static_cast<int>(kRows));
}

}  // namespace

TEST(StructureModel, ALongValueOrMeaningShowsWholeInItsTooltip) {
    const std::string longText(120, 'x');
    struct Case {
        const char* what;
        std::string value;
        std::string meaning;
        bool valueTip;
        bool meaningTip;
    };
    const Case cases[] = {
        {"short cells", "0002", "Windows GUI", false, false},
        {"a long value (a digest)", longText, "", true, false},
        {"a long meaning (flag names)", "0160", longText, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StructureNode row;
        row.Name = "Field";
        row.Value = c.value;
        row.Decoded = c.meaning;
        StructureNode root;
        root.Name = "File";
        root.Children.push_back(row);
        StructureModel model;
        model.SetRoot(std::move(root));
        const QModelIndex field = model.index(0, StructureModel::kNameColumn, model.index(0, 0));
        const QVariant valueTip = field.siblingAtColumn(StructureModel::kValueColumn).data(Qt::ToolTipRole);
        const QVariant meaningTip = field.siblingAtColumn(StructureModel::kMeaningColumn).data(Qt::ToolTipRole);
        EXPECT_EQ(valueTip.isValid(), c.valueTip);
        EXPECT_EQ(meaningTip.isValid(), c.meaningTip);
        if (c.valueTip) {
            EXPECT_EQ(valueTip.toString().toStdString(), c.value);
        }
        if (c.meaningTip) {
            EXPECT_EQ(meaningTip.toString().toStdString(), c.meaning);
        }
    }
}
