// What `info --all` adds to the text: every header field with its decoded
// name, all sixteen data directories, and the other directories' contents.

#include <algorithm>
#include <string>
#include <string_view>

#include "InfoFormat.h"
#include "describe/RenderText.h"
#include "describe/StructureTree.h"
#include "describe/TriageNodes.h"
#include "io/TextUtils.h"
#include "pe/HeaderNames.h"
#include "pe/Structures.h"

namespace {

std::string Printable(std::string_view text) { return PrintableName(text); }

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void Line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

void Labelled(std::string& text, std::string_view label, const std::string& value) {
    Line(text, LabelledLine(label, value));
}

void AddHeader(std::string& text, const TFileStruct& summary) {
    Line(text, "[Header]");
    for (const HeaderField& field : kHeaderFields) {
        const FieldLayout& layout = LayoutOf(field, summary);
        if (!layout.Exists()) continue;
        const std::uint64_t value = summary.FieldValues[IndexOfField(field)];
        if (summary.FieldMissing[IndexOfField(field)]) {
            Labelled(text, field.Label, std::string(kMissingFieldText));
            continue;
        }
        const std::string decoded = DecodedFieldText(field, value);
        Labelled(text, field.Label,
                 FieldValueText(field, summary, value) + (decoded.empty() ? decoded : "  (" + decoded + ")"));
    }
}

void AddAllDirectories(std::string& text, const TFileStruct& summary) {
    Line(text, "[All Data Directories]");
    Line(text, Pad("", 14) + Pad("RVA", 10) + Pad("Size", 10) + "Section");
    for (const DataDirectoryRow& row : kDataDirectories) {
        const TDataDirectory& entry = summary.DataDirectories[row.Index];
        const std::string section = Printable(SectionOfDirectory(summary, row.Index));
        Line(text, Pad(std::string(row.Label), 14) + Pad(HexText(entry.Rva, 8), 10) +
                       (section.empty() ? HexText(entry.Size, 8) : Pad(HexText(entry.Size, 8), 10) + section));
    }
}

// Where the reading followed a loader rule that a plain reading would not.
void AddWarnings(std::string& text, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    text += '\n';
    Line(text, "[Warnings]");
    for (const std::string& warning : warnings) Line(text, Printable(warning));
}

}  // namespace

std::string FormatContentsText(const LoadedTarget& target) {
    const TFileStruct& summary = target.Summary;
    std::string text;
    const StructureNode tree = BuildStructureTree(summary, target.Imports, target.Contents);
    if (const StructureNode* dos = ChildByKey(tree, "dosHeader")) text += DescribedText(*dos) + '\n';
    AddHeader(text, summary);
    text += '\n';
    AddAllDirectories(text, summary);
    // Every section header's fields; the plain info above has the summary's columns.
    if (const StructureNode* sections = ChildByKey(tree, "sections"))
        text += '\n' + DescribedText(*sections, "Section Headers");
    // Every import descriptor's fields, and each function's hint and address
    // table slot; the plain info above has the names.
    if (const StructureNode* imports = ChildByKey(tree, "imports"))
        text += '\n' + DescribedText(*imports, "Import Descriptors");
    // Every other structure as the described tree has it, in the tree's order.
    for (const std::string_view key :
         {"dosStub", "richHeader", "exports", "delayImports", "boundImports", "resources", "debug", "clr", "tls",
          "relocations", "exception", "loadConfig", "overlay", "hashes", "signature"}) {
        if (const StructureNode* node = ChildByKey(tree, key)) text += '\n' + DescribedText(*node);
    }
    if (!tree.Children.empty()) text += '\n' + DescribedText(tree.Children.back());
    AddWarnings(text, WarningLines(target));
    return text;
}
