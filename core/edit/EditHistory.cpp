#include "edit/EditHistory.h"

#include <utility>

EditHistory::EditHistory(std::size_t maxSteps, std::size_t maxBytes) : maxSteps_(maxSteps), maxBytes_(maxBytes) {}

void EditHistory::Reset(const PendingValues& values) {
    current_ = values;
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

bool EditHistory::Record(const PendingValues& values) {
    if (values.SameEdits(current_)) {
        // The working entries follow without a step of their own.
        current_ = values;
        return false;
    }
    for (const PendingValues& step : redo_) bytes_ -= step.Footprint();
    redo_.clear();
    bytes_ += current_.Footprint();
    undo_.push_back(std::exchange(current_, values));
    Trim();
    return true;
}

std::optional<PendingValues> EditHistory::Undo() {
    if (undo_.empty()) return std::nullopt;
    bytes_ += current_.Footprint();
    redo_.push_back(std::exchange(current_, std::move(undo_.back())));
    undo_.pop_back();
    bytes_ -= current_.Footprint();
    return current_;
}

std::optional<PendingValues> EditHistory::Redo() {
    if (redo_.empty()) return std::nullopt;
    bytes_ += current_.Footprint();
    undo_.push_back(std::exchange(current_, std::move(redo_.back())));
    redo_.pop_back();
    bytes_ -= current_.Footprint();
    return current_;
}

void EditHistory::Trim() {
    while (undo_.size() > 1 && (undo_.size() > maxSteps_ || bytes_ > maxBytes_)) {
        bytes_ -= undo_.front().Footprint();
        undo_.pop_front();
    }
}
