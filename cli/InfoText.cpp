#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "InfoFormat.h"
#include "io/TextUtils.h"
#include "pe/Structures.h"

namespace {

constexpr std::size_t kLabelWidth = 25;      // "Size Of Optional Header" and a blank
constexpr std::size_t kHexColumnWidth = 10;  // 8 digits and two blanks
constexpr std::size_t kMaxNameColumn = 40;   // one long DLL name does not push every count away
constexpr std::string_view kIndent = "    ";

// Never cuts: text at or past width comes back unchanged, so width has to include the gap to the
// next column.
std::string PadRight(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

void AddLine(std::string& text, std::string_view line) {
    text += line;
    text += '\n';
}

void AddLabelled(std::string& text, std::string_view label, std::string_view value) {
    AddLine(text, PadRight(std::string(label), kLabelWidth) + ": " + std::string(value));
}

// Lets callers pass a note without testing it first: an empty one adds no line.
void AddNote(std::string& text, const std::string& note) {
    if (!note.empty()) {
        AddLine(text, "Note: " + note);
    }
}

void AddGeneralInfo(std::string& text, const TFileStruct& summary) {
    AddLine(text, "[General Info]");
    for (const HeaderField& field : kHeaderFields) {
        if (!ShownByInfo(field)) continue;
        const FieldLayout& layout = LayoutOf(field, summary);
        if (!layout.Exists()) continue;  // a PE32+ image has no Base Of Data
        // A missing field prints the fixed text instead of whatever number FieldValues holds for
        // it. The digit count comes from the layout for this image, so it follows the field's size
        // there.
        AddLabelled(text, field.Label,
                    summary.FieldMissing[IndexOfField(field)]
                        ? std::string(kMissingFieldText)
                        : HexText64(summary.FieldValues[IndexOfField(field)], DigitsOf(layout)));
    }
}

void AddDirectories(std::string& text, const TFileStruct& summary) {
    constexpr std::size_t kDirectoryLabelWidth = 11;
    AddLine(text, "[Data Directories]");
    AddLine(text, PadRight("", kDirectoryLabelWidth) + PadRight("RVA", kHexColumnWidth) + "Size");
    for (const DataDirectoryRow& entry : kDataDirectories) {
        // This test must stay ahead of the member pointers used below. Only SummaryRva is tested,
        // so a row that sets it must set SummarySize too.
        if (entry.SummaryRva == nullptr) continue;
        AddLine(text, PadRight(std::string(entry.Label), kDirectoryLabelWidth) +
                          PadRight(HexText(Unsigned(summary.*entry.SummaryRva), 8), kHexColumnWidth) +
                          HexText(Unsigned(summary.*entry.SummarySize), 8));
    }
}

void AddSections(std::string& text, const TFileStruct& summary) {
    AddLine(text, "[Sections]");
    text += FormatSectionTable(summary, false);
}

void AddImports(std::string& text, const TImportList& imports) {
    std::size_t nameWidth = 0;
    // Printable names are kept because the width must be known before the first row; names[i]
    // belongs to imports.Dlls[i].
    std::vector<std::string> names;
    names.reserve(imports.Dlls.size());
    for (const DLLStruct& dll : imports.Dlls) {
        names.push_back(PrintableName(dll.Name));
        // Names of 12 and 20 characters give 20, and the two blanks added after the loop make it
        // 22.
        nameWidth = std::max(nameWidth, std::min(names.back().size(), kMaxNameColumn));
    }
    nameWidth += 2;

    AddLine(text, "[Imports]");
    AddLabelled(text, "DLL Count", CountText(static_cast<std::int64_t>(imports.Dlls.size())));
    for (std::size_t i = 0; i < imports.Dlls.size(); ++i) {
        const DLLStruct& dll = imports.Dlls[i];
        // Prints the stored FunctionCount, not the size of the Functions list below it.
        AddLine(text, PadRight(names[i], nameWidth) + CountText(dll.FunctionCount));
        for (const TFunctionEntry& function : dll.Functions) {
            text += kIndent;
            // An entry without a name is an ordinal import, as the window and the report show it.
            if (function.Name.empty()) {
                text += "Ordinal : " + HexText(function.OrdinalNumber(), 8) + "h";
            } else {
                AppendPrintable(text, function.Name);
            }
            text += '\n';
        }
    }
}

}  // namespace

std::string FormatSectionTable(const TFileStruct& summary, bool withRowNumbers) {
    std::size_t nameWidth = 4;  // "Name"
    std::vector<std::string> names;
    names.reserve(summary.Sections.size());
    for (const TSectionEntry& section : summary.Sections) {
        names.push_back(PrintableName(section.Name));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    nameWidth += 2;
    // Row numbers start at 1, so the last one equals the section count: 12 sections need 2 digits,
    // plus two blanks makes 4.
    const std::size_t numberWidth = std::to_string(summary.Sections.size()).size() + 2;

    std::string text;
    std::string heading = withRowNumbers ? PadRight("#", numberWidth) : std::string();
    heading += PadRight("Name", nameWidth);
    for (std::string_view title : {"VOffset", "VSize", "ROffset", "RSize"}) {
        heading += PadRight(std::string(title), kHexColumnWidth);
    }
    // Flags is the last column and is not padded, so lines do not end in blanks. Without sections
    // this heading is the whole table.
    AddLine(text, heading + "Flags");
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        const TSectionEntry& section = summary.Sections[i];
        std::string row = withRowNumbers ? PadRight(std::to_string(i + 1), numberWidth) : std::string();
        row += PadRight(names[i], nameWidth);
        // The order must match the heading titles above, and the braced list needs all four fields
        // to have the same type.
        for (const std::int32_t value : {section.VOffset, section.VSize, section.ROffset, section.RSize}) {
            row += PadRight(HexText(Unsigned(value), 8), kHexColumnWidth);
        }
        AddLine(text, row + HexText(Unsigned(section.Flags), 8));
    }
    return text;
}

std::string FormatInfoText(const LoadedTarget& target) {
    const TFileStruct& summary = target.Summary;
    std::string text;
    // One allocation for the usual case: every name and its line's indent.
    std::size_t nameBytes = 4096 + 64 * summary.Sections.size();
    // Only an estimate for reserve: if the printable names need more room than these raw sizes,
    // the string still grows by itself.
    for (const DLLStruct& dll : target.Imports.Dlls) {
        nameBytes += 64 + dll.Name.size();
        for (const TFunctionEntry& function : dll.Functions) {
            // An ordinal import has an empty name but prints 19 characters ("Ordinal : ", 8 digits
            // and "h"), which the minimum of 20 covers.
            nameBytes += kIndent.size() + 1 + std::max<std::size_t>(function.Name.size(), 20);
        }
    }
    text.reserve(nameBytes);
    AddLabelled(text, "File Name", PrintableName(summary.FileName));
    // With FileSizeClamped set, the stored size is only a lower bound, hence "or more".
    AddLabelled(text, "File Size",
                std::to_string(Unsigned(summary.FileSize)) + (summary.FileSizeClamped ? " bytes or more" : " bytes"));
    AddNote(text, Pe32PlusNote(summary));
    AddNote(text, SectionsTruncatedNote(summary));
    AddNote(text, ImportLimitText(target.Imports));
    text += '\n';
    AddGeneralInfo(text, summary);
    text += '\n';
    AddDirectories(text, summary);
    text += '\n';
    AddSections(text, summary);
    text += '\n';
    AddImports(text, target.Imports);
    return text;
}
