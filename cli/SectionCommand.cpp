// brantle-cli section FILE list|edit|add|remove: the section table commands
// of the window's section list, each saved at once as "Save changes" does.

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
#include "InfoFormat.h"
#include "OutputWriter.h"
#include "TargetEditor.h"
#include "TargetLoader.h"
#include "io/TextUtils.h"
#include "write/AppendSection.h"
#include "write/SectionRoom.h"

namespace {

// The five values of a row, by the key that edit takes for them.
struct RowValue {
    std::string_view Key;
    std::uint32_t SectionRow::*Field;
};

constexpr std::array<RowValue, 5> kRowValues{{
    {"voffset", &SectionRow::VOffset},
    {"vsize", &SectionRow::VSize},
    {"roffset", &SectionRow::ROffset},
    {"rsize", &SectionRow::RSize},
    {"flags", &SectionRow::Flags},
}};

constexpr std::string_view kNameKey = "name";
constexpr std::uint32_t kDwordMax = 0xFFFFFFFF;

struct SectionOptions {
    std::string Path;
    std::string Number;                                 // edit, remove
    std::vector<std::string> Changes;                   // edit: KEY=VALUE
    std::array<std::string, 6> NewRow;                  // add: NAME VOFFSET VSIZE ROFFSET RSIZE FLAGS
    std::array<const CLI::Option*, 6> NewRowOptions{};  // add: which of them were given
    bool Append = false;                                // add --append: NAME VSIZE RSIZE FLAGS in NewRow's first four
    std::vector<std::string> Unknown;                   // words after FILE that name no action
    WriteFlags Flags;                                   // edit, add, remove
};

// The changes of one row, applied in the order given.
struct RowEdits {
    std::optional<std::string> Name;
    std::vector<std::pair<std::uint32_t SectionRow::*, std::uint32_t>> Values;
    std::vector<FlagChange> Flags;  // flags+=NAME, flags-=NAME

    void ApplyTo(SectionRow& row) const {
        if (Name) row.Name = *Name;
        for (const auto& [field, value] : Values) row.*field = value;
        for (const FlagChange& change : Flags) row.Flags = change.ApplyTo(row.Flags);
    }
};

Result<RowEdits> ParseRowEdits(const std::vector<std::string>& words) {
    if (words.empty()) {
        return Refusal(
            "Nothing to change: give at least one of name=TEXT, voffset=HEX, vsize=HEX, "
            "roffset=HEX, rsize=HEX, flags=HEX.");
    }
    RowEdits edits;
    std::vector<std::string> keysSeen;
    for (const std::string& word : words) {
        auto assignment = SplitAssignment(word, "KEY=VALUE");
        if (!assignment) return assignment.error();
        if (const std::optional<bool> set = TakeFlagOperator(assignment.value().Key)) {
            if (LowerCaseText(assignment.value().Key) != "flags") {
                return Refusal("Only flags takes flag names (flags+=NAME, flags-=NAME).");
            }
            const auto mask = CheckFlagNames("flags", assignment.value().Value, FlagWord::SectionCharacteristics);
            if (!mask) return mask.error();
            edits.Flags.push_back({*set, mask.value()});
            continue;
        }
        const std::string key = LowerCaseText(assignment.value().Key);
        if (std::find(keysSeen.begin(), keysSeen.end(), key) != keysSeen.end()) {
            return Refusal(key + " is given more than once.");
        }
        keysSeen.push_back(key);
        if (key == kNameKey) {
            const auto name = CheckSectionName(assignment.value().Value);
            if (!name) return name.error();
            edits.Name = name.value();
            continue;
        }
        const auto known = std::find_if(kRowValues.begin(), kRowValues.end(),
                                        [&key](const RowValue& value) { return value.Key == key; });
        if (known == kRowValues.end()) {
            return Refusal("Unknown section value '" + assignment.value().Key +
                           "': expected name, voffset, vsize, roffset, rsize or flags.");
        }
        const auto value = CheckHexValue(known->Key, assignment.value().Value, kDwordMax);
        if (!value) return value.error();
        edits.Values.emplace_back(known->Field, value.value());
    }
    return edits;
}

Result<SectionRow> ParseNewRow(const std::array<std::string, 6>& words) {
    SectionRow row;
    const auto name = CheckSectionName(words[0]);
    if (!name) return name.error();
    row.Name = name.value();
    // The words follow the columns of the section list: VOffset, VSize,
    // ROffset, RSize, Flags.
    for (std::size_t i = 0; i < kRowValues.size(); ++i) {
        const auto value = CheckHexValue(kRowValues[i].Key, words[i + 1], kDwordMax);
        if (!value) return value.error();
        row.*kRowValues[i].Field = value.value();
    }
    return row;
}

// The row index (from 0) of a number the user gave, or a usage error when
// the table has no such row.
Result<std::size_t> RowIndex(const TargetEdit& edit, std::size_t number) {
    const std::size_t count = edit.Rows.size();
    if (number <= count) return number - 1;
    const std::string has =
        count == 0 ? "has no sections" : "has " + std::to_string(count) + (count == 1 ? " section" : " sections");
    return Refusal("There is no section " + std::to_string(number) + ": " + edit.Path + " " + has + ".");
}

void RunList(const SectionOptions& options, CommandContext& context) {
    TFileStruct summary;
    if (const Status outcome = LoadSummary(options.Path, summary); !outcome) {
        ReportError(context, outcome.error());
        return;
    }
    if (const std::string note = SectionsTruncatedNote(summary); !note.empty()) {
        context.Err << "Note: " << note << '\n';
    }
    WriteOutput(context, FormatSectionTable(summary, true));
}

void RunEdit(const SectionOptions& options, CommandContext& context) {
    const auto number = CheckSectionNumber(options.Number);
    if (!number) return ReportUsageError(context, number.error().Message);
    const auto edits = ParseRowEdits(options.Changes);
    if (!edits) return ReportUsageError(context, edits.error().Message);

    TargetEdit edit;
    edit.Command = "section";
    edit.Flags = options.Flags;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    const auto index = RowIndex(edit, number.value());
    if (!index) return ReportUsageError(context, index.error().Message);
    edits.value().ApplyTo(edit.Rows[index.value()]);
    SaveTargetEdit(edit, context);
}

// The names of add's words, for a message about one that is missing.
constexpr std::array<std::string_view, 6> kAddWords{"NAME", "VOFFSET", "VSIZE", "ROFFSET", "RSIZE", "FLAGS"};
constexpr std::size_t kAppendWords = 4;  // NAME VSIZE RSIZE FLAGS

// With --append the words hold no offsets: they go where add wants them,
// as zeros until the offsets are chosen.
Result<SectionRow> ParseAddWords(const SectionOptions& options) {
    const auto given = static_cast<std::size_t>(
        std::count_if(options.NewRowOptions.begin(), options.NewRowOptions.end(),
                      [](const CLI::Option* word) { return word != nullptr && word->count() > 0; }));
    if (!options.Append) {
        if (given < kAddWords.size()) return Refusal(std::string(kAddWords[given]) + " is required.");
        return ParseNewRow(options.NewRow);
    }
    if (given != kAppendWords) {
        return Refusal("With --append give NAME VSIZE RSIZE FLAGS: the offsets are chosen, got " +
                       std::to_string(given) + " words.");
    }
    const std::array<std::string, 6> words{options.NewRow[0], "0", options.NewRow[1], "0", options.NewRow[2],
                                           options.NewRow[3]};
    return ParseNewRow(words);
}

void RunAdd(const SectionOptions& options, CommandContext& context) {
    const auto row = ParseAddWords(options);
    if (!row) return ReportUsageError(context, row.error().Message);

    TargetEdit edit;
    edit.Command = "section";
    edit.Flags = options.Flags;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    const auto sizeOfHeaders = static_cast<std::uint32_t>(edit.Header[kSizeOfHeadersField]);
    if (const Status room = CanAddSection(edit.Loaded, sizeOfHeaders, edit.Rows); !room) {
        return ReportError(context, room.error().Message + "\rNothing was written to " + edit.Path + ".", kExitRefused);
    }
    SectionRow added = row.value();
    if (options.Append) {
        const auto fileAlignment = static_cast<std::uint32_t>(edit.Header[kFileAlignmentField]);
        const auto offsets =
            NextFreeOffsets(edit.Rows, sizeOfHeaders, static_cast<std::uint32_t>(edit.Header[kSectionAlignmentField]),
                            fileAlignment, edit.Loaded.FileSize);
        if (!offsets) {
            return ReportError(context,
                               "Cannot add a section to " + edit.Path +
                                   ": the next free offsets lie past 4 GiB.\rNothing was written.",
                               kExitRefused);
        }
        added = AppendedRow(added, *offsets, fileAlignment);
        edit.AppendedRow = edit.Rows.size();
    }
    edit.Rows.push_back(added);
    edit.Header[kNumberOfSectionsField] = edit.Rows.size();
    SaveTargetEdit(edit, context);
}

void RunRemove(const SectionOptions& options, CommandContext& context) {
    const auto number = CheckSectionNumber(options.Number);
    if (!number) return ReportUsageError(context, number.error().Message);

    TargetEdit edit;
    edit.Command = "section";
    edit.Flags = options.Flags;
    if (!BeginTargetEdit(options.Path, edit, context)) return;
    const auto index = RowIndex(edit, number.value());
    if (!index) return ReportUsageError(context, index.error().Message);
    // The later headers move up one slot; the former last slot keeps its
    // bytes behind the count, as after the window's "Remove Section".
    edit.Rows.erase(edit.Rows.begin() + static_cast<std::ptrdiff_t>(index.value()));
    edit.Header[kNumberOfSectionsField] = edit.Rows.size();
    SaveTargetEdit(edit, context);
}

using SectionAction = void (*)(const SectionOptions&, CommandContext&);

struct ActionEntry {
    const char* Name;
    SectionAction Run;
};

constexpr std::array<ActionEntry, 4> kActions{{
    {"list", RunList},
    {"edit", RunEdit},
    {"add", RunAdd},
    {"remove", RunRemove},
}};

// Runs the one action given, once the whole command line is read. A word in
// the action's place that names none is a usage error even when an action
// follows it: then nothing runs.
void RunSection(const CLI::App& command, const SectionOptions& options, CommandContext& context) {
    if (!options.Unknown.empty()) {
        return ReportUsageError(context, "Unknown section command '" + options.Unknown.front() +
                                             "': expected one of list, edit, add, remove.");
    }
    for (const ActionEntry& action : kActions) {
        if (command.got_subcommand(action.Name)) return action.Run(options, context);
    }
    ReportUsageError(context, "A section command is required: list, edit, add or remove.");
}

// FILE comes before the action: the usage lines say so, where CLI11 would
// show the section command's hidden word list and its actions without FILE.
class SectionHelpFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() == nullptr || app->get_parent()->get_name() != "section") {
            return "Usage: " + name + " FILE ACTION [ARGUMENTS...]\n";
        }
        // "Usage: [OPTIONS] N [KEY=VALUE...]" of the action itself, after FILE and its name.
        std::string own = CLI::Formatter::make_usage(app, "");
        own = own.substr(own.find(':') + 1);
        if (const std::size_t options = own.find(" [OPTIONS]"); options != std::string::npos) own.erase(options, 10);
        const std::string command = name.substr(0, name.rfind(' '));
        return "Usage: " + command + " FILE " + app->get_name() + own;
    }
};

}  // namespace

void AddSectionCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<SectionOptions>();
    CLI::App* command = app.add_subcommand("section", "List, edit, add or remove section headers in place");
    command->add_option("FILE", options->Path, "The PE32 file (exe or dll)")->required();
    // Collects a mistyped action so that the message can name it.
    command->add_option("WORDS", options->Unknown)->group("");
    command->require_subcommand(0, 1);
    command->formatter(std::make_shared<SectionHelpFormatter>());  // the actions below inherit it

    command->add_subcommand("list", "Show the section table with row numbers from 1");

    CLI::App* edit = command->add_subcommand("edit", "Change values of section N (counted from 1)");
    edit->add_option("N", options->Number, "The section's row number, from 1")->required();
    edit->add_option("KEY=VALUE", options->Changes,
                     "name=TEXT (at most 8 bytes), voffset=HEX, vsize=HEX, roffset=HEX, rsize=HEX or flags=HEX; "
                     "flags+=FLAG[,FLAG...] or flags-=FLAG sets or clears flags by their constant names (MEM_WRITE, "
                     "MEM_EXECUTE, CNT_CODE...)");

    CLI::App* add = command->add_subcommand("add", "Append a section header after the last one");
    const std::array<std::pair<const char*, const char*>, 6> addWords{{
        {"NAME", "The section name, at most 8 bytes"},
        {"VOFFSET", "Its virtual address (RVA), hex"},
        {"VSIZE", "Its virtual size, hex"},
        {"ROFFSET", "The file offset of its raw data, hex"},
        {"RSIZE", "The size of its raw data, hex"},
        {"FLAGS", "Its characteristics, hex"},
    }};
    // NAME is always given; the others are counted when the command runs,
    // since --append leaves the offsets out.
    for (std::size_t i = 0; i < addWords.size(); ++i) {
        options->NewRowOptions[i] = add->add_option(addWords[i].first, options->NewRow[i], addWords[i].second);
    }
    add->get_option(addWords[0].first)->required();
    add->add_flag("--append", options->Append,
                  "Give NAME VSIZE RSIZE FLAGS only: the section goes at the next free virtual address after the "
                  "last section and at the end of the file, RSIZE rounded up to FileAlignment; its raw data is "
                  "appended as zeros and SizeOfImage grows to cover it");
    CLI::App* remove = command->add_subcommand("remove", "Remove section N (counted from 1); later ones move up");
    remove->add_option("N", options->Number, "The section's row number, from 1")->required();
    for (CLI::App* writing : {edit, add, remove}) AddWriteFlags(*writing, options->Flags);

    command->callback([command, options, &context] { RunSection(*command, *options, context); });
}
