#pragma once
// The path every editing command takes, as the window's "Save changes"
// does: load the summary, start from the values and rows as loaded, change
// them, and write the header values and every row back in place, so that
// only what changed changes in the file.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "PeSummary.h"
#include "SaveEdits.h"

// What a command edits: the target as loaded and the pending values and rows.
struct TargetEdit {
    std::string Path;
    TFileStruct Loaded;
    HeaderEdits Header;
    std::vector<SectionRow> Rows;
    // A row whose raw data (zeros) the save appends to the file; none when unset.
    std::optional<std::size_t> AppendedRow;
};

// Loads the summary of path into edit and takes its values and rows. On a
// file that cannot be opened or is not a PE file says so and returns false.
bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context);

// Opens the target for writing and saves edit's values and rows. Failures
// (no write access, no room for the table, a failed write) are reported in
// the core's words; returns whether everything was written.
bool SaveTargetEdit(const TargetEdit& edit, CommandContext& context);
