/*
 * Turns one read DOS area into two groups of nodes, first the stub and then the Rich header with
 * one row per tool entry. Small makers build each node, and a wrapper gives it the bytes it came
 * from. The Rich header's group stops early when the header is absent, so the steps after that
 * check may rely on its offset, size and entries.
 */
#include "describe/RichNodes.h"

#include <string>
#include <utility>

#include "describe/NodeMakers.h"
#include "io/TextUtils.h"

namespace {

// JSON takes the answer from Number, the text from Value, so both are set from the same value.
StructureNode Flag(std::string name, std::string key, bool value) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Bool;
    node.Number = value ? 1 : 0;
    node.Value = value ? "yes" : "no";
    return node;
}

// Works on its own copy and hands it back, so a node can be made and given its bytes in one
// expression.
StructureNode At(StructureNode node, std::uint64_t offset, std::uint64_t size) {
    node.Offset = offset;
    node.Size = size;
    return node;
}

StructureNode DosStub(const TDosArea& area) {
    const TDosStub& stub = area.Stub;
    StructureNode group;
    group.Name = "DOS Stub";
    group.Key = "dosStub";
    group.Decoded = std::to_string(stub.Size) + " bytes";
    group.Offset = stub.Offset;
    group.Size = stub.Size;
    if (area.Cut) AddNote(group, "the PE header lies far out: only the first 64 KiB were searched");
    group.Children.push_back(Number("Size", "size", stub.Size, 8, std::to_string(stub.Size) + " bytes"));
    group.Children.push_back(Flag("Usual Message", "usualMessage", stub.UsualMessage));
    return group;
}

// An entry is eight bytes: the build in the first two, the product id in the next two, the count
// in the last four. An entry at 0x90 thus has its id at 0x92 and its count at 0x94.
StructureNode Entry(const RichEntry& entry) {
    const std::string_view product = RichProductName(entry.ProductId);
    StructureNode node;
    node.Name = product.empty() ? "Product " + HexText(entry.ProductId, 4) : std::string(product);
    node.Value = "build " + std::to_string(entry.Build);
    node.Decoded = std::to_string(entry.Count) + (entry.Count == 1 ? " object" : " objects");
    node.Offset = entry.Offset;
    node.Size = 8;
    node.Children.push_back(At(Number("Product Id", "productId", entry.ProductId, 4), entry.Offset + 2, 2));
    node.Children.push_back(At(Number("Build", "build", entry.Build, 4, std::to_string(entry.Build)), entry.Offset, 2));
    StructureNode count = At(Number("Count", "count", entry.Count, 8), entry.Offset + 4, 4);
    // Replaces the hex digits made by Number with decimal; JSON still reads the number itself.
    count.Value = std::to_string(entry.Count);
    node.Children.push_back(std::move(count));
    StructureNode name;
    name.Name = "Product";
    name.Key = "product";
    if (product.empty()) {
        // null in JSON; the row's own name says the id.
        name.Shape = JsonShape::Null;
        // JSON alone gets this member, as the row's label already carries the product.
        name.Views = View::kJson;
    } else {
        name.Kind = NodeValue::Text;
        name.Text = std::string(product);
        name.Decoded = name.Text;
        name.TextIsUtf8 = true;
        name.Views = View::kJson;
    }
    node.Children.push_back(std::move(name));
    return node;
}

StructureNode RichHeader(const TDosArea& area) {
    const TRichHeader& rich = area.Rich;
    StructureNode group;
    group.Name = "Rich Header";
    group.Key = "richHeader";
    group.Offset = rich.Offset;
    group.Size = rich.Size;
    if (!rich.Reason.empty()) AddNote(group, rich.Reason);
    group.Children.push_back(Flag("Present", "present", rich.Present));
    // An absent header keeps an object with "present" false rather than null, and any reason stays
    // as its note.
    if (!rich.Present) {
        group.Decoded = "none";
        return group;
    }
    // The key is the header's last four bytes: offset 0x80 and size 0x48 put it at 0xC4. With a
    // size below 4 the unsigned subtraction could wrap, so this stays after the Present check.
    const std::uint64_t keyOffset = rich.Offset + rich.Size - 4;
    const char* verdict = rich.ChecksumValid ? "matches" : "differs";
    group.Decoded = std::to_string(rich.Entries.size()) + " tools, checksum " + verdict;
    group.Children.push_back(At(Number("Key", "key", rich.Key, 8), keyOffset, 4));
    group.Children.push_back(Number("Computed Checksum", "computedChecksum", rich.ComputedChecksum, 8, verdict));
    group.Children.push_back(Flag("Checksum Valid", "checksumValid", rich.ChecksumValid));
    StructureNode entries;
    entries.Name = "Entries";
    entries.Key = "entries";
    entries.Shape = JsonShape::Array;
    entries.Decoded = std::to_string(rich.Entries.size());
    if (!rich.Entries.empty()) {
        entries.Offset = rich.Entries.front().Offset;
        // Taken as one run of eight-byte entries from the first one's offset: three entries span
        // 24 bytes.
        entries.Size = 8 * rich.Entries.size();
    }
    for (const RichEntry& entry : rich.Entries) entries.Children.push_back(Entry(entry));
    group.Children.push_back(std::move(entries));
    return group;
}

}  // namespace

void AddDosArea(StructureNode& root, const TDosArea& area) {
    root.Children.push_back(DosStub(area));
    root.Children.push_back(RichHeader(area));
}
