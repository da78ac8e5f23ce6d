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
#include "TargetEditor.h"

namespace {

// The names the command accepts, in the order of the window's boxes.
// NumberOfSections is absent: it follows the section table.
struct SettableField {
    std::string_view Name;
    HeaderFieldIndex Index;
};

constexpr std::array<SettableField, 13> kSettableFields{{
    {"EntryPoint", kEntryPointField},
    {"ImageBase", kImageBaseField},
    {"SizeOfImage", kSizeOfImageField},
    {"BaseOfCode", kBaseOfCodeField},
    {"BaseOfData", kBaseOfDataField},
    {"SectionAlignment", kSectionAlignmentField},
    {"FileAlignment", kFileAlignmentField},
    {"Subsystem", kSubsystemField},
    {"TimeDateStamp", kTimeDateStampField},
    {"SizeOfHeaders", kSizeOfHeadersField},
    {"Characteristics", kCharacteristicsField},
    {"Checksum", kCheckSumField},
    {"SizeOfOptionalHeader", kSizeOfOptionalHeaderField},
}};

constexpr std::string_view kNumberOfSectionsName = "NumberOfSections";

struct FieldChange {
    const SettableField* Field;
    std::uint32_t Value;
};

struct SetOptions {
    std::string Path;
    std::vector<std::string> Assignments;
};

std::string KnownNames() {
    std::string names;
    for (const SettableField& field : kSettableFields) {
        names += (names.empty() ? "" : ", ") + std::string(field.Name);
    }
    return names;
}

const SettableField* FindField(std::string_view name) {
    const std::string wanted = LowerCaseText(name);
    const auto found = std::find_if(kSettableFields.begin(), kSettableFields.end(),
                                    [&wanted](const SettableField& field) { return LowerCaseText(field.Name) == wanted; });
    return found == kSettableFields.end() ? nullptr : &*found;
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
        const SettableField* field = FindField(name);
        if (field == nullptr) {
            return {std::nullopt, "Unknown header value '" + name + "': expected one of " + KnownNames() + "."};
        }
        if (std::any_of(changes.begin(), changes.end(), [field](const FieldChange& c) { return c.Field == field; })) {
            return {std::nullopt, std::string(field->Name) + " is given more than once."};
        }
        const std::uint32_t maxValue = kHeaderFieldSlots[field->Index].WidthCode == kWidthWord ? 0xFFFF : 0xFFFFFFFF;
        const auto value = CheckHexValue(field->Name, assignment.Value->Value, maxValue);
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
        if (change.Field->Index == kImageBaseField || change.Field->Index == kBaseOfDataField) {
            return "Cannot set " + std::string(change.Field->Name) + " in " + edit.Path +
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
        edit.Values[change.Field->Index] = change.Value;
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
