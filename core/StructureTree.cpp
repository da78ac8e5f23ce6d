// The tree of the file structure window: the summary, the imports and the
// other readers' results as nodes, no reading of its own.

#include "StructureTree.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "FlagTables.h"
#include "HeaderNames.h"
#include "TextUtils.h"

namespace {

// Names from the file are bytes: control characters would break a tree row.
std::string Shown(std::string_view text) {
    // Bytes from 0x80 up pass unchanged, so text that is already UTF-8 keeps its letters;
    // FromTable is the one that widens such bytes.
    std::string shown(text);
    for (char& c : shown) {
        // The cast matters where char is signed: without it every byte from 0x80 up would be
        // negative, compare below 0x20 and turn into a dot.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
    }
    return shown;
}

// A name from one of the file's tables (sections, DLLs, functions, exports):
// one character per byte, as the main window shows it (Latin-1), so bytes
// from 0x80 up become two UTF-8 bytes; control bytes are shown as dots.
std::string FromTable(std::string_view name) {
    // Byte 0xE9, for example, becomes 0xC3 0xA9: the top two bits go into the lead byte, the low
    // six into the one after it. The result can be longer than name, so the reserve below is only
    // a first guess.
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '.';
        } else if (byte < 0x80) {
            shown += c;
        } else {
            shown += static_cast<char>(0xC0 | (byte >> 6));
            shown += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return shown;
}

// Puts " | " between names and nowhere else; an empty list gives an empty string, which leaves the
// decoded column blank.
std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " | ") + name;
    return joined;
}

// Eight digits with zeros in front, so 0x1000 reads 00001000.
std::string Hex8(std::uint32_t value) { return HexText(value, 8); }
// The summary keeps dwords in signed fields.
std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// The width is a minimum: a value that needs more than 8 digits is shown whole even when wide is
// false.
std::string Hex64(std::uint64_t value, bool wide) { return HexText64(value, wide ? 16 : 8); }

// Names the table entries that share a bit with flags, in table order. Bits that no entry covers
// get no name here, but AddSections shows the full hex value beside the names.
std::string SectionFlagsText(std::uint32_t flags) {
    std::vector<std::string> names;
    for (const FlagEntry& entry : kSectionFlags) {
        if ((flags & entry.Value) != 0) names.emplace_back(entry.Caption);
    }
    return Joined(names);
}

// Adds nodes while the whole tree stays within kMaxStructureNodes.
class TreeBuilder {
public:
    // The reference points into parent.Children and holds only until the next node is added to the
    // same parent, which may move its siblings. Finish a node's own children before adding the one
    // after it. Add counts each node but refuses none; the budget is tested in AddList.
    StructureNode& Add(StructureNode& parent, std::string name, std::string value = {}, std::string decoded = {},
                       StructureEditTarget edit = {}) {
        ++used_;
        parent.Children.push_back({std::move(name), std::move(value), std::move(decoded), edit, {}});
        return parent.Children.back();
    }

    // An empty reason adds nothing, so callers hand over a reader's reason without testing it
    // first.
    void Note(StructureNode& parent, const std::string& reason) {
        if (!reason.empty()) Add(parent, "Note", {}, Shown(reason));
    }

    // One node per item through addItem, at most kMaxStructureListChildren and
    // no more than the tree's budget allows; the rest is counted in one node.
    template <typename Item>
    void AddList(StructureNode& parent, const std::vector<Item>& items,
                 const std::function<void(StructureNode&, const Item&)>& addItem) {
        std::size_t shown = 0;
        // Room for the items and the closing node at once, so the list is not moved again and
        // again while it grows. References to children parent already had may end here.
        parent.Children.reserve(parent.Children.size() + std::min(items.size(), kMaxStructureListChildren) + 1);
        // The budget is tested between items, not inside addItem, so an item once begun gets all
        // its direct nodes. Nested lists share used_, so a long inner list also shortens the outer
        // one.
        while (shown < items.size() && shown < kMaxStructureListChildren && used_ < kMaxStructureNodes) {
            addItem(parent, items[shown]);
            ++shown;
        }
        // With 10 items and the budget reached after 4, the last node reads "… 6 more". This node
        // is added even when the budget is spent, so a cut list can be told from a complete one.
        if (shown < items.size()) Add(parent, "\xE2\x80\xA6 " + std::to_string(items.size() - shown) + " more");
    }

private:
    std::size_t used_ = 0;
};

// A loaded field's Value and Meaning; a field the file does not hold has
// neither, only kFieldPastEndText.
std::pair<std::string, std::string> LoadedFieldTexts(const HeaderField& field, const TFileStruct& summary) {
    // FieldMissing and FieldValues share this index, and AddHeaders stores the same index in the
    // edit target.
    const std::size_t index = IndexOfField(field);
    if (summary.FieldMissing[index]) return {std::string(kFieldPastEndText), {}};
    const std::uint64_t value = summary.FieldValues[index];
    return {FieldValueText(field, summary, value), DecodedFieldText(field, value)};
}

void AddHeaders(TreeBuilder& tree, StructureNode& root, const TFileStruct& summary) {
    // Each header lists its fields in file order.
    std::vector<const HeaderField*> fields;
    for (const HeaderField& field : kHeaderFields) {
        // Fields that have no place in this file's format, PE32 or PE32+, are left out instead of
        // being shown empty.
        if (LayoutOf(field, summary).Exists()) fields.push_back(&field);
    }
    // Offsets are compared in the layout of this file, since PE32 and PE32+ place some fields
    // differently. The sort is stable, so fields with the same offset stay in table order.
    std::stable_sort(fields.begin(), fields.end(), [&summary](const HeaderField* a, const HeaderField* b) {
        return LayoutOf(*a, summary).Offset < LayoutOf(*b, summary).Offset;
    });
    tree.Add(root, "File Header");
    tree.Add(root, "Optional Header", {}, summary.IsPe32Plus() ? "PE32+" : "PE32");
    // Taken after both are added: adding a sibling moves the nodes.
    StructureNode& fileHeader = root.Children[root.Children.size() - 2];
    // Both references stay good through the loop below, because it adds children to the two
    // headers and none to root.
    StructureNode& optionalHeader = root.Children.back();
    for (const HeaderField* field : fields) {
        // The offset alone decides the group: whatever lies before the start of the optional
        // header goes under "File Header".
        StructureNode& header =
            LayoutOf(*field, summary).Offset < PeLayout::kOptionalHeader ? fileHeader : optionalHeader;
        auto [value, decoded] = LoadedFieldTexts(*field, summary);
        // The edit target carries the field's place in the table, not its label, so changing a
        // label does not change which field an edit reaches.
        tree.Add(header, std::string(field->Label), std::move(value), std::move(decoded),
                 {StructureEditTarget::Kind::HeaderField, IndexOfField(*field)});
    }
}

// The sentences of every reader, each once: the imports and the other
// directories are read through readers of their own, which may both meet
// the same section mapped by a loader rule.
void AddWarnings(TreeBuilder& tree, StructureNode& root, const TImportList& imports, const TFileContents& contents) {
    std::vector<std::string> lines = imports.Warnings.Lines();
    for (std::string& line : contents.Warnings.Lines()) {
        // The search covers the lines already taken from contents too. Imports with A and B and
        // contents with B and C give A, B, C, in that order.
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
    }
    // Unlike the groups for directories or exports, which appear even when they have nothing to
    // show, this one is left out when there is no warning.
    if (lines.empty()) return;
    StructureNode& group = tree.Add(root, "Warnings", {}, std::to_string(lines.size()));
    // Added one by one without AddList, so no warning is dropped by the list limit; they still
    // count towards the budget of the lists that come later.
    for (const std::string& line : lines) tree.Add(group, "Warning", {}, Shown(line));
}

void AddDirectories(TreeBuilder& tree, StructureNode& root, const TFileStruct& summary) {
    // The count the file declares is shown as it stands; the loop below goes by the size of the
    // array, so entries beyond the declared count get nodes too.
    StructureNode& group =
        tree.Add(root, "Data Directories", {}, std::to_string(summary.DataDirectoryCount) + " declared");
    // The index is used for the entry, for its label and for both edit targets, so the label table
    // must keep the order of the directories and cover the whole array.
    for (std::size_t i = 0; i < summary.DataDirectories.size(); ++i) {
        const TDataDirectory& entry = summary.DataDirectories[i];
        StructureNode& node =
            tree.Add(group, std::string(kDataDirectoryLabels[i]), {}, DirectorySectionText(summary, i, entry.Rva));
        // In the PE format the certificate entry holds a file offset where the other directories
        // hold an RVA, because certificates are not mapped into memory.
        tree.Add(node, i == DataDirectoryIndex::kCertificate ? "File Offset" : "RVA", Hex8(entry.Rva), {},
                 {StructureEditTarget::Kind::DirectoryRva, i});
        tree.Add(node, "Size", Hex8(entry.Size), {}, {StructureEditTarget::Kind::DirectorySize, i});
    }
}

void AddSections(TreeBuilder& tree, StructureNode& root, const TFileStruct& summary) {
    StructureNode& group = tree.Add(root, "Sections", {}, std::to_string(summary.Sections.size()));
    // The group's own count is that of the sections read, so a table cut short needs this line to
    // give the declared number as well, such as 3 of the 5.
    if (summary.SectionsTruncated) {
        tree.Note(group, "The section table runs past the end of the file: " + std::to_string(summary.Sections.size()) +
                             " of the " + std::to_string(summary.NumberOfSections) + " sections it declares are read.");
    }
    // References taken inside the callback are safe: parent gets its next child only after the
    // callback for this section has returned.
    tree.AddList<TSectionEntry>(group, summary.Sections, [&tree](StructureNode& parent, const TSectionEntry& section) {
        StructureNode& node = tree.Add(parent, FromTable(section.Name));
        tree.Add(node, "Virtual Offset", Hex8(Unsigned(section.VOffset)));
        tree.Add(node, "Virtual Size", Hex8(Unsigned(section.VSize)));
        tree.Add(node, "Raw Offset", Hex8(Unsigned(section.ROffset)));
        tree.Add(node, "Raw Size", Hex8(Unsigned(section.RSize)));
        // The hex value and the names stand side by side, so a flag without a name can still be
        // read from the digits.
        tree.Add(node, "Flags", Hex8(Unsigned(section.Flags)), SectionFlagsText(Unsigned(section.Flags)));
    });
}

// Serves the normal and the delay-loaded imports, which share TImportList; only the name of the
// group differs.
void AddImportList(TreeBuilder& tree, StructureNode& root, std::string name, const TImportList& imports) {
    StructureNode& group = tree.Add(root, std::move(name), {}, std::to_string(imports.Dlls.size()) + " DLLs");
    // Added before the DLLs, so the reason for an incomplete list stands above them.
    tree.Note(group, ImportLimitText(imports));
    tree.AddList<DLLStruct>(group, imports.Dlls, [&tree](StructureNode& parent, const DLLStruct& dll) {
        StructureNode& node =
            tree.Add(parent, FromTable(dll.Name), {}, std::to_string(dll.Functions.size()) + " functions");
        // The limit on children applies to each DLL by itself, while the node budget is common to
        // the whole tree: one DLL with very many functions is cut without hiding the DLLs after
        // it, as long as budget is left.
        tree.AddList<TFunctionEntry>(node, dll.Functions, [&tree](StructureNode& list, const TFunctionEntry& function) {
            // An empty name marks an import by ordinal. Ordinal 16 shows as 0010 with 16 beside
            // it.
            if (function.Name.empty())
                tree.Add(list, "Ordinal", HexText(function.OrdinalNumber(), 4),
                         std::to_string(function.OrdinalNumber()));
            else
                tree.Add(list, FromTable(function.Name));
        });
    });
}

void AddExports(TreeBuilder& tree, StructureNode& root, const TExportList& exports) {
    StructureNode& group = tree.Add(root, "Exports", {}, exports.Present ? "" : "none");
    // The note comes before the early return, so a reason for the missing exports is shown under
    // "none".
    tree.Note(group, exports.Reason);
    if (!exports.Present) return;
    tree.Add(group, "DLL Name", {}, FromTable(exports.DllName));
    tree.Add(group, "Ordinal Base", Hex8(exports.OrdinalBase), std::to_string(exports.OrdinalBase));
    StructureNode& functions = tree.Add(group, "Functions", {}, std::to_string(exports.Functions.size()));
    tree.AddList<TExportEntry>(functions, exports.Functions, [&tree](StructureNode& list, const TExportEntry& entry) {
        // A plain export reads "ordinal 5"; a forwarded one reads "ordinal 5 -> OTHER.Function".
        std::string decoded = "ordinal " + std::to_string(entry.Ordinal);
        if (!entry.Forwarder.empty()) decoded += " -> " + FromTable(entry.Forwarder);
        // An export without a name still gets a row, since its ordinal and RVA are enough to
        // import it.
        tree.Add(list, entry.Name.empty() ? "(no name)" : FromTable(entry.Name), Hex8(entry.Rva), decoded);
    });
}

void AddResources(TreeBuilder& tree, StructureNode& root, const TResourceList& resources) {
    StructureNode& group = tree.Add(root, "Resources", {}, std::to_string(resources.Leaves.size()));
    tree.Note(group, resources.Reason);
    tree.AddList<TResourceLeaf>(group, resources.Leaves, [&tree](StructureNode& list, const TResourceLeaf& leaf) {
        // One flat row per leaf instead of a level for type, name and language: the three are
        // joined with slashes, which saves nodes from the budget.
        tree.Add(list,
                 Shown(ResourceTypeText(leaf.Type)) + " / " + Shown(ResourceKeyText(leaf.Name)) + " / " +
                     Shown(ResourceKeyText(leaf.Language)),
                 Hex8(leaf.Rva), "size " + Hex8(leaf.Size));
    });
    // No version strings means no node at all; strings that are present but empty give a node
    // without children. It goes into the same group, after the leaves, and the group's count
    // covers the leaves alone.
    if (!resources.VersionStrings) return;
    StructureNode& version = tree.Add(group, "Version Info");
    using Entry = std::pair<std::string, std::string>;
    tree.AddList<Entry>(version, *resources.VersionStrings, [&tree](StructureNode& list, const Entry& entry) {
        tree.Add(list, Shown(entry.first), {}, Shown(entry.second));
    });
}

void AddDebug(TreeBuilder& tree, StructureNode& root, const TDebugList& debug) {
    StructureNode& group = tree.Add(root, "Debug", {}, std::to_string(debug.Entries.size()));
    tree.Note(group, debug.Reason);
    tree.AddList<TDebugEntry>(group, debug.Entries, [&tree](StructureNode& list, const TDebugEntry& entry) {
        // The type is shown as text and as its number, so a type without a known name can still be
        // told apart.
        StructureNode& node = tree.Add(list, DebugTypeText(entry.Type), Hex8(entry.Type));
        tree.Add(node, "RVA", Hex8(entry.AddressOfRawData));
        tree.Add(node, "File Offset", Hex8(entry.PointerToRawData));
        tree.Add(node, "Size", Hex8(entry.SizeOfData));
        // Leaves only this entry's callback; AddList goes on with the next entry. The path, GUID
        // and age exist only in a CodeView record.
        if (!entry.HasCodeView) return;
        tree.Add(node, "PDB Path", {}, Shown(entry.PdbPath));
        tree.Add(node, "GUID", {}, entry.Guid);
        tree.Add(node, "Age", Hex8(entry.Age), std::to_string(entry.Age));
    });
}

void AddClr(TreeBuilder& tree, StructureNode& root, const TClrInfo& clr) {
    StructureNode& group = tree.Add(root, "CLR Header", {}, clr.Header ? "" : "none");
    // The note is added before the header is tested, so the reader's reason appears whether or not
    // there is a header to show.
    tree.Note(group, clr.Reason);
    if (!clr.Header) return;
    const TClrHeader& header = *clr.Header;
    // Two numbers joined by a dot, so major 2 and minor 5 read 2.5.
    tree.Add(group, "Runtime Version", {},
             std::to_string(header.MajorRuntimeVersion) + "." + std::to_string(header.MinorRuntimeVersion));
    tree.Add(group, "Metadata Version", {}, Shown(header.MetadataVersion));
    tree.Add(group, "Flags", Hex8(header.Flags));
    tree.Add(group, "Metadata RVA", Hex8(header.MetadataRva));
    tree.Add(group, "Metadata Size", Hex8(header.MetadataSize));
    tree.Add(group, "Entry Point Token", Hex8(header.EntryPointToken));
}

void AddTls(TreeBuilder& tree, StructureNode& root, const TTlsInfo& tls, bool wide) {
    StructureNode& group = tree.Add(root, "TLS", {}, tls.Directory ? "" : "none");
    tree.Note(group, tls.Reason);
    if (!tls.Directory) return;
    // Added even when there are no callbacks: a count of 0 tells a directory without callbacks
    // from a file without a directory.
    StructureNode& callbacks = tree.Add(group, "Callbacks", {}, std::to_string(tls.Directory->Callbacks.size()));
    // The callbacks are virtual addresses as the file stores them, not RVAs, hence 16 digits for
    // PE32+ and 8 for PE32.
    tree.AddList<std::uint64_t>(callbacks, tls.Directory->Callbacks,
                                [&tree, wide](StructureNode& list, const std::uint64_t& callback) {
                                    tree.Add(list, "Callback", Hex64(callback, wide));
                                });
}

void AddRelocations(TreeBuilder& tree, StructureNode& root, const TRelocationList& relocations) {
    StructureNode& group = tree.Add(
        root, "Base Relocations", {},
        std::to_string(relocations.Blocks.size()) + " blocks, " + std::to_string(relocations.EntryCount) + " entries");
    // The two counts above are those of the blocks and entries read; the reason, if there is one,
    // explains why reading ended.
    tree.Note(group, relocations.Reason);
    tree.AddList<TRelocationBlock>(
        group, relocations.Blocks, [&tree](StructureNode& list, const TRelocationBlock& block) {
            StructureNode& node =
                tree.Add(list, "Page", Hex8(block.PageRva), std::to_string(block.Entries.size()) + " entries");
            // The inner callback takes the page by value, so it does not depend on the block.
            const std::uint32_t page = block.PageRva;
            // The top four bits are the type, the low twelve the offset in the page. Word 0x3A10
            // in the block for page 0x2000 shows as HIGHLOW, 3A10 and RVA 00002A10.
            tree.AddList<std::uint16_t>(
                node, block.Entries, [&tree, page](StructureNode& entries, const std::uint16_t& entry) {
                    // The entry's own word as the file holds it, and the RVA it patches.
                    tree.Add(entries, RelocationTypeText(static_cast<std::uint16_t>(entry >> 12)), HexText(entry, 4),
                             "RVA " + Hex8(page + (entry & 0x0FFFu)));
                });
        });
}

void AddLoadConfig(TreeBuilder& tree, StructureNode& root, const TLoadConfigInfo& loadConfig, bool wide) {
    StructureNode& group = tree.Add(root, "Load Config", {}, loadConfig.Config ? "" : "none");
    tree.Note(group, loadConfig.Reason);
    if (!loadConfig.Config) return;
    tree.Add(group, "Size", Hex8(loadConfig.Config->Size));
    // Fields come in the order the reader stored them and share one width, 16 digits for PE32+ and
    // 8 for PE32.
    for (const auto& [name, value] : loadConfig.Config->Fields) tree.Add(group, std::string(name), Hex64(value, wide));
}

void AddOverlayAndChecksum(TreeBuilder& tree, StructureNode& root, const TFileStruct& summary,
                           const TFileContents& contents) {
    StructureNode& overlay = tree.Add(root, "Overlay", {}, contents.Overlay ? "" : "none");
    if (contents.Overlay) {
        tree.Add(overlay, "Offset", HexText64(static_cast<std::uint64_t>(contents.Overlay->Offset), 8));
        tree.Add(overlay, "Size", HexText64(static_cast<std::uint64_t>(contents.Overlay->Size), 8),
                 std::to_string(contents.Overlay->Size) + " bytes");
    }
    // Taken as unsigned, so that a checksum with its top bit set compares equal to the computed
    // one and prints the same digits.
    const std::uint32_t stored = Unsigned(summary.CheckSum);
    std::string verdict = "unknown";
    // The verdict stays "unknown" when there is no computed checksum, so a file that could not be
    // read whole is not reported as differing.
    if (contents.ComputedChecksum) verdict = *contents.ComputedChecksum == stored ? "matches" : "differs";
    // This adds to root again, which may move the overlay node, so the overlay reference must not
    // be used from here on.
    StructureNode& checksum = tree.Add(root, "Checksum", {}, verdict);
    tree.Add(checksum, "Stored", Hex8(stored));
    tree.Add(checksum, "Computed", contents.ComputedChecksum ? Hex8(*contents.ComputedChecksum) : "",
             contents.ComputedChecksum ? "" : "the file cannot be read whole");
}

}  // namespace

std::string FieldValueText(const HeaderField& field, const TFileStruct& summary, std::uint64_t value) {
    const FieldLayout& layout = LayoutOf(field, summary);
    // A field this format lacks has no width of its own, so the PE32 layout gives the number of
    // digits.
    return HexText64(value, DigitsOf(layout.Exists() ? layout : field.Pe32));
}

// The text depends on the field's JSON key, not its label. A key renamed in the field table but
// not here loses its decoded text without an error, as unknown keys return an empty string.
std::string DecodedFieldText(const HeaderField& field, std::uint64_t value) {
    const std::string_view key = field.JsonKey;
    // The four fields that use this are 16 bits wide in the PE format, so nothing is lost; the
    // time stamp below needs 32 bits and goes back to value.
    const auto word = static_cast<std::uint16_t>(value);
    if (key == "machine") return std::string(MachineName(word));
    if (key == "subsystem") return std::string(SubsystemName(word));
    if (key == "characteristics") return Joined(CharacteristicsNames(word));
    if (key == "dllCharacteristics") return Joined(DllCharacteristicsNames(word));
    if (key == "timeDateStamp") return UtcDateText(static_cast<std::uint32_t>(value));
    return {};
}

std::string DirectorySectionText(const TFileStruct& summary, std::size_t index, std::uint32_t rva) {
    const std::string section = SectionOfDirectoryAt(summary, index, rva);
    // An empty answer stays empty, so the row has no stray "in"; otherwise it reads like "in
    // .rdata".
    return section.empty() ? section : "in " + Shown(section);
}

// Takes the type already shifted down, 0 to 15, not the whole entry word.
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
            // Several of the remaining types depend on the machine in the PE format, and the
            // machine is not passed in, so they are shown by number.
            return "TYPE " + std::to_string(type);
    }
}

StructureNode BuildStructureTree(const TFileStruct& summary, const TImportList& imports,
                                 const TFileContents& contents) {
    // One builder for the whole tree, so that all lists draw on one budget; the nodes belong to
    // root and outlive it.
    TreeBuilder tree;
    StructureNode root{"File", {}, Shown(summary.FileName), {}, {}};
    const bool wide = summary.IsPe32Plus();
    // The order of these calls is the order of the rows, and it also decides who gets the budget:
    // when an early list has used it up, later lists shrink to their "more" node, while their
    // groups still appear. None of the calls keeps a reference to a node for the next, as each of
    // them may move root's children.
    AddWarnings(tree, root, imports, contents);
    AddHeaders(tree, root, summary);
    AddDirectories(tree, root, summary);
    AddSections(tree, root, summary);
    AddImportList(tree, root, "Imports", imports);
    AddImportList(tree, root, "Delay Imports", contents.DelayImports);
    AddExports(tree, root, contents.Exports);
    AddResources(tree, root, contents.Resources);
    AddDebug(tree, root, contents.Debug);
    AddClr(tree, root, contents.Clr);
    AddTls(tree, root, contents.Tls, wide);
    AddRelocations(tree, root, contents.Relocations);
    AddLoadConfig(tree, root, contents.LoadConfig, wide);
    AddOverlayAndChecksum(tree, root, summary, contents);
    return root;
}
