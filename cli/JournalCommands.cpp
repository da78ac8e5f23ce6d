// brantle-cli undo FILE, history FILE and recover FILE: the journal of the
// writes made to a file, read backwards to revert the most recent one,
// listed, or used to put back a write that a process left unfinished.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "CommandContext.h"
#include "JsonWriter.h"
#include "OutputWriter.h"
#include "TargetEditor.h"
#include "TargetLoader.h"
#include "io/FileLock.h"
#include "io/TextUtils.h"
#include "write/WriteTransaction.h"

namespace {

struct JournalOptions {
    std::string Path;
    bool Json = false;
    bool Quiet = false;
    bool Discard = false;
    bool DryRun = false;
};

// "4 bytes at 000000A8 (Entry Point)", one range.
std::string RangeText(const JournalRange& range) {
    // One byte takes the singular, and a range without a field name drops the parentheses: length
    // 1 at offset 16 gives "1 byte at 00000010".
    return std::to_string(range.Length) + (range.Length == 1 ? " byte" : " bytes") + " at " +
           HexText64(static_cast<std::uint64_t>(range.Offset), 8) +
           (range.Field.empty() ? "" : " (" + range.Field + ")");
}

// Opens path for the journal commands: any regular file (it need not be a PE
// image any more), locked. Before an undo an unfinished write is put back;
// history only reads, and says what the journal holds.
bool OpenJournaled(const std::string& path, OpenMode mode, BinaryFile& file, CommandContext& context) {
    if (!file.Open(path, mode)) {
        if (file.NotRegularFile()) {
            ReportError(context, path + " is not a regular file.", kExitRefused);
        } else {
            ReportError(context,
                        "Cannot open " + path + (mode == OpenMode::ReadWrite ? " for writing" : "") + " (" +
                            std::strerror(errno) + ").",
                        mode == OpenMode::ReadWrite ? kExitRefused : kExitFailure);
        }
        return false;
    }
    const LockKind kind = mode == OpenMode::ReadWrite ? LockKind::Exclusive : LockKind::Shared;
    if (const Status locked = LockFile(file, kind); !locked) {
        ReportError(context, locked.error());
        return false;
    }
    if (mode == OpenMode::ReadOnly) {
        for (const std::string& note : LookForInterruptedWrites(file))
            context.Err << "Warning: " << PrintableMessage(note, path) << '\n';
        return true;
    }
    if (const Status putBack = PutBackInterruptedWrites(file, kind); !putBack) {
        ReportError(context, putBack.error());
        return false;
    }
    return true;
}

void RunRecover(const JournalOptions& options, CommandContext& context) {
    BinaryFile file;
    const OpenMode mode = options.DryRun ? OpenMode::ReadOnly : OpenMode::ReadWrite;
    if (!file.Open(options.Path, mode)) {
        if (file.NotRegularFile()) return ReportError(context, options.Path + " is not a regular file.", kExitRefused);
        return ReportError(
            context,
            "Cannot open " + options.Path + (options.DryRun ? "" : " for writing") + " (" + std::strerror(errno) + ").",
            options.DryRun ? kExitFailure : kExitRefused);
    }
    if (const Status locked = LockFile(file, LockKind::Exclusive); !locked) return ReportError(context, locked.error());
    const RecoveryMode recoveryMode = options.DryRun    ? RecoveryMode::DryRun
                                      : options.Discard ? RecoveryMode::Discard
                                                        : RecoveryMode::Apply;
    const Recovery recovery = PutBackWrites(file, LockKind::Exclusive, nullptr, recoveryMode);
    std::string text;
    for (const std::string& note : recovery.Notes) text += PrintableMessage(note, options.Path) + '\n';
    if (recovery.Notes.empty())
        text = "The journal holds no interrupted write to " + PrintableName(options.Path) + ".\n";
    if (!options.Quiet || recovery.Unresolved > 0) WriteOutput(context, text);
    // A dry run that finds writes to put back, and a write left pending,
    // are not done: the exit status says so.
    if (recovery.Unresolved > 0 && !options.DryRun) context.ExitCode = kExitRefused;
}

// Reverts one journal entry per call, so running the command again goes one write further back.
// The file object lives until the function ends, past the last use of the entry.
void RunUndo(const JournalOptions& options, CommandContext& context) {
    BinaryFile file;
    if (!OpenJournaled(options.Path, OpenMode::ReadWrite, file, context)) return;
    const Result<JournalEntry> undone = UndoLastWrite(file);
    // Comes before the Quiet test, so --quiet drops only the success line and not the errors.
    if (!undone) return ReportError(context, undone.error());
    if (options.Quiet) return;
    const JournalEntry& entry = undone.value();
    WriteOutput(context, "undo " + PrintableName(options.Path) + ": reverted " + entry.Command + " of " +
                             JournalTimeText(entry.TimeNs) + " (" + std::to_string(entry.BytesChanged()) + " bytes)\n");
}

void RunHistory(const JournalOptions& options, CommandContext& context) {
    BinaryFile file;
    if (!OpenJournaled(options.Path, OpenMode::ReadOnly, file, context)) return;
    const std::vector<JournalEntry> entries = WriteHistory(file);
    // Without entries the JSON form prints an empty array, not the sentence of the text form, so a
    // script gets a list either way.
    if (options.Json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const JournalEntry& entry : entries) {
            nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
            for (const JournalRange& range : entry.Ranges) {
                // A braced list of pairs that each begin with a string becomes a JSON object, with
                // members in the order written. The offset is a number here, while RangeText
                // prints it as hex.
                ranges.push_back({{"offset", range.Offset}, {"length", range.Length}, {"field", range.Field}});
            }
            list.push_back({{"time", JournalTimeText(entry.TimeNs)},
                            {"command", entry.Command},
                            {"path", entry.Target},
                            {"bytesChanged", entry.BytesChanged()},
                            {"oldSize", entry.OldSize},
                            {"newSize", entry.NewSize},
                            {"wholeFile", entry.WholeFile},
                            {"ranges", ranges}});
        }
        WriteOutput(context, JsonText(list, 2) + '\n');
        return;
    }
    std::string text;
    for (const JournalEntry& entry : entries) {
        text += JournalTimeText(entry.TimeNs) + "  " + entry.Command + "  " + std::to_string(entry.BytesChanged()) +
                " bytes changed";
        // Shown only when the write changed the length: 4096 to 4608 gives ", size 4096 → 4608".
        if (entry.NewSize != entry.OldSize) {
            text += ", size " + std::to_string(entry.OldSize) + " → " + std::to_string(entry.NewSize);
        }
        text += '\n';
        if (entry.WholeFile) {
            text += "    the whole file\n";
            // The text skips the ranges of a whole-file write; the JSON form gives both wholeFile
            // and ranges.
            continue;
        }
        for (const JournalRange& range : entry.Ranges) text += "    " + RangeText(range) + '\n';
    }
    // The loop added nothing in this case, so the assignment loses no text.
    if (entries.empty()) text = "The journal keeps no write to " + PrintableName(options.Path) + ".\n";
    WriteOutput(context, text);
}

}  // namespace

void AddUndoCommand(CLI::App& app, CommandContext& context) {
    // CLI11 keeps references to these members and fills them after this function has returned. The
    // copy of the pointer in the callback keeps the object alive until then.
    auto options = std::make_shared<JournalOptions>();
    CLI::App* command =
        app.add_subcommand("undo",
                           "Revert the most recent write to the file from the journal (again for the one "
                           "before)");
    command->add_option("FILE", options->Path, "The file a Brantle command wrote")->required();
    command->add_flag("-q,--quiet", options->Quiet, "Say nothing on success");
    // Runs once the command has been parsed, so Path is set. context is captured by reference and
    // must outlive the parse.
    command->callback([options, &context] {
        context.File = options->Path;
        RunUndo(*options, context);
    });
}

void AddRecoverCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<JournalOptions>();
    CLI::App* command = app.add_subcommand(
        "recover",
        "Put back a write to the file that a process left unfinished, where the file still holds what that write "
        "can have left");
    command->add_option("FILE", options->Path, "The file a Brantle command was writing")->required();
    command->add_flag("--discard", options->Discard, "Forget the unfinished writes to the file, leaving it as it is");
    command->add_flag("--dry-run", options->DryRun, "Say what would be done; write nothing");
    command->add_flag("-q,--quiet", options->Quiet, "Say nothing on success");
    command->callback([options, &context] {
        context.File = options->Path;
        RunRecover(*options, context);
    });
}

void AddHistoryCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<JournalOptions>();
    CLI::App* command = app.add_subcommand("history", "List the writes to the file that the journal keeps");
    command->add_option("FILE", options->Path, "The file")->required();
    command->add_flag("--json", options->Json, "Print the list as JSON");
    command->callback([options, &context] {
        // Both context members are set before RunHistory, because errors met on the way are
        // reported through context.
        context.JsonErrors = options->Json;
        context.File = options->Path;
        RunHistory(*options, context);
    });
}
