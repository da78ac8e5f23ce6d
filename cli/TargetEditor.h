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

// Writes message (lines joined by '\r' in the core's texts) to standard
// error, one line each, and sets the exit status.
void ReportError(CommandContext& context, std::string_view message, int exitCode);

// A command line that asks for something impossible: the message, the hint
// that every usage error of the program ends with, and the usage status.
// Nothing has been written when it is given.
void ReportUsageError(CommandContext& context, std::string_view message);

// Loads the summary of path into edit and takes its values and rows. On a
// file that cannot be opened or is not a PE file says so and returns false.
bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context);

// Opens the target for writing and saves edit's values and rows. Failures
// (no write access, no room for the table, a failed write) are reported in
// the core's words; returns whether everything was written.
bool SaveTargetEdit(const TargetEdit& edit, CommandContext& context);
