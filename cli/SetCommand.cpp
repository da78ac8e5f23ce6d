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
    std::uint32_t Value;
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
        if (!value) return {std::nullopt, value.Error};
        changes.push_back({field, *value.Value});
    }
    return {std::move(changes), {}};
}

// A PE32+ image keeps a 64-bit image base where PE32 has BaseOfData and
// ImageBase: a write at the PE32 positions would cut its image base in two.
std::string Pe32PlusProblem(const TargetEdit& edit, const std::vector<FieldChange>& changes) {
    if (!edit.Loaded.IsPe32Plus()) return {};
    for (const FieldChange& change : changes) {
        const HeaderFieldIndex index = ValueIndexOf(*change.Field);
        if (index == kImageBaseField || index == kBaseOfDataField) {
            return "Cannot set " + SetNameOf(*change.Field) + " in " + edit.Path +
                   ": it is a PE32+ (64-bit) image, whose image base does not lie at the PE32 position.\r"
                   "Nothing was written.";
        }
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
    command->add_option("FILE", options->Path, "The PE32 file (exe or dll)")->required();
    command
        ->add_option("NAME=HEX", options->Assignments,
                     "A header value and its new value, 1 to 8 hex digits; NAME is one of " + KnownNames() +
                         " (any case)")
        ->required();
    command->callback([options, &context] { RunSet(*options, context); });
}
