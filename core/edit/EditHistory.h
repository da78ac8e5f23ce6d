#pragma once
// Undo and redo of the edits waiting for "Save changes": each step is a copy
// of the whole store as it was, so that whatever the store holds is undone
// alike. The history is bounded in steps and in bytes; the oldest steps go
// first.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "edit/PendingValues.h"

class EditHistory {
public:
    static constexpr std::size_t kDefaultMaxSteps = 1000;
    // Enough for the full number of steps of any usual target; one with tens
    // of thousands of section rows keeps fewer.
    static constexpr std::size_t kDefaultMaxBytes = std::size_t{64} << 20;

    explicit EditHistory(std::size_t maxSteps = kDefaultMaxSteps, std::size_t maxBytes = kDefaultMaxBytes);

    // Starts over at values (a load, a save): nothing to undo or redo.
    void Reset(const PendingValues& values);
    // After an edit: when values differ from the state last recorded (see
    // PendingValues::SameEdits), that state becomes the newest undo step and
    // nothing is left to redo. Returns whether a step was made.
    bool Record(const PendingValues& values);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }

    // The state before the newest step, which becomes the recorded one (and
    // the current one a redo step); nullopt when there is nothing to undo.
    std::optional<PendingValues> Undo();
    // The state the newest undo left; nullopt when there is nothing to redo.
    std::optional<PendingValues> Redo();

private:
    // Drops the oldest undo steps past the bounds; the newest always stays.
    void Trim();

    std::size_t maxSteps_;
    std::size_t maxBytes_;
    PendingValues current_;
    std::deque<PendingValues> undo_;   // oldest first
    std::vector<PendingValues> redo_;  // the next redo last
    std::size_t bytes_ = 0;            // Footprint of every step held, undo and redo
};
