// Undo and redo over copies of the pending values: what makes a step, what
// a new edit does to redo, and the bounds.

#include "edit/EditHistory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A store whose Entry Point entry holds value.
PendingValues WithEntryPoint(std::uint32_t value) {
    // Two stores built here differ in entry 1 alone, so an equality check on what Undo or Redo
    // returns tells which recorded state came back. The last test reads the same entry as
    // HeaderFields[1].
    PendingValues values;
    values.SetValue(1, value);
    return values;
}

TEST(EditHistory, StepsBackAndForthThroughTheEdits) {
    EditHistory history;
    history.Reset(WithEntryPoint(1));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Undo(), std::nullopt);

    EXPECT_TRUE(history.Record(WithEntryPoint(2)));
    EXPECT_TRUE(history.Record(WithEntryPoint(3)));
    // The state given to Reset is the baseline and no step of its own: three states, two steps.
    EXPECT_EQ(history.UndoSteps(), 2u);

    // Undo returns the state gone back to, not the one left: from 3 it gives 2, then 1. With
    // nothing left it returns nullopt and stays put, so the first Redo gives 2.
    EXPECT_EQ(history.Undo(), WithEntryPoint(2));
    EXPECT_EQ(history.Undo(), WithEntryPoint(1));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.Undo(), std::nullopt);
    EXPECT_EQ(history.Redo(), WithEntryPoint(2));
    EXPECT_EQ(history.Redo(), WithEntryPoint(3));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Redo(), std::nullopt);
}

TEST(EditHistory, OnlyAnEditThatChangesSomethingIsAStep) {
    struct Case {
        const char* What;
        PendingValues After;
        bool Step;
    };
    PendingValues renamed = WithEntryPoint(1);
    renamed.Sections.push_back({});
    PendingValues working = WithEntryPoint(1);
    // The store does differ from the baseline here, but at a working entry, and such a difference
    // alone must not make a step.
    working.SetValue(kFirstWorkingFieldEntry, 0x4000);
    PendingValues directory = WithEntryPoint(1);
    directory.Others.Directories[2].Rva = 0x3000;
    const Case cases[] = {
        {"the same values", WithEntryPoint(1), false},
        {"a header value", WithEntryPoint(7), true},
        {"a section row", renamed, true},
        {"a directory entry", directory, true},
        {"the section dialog's working entries alone", working, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EditHistory history;
        history.Reset(WithEntryPoint(1));
        EXPECT_EQ(history.Record(c.After), c.Step);
        EXPECT_EQ(history.CanUndo(), c.Step);
    }
}

TEST(EditHistory, ANewEditLeavesNothingToRedo) {
    EditHistory history;
    history.Reset(WithEntryPoint(1));
    history.Record(WithEntryPoint(2));
    history.Record(WithEntryPoint(3));
    history.Undo();
    ASSERT_TRUE(history.CanRedo());
    // At this point 2 is current and 3 waits for redo. Recording 9 drops 3 and puts 2 behind it,
    // which is what the next Undo gives.
    history.Record(WithEntryPoint(9));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Undo(), WithEntryPoint(2));
}

TEST(EditHistory, ResetForgetsEverything) {
    EditHistory history;
    history.Reset(WithEntryPoint(1));
    history.Record(WithEntryPoint(2));
    history.Record(WithEntryPoint(3));
    history.Undo();
    // One step lies on each side of the current state here, so Reset has both directions to clear.
    history.Reset(WithEntryPoint(5));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    // The state reset to is where the next step starts from.
    EXPECT_FALSE(history.Record(WithEntryPoint(5)));
}

TEST(EditHistory, KeepsTheNewestStepsWithinItsBounds) {
    EditHistory history(3);
    history.Reset(WithEntryPoint(0));
    // Ten records with room for three steps: 10 is current, 9, 8 and 7 stay reachable, and 0 to 6
    // are dropped from the oldest end.
    for (std::uint32_t value = 1; value <= 10; ++value) history.Record(WithEntryPoint(value));
    EXPECT_EQ(history.UndoSteps(), 3u);
    EXPECT_EQ(history.Undo(), WithEntryPoint(9));
    EXPECT_EQ(history.Undo(), WithEntryPoint(8));
    EXPECT_EQ(history.Undo(), WithEntryPoint(7));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.RedoSteps(), 3u);
}

TEST(EditHistory, ABigStoreKeepsFewerStepsButAlwaysTheNewest) {
    // Each copy of a store with many long-named rows is far over a small budget.
    PendingValues big;
    big.Sections.resize(1000);
    for (PendingSectionRow& section : big.Sections) section.Row.Name = std::string(64, 'x');
    // The second argument is a budget in the unit of Footprint(). Two copies plus one leave room
    // for two of the five steps recorded below.
    EditHistory history(EditHistory::kDefaultMaxSteps, big.Footprint() * 2 + 1);
    history.Reset(big);
    for (std::uint32_t value = 1; value <= 5; ++value) {
        big.SetValue(1, value);
        history.Record(big);
    }
    EXPECT_EQ(history.UndoSteps(), 2u);

    // A budget of 1 is less than any copy needs, yet the newest step survives: after 99 and 100
    // are recorded, one Undo still gives 99.
    EditHistory tiny(EditHistory::kDefaultMaxSteps, 1);
    tiny.Reset(big);
    big.SetValue(1, 99);
    tiny.Record(big);
    big.SetValue(1, 100);
    tiny.Record(big);
    EXPECT_EQ(tiny.UndoSteps(), 1u);
    ASSERT_TRUE(tiny.CanUndo());
    EXPECT_EQ(tiny.Undo()->HeaderFields[1], 99u);
}

}  // namespace
