// brantle-cli set FILE NAME=HEX ...: changes header values in place, as the
// window's header boxes and "Save changes" do.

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
#include "HeaderFieldTable.h"
#include "TargetEditor.h"
#include "TextUtils.h"

namespace {

// The command sets the fields of the window's boxes, by the name of the
// field table's row; NumberOfSections is absent: it follows the section
// table.
constexpr std::string_view kNumberOfSectionsName = "NumberOfSections";

bool Settable(const HeaderField& field) { return field.Box != 0 && SetNameOf(field) != kNumberOfSectionsName; }

// The position of a field's value among the window's fourteen values.
HeaderFieldIndex ValueIndexOf(const HeaderField& field) { return static_cast<HeaderFieldIndex>(field.Box - 1); }

struct FieldChange {
    const HeaderField* Field;
    std::uint64_t Value;
    // Why the value does not fit the field's PE32 width, when only a PE32+
    // image holds it (an ImageBase of more than 8 digits).
    std::string Pe32Error;
};

struct SetOptions {
    std::string Path;
    std::vector<std::string> Assignments;
};

std::string KnownNames() {
    std::string names;
    for (const HeaderField& field : kHeaderFields) {
        if (Settable(field)) names += (names.empty() ? "" : ", ") + SetNameOf(field);
    }
    return names;
}

const HeaderField* FindField(std::string_view name) {
    const HeaderField* field = FieldBySetName(name);
    return field && Settable(*field) ? field : nullptr;
}

// The changes the words ask for, or the first usage error among them.
Checked<std::vector<FieldChange>> ParseChanges(const std::vector<std::string>& words) {
    std::vector<FieldChange> changes;
    for (const std::string& word : words) {
        const auto assignment = SplitAssignment(word, "NAME=HEX");
        if (!assignment) return {std::nullopt, assignment.Error};
        const std::string& name = assignment.Value->Key;
        if (LowerCaseText(name) == LowerCaseText(kNumberOfSectionsName)) {
            return {std::nullopt,
                    "NumberOfSections follows the section table and is not set by hand: "
                    "use 'section FILE add' or 'section FILE remove'."};
        }
        const HeaderField* field = FindField(name);
        if (field == nullptr) {
            return {std::nullopt, "Unknown header value '" + name + "': expected one of " + KnownNames() + "."};
        }
        if (std::any_of(changes.begin(), changes.end(), [field](const FieldChange& c) { return c.Field == field; })) {
            return {std::nullopt, SetNameOf(*field) + " is given more than once."};
        }
        const std::uint32_t maxValue = field->Pe32.Width == 2 ? 0xFFFF : 0xFFFFFFFF;
        const auto value = CheckHexValue(SetNameOf(*field), assignment.Value->Value, maxValue);
        if (!value) {
            // A 64-bit image base is up to 16 digits; the file decides.
            const auto wide = field->Pe32Plus.Width == 8 ? ParseHexValue64(assignment.Value->Value, 16)
                                                         : std::optional<std::uint64_t>{};
            if (!wide) return {std::nullopt, value.Error};
            changes.push_back({field, *wide, value.Error});
            continue;
        }
        changes.push_back({field, *value.Value, {}});
    }
    return {std::move(changes), {}};
}

// A PE32+ image has no BaseOfData.
std::string Pe32PlusProblem(const TargetEdit& edit, const std::vector<FieldChange>& changes) {
    if (!edit.Loaded.IsPe32Plus()) return {};
    for (const FieldChange& change : changes) {
        if (!LayoutOf(*change.Field, edit.Loaded).Exists()) {
            return "Cannot set " + SetNameOf(*change.Field) + " in " + edit.Path +
                   ": it is a PE32+ (64-bit) image, which has no " + SetNameOf(*change.Field) +
                   " field.\rNothing was written.";
        }
    }
    return {};
}

// A value wider than its field in the loaded file's layout.
std::string WidthProblem(const TargetEdit& edit, const std::vector<FieldChange>& changes) {
    for (const FieldChange& change : changes) {
        if (!change.Pe32Error.empty() && LayoutOf(*change.Field, edit.Loaded).Width != 8) return change.Pe32Error;
    }
    return {};
}

void RunSet(const SetOptions& options, CommandContext& context) {
    const auto changes = ParseChanges(options.Assignments);
    if (!changes) {
        ReportUsageError(context, changes.Error);
        return;
    }
    TargetEdit edit;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    if (const std::string problem = WidthProblem(edit, *changes.Value); !problem.empty()) {
        ReportUsageError(context, problem);
        return;
    }
    if (const std::string problem = Pe32PlusProblem(edit, *changes.Value); !problem.empty()) {
        ReportError(context, problem, kExitFailure);
        return;
    }
    for (const FieldChange& change : *changes.Value) {
        edit.Values[ValueIndexOf(*change.Field)] = change.Value;
    }
    SaveTargetEdit(edit, context);
}

}  // namespace

void AddSetCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<SetOptions>();
    CLI::App* command = app.add_subcommand("set", "Change header values in place");
    command->add_option("FILE", options->Path, "The PE32 or PE32+ file (exe or dll)")->required();
    command
        ->add_option("NAME=HEX", options->Assignments,
                     "A header value and its new value, 1 to 8 hex digits (ImageBase of a PE32+ image up to 16); "
                     "NAME is one of " + KnownNames() +
                         " (any case)")
        ->required();
    command->callback([options, &context] { RunSet(*options, context); });
}
