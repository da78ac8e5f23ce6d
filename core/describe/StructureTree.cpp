// The described tree of a loaded file: the summary, the imports and the
// other readers' results as nodes, no reading of its own. Long lists are
// made when they are first looked at.

#include "describe/StructureTree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "describe/NodeMakers.h"
#include "describe/RichNodes.h"
#include "describe/SignatureNodes.h"
#include "describe/TriageNodes.h"
#include "io/TextUtils.h"
#include "pe/FlagTables.h"
#include "pe/HeaderNames.h"
#include "pe/Structures.h"

namespace {

// A name from one of the file's tables: one character per byte.
std::string FromTable(std::string_view name) { return Latin1ToUtf8(name, ControlBytes::AsDots); }

std::string Hex8(std::uint32_t value) { return HexText(value, 8); }
// The summary keeps dwords in signed fields.
std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Number shows hex digits, so Value is replaced with decimal: 300 is shown as 300. JSON reads the
// number and is not affected.
StructureNode Count(std::string name, std::string key, std::uint64_t value) {
    StructureNode node = Number(std::move(name), std::move(key), value, 1);
    node.Value = std::to_string(value);
    return node;
}

// A name's bytes from the file (Latin-1), or UTF-8 text when utf8.
StructureNode Text(std::string name, std::string key, std::string text, bool utf8 = false) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Text;
    // Has to run before text is moved from below. TextIsUtf8 must agree with the choice made here,
    // as the JSON writer uses it to decide whether the bytes still need converting.
    node.Decoded = utf8 ? Shown(text) : FromTable(text);
    node.Text = std::move(text);
    node.TextIsUtf8 = utf8;
    return node;
}

// null in JSON (a name an ordinal import has not); nowhere else.
StructureNode JsonNull(std::string key) {
    StructureNode node = Group({}, std::move(key), JsonShape::Null);
    node.Views = View::kJson;
    return node;
}

// Narrows the views of this one node only; its descendants keep theirs and are reached through it.
StructureNode JsonOnly(StructureNode node) {
    node.Views = View::kJson;
    return node;
}

// A list entry whose label is a name from the file.
StructureNode Item(std::string_view rawName, std::string value = {}, std::string decoded = {}) {
    // No key is set, which is what makes the node a list entry: the JSON writer takes only keyless
    // children of an array, and the text gives them a row of their own.
    StructureNode node;
    node.Name = FromTable(rawName);
    // The text prefers RawName to Name as the label and does its own replacing of unprintable
    // characters, so the bytes are kept as read.
    node.RawName = rawName;
    node.Value = std::move(value);
    node.Decoded = std::move(decoded);
    return node;
}

// The group of a structure the file may lack: null in JSON and "none" in the
// tree and the text when absent; the reader's note first.
StructureNode OptionalGroup(std::string name, std::string key, bool present, const std::string& reason = {}) {
    // Without the structure the group is still added, so its key stays in the JSON with null as
    // its value.
    StructureNode group =
        Group(std::move(name), std::move(key), present ? JsonShape::Object : JsonShape::Null, present ? "" : "none");
    AddNote(group, reason);
    return group;
}

// The fields of one structure as read, one node per row the structure's
// size covers, each with the bytes it came from.
void AddFields(StructureNode& parent, const StructValues& values) {
    // Table and Fields run in parallel, row i describing field i. The loop stops at the shorter
    // one, so a partly filled Fields gives fewer nodes.
    for (std::size_t i = 0; i < values.Table.size() && i < values.Fields.size(); ++i) {
        const FieldSpec& row = values.Table[i];
        // Picks the field's offset and width for the 32-bit or the 64-bit form of the structure.
        const FieldLayout& at = row.In(values.Wide);
        const StructValues::Field& field = values.Fields[i];
        // Absent and Missing differ: an absent field leaves no node at all, while a missing one
        // keeps its row, with a text in place of the value and null in JSON.
        if (field.What == StructValues::State::Absent) continue;
        StructureNode node;
        if (field.What == StructValues::State::Missing) {
            node = Group(std::string(row.Label), std::string(row.JsonKey));
            node.Kind = NodeValue::Missing;
            node.Value = std::string(kFieldPastEndText);
        } else {
            // Two hex digits per byte, so a field of width 4 is shown with 8 digits.
            node = Number(std::string(row.Label), std::string(row.JsonKey), field.Value, 2 * at.Width,
                          MeaningOf(row, field.Value));
            // Field offsets count from the structure's start. Without a file offset for the
            // structure, the nodes are shown but point at no bytes.
            if (values.FileOffset) {
                node.Offset = *values.FileOffset + at.Offset;
                node.Size = at.Width;
            }
        }
        parent.Children.push_back(std::move(node));
    }
}

// The node stands for the whole structure values were read from: its bytes
// are the fields' span.
void SetBytes(StructureNode& node, const StructValues& values) {
    if (!values.FileOffset) return;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < values.Table.size() && i < values.Fields.size(); ++i) {
        const FieldLayout& at = values.Table[i].In(values.Wide);
        // The furthest end counts, not the sum of widths, so gaps between fields are covered.
        // Fields read at 0 (width 4) and 8 (width 4) give a size of 12. Fields not read add
        // nothing, so a structure cut by the end of the file spans only what was there.
        if (values.Fields[i].What == StructValues::State::Read)
            end = std::max<std::uint64_t>(end, at.Offset + at.Width);
    }
    node.Offset = *values.FileOffset;
    node.Size = end;
}

// Gives parent the children make(item) of every item, made when first needed.
template <typename Item, typename Make>
void AddLazyList(StructureNode& parent, std::vector<Item> items, Make make) {
    // The list is owned through a shared pointer that the make function holds, so copies of the
    // node share one list and it lives as long as any of them. Rows can therefore be made after
    // the reader's results are gone.
    auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    parent.More = std::make_shared<const LazyChildren>(
        LazyChildren{shared->size(), [shared, make](std::size_t i) { return make((*shared)[i]); }, nullptr, false});
}

// The same for a list whose entries have no children: name(item) gives an
// entry's Name without making it.
template <typename Item, typename Make, typename Name>
void AddLeafList(StructureNode& parent, std::vector<Item> items, Make make, Name name) {
    // name must give the same text as the Name of the node make returns, or a row's label would
    // depend on whether it had been made yet.
    auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    parent.More = std::make_shared<const LazyChildren>(
        LazyChildren{shared->size(), [shared, make](std::size_t i) { return make((*shared)[i]); },
                     [shared, name](std::size_t i) { return name((*shared)[i]); }, true});
}

// A loaded field's Value and Meaning; a field the file does not hold has
// neither, only kFieldPastEndText.
std::pair<std::string, std::string> LoadedFieldTexts(const HeaderField& field, const TFileStruct& summary) {
    // The index is the field's place in the summary's parallel arrays, not its place in a header
    // as shown.
    const std::size_t index = IndexOfField(field);
    if (summary.FieldMissing[index]) return {std::string(kFieldPastEndText), {}};
    const std::uint64_t value = summary.FieldValues[index];
    return {FieldValueText(field, summary, value), DecodedFieldText(field, value)};
}

// Makes either header from the one table of fields. Rows are shown by file position, but each
// keeps the table's index for its value and its edit target.
StructureNode Headers(const TFileStruct& summary, bool optional) {
    // Each header lists its fields in file order.
    std::vector<const HeaderField*> fields;
    for (const HeaderField& field : kHeaderFields) {
        const FieldLayout& layout = LayoutOf(field, summary);
        // Drops fields this format does not have, then keeps those on the wanted side of the
        // optional header's start. The comparison with optional lets one loop serve both headers.
        if (layout.Exists() && (layout.Offset >= PeLayout::kOptionalHeader) == optional) fields.push_back(&field);
    }
    // Offsets depend on the format, so the order is worked out per file; fields at an equal offset
    // stay in table order.
    std::stable_sort(fields.begin(), fields.end(), [&summary](const HeaderField* a, const HeaderField* b) {
        return LayoutOf(*a, summary).Offset < LayoutOf(*b, summary).Offset;
    });
    StructureNode header = optional ? Group("Optional Header", "optionalHeader", JsonShape::Object,
                                            summary.IsPe32Plus() ? "PE32+" : "PE32")
                                    : Group("File Header", "fileHeader");
    for (const HeaderField* field : fields) {
        auto [value, decoded] = LoadedFieldTexts(*field, summary);
        StructureNode node = Group(std::string(field->Label), std::string(field->JsonKey));
        const std::size_t index = IndexOfField(*field);
        // The number is copied below even for a missing field, but with this kind the JSON writer
        // gives null and never reads it.
        node.Kind = summary.FieldMissing[index] ? NodeValue::Missing : NodeValue::Number;
        node.Number = summary.FieldValues[index];
        node.Value = std::move(value);
        node.Decoded = std::move(decoded);
        // Edits go back through the index into the summary's field arrays, so it must not be the
        // position in the sorted list.
        node.Edit = {StructureEditTarget::Kind::HeaderField, index};
        const FieldLayout& layout = LayoutOf(*field, summary);
        // Layout offsets count from PeOffset: 0x80 and a field at 4 give file offset 0x84. Missing
        // fields, and files without a positive PeOffset, get no byte range.
        if (!summary.FieldMissing[index] && summary.PeOffset > 0) {
            node.Offset = static_cast<std::uint64_t>(summary.PeOffset) + layout.Offset;
            node.Size = layout.Width;
        }
        header.Children.push_back(std::move(node));
    }
    return header;
}

// The sentences of every reader, each once: the imports and the other
// directories are read through readers of their own, which may both meet
// the same section mapped by a loader rule.
void AddWarnings(StructureNode& root, const TImportList& imports, const TFileContents& contents) {
    // The imports' sentences come first, in their own order; those from the other readers follow
    // if not yet listed.
    std::vector<std::string> lines = imports.Warnings.Lines();
    for (std::string& line : contents.Warnings.Lines()) {
        // Searches the growing list, so a sentence repeated within the second reader's own lines
        // is dropped as well. The cost grows with the square of the number of sentences.
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
    }
    // A file without warnings gets no group, hence no "warnings" key in the JSON either.
    if (lines.empty()) return;
    StructureNode group = Group("Warnings", "warnings", JsonShape::Array, std::to_string(lines.size()));
    for (const std::string& line : lines) {
        // The empty key makes the sentence an element of the array; with the Text kind set below,
        // JSON writes it as a plain string instead of an object.
        StructureNode warning = Group("Warning", {}, JsonShape::Object, Shown(line));
        warning.Kind = NodeValue::Text;
        warning.Text = line;
        group.Children.push_back(std::move(warning));
    }
    root.Children.push_back(std::move(group));
}

// Makes a node for each row of the table of known directories, whether or not the file declares
// that many. Only declared entries are given a place in the file.
StructureNode Directories(const TFileStruct& summary) {
    StructureNode group = Group("Data Directories", "dataDirectories", JsonShape::Object,
                                std::to_string(summary.DataDirectoryCount) + " declared");
    for (const DataDirectoryRow& row : kDataDirectories) {
        const TDataDirectory& entry = summary.DataDirectories[row.Index];
        StructureNode node = Group(std::string(row.Label), std::string(row.JsonKey), JsonShape::Object,
                                   DirectorySectionText(summary, row.Index, entry.Rva));
        // The label changes for a row whose address is a file offset, but the JSON key stays "rva"
        // so that the rows have the same shape.
        StructureNode rva = Number(row.RvaIsFileOffset ? "File Offset" : "RVA", "rva", entry.Rva, 8);
        // The address and the size are edited separately, so each carries its own kind of target
        // with the directory's index.
        rva.Edit = {StructureEditTarget::Kind::DirectoryRva, row.Index};
        StructureNode size = Number("Size", "size", entry.Size, 8);
        size.Edit = {StructureEditTarget::Kind::DirectorySize, row.Index};
        // The table starts at the optional header's end, less its sixteen entries.
        if (row.Index < summary.DataDirectoryCount && summary.PeOffset > 0) {
            // An entry is eight bytes, the address and then the size. Index 2 starts 16 bytes into
            // the table, with its size 4 bytes later at 20. Where the table itself starts depends
            // on the format.
            const std::uint64_t at =
                static_cast<std::uint64_t>(summary.PeOffset) +
                (summary.IsPe32Plus() ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32) +
                8 * row.Index;
            rva.Offset = at;
            rva.Size = 4;
            size.Offset = at + 4;
            size.Size = 4;
        }
        node.Children.push_back(std::move(rva));
        node.Children.push_back(std::move(size));
        group.Children.push_back(std::move(node));
    }
    return group;
}

StructureNode DosHeader(const StructValues& values) {
    StructureNode group = Group("DOS Header", "dosHeader");
    AddFields(group, values);
    SetBytes(group, values);
    return group;
}

// What the rows of the section table are made from, held by the list that
// makes them: a table of 65,535 headers costs its rows only when they are
// looked at or written.
struct SectionRowSources {
    // Sections sets the number of rows. Headers and LongNames are matched to it by index and may
    // be shorter, so check their sizes before reading an entry.
    std::vector<TSectionEntry> Sections;
    std::vector<StructValues> Headers;
    std::vector<std::optional<std::string>> LongNames;
    TTriageFacts Triage;
};

// Makes one row on demand from the shared sources. A section whose header was not kept still gets
// its name, its long name or null, and its hashes.
StructureNode SectionRow(const SectionRowSources& from, std::size_t i) {
    const TSectionEntry& section = from.Sections[i];
    StructureNode node = Item(section.Name);
    // The name is text: the entry's own label, and a member of its own in JSON.
    node.Extra.push_back(JsonOnly(Text("Name", "name", section.Name)));
    if (i < from.Headers.size()) {
        AddFields(node, from.Headers[i]);
        SetBytes(node, from.Headers[i]);
        // The header's own name field is among the fields just added. It has to go: JSON lets a
        // later node with the same key replace an earlier one, and Children come after Extra, so
        // it would displace the text name above.
        std::erase_if(node.Children, [](const StructureNode& field) { return field.Key == "name"; });
    }
    // "/4" stands for a longer name in the string table: shown beside it.
    const std::optional<std::string>* longName = i < from.LongNames.size() ? &from.LongNames[i] : nullptr;
    // Two checks, as there may be no slot for this section or a slot without a long name; both end
    // in null for JSON.
    if (longName != nullptr && longName->has_value()) {
        node.Decoded = FromTable(**longName);
        // Put in front of the header fields already added, so the full name is the first thing
        // under the row.
        node.Children.insert(node.Children.begin(), Text("Long Name", "longName", **longName));
    } else {
        node.Extra.push_back(JsonNull("longName"));
    }
    AddSectionHashes(node, from.Triage, i);
    return node;
}

// Takes the sources by shared pointer and makes no row itself. The count in the label comes from
// the summary, the number of rows from the sources, so both must describe the same sections.
StructureNode Sections(const TFileStruct& summary, std::shared_ptr<const SectionRowSources> from) {
    StructureNode group = Group("Sections", "sections", JsonShape::Array, std::to_string(summary.Sections.size()));
    if (summary.SectionsTruncated) {
        AddNote(group, "The section table runs past the end of the file: " + std::to_string(summary.Sections.size()) +
                           " of the " + std::to_string(summary.NumberOfSections) + " sections it declares are read.");
    }
    // Both functions hold the sources by value, which keeps them alive for as long as the tree
    // needs rows. The name function matches the Name given by SectionRow, and the last argument is
    // false because rows have children.
    group.More = std::make_shared<const LazyChildren>(
        LazyChildren{from->Sections.size(), [from](std::size_t i) { return SectionRow(*from, i); },
                     [from](std::size_t i) { return FromTable(from->Sections[i].Name); }, false});
    return group;
}

// A number for JSON alone, or null when there is none.
StructureNode JsonNumberOrNull(std::string name, std::string key, std::optional<std::uint64_t> value, int digits) {
    // Only one branch runs, so moving key in both is sound.
    return value ? JsonOnly(Number(std::move(name), std::move(key), *value, digits)) : JsonNull(std::move(key));
}

// An empty name means an import by ordinal. JSON gets name, ordinal, hint and iatRva in both
// cases, with null for what does not apply; the other views get the same facts joined in Decoded.
StructureNode ImportedFunction(const TFunctionEntry& function) {
    StructureNode node;
    std::vector<std::string> details;
    if (function.Name.empty()) {
        node = Group("Ordinal", {}, JsonShape::Object);
        // The ordinal is given twice: in hex as the value and in decimal as the first detail, so
        // ordinal 17 reads 17 there.
        node.Value = HexText(function.OrdinalNumber(), 4);
        details.push_back(std::to_string(function.OrdinalNumber()));
        node.Extra.push_back(JsonNull("name"));
        node.Extra.push_back(JsonOnly(Number("Ordinal", "ordinal", function.OrdinalNumber(), 4)));
    } else {
        node = Item(function.Name);
        if (function.Hint) details.push_back("hint " + HexText(*function.Hint, 4));
        node.Extra.push_back(JsonOnly(Text("Name", "name", function.Name)));
        node.Extra.push_back(JsonNull("ordinal"));
    }
    if (function.IatRva) details.push_back("IAT " + Hex8(*function.IatRva));
    // Puts a comma only between details, so a lone one stands without any.
    for (const std::string& detail : details) node.Decoded += (node.Decoded.empty() ? "" : ", ") + detail;
    node.Extra.push_back(JsonNumberOrNull("Hint", "hint", function.Hint, 4));
    node.Extra.push_back(JsonNumberOrNull("IAT RVA", "iatRva", function.IatRva, 8));
    return node;
}

// Serves the normal and the delay imports alike; they differ in name, key and the list passed in.
StructureNode ImportList(std::string name, std::string key, const TImportList& imports) {
    StructureNode group =
        Group(std::move(name), std::move(key), JsonShape::Array, std::to_string(imports.Dlls.size()) + " DLLs");
    AddNote(group, ImportLimitText(imports));
    // The DLLs are copied into the list, as the caller's are only borrowed; the row for a DLL is
    // made when it is looked at.
    AddLazyList(group, imports.Dlls, [](const DLLStruct& dll) {
        StructureNode node = Item(dll.Name, {}, std::to_string(dll.Functions.size()) + " functions");
        // The descriptor's fields, then (in the tree and the text) the functions.
        AddFields(node, dll.Descriptor);
        SetBytes(node, dll.Descriptor);
        node.Extra.push_back(JsonOnly(Text("Name", "name", dll.Name)));
        node.Extra.push_back(JsonOnly(Number("Function Count", "functionCount", dll.Functions.size(), 8)));
        StructureNode functions = JsonOnly(Group("Functions", "functions", JsonShape::Array));
        // Copies this DLL's functions into a second list made on demand, so opening a DLL makes no
        // function rows yet.
        AddLeafList(functions, dll.Functions, ImportedFunction, [](const TFunctionEntry& function) {
            return function.Name.empty() ? std::string("Ordinal") : FromTable(function.Name);
        });
        // The tree and the text list the functions under the DLL itself.
        node.More = functions.More;
        // Moves functions away, so its More has to be shared with the node before this. The JSON
        // does not repeat the functions, since an object's members come from Extra and Children
        // and not from More.
        node.Extra.push_back(std::move(functions));
        return node;
    });
    return group;
}

// The absent case returns with at most the reader's note; otherwise the DLL name comes first, then
// the directory's fields and the functions.
StructureNode Exports(const TExportList& exports) {
    StructureNode group = OptionalGroup("Exports", "exports", exports.Present, exports.Reason);
    if (!exports.Present) return group;
    group.Children.push_back(Text("DLL Name", "dllName", exports.DllName));
    AddFields(group, exports.Directory);
    SetBytes(group, exports.Directory);
    StructureNode functions =
        Group("Functions", "functions", JsonShape::Array, std::to_string(exports.Functions.size()));
    // Must agree with the label the entry maker below gives a nameless export, as it stands for
    // rows not made yet.
    const auto exportName = [](const TExportEntry& entry) {
        return entry.Name.empty() ? std::string("(no name)") : FromTable(entry.Name);
    };
    AddLeafList(
        functions, exports.Functions,
        [](const TExportEntry& entry) {
            // A forwarded export with ordinal 5 reads "ordinal 5 -> OTHER.Func"; without a
            // forwarder the arrow is left out.
            std::string decoded = "ordinal " + std::to_string(entry.Ordinal);
            if (!entry.Forwarder.empty()) decoded += " -> " + FromTable(entry.Forwarder);
            StructureNode node = Item(entry.Name.empty() ? std::string_view("(no name)") : entry.Name, Hex8(entry.Rva),
                                      std::move(decoded));
            node.Extra.push_back(JsonOnly(Number("Ordinal", "ordinal", entry.Ordinal, 8)));
            node.Extra.push_back(JsonOnly(Number("RVA", "rva", entry.Rva, 8)));
            // The placeholder label is for people only: JSON gets null for a missing name.
            node.Extra.push_back(entry.Name.empty() ? JsonNull("name") : JsonOnly(Text("Name", "name", entry.Name)));
            node.Extra.push_back(entry.Forwarder.empty() ? JsonNull("forwarder")
                                                         : JsonOnly(Text("Forwarder", "forwarder", entry.Forwarder)));
            return node;
        },
        exportName);
    group.Children.push_back(std::move(functions));
    return group;
}

// Each module is a row with its stamp in hex and as a date. Its forwarders are placed twice, as a
// JSON list and as rows below the module.
StructureNode BoundImports(const TBoundImportList& bound) {
    StructureNode group =
        Group("Bound Imports", "boundImports", JsonShape::Array, std::to_string(bound.Modules.size()));
    AddNote(group, bound.Reason);
    AddLazyList(group, bound.Modules, [](const TBoundImport& module) {
        StructureNode node = Item(module.Module, Hex8(module.TimeDateStamp), UtcDateText(module.TimeDateStamp));
        node.Extra.push_back(JsonOnly(Text("Module", "module", module.Module)));
        node.Extra.push_back(JsonOnly(Number("Time Date Stamp", "timeDateStamp", module.TimeDateStamp, 8)));
        StructureNode forwarders = Group("Forwarders", "forwarders", JsonShape::Array);
        // The list is a member for JSON only; the other views have the rows in the module's
        // Children.
        forwarders.Views = View::kJson;
        for (const TBoundForwarder& forwarder : module.Forwarders) {
            StructureNode item = Item(forwarder.Module, Hex8(forwarder.TimeDateStamp), "forwarder");
            item.Extra.push_back(JsonOnly(Text("Module", "module", forwarder.Module)));
            item.Extra.push_back(JsonOnly(Number("Time Date Stamp", "timeDateStamp", forwarder.TimeDateStamp, 8)));
            // Copied, not moved, because the same item is reused as the row below. The copy is
            // taken before Views is narrowed, so the one in the list can still be seen by JSON.
            forwarders.Children.push_back(item);
            // The tree and the text list them under the module.
            item.Views = View::kTree | View::kText;
            node.Children.push_back(std::move(item));
        }
        node.Extra.push_back(std::move(forwarders));
        return node;
    });
    return group;
}

// A resource is identified by a name or by an id, so the member's JSON type varies: a string in
// the first case, a number in the second.
StructureNode ResourceKeyNode(std::string name, std::string key, const TResourceKey& value) {
    if (value.Name) return JsonOnly(Text(std::move(name), std::move(key), *value.Name, true));
    return JsonOnly(Number(std::move(name), std::move(key), value.Id, 8));
}

// The leaves form a flat list made on demand, while the root directory and the version strings are
// keyed children built at once. Because they have keys, the JSON writer leaves them out of this
// array.
StructureNode Resources(const TResourceList& resources) {
    StructureNode group = Group("Resources", "resources", JsonShape::Array, std::to_string(resources.Leaves.size()));
    AddNote(group, resources.Reason);
    if (resources.RootDirectory) {
        // The type level's own header; JSON has it beside the list, as "resourceDirectory".
        StructureNode root = Group("Root Directory", "rootDirectory");
        AddFields(root, *resources.RootDirectory);
        SetBytes(root, *resources.RootDirectory);
        group.Children.push_back(std::move(root));
    }
    if (resources.VersionStrings) {
        StructureNode version = Group("Version Info", "versionInfo");
        // The strings' keys come from the file and serve as label and key at once. The label has
        // its control characters replaced, while Key and RawName keep the text as read.
        for (const auto& [key, value] : *resources.VersionStrings) {
            StructureNode entry = Text(Shown(key), key, value, true);
            entry.RawName = key;
            version.Children.push_back(std::move(entry));
        }
        group.Children.push_back(std::move(version));
    }
    // One function labels both made and unmade rows, as type, name and language parted by slashes,
    // so the two cannot drift apart.
    const auto leafName = [](const TResourceLeaf& leaf) {
        return Shown(ResourceTypeText(leaf.Type)) + " / " + Shown(ResourceKeyText(leaf.Name)) + " / " +
               Shown(ResourceKeyText(leaf.Language));
    };
    AddLeafList(
        group, resources.Leaves,
        [leafName](const TResourceLeaf& leaf) {
            StructureNode node;
            node.Name = leafName(leaf);
            // The same three parts as the label but without the replacing of control characters;
            // the text view uses this one.
            node.RawName = ResourceTypeText(leaf.Type) + " / " + ResourceKeyText(leaf.Name) + " / " +
                           ResourceKeyText(leaf.Language);
            node.Value = Hex8(leaf.Rva);
            node.Decoded = "size " + Hex8(leaf.Size);
            node.Extra.push_back(JsonOnly(Text("Type", "type", ResourceTypeText(leaf.Type), true)));
            node.Extra.push_back(ResourceKeyNode("Name", "name", leaf.Name));
            node.Extra.push_back(ResourceKeyNode("Language", "language", leaf.Language));
            node.Extra.push_back(JsonOnly(Number("RVA", "rva", leaf.Rva, 8)));
            node.Extra.push_back(JsonOnly(Number("Size", "size", leaf.Size, 8)));
            return node;
        },
        leafName);
    return group;
}

// One row per debug entry, labelled by its type. The PDB details are added only where the entry
// has a CodeView record.
StructureNode Debug(const TDebugList& debug) {
    StructureNode group = Group("Debug", "debug", JsonShape::Array, std::to_string(debug.Entries.size()));
    AddNote(group, debug.Reason);
    AddLazyList(group, debug.Entries, [](const TDebugEntry& entry) {
        // The type is looked up by its JSON key, so that key must stay the same in the structure's
        // field table.
        const auto type = static_cast<std::uint32_t>(entry.Fields.Value("type"));
        StructureNode node = Item(DebugTypeText(type), Hex8(type));
        AddFields(node, entry.Fields);
        SetBytes(node, entry.Fields);
        node.Extra.push_back(JsonOnly(Text("Type Name", "typeName", DebugTypeText(type), true)));
        if (!entry.HasCodeView) {
            // Gives entries without the record the same three keys as null, so that JSON entries
            // agree in shape.
            for (const char* key : {"pdb", "guid", "age"}) node.Extra.push_back(JsonNull(key));
            return node;
        }
        node.Children.push_back(Text("PDB Path", "pdb", entry.PdbPath));
        node.Children.push_back(Text("GUID", "guid", entry.Guid, true));
        node.Children.push_back(Number("Age", "age", entry.Age, 8, std::to_string(entry.Age)));
        return node;
    });
    return group;
}

// The two version texts come before the header's fields. Without a header the group holds at most
// the reader's note.
StructureNode Clr(const TClrInfo& clr) {
    StructureNode group = OptionalGroup("CLR Header", "clr", clr.Header.has_value(), clr.Reason);
    if (!clr.Header) return group;
    const TClrHeader& header = *clr.Header;
    // Joins two number fields into one text: major 2 and minor 5 give "2.5". Both are found by
    // their JSON keys.
    group.Children.push_back(Text("Runtime Version", "runtimeVersion",
                                  std::to_string(header.Fields.Value("majorRuntimeVersion")) + "." +
                                      std::to_string(header.Fields.Value("minorRuntimeVersion")),
                                  true));
    group.Children.push_back(Text("Metadata Version", "metadataVersion", header.MetadataVersion));
    AddFields(group, header.Fields);
    SetBytes(group, header.Fields);
    return group;
}

// The directory's fields come first, then the callbacks as a list of bare numbers. wide tells
// whether the file is PE32+, which the callback values alone cannot show.
StructureNode Tls(const TTlsInfo& tls, bool wide) {
    StructureNode group = OptionalGroup("TLS", "tls", tls.Directory.has_value(), tls.Reason);
    if (!tls.Directory) return group;
    AddFields(group, tls.Directory->Fields);
    SetBytes(group, tls.Directory->Fields);
    StructureNode callbacks =
        Group("Callbacks", "callbacks", JsonShape::Array, std::to_string(tls.Directory->Callbacks.size()));
    // Callback addresses are as wide as the format's pointers: 16 digits for PE32+, 8 for PE32.
    // With no key and no members, each one is a plain number in JSON.
    AddLeafList(
        callbacks, tls.Directory->Callbacks,
        [wide](const std::uint64_t& callback) { return Number("Callback", {}, callback, wide ? 16 : 8); },
        [](const std::uint64_t&) { return std::string("Callback"); });
    group.Children.push_back(std::move(callbacks));
    return group;
}

// The text and the JSON list the entries of the first blocks up to this
// many (a JSON entry costs some hundred bytes); the tree lists them all, as
// it makes each row when it is looked at.
constexpr std::size_t kMaxListedRelocationEntries = std::size_t{1} << 14;

// One entry: the word as the file holds it, and the RVA it patches.
StructureNode RelocationEntry(std::uint32_t page, std::uint16_t entry) {
    // The top four bits are the type and the low twelve the offset in the page. On page 0x2000 the
    // word 0xA123 has type 10, DIR64, and patches RVA 0x2123.
    const auto type = static_cast<std::uint16_t>(entry >> 12);
    const std::uint32_t rva = page + (entry & 0x0FFFu);
    StructureNode item = Number(RelocationTypeText(type), {}, entry, 4, "RVA " + Hex8(rva));
    item.Extra.push_back(JsonOnly(Number("Type", "type", type, 1)));
    item.Extra.push_back(JsonOnly(Text("Type Name", "typeName", RelocationTypeText(type), true)));
    item.Extra.push_back(JsonOnly(Number("RVA", "rva", rva, 8)));
    return item;
}

// One block: its page and its entries (block.Entries, which the caller may
// have cut to what it lists), in the views given.
StructureNode RelocationPage(const TRelocationBlock& block, std::size_t entryCount, std::uint8_t views) {
    // entryCount is passed apart from block.Entries, so a block cut for listing still reports its
    // full count.
    StructureNode node = Number("Page", {}, block.PageRva, 8, std::to_string(entryCount) + " entries");
    node.Views = views;
    // The byte range is the whole block as stored, even where only part of its entries is listed.
    if (block.FileOffset) {
        node.Offset = *block.FileOffset;
        node.Size = block.BlockSize;
    }
    node.Extra.push_back(JsonOnly(Number("Page RVA", "pageRva", block.PageRva, 8)));
    node.Extra.push_back(JsonOnly(Number("Block Size", "blockSize", block.BlockSize, 8)));
    node.Extra.push_back(JsonOnly(Count("Entry Count", "entryCount", entryCount)));
    // Copied out because the entry maker runs later, when block may no longer exist.
    const std::uint32_t page = block.PageRva;
    StructureNode entries = JsonOnly(Group("Entries", "entries", JsonShape::Array));
    AddLeafList(
        entries, block.Entries, [page](const std::uint16_t& entry) { return RelocationEntry(page, entry); },
        [](const std::uint16_t& entry) { return RelocationTypeText(static_cast<std::uint16_t>(entry >> 12)); });
    // The tree and the text list the entries under the page itself.
    node.More = entries.More;
    // Comes after More is shared above, as the move empties entries. The page is an object in
    // JSON, so entries under More are not written a second time.
    node.Extra.push_back(std::move(entries));
    return node;
}

// The blocks the text and the JSON list: every block's entries until
// kMaxListedRelocationEntries are listed, then no more blocks.
std::vector<std::pair<TRelocationBlock, std::size_t>> ListedRelocationBlocks(const TRelocationList& relocations,
                                                                             std::size_t& unlisted) {
    // Spends a shared allowance block by block. If blocks hold 10000, 10000 and 5 entries, the
    // first is listed whole, the second is cut to 6384 and the third is left out, so unlisted ends
    // at 20005 - 16384 = 3621.
    std::vector<std::pair<TRelocationBlock, std::size_t>> listed;
    std::size_t room = kMaxListedRelocationEntries;
    unlisted = relocations.EntryCount;
    for (const TRelocationBlock& block : relocations.Blocks) {
        // Tested before each block, so an empty block is listed while there is room left, but not
        // once the allowance is spent.
        if (room == 0) break;
        TRelocationBlock shown = block;
        if (shown.Entries.size() > room) shown.Entries.resize(room);
        room -= shown.Entries.size();
        unlisted -= shown.Entries.size();
        // The full count is taken from the original block, since shown may have been cut above.
        listed.emplace_back(std::move(shown), block.Entries.size());
    }
    return listed;
}

// Holds the blocks twice: a limited "pages" list in Extra for the text and JSON, and the full list
// under More for the tree. The views given to the pages keep each form out of the other's
// rendering.
StructureNode Relocations(const TRelocationList& relocations) {
    StructureNode group = Group(
        "Base Relocations", "relocations", JsonShape::Object,
        std::to_string(relocations.Blocks.size()) + " blocks, " + std::to_string(relocations.EntryCount) + " entries");
    AddNote(group, relocations.Reason);
    // The counts are in the tree's group row; the text and JSON give them fields.
    StructureNode blocks = Count("Blocks", "blocks", relocations.Blocks.size());
    StructureNode entries = Count("Entries", "entries", relocations.EntryCount);
    blocks.Views = entries.Views = View::kText | View::kJson;
    group.Extra.push_back(std::move(blocks));
    group.Extra.push_back(std::move(entries));
    std::size_t unlisted = 0;
    // Fills unlisted through its reference parameter, so the count and the note below depend on
    // this call having run.
    auto listed = ListedRelocationBlocks(relocations, unlisted);
    StructureNode pages = Group("Pages", "pages", JsonShape::Array, std::to_string(listed.size()));
    pages.Views = View::kText | View::kJson;
    AddLazyList(pages, std::move(listed), [](const std::pair<TRelocationBlock, std::size_t>& block) {
        return RelocationPage(block.first, block.second, View::kText | View::kJson);
    });
    // Given even when it is 0, so a JSON reader can tell a full list from a shortened one.
    StructureNode unlistedCount = JsonOnly(Count("Entries Not Listed", "unlistedEntries", unlisted));
    group.Extra.push_back(std::move(unlistedCount));
    if (unlisted > 0) {
        StructureNode note;
        note.Name = "Note";
        note.Decoded = "the first " + std::to_string(kMaxListedRelocationEntries) + " of " +
                       std::to_string(relocations.EntryCount) +
                       " entries are listed here; the file structure window shows all of them";
        // Built by hand so that it is limited to the text and lies in Extra ahead of the pages it
        // speaks of. JSON has the number of unlisted entries instead.
        note.IsNote = true;
        note.Shape = JsonShape::Skip;
        note.Views = View::kText;
        group.Extra.push_back(std::move(note));
    }
    group.Extra.push_back(std::move(pages));
    // These pages carry the uncut entries and show in the tree only. The JSON writer does not look
    // at More for an object, so they cost it nothing.
    AddLazyList(group, relocations.Blocks,
                [](const TRelocationBlock& block) { return RelocationPage(block, block.Entries.size(), View::kTree); });
    return group;
}

// Only the fields are shown; without the structure the group is null in JSON and holds at most the
// reader's note.
StructureNode LoadConfig(const TLoadConfigInfo& loadConfig) {
    StructureNode group = OptionalGroup("Load Config", "loadConfig", loadConfig.Config.has_value(), loadConfig.Reason);
    if (loadConfig.Config) {
        AddFields(group, loadConfig.Config->Fields);
        SetBytes(group, loadConfig.Config->Fields);
    }
    return group;
}

// The exception directory's function entries. The tree lists every entry
// read, a row each with the function's range and its unwind information;
// the text and JSON the first kMaxListedExceptionEntries, with their fields.
StructureNode ExceptionDirectory(const TExceptionList& exception) {
    // Two lists made on demand share one copy of the entries: the full one for the tree and a
    // shortened one, with the fields as members, for the text and JSON. The order of the steps
    // matters for the note, which is first added to the group and later limited to the tree.
    StructureNode group = OptionalGroup("Exception", "exception", exception.Present, exception.Reason);
    if (!exception.Present) return group;
    const std::size_t count = exception.Entries.size();
    group.Decoded = std::to_string(count) + (count == 1 ? " function" : " functions");
    // The text gives the count with the list below.
    group.Extra.push_back(JsonOnly(Count("Entry Count", "entryCount", count)));
    const auto name = [](const TRuntimeFunction& entry) {
        return Hex8(entry.BeginAddress()) + "-" + Hex8(entry.EndAddress());
    };
    // Makes the part of a row that both lists share; the caller says where it is visible.
    const auto row = [name](const TRuntimeFunction& entry, std::uint8_t views) {
        StructureNode node;
        node.Name = name(entry);
        node.Value = Hex8(entry.UnwindInfoAddress());
        // With its low bit set the address names the entry whose unwind
        // information this function shares.
        node.Decoded = (entry.UnwindInfoAddress() & 1u) != 0
                           ? "unwind info of the entry at " + Hex8(entry.UnwindInfoAddress() & ~1u)
                           : "unwind info";
        node.Views = views;
        if (entry.FileOffset) {
            node.Offset = *entry.FileOffset;
            // An entry's size follows from its field table, so the row's byte range keeps in step
            // with that table.
            node.Size = StructSize(kRuntimeFunctionFields, false);
        }
        return node;
    };
    // One shared copy serves both lists and the names, instead of a copy of the whole table in
    // each.
    auto entries = std::make_shared<const std::vector<TRuntimeFunction>>(exception.Entries);
    const auto nameOf = [entries, name](std::size_t i) { return name((*entries)[i]); };
    group.More = std::make_shared<const LazyChildren>(
        LazyChildren{count, [entries, row](std::size_t i) { return row((*entries)[i], View::kTree); }, nameOf, true});
    // The text gives the notes above the entries: the reader's note moves
    // into the list, where the text shows it first.
    const std::size_t listedCount = std::min(count, kMaxListedExceptionEntries);
    StructureNode listed =
        Group("Entries", "entries", JsonShape::Array,
              std::to_string(listedCount) + (listedCount < count ? " of " + std::to_string(count) : std::string()));
    listed.Views = View::kText | View::kJson;
    // Relies on the reader's note being the last child: nothing else may be added to Children
    // before this. The check for a reason also guards back(), as without a note Children may be
    // empty.
    if (!exception.Reason.empty()) group.Children.back().Views = View::kTree;
    AddNote(listed, exception.Reason);
    AddNote(listed, ExceptionListedNote(exception));
    listed.More = std::make_shared<const LazyChildren>(LazyChildren{
        listedCount,
        [entries, row](std::size_t i) {
            const TRuntimeFunction& entry = (*entries)[i];
            // The row may be visible anywhere, since the list that holds it is already kept from
            // the tree.
            StructureNode node = row(entry, View::kAll);
            // Fields is indexed in step with the field table, so the two must keep the same order
            // and length.
            for (std::size_t f = 0; f < kRuntimeFunctionFields.size(); ++f) {
                const FieldSpec& field = kRuntimeFunctionFields[f];
                node.Extra.push_back(JsonOnly(Number(std::string(field.Label), std::string(field.JsonKey),
                                                     entry.Fields[f], 8, MeaningOf(field, entry.Fields[f]))));
            }
            return node;
        },
        nameOf, true});
    group.Extra.push_back(std::move(listed));
    return group;
}

// The group covers the overlay's own bytes, while the offset and size below it are computed values
// with no place in the file.
StructureNode Overlay(const TFileContents& contents) {
    StructureNode overlay = OptionalGroup("Overlay", "overlay", contents.Overlay.has_value());
    if (!contents.Overlay) return overlay;
    const auto offset = static_cast<std::uint64_t>(contents.Overlay->Offset);
    const auto size = static_cast<std::uint64_t>(contents.Overlay->Size);
    StructureNode offsetNode = Number("Offset", "offset", offset, 8);
    StructureNode sizeNode = Number("Size", "size", size, 8, std::to_string(size) + " bytes");
    overlay.Offset = offset;
    overlay.Size = size;
    overlay.Children.push_back(std::move(offsetNode));
    overlay.Children.push_back(std::move(sizeNode));
    return overlay;
}

StructureNode Checksum(const TFileStruct& summary, const TFileContents& contents) {
    // Converted before the comparison: a checksum with its high bit set is negative in the summary
    // and has to be compared as the unsigned dword it is.
    const std::uint32_t stored = Unsigned(summary.CheckSum);
    // Stays "unknown" when no checksum was computed, which is different from a mismatch.
    std::string verdict = "unknown";
    if (contents.ComputedChecksum) verdict = *contents.ComputedChecksum == stored ? "matches" : "differs";
    // With no key and the Skip shape, the group is not a member of the root's JSON object.
    StructureNode checksum = Group("Checksum", {}, JsonShape::Skip, verdict);
    checksum.Children.push_back(Number("Stored", "stored", stored, 8));
    if (contents.ComputedChecksum) {
        checksum.Children.push_back(Number("Computed", "computed", *contents.ComputedChecksum, 8));
    } else {
        // Keeps the row and says why the value is lacking: either it is still to come or the whole
        // file could not be read.
        checksum.Children.push_back(
            Group("Computed", "computed", JsonShape::Null,
                  contents.Triage.WholeFileLater ? "being computed" : "the file cannot be read whole"));
    }
    return checksum;
}

}  // namespace

std::string FieldValueText(const HeaderField& field, const TFileStruct& summary, std::uint64_t value) {
    const FieldLayout& layout = LayoutOf(field, summary);
    // A field this format lacks has no width of its own, so the PE32 layout sets the number of
    // digits.
    return HexText64(value, DigitsOf(layout.Exists() ? layout : field.Pe32));
}

// Fields are recognised by their JSON key, so renaming a key in the field table would silently
// drop its meaning here. Fields not named below get an empty text.
std::string DecodedFieldText(const HeaderField& field, std::uint64_t value) {
    const std::string_view key = field.JsonKey;
    // The names are looked up by the low 16 bits; the time stamp needs 32 and therefore starts
    // from value again.
    const auto word = static_cast<std::uint16_t>(value);
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        // Puts the bar only between names, as in "A | B"; no names give an empty text.
        for (const std::string& name : names) text += (text.empty() ? "" : " | ") + name;
        return text;
    };
    if (key == "machine") return std::string(MachineName(word));
    if (key == "subsystem") return std::string(SubsystemName(word));
    if (key == "characteristics") return joined(CharacteristicsNames(word));
    if (key == "dllCharacteristics") return joined(DllCharacteristicsNames(word));
    if (key == "timeDateStamp") return UtcDateText(static_cast<std::uint32_t>(value));
    return {};
}

// The address is a parameter of its own, so the text can be made for a value other than the one in
// the summary. If no section is found the result is empty, without a dangling "in".
std::string DirectorySectionText(const TFileStruct& summary, std::size_t index, std::uint32_t rva) {
    const std::string section = SectionOfDirectoryAt(summary, index, rva);
    return section.empty() ? section : "in " + FromTable(section);
}

// The type is the top four bits of a relocation word. Types without a name here keep their number,
// so 5 gives "TYPE 5".
std::string RelocationTypeText(std::uint16_t type) {
    switch (type) {
        case 0:
            return "ABSOLUTE";
        case 1:
            return "HIGH";
        case 2:
            return "LOW";
        case 3:
            return "HIGHLOW";
        case 4:
            return "HIGHADJ";
        case 10:
            return "DIR64";
        default:
            return "TYPE " + std::to_string(type);
    }
}

namespace {

// Puts the groups together in the order they are shown and written. It only borrows the summary,
// the imports and the contents, so any part that makes rows later has to own what it needs;
// sections is such an owner and is passed on.
StructureNode BuildTree(const TFileStruct& summary, const TImportList& imports, const TFileContents& contents,
                        std::shared_ptr<const SectionRowSources> sections) {
    StructureNode root;
    root.Name = "File";
    root.Decoded = FromTable(summary.FileName);
    const bool wide = summary.IsPe32Plus();
    // Comes first so that warnings stand above the structures; it adds nothing when there are
    // none.
    AddWarnings(root, imports, contents);
    root.Children.push_back(DosHeader(contents.Headers.DosHeader));
    AddDosArea(root, contents.DosArea);
    root.Children.push_back(Headers(summary, false));
    root.Children.push_back(Headers(summary, true));
    root.Children.push_back(Directories(summary));
    root.Children.push_back(Sections(summary, std::move(sections)));
    root.Children.push_back(ImportList("Imports", "imports", imports));
    root.Children.push_back(ImportList("Delay Imports", "delayImports", contents.DelayImports));
    root.Children.push_back(BoundImports(contents.BoundImports));
    root.Children.push_back(Exports(contents.Exports));
    root.Children.push_back(Resources(contents.Resources));
    root.Children.push_back(Debug(contents.Debug));
    root.Children.push_back(Clr(contents.Clr));
    root.Children.push_back(Tls(contents.Tls, wide));
    root.Children.push_back(Relocations(contents.Relocations));
    root.Children.push_back(ExceptionDirectory(contents.Exception));
    root.Children.push_back(LoadConfig(contents.LoadConfig));
    root.Children.push_back(Overlay(contents));
    root.Children.push_back(HashesGroup(imports, contents));
    root.Children.push_back(SignatureNode(contents.Signature));
    root.Children.push_back(Checksum(summary, contents));
    return root;
}

}  // namespace

StructureNode BuildStructureTree(const TFileStruct& summary, const TImportList& imports,
                                 const TFileContents& contents) {
    // Copies what the section rows need, leaving contents whole for the caller at the price of a
    // second set of headers.
    return BuildTree(
        summary, imports, contents,
        std::make_shared<const SectionRowSources>(SectionRowSources{
            summary.Sections, contents.Headers.SectionHeaders, contents.Headers.LongSectionNames, contents.Triage}));
}

StructureNode BuildStructureTree(const TFileStruct& summary, const TImportList& imports, TFileContents&& contents) {
    // The section headers go to the rows' list rather than being copied:
    // nothing else of the tree reads them.
    auto sections = std::make_shared<const SectionRowSources>(
        SectionRowSources{summary.Sections, std::move(contents.Headers.SectionHeaders),
                          std::move(contents.Headers.LongSectionNames), contents.Triage});
    // The section headers and long names have been moved out by now, so BuildTree must not read
    // them from contents. Triage was copied instead because the checksum group still reads it
    // there.
    return BuildTree(summary, imports, contents, std::move(sections));
}
