#pragma once
// The path every editing command takes, as the window's "Save changes"
// does: open and lock the target, load its summary, start from the values and
// rows as loaded, change them, and write only what changed, through the one
// write path (checked against the file as it is, journaled, in place).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CommandContext.h"
#include "OutputWriter.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

namespace CLI {
class App;
}

// What every writing command takes: --dry-run, --json (with --dry-run) and -q.
struct WriteFlags {
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
};

// Adds --dry-run, --json and -q/--quiet to a writing command. withJson:
// whether the command takes --json (one that has its own does not).
void AddWriteFlags(CLI::App& command, WriteFlags& flags, bool withJson = true);

// What a command edits: the target as loaded and the pending values and rows.
struct TargetEdit {
    std::string Path;
    // The target, open (for writing where allowed) and locked from the load
    // to the end of the write.
    BinaryFile File;
    // Why the target could not be opened for writing (empty when it was).
    std::string NotWritableReason;
    TFileStruct Loaded;
    HeaderEdits Header;
    std::vector<SectionRow> Rows;
    // A row whose raw data (zeros) the save appends to the file; none when unset.
    std::optional<std::size_t> AppendedRow;
    // The command, as the success line, the journal and the history name it.
    std::string Command;
    WriteFlags Flags;
    // The command only reads (checksum without --fix): an interrupted write
    // is said, not put back. A dry run only reads too.
    bool OnlyReads = false;
};

// Opens path (refusing what is not a regular file), takes the exclusive lock
// (waiting up to five seconds for another Brantle process), puts back a write
// a process left unfinished (unless it only reads or is a dry run: then it
// says so), and loads the summary into edit with its values
// and rows. On a file that cannot be opened, locked or is not a PE file says
// so and returns false.
bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context);

// Fails with the sentence for a target that cannot be written (nothing
// written), or succeeds when it can.
Status CheckWritable(const TargetEdit& edit);

// Plans the save of edit's values and rows; with --dry-run prints the plan and
// writes nothing, otherwise writes it and says what changed (unless -q).
// Either way warns when the plan breaks the file's signature.
// Failures are reported in the core's words with their exit status; returns
// whether everything asked for was done.
bool SaveTargetEdit(TargetEdit& edit, CommandContext& context);

// Prints a plan as --dry-run shows it: one line per change, or a JSON array.
void PrintPlan(const WritePlan& plan, std::int64_t currentSize, bool json, CommandContext& context);

// Says on standard error, in one line, that a write (planOnly: a dry run)
// leaves path's signature no longer matching; the command still succeeds.
void WarnSignatureBroken(const std::string& path, bool planOnly, CommandContext& context);
