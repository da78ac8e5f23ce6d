/*
 * Builds a roff page by walking the CLI11 command tree and appending to one string. ManualPage
 * gathers the leaf commands once and uses that list twice, for the synopsis lines and for the
 * detailed entries. Both draw on the same filters for options and groups, so a hidden option is
 * missing from the two alike. Text from the definitions goes through Roff, Bold or Italic on its
 * way in, while the constants that carry their own macros are appended as they are.
 */
#include "ManualPage.h"

#include <CLI/CLI.hpp>
#include <string_view>
#include <vector>

#include "BrantleVersion.h"

namespace {

// Text as roff shows it literally: backslashes and hyphens escaped, and a
// line that would start with a control character protected.
std::string Roff(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The first character counts as a line start because AddItem puts a description right after a
    // newline. Inside Bold or Italic the extra \& is harmless, as it prints nothing.
    bool lineStart = true;
    for (const char ch : text) {
        // Without the guard a line such as ".text" would be read as a macro call and vanish from
        // the page.
        if (lineStart && (ch == '.' || ch == '\'')) out += "\\&";
        if (ch == '\\') {
            out += "\\e";
        } else if (ch == '-') {
            // A bare hyphen may be typeset as a typographic one, which breaks searching for an
            // option or copying it from the page.
            out += "\\-";
        } else {
            out += ch;
        }
        lineStart = ch == '\n';
    }
    return out;
}

// The closing \fR returns to roman, not to the font before it, so Bold and Italic must not be
// nested.
std::string Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

// Options the user can see: hidden ones have no group, and every command's
// own --help is described once for the program.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command, bool positional) {
    // The pointers still belong to command, so the result must not outlive it.
    return command.get_options([&command, positional](const CLI::Option* option) {
        return !option->get_group().empty() && option != command.get_help_ptr() &&
               option->get_positional() == positional;
    });
}

// Option groups are unnamed subcommands; real subcommands have a name.
std::vector<const CLI::App*> Subcommands(const CLI::App& command, bool groups) {
    // With a filter CLI11 goes through the registered subcommands; the overload without one gives
    // only those met on the command line.
    return command.get_subcommands(
        [groups](const CLI::App* sub) { return sub->get_name().empty() == groups && !sub->get_group().empty(); });
}

// "-o, --output OUT" or "--json" in bold with the value in italics.
std::string OptionTerm(const CLI::Option& option) {
    std::string term;
    // CLI11 keeps names without their dashes, so they are put back here, one for a short name and
    // two for a long one.
    for (const std::string& name : option.get_snames()) term += (term.empty() ? "" : ", ") + Bold("-" + name);
    for (const std::string& name : option.get_lnames()) term += (term.empty() ? "" : ", ") + Bold("--" + name);
    // A plain flag has no type name and so shows no value.
    if (!option.get_type_name().empty()) term += " " + Italic(option.get_type_name());
    return term;
}

std::string OptionUsage(const CLI::Option& option) {
    // Takes the first long name, or the first short one if there is none. front() needs a name to
    // be there, so a purely positional option must not be passed in.
    const std::string name =
        option.get_lnames().empty() ? "-" + option.get_snames().front() : "--" + option.get_lnames().front();
    std::string usage = Bold(name);
    if (!option.get_type_name().empty()) usage += " " + Italic(option.get_type_name());
    return usage;
}

std::string PositionalUsage(const CLI::Option& option) {
    std::string usage = Italic(option.get_name());
    // The dots go on before the brackets, so an optional word that repeats reads "[NAME...]" and a
    // required one "NAME...".
    if (option.get_items_expected_max() > 1) usage += "...";
    return option.get_required() ? usage : "[" + usage + "]";
}

// The words of a command line that runs command: each command's name
// followed by its own positional words, so that "section FILE edit N" reads
// in the order the program takes it.
std::string Synopsis(const CLI::App& command) {
    std::string line = Bold(command.get_name());
    for (const CLI::Option* option : VisibleOptions(command, false)) line += " [" + OptionUsage(*option) + "]";
    for (const CLI::App* group : Subcommands(command, true)) {
        // A group becomes one braced choice: options --a and --b give "{--a | --b}".
        std::string choice;
        for (const CLI::Option* option : VisibleOptions(*group, false)) {
            choice += (choice.empty() ? "" : " | ") + OptionUsage(*option);
        }
        line += " {" + choice + "}";
    }
    for (const CLI::Option* option : VisibleOptions(command, true)) line += " " + PositionalUsage(*option);
    // Climbs to the program, putting each parent in front: "edit N" becomes "section FILE edit N",
    // then gets the program's name before it. The program adds its name only, not positional
    // words.
    for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
        std::string head = Bold(parent->get_name());
        if (parent->get_parent() != nullptr) {
            for (const CLI::Option* option : VisibleOptions(*parent, true)) head += " " + PositionalUsage(*option);
        }
        line = head + " " + line;
    }
    return line;
}

// Leaf commands, in the order the program registers them: a command with
// actions of its own is described through each action.
void CollectCommands(const CLI::App& command, std::vector<const CLI::App*>& commands) {
    for (const CLI::App* sub : Subcommands(command, false)) {
        // Tested after hidden subcommands are filtered out, so a command whose subcommands are all
        // hidden is listed as a leaf itself.
        if (Subcommands(*sub, false).empty()) {
            commands.push_back(sub);
        } else {
            CollectCommands(*sub, commands);
        }
    }
}

std::string CommandTitle(const CLI::App& command) {
    std::string title = command.get_name();
    // Stops below the program, the one app without a parent, so the title reads "section edit"
    // with no program name.
    for (const CLI::App* parent = command.get_parent(); parent != nullptr && parent->get_parent() != nullptr;
         parent = parent->get_parent()) {
        title = parent->get_name() + " " + title;
    }
    return title;
}

void AddItem(std::string& page, const std::string& term, std::string_view description) {
    // .TP takes the next line as the tag, so term must be a single line and already be roff;
    // description is plain text and is escaped here.
    page += ".TP\n" + term + "\n" + Roff(description) + "\n";
}

void AddCommand(std::string& page, const CLI::App& command) {
    page += ".SS " + Roff(CommandTitle(command)) + "\n";
    // The closing period is added here, so a command's description is written without one.
    page += Synopsis(command) + "\n.PP\n" + Roff(command.get_description()) + ".\n";
    const CLI::App* parent = command.get_parent();
    // The parent's words, such as FILE in "section FILE edit N", are described under each action
    // because CollectCommands gives the parent no entry of its own.
    if (parent != nullptr && parent->get_parent() != nullptr) {
        for (const CLI::Option* option : VisibleOptions(*parent, true)) {
            AddItem(page, Italic(option->get_name()), option->get_description());
        }
    }
    for (const CLI::Option* option : VisibleOptions(command, true)) {
        AddItem(page, Italic(option->get_name()), option->get_description());
    }
    for (const CLI::Option* option : VisibleOptions(command, false)) {
        AddItem(page, OptionTerm(*option), option->get_description());
    }
    for (const CLI::App* group : Subcommands(command, true)) {
        page += ".PP\n" + Roff(group->get_description()) + ":\n";
        for (const CLI::Option* option : VisibleOptions(*group, false)) {
            AddItem(page, OptionTerm(*option), option->get_description());
        }
    }
}

// Continues the sentence that ManualPage opens with the program's name in bold, hence the
// lower-case start. It goes through Roff, so a macro or font escape placed here would be printed
// literally.
constexpr std::string_view kDescription =
    "reads a 32- or 64-bit Portable Executable file (PE32 or PE32+ .exe or .dll) and shows its headers, data "
    "directories, "
    "sections and imports, writes the same text report as the desktop program brantle(1), converts addresses "
    "between VA, RVA and file offset, and edits header values and section headers in place. Every edit goes "
    "through the same checks and the same writing code as the window's: only the bytes that change are written, "
    "in place (links, owner, mode and attributes stay), after a check that the file still holds what was read, "
    "with the bytes they replace kept first in a journal under $XDG_STATE_HOME/brantle/journal (by default "
    "~/.local/state/brantle/journal, at most 1 GiB or BRANTLE_JOURNAL_LIMIT bytes). A write cut short by a crash "
    "is put back by the next command that writes the file, or by recover, only onto a file that still holds what "
    "that write can have left; commands that only read never write, and say that a write is pending. undo "
    "reverts the most recent write, and history lists them. A stored checksum that is not zero is recomputed over the "
    "written file in the same write, unless the "
    "command sets it; one of zero stays zero. A write that changes a signed file says on standard error that its "
    "signature no longer matches. Every writing command takes --dry-run to print the changes without writing "
    "them.";
constexpr std::string_view kHexValues =
    "Hex values are hex digits without a prefix, two per byte of the field at most: 1 to 8 for a dword, a "
    "directory entry's Rva or Size and an address, FF for a byte field, FFFF for a word field; the 8-byte fields "
    "of a 64-bit (PE32+) file (the image base, the stack and heap sizes) and its VAs take up to 16.";

// Appended without Roff so that its .TP macros work. A backslash here would therefore start an
// escape, and each entry must end in a newline for the next macro to begin a line.
constexpr std::string_view kEnvironment =
    ".TP\nXDG_STATE_HOME\nThe journal lives in $XDG_STATE_HOME/brantle/journal when it is an absolute path; "
    "otherwise in ~/.local/state/brantle/journal of the effective user's home folder from the password database "
    "(HOME is not used).\n"
    ".TP\nBRANTLE_JOURNAL_LIMIT\nThe most bytes the journal keeps (1 GiB by default); a write whose old bytes "
    "need more is refused.\n";
constexpr std::string_view kFiles =
    ".TP\n~/.local/state/brantle/journal/\nThe write journal: one entry per write (ID.pending while it is under "
    "way, ID.done once complete, ID.damaged once set aside). The folder and its entries must belong to the user "
    "and not be writable by group or others, or they are not used.\n";
// Raw roff like kEnvironment. The numbers are written by hand, so a change to the exit statuses or
// to ExitCodeOf has to be carried over here.
constexpr std::string_view kExitStatus =
    ".TP\n0\nDone.\n"
    ".TP\n1\nThe file cannot be read or is not a PE image, or the address lies in no section.\n"
    ".TP\n2\nA usage error; nothing was written.\n"
    ".TP\n3\nRefused, nothing written: no room for a section header, a value past the end of the file, the file "
    "changed on disk since it was read, another Brantle command holds it, it is not a regular file or cannot be "
    "written.\n"
    ".TP\n4\nA write failed part way and the file was put back as it was, or the file holds the new bytes but "
    "the journal could not record the write (it stays pending, and recovery keeps the new bytes).\n"
    ".TP\n5\nchecksum: the stored checksum differs from the computed one.\n";

}  // namespace

std::string ManualPage(const CLI::App& app) {
    // The empty third argument leaves the date blank, so the page depends only on the commands and
    // the version. BRANTLE_VERSION must be a string literal to join the one before it.
    std::string page = ".TH BRANTLE\\-CLI 1 \"\" \"" + Roff("brantle-cli " BRANTLE_VERSION) + "\" \"User Commands\"\n";
    // Manual indexers such as mandb split this line at the \- into name and summary, so it has to
    // stay one line.
    page += ".SH NAME\n" + Roff(app.get_name()) + " \\- " + Roff(app.get_description()) + "\n";

    std::vector<const CLI::App*> commands;
    CollectCommands(app, commands);
    page += ".SH SYNOPSIS\n";
    // .br ends each synopsis; otherwise roff would fill them together into one paragraph.
    for (const CLI::App* command : commands) page += Synopsis(*command) + "\n.br\n";
    page += Bold(app.get_name()) + " [" + Bold("--help") + " | " + Bold("--version") + "]\n";

    page += ".SH DESCRIPTION\n" + Bold(app.get_name()) + " " + Roff(kDescription) + "\n.PP\n" + Roff(kHexValues) + "\n";

    page += ".SH OPTIONS\n";
    // VisibleOptions leaves --help out, so it is added here by hand. The pointer is null when the
    // app has no help option.
    if (const CLI::Option* help = app.get_help_ptr(); help != nullptr) {
        AddItem(page, OptionTerm(*help), "Print the help and exit; after a command, that command's help.");
    }
    if (const CLI::Option* version = app.get_version_ptr(); version != nullptr) {
        AddItem(page, OptionTerm(*version), version->get_description());
    }

    page += ".SH COMMANDS\n";
    for (const CLI::App* command : commands) AddCommand(page, *command);

    page += ".SH EXIT STATUS\n" + std::string(kExitStatus);
    page += ".SH ENVIRONMENT\n" + std::string(kEnvironment);
    page += ".SH FILES\n" + std::string(kFiles);
    page += ".SH SEE ALSO\n" + Bold("brantle") + "(1)\n";
    return page;
}
