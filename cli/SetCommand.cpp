// brantle-cli set FILE NAME=HEX ...: changes header values and data-directory
// entries in place, through the same save as the window's "Save changes".

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandContext.h"
#include "EditArguments.h"
#include "TargetEditor.h"
#include "io/TextUtils.h"
#include "pe/DataDirectoryNames.h"
#include "pe/HeaderFieldTable.h"

namespace {

// Every field of the table can be set but NumberOfSections: it follows the
// section table.
constexpr std::string_view kNumberOfSectionsName = "NumberOfSections";

bool Settable(const HeaderField& field) { return SetNameOf(field) != kNumberOfSectionsName; }

// The widest the field is in any layout: what the words may hold before the
// file tells which layout it has.
int WidestOf(const HeaderField& field) { return std::max(field.Pe32.Width, field.Pe32Plus.Width); }

// One change: a header field, or one dword of a data-directory entry.
struct FieldChange {
    const HeaderField* Field = nullptr;
    std::optional<DirectoryPart> Directory;
    std::uint64_t Value = 0;
    std::string Text;  // the value as typed, for a message once the width is known
    // "FIELD+=NAME" or "FIELD-=NAME": bits by name, set in or cleared from
    // the value as loaded.
    std::optional<FlagChange> Flags;

    std::string Name() const { return Field ? SetNameOf(*Field) : DirectoryPartName(*Directory); }
    bool SameTarget(const FieldChange& other) const {
        if (Field || other.Field) return Field == other.Field;
        return Directory->Index == other.Directory->Index && Directory->IsSize == other.Directory->IsSize;
    }
};

struct SetOptions {
    std::string Path;
    std::vector<std::string> Assignments;
    WriteFlags Flags;
};

std::string KnownNames() {
    std::string names;
    for (const HeaderField& field : kHeaderFields) {
        if (Settable(field)) names += (names.empty() ? "" : ", ") + SetNameOf(field);
    }
    return names;
}

std::string DirectoryNames() {
    std::string names;
    for (const DataDirectoryRow& entry : kDataDirectories)
        names += (names.empty() ? "" : ", ") + std::string(entry.SetName);
    return names;
}

const HeaderField* FindField(std::string_view name) {
    const HeaderField* field = FieldBySetName(name);
    return field && Settable(*field) ? field : nullptr;
}

// The change one word asks for, or a usage error.
// The flag words that take names, by their set name.
std::optional<FlagWord> FlagWordOf(const HeaderField& field) {
    if (SetNameOf(field) == "Characteristics") return FlagWord::Characteristics;
    if (SetNameOf(field) == "DllCharacteristics") return FlagWord::DllCharacteristics;
    return std::nullopt;
}

Result<FieldChange> ParseChange(Assignment assignment) {
    FieldChange change;
    if (const std::optional<bool> set = TakeFlagOperator(assignment.Key)) {
        const HeaderField* field = FindField(assignment.Key);
        const std::optional<FlagWord> word = field ? FlagWordOf(*field) : std::nullopt;
        if (!word) {
            return Refusal("Only Characteristics and DllCharacteristics take flag names (" + assignment.Key +
                           (*set ? "+=" : "-=") + "NAME).");
        }
        const auto mask = CheckFlagNames(SetNameOf(*field), assignment.Value, *word);
        if (!mask) return mask.error();
        change.Field = field;
        change.Flags = FlagChange{*set, mask.value()};
        return change;
    }
    const std::string& name = assignment.Key;
    change.Text = assignment.Value;
    int width = 4;
    if (const HeaderField* field = FindField(name)) {
        change.Field = field;
        width = WidestOf(*field);
    } else if (const auto part = DirectoryPartByName(name)) {
        change.Directory = part;
    } else {
        return Refusal("Unknown header value '" + name + "': expected one of " + KnownNames() +
                       ", or DIRECTORY.Rva or DIRECTORY.Size where DIRECTORY is one of " + DirectoryNames() + ".");
    }
    const auto value = CheckFieldValue(change.Name(), assignment.Value, width);
    if (!value) return value.error();
    change.Value = value.value();
    return change;
}

// The changes the words ask for, or the first usage error among them.
Result<std::vector<FieldChange>> ParseChanges(const std::vector<std::string>& words) {
    std::vector<FieldChange> changes;
    for (const std::string& word : words) {
        auto assignment = SplitAssignment(word, "NAME=HEX");
        if (!assignment) return assignment.error();
        if (LowerCaseText(assignment.value().Key) == LowerCaseText(kNumberOfSectionsName)) {
            return Refusal(
                "NumberOfSections follows the section table and is not set by hand: "
                "use 'section FILE add' or 'section FILE remove'.");
        }
        auto change = ParseChange(std::move(assignment.value()));
        if (!change) return change.error();
        if (std::any_of(changes.begin(), changes.end(), [&change](const FieldChange& c) {
                // Flag names may be set and cleared in several words.
                return c.SameTarget(change.value()) && !(c.Flags && change.value().Flags);
            })) {
            return Refusal(change.value().Name() + " is given more than once.");
        }
        changes.push_back(std::move(change.value()));
    }
    return changes;
}

// A PE32+ image whose summary was read at the PE32 positions: a field that
// lies elsewhere in its own layout (its 64-bit image base, where PE32 has
// BaseOfData and ImageBase) would be written over other bytes.
std::string Pe32PlusProblem(const TargetEdit& edit, const std::vector<FieldChange>& changes) {
    if (!edit.Loaded.IsPe32Plus()) return {};
    for (const FieldChange& change : changes) {
        if (!change.Field) continue;
        const FieldLayout& read = LayoutOf(*change.Field, edit.Loaded);
        const FieldLayout& own = change.Field->Pe32Plus;
        const bool imageBase = change.Field->JsonKey == "imageBase" || change.Field->JsonKey == "baseOfData";
        if ((read.Offset != own.Offset || read.Width != own.Width) || (imageBase && !read.Exists())) {
            return "Cannot set " + change.Name() + " in " + edit.Path + ": it is a PE32+ (64-bit) image, whose " +
                   (imageBase ? std::string("image base") : change.Name()) +
                   " does not lie at the PE32 position.\rNothing was written.";
        }
    }
    return {};
}

// Each field's value checked against the width it has in this file.
std::string WidthProblem(const TargetEdit& edit, const std::vector<FieldChange>& changes) {
    for (const FieldChange& change : changes) {
        if (!change.Field || change.Flags) continue;
        const FieldLayout& layout = LayoutOf(*change.Field, edit.Loaded);
        if (!layout.Exists() || layout.Width == WidestOf(*change.Field)) continue;
        if (const auto value = CheckFieldValue(change.Name(), change.Text, layout.Width); !value)
            return value.error().Message;
    }
    return {};
}

void RunSet(const SetOptions& options, CommandContext& context) {
    const auto changes = ParseChanges(options.Assignments);
    if (!changes) {
        ReportUsageError(context, changes.error().Message);
        return;
    }
    TargetEdit edit;
    edit.Command = "set";
    edit.Flags = options.Flags;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    if (const std::string problem = Pe32PlusProblem(edit, changes.value()); !problem.empty()) {
        ReportError(context, problem, kExitRefused);
        return;
    }
    if (const std::string problem = WidthProblem(edit, changes.value()); !problem.empty()) {
        ReportUsageError(context, problem);
        return;
    }
    for (const FieldChange& change : changes.value()) {
        if (change.Flags) {
            edit.Header[*change.Field] = change.Flags->ApplyTo(static_cast<std::uint32_t>(edit.Header[*change.Field]));
        } else if (change.Field) {
            edit.Header[*change.Field] = change.Value;
        } else {
            TDataDirectory& entry = edit.Header.Directories[change.Directory->Index];
            (change.Directory->IsSize ? entry.Size : entry.Rva) = static_cast<std::uint32_t>(change.Value);
        }
    }
    SaveTargetEdit(edit, context);
}

}  // namespace

void AddSetCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<SetOptions>();
    CLI::App* command = app.add_subcommand("set", "Change header values and data-directory entries in place");
    command->add_option("FILE", options->Path, "The PE32 file (exe or dll)")->required();
    command
        ->add_option("NAME=HEX", options->Assignments,
                     "A header value and its new value in hex (two digits per byte of the field), or "
                     "Characteristics or DllCharacteristics +=FLAG[,FLAG...] to set flags or -=FLAG to clear them "
                     "by their constant names (LARGE_ADDRESS_AWARE, DYNAMIC_BASE, NX_COMPAT...). NAME is any field "
                     "of the file or optional header by its PE name, or DIRECTORY.Rva or DIRECTORY.Size. NAME is one "
                     "of " +
                         KnownNames() + " (any case). DIRECTORY is one of " + DirectoryNames() + " (any case)")
        ->required();
    AddWriteFlags(*command, options->Flags);
    command->callback([options, &context] { RunSet(*options, context); });
}
