#include "TargetEditor.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "JsonWriter.h"
#include "TargetLoader.h"
#include "edit/TargetSession.h"
#include "io/FileLock.h"
#include "io/TextUtils.h"
#include "write/AppendSection.h"
#include "write/SignedFile.h"
#include "write/WriteTransaction.h"

void AddWriteFlags(CLI::App& command, WriteFlags& flags, bool withJson) {
    command.add_flag("--dry-run", flags.DryRun,
                     "Plan and check the change and print it (offset, field, old and new bytes); write nothing");
    if (withJson) command.add_flag("--json", flags.Json, "With --dry-run: print the planned changes as a JSON array");
    command.add_flag("-q,--quiet", flags.Quiet, "Say nothing on success");
}

bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context) {
    edit.Path = path;
    context.File = path;  // the core's messages name it; they show it printable
    // A dry run only reads: it says what the journal holds and goes on.
    const bool onlyReads = edit.Flags.DryRun || edit.OnlyReads;
    TargetSession session;
    const Status opened = session.OpenForEditing(path, onlyReads);
    const bool looked = onlyReads || !session.File().IsWritable();
    for (const std::string& note : session.JournalNotes())
        context.Err << (looked ? "Warning: " : "") << PrintableMessage(note, path) << '\n';
    if (!opened) {
        if (session.File().NotRegularFile()) {
            ReportError(context, path + " is not a regular file.", kExitRefused);
        } else {
            ReportError(context, opened.error());
        }
        return false;
    }
    edit.NotWritableReason = session.NotWritableReason();
    edit.File = std::move(session.File());
    // The headers in a few large reads; the plan and the write then see the
    // file as it is.
    edit.File.EnableReadCache();
    ReadPeInfo(edit.File, edit.Loaded);
    edit.File.DisableReadCache();
    if (const Status loaded = SummaryStatus(edit.Loaded); !loaded) {
        ReportError(context, loaded.error().Message + ": " + path, kExitFailure);
        return false;
    }
    edit.Header = HeaderEditsFromSummary(edit.Loaded);
    edit.Rows = SectionRowsFromSummary(edit.Loaded);
    return true;
}

Status CheckWritable(const TargetEdit& edit) {
    if (edit.File.IsWritable()) return {};
    return Failure{FailureKind::CannotOpen,
                   "Cannot save the changes to " + edit.Path + ": it cannot be opened for writing (" +
                       edit.NotWritableReason + ").",
                   true};
}

void WarnSignatureBroken(const std::string& path, bool planOnly, CommandContext& context) {
    context.Err << "Warning: " << PrintableMessage(SignatureWarning(path, planOnly), path) << '\n';
}

void PrintPlan(const WritePlan& plan, std::int64_t currentSize, bool json, CommandContext& context) {
    if (!json) {
        std::string text;
        for (const std::string& line : DescribePlan(plan, currentSize)) text += line + '\n';
        if (text.empty()) text = "nothing to change\n";
        WriteOutput(context, text);
        return;
    }
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    if (plan.NewSize >= 0 && plan.NewSize != currentSize) {
        changes.push_back({{"field", "size"}, {"old", currentSize}, {"new", plan.NewSize}});
    }
    for (const ByteChange& change : plan.Changes) {
        nlohmann::ordered_json item = {{"offset", change.Offset}, {"field", change.Field}};
        // The JSON plan shows its bytes in lower case.
        const auto hex = [](const std::vector<std::uint8_t>& bytes) { return BytesHexText(bytes, HexCase::Lower); };
        item["old"] = hex(change.Old);
        item["new"] = hex(change.New);
        changes.push_back(std::move(item));
    }
    WriteOutput(context, JsonText(changes, 2) + '\n');
}

bool SaveTargetEdit(TargetEdit& edit, CommandContext& context) {
    BinaryFile& target = edit.File;
    Result<WritePlan> plan = edit.AppendedRow
                                 ? PlanAppend(target, edit.Loaded, edit.Header, edit.Rows, *edit.AppendedRow)
                                 : PlanSave(target, edit.Loaded, edit.Header, edit.Rows);
    if (!plan) {
        ReportError(context, plan.error());
        return false;
    }
    plan.value().Command = edit.Command;
    // Read before ApplyWrite, because an append makes the file longer and the success line needs
    // the size it had before.
    const std::int64_t size = target.Size();
    const bool breaksSignature = PlanBreaksSignature(edit.Loaded, plan.value());
    // Returns ahead of CheckWritable, so a target opened only for reading can still be planned.
    if (edit.Flags.DryRun) {
        PrintPlan(plan.value(), size, edit.Flags.Json, context);
        if (breaksSignature) WarnSignatureBroken(edit.Path, true, context);
        return true;
    }
    if (const Status writable = CheckWritable(edit); !writable) {
        ReportError(context, writable.error());
        return false;
    }
    if (const Status written = ApplyWrite(target, plan.value()); !written) {
        ReportError(context, written.error());
        return false;
    }
    if (!edit.Flags.Quiet) {
        WriteOutput(context,
                    edit.Command + " " + PrintableName(edit.Path) + ": " + SummarizePlan(plan.value(), size) + '\n');
    }
    // Quiet does not silence this warning, and it is reached only after the write has succeeded.
    if (breaksSignature) WarnSignatureBroken(edit.Path, false, context);
    return true;
}
