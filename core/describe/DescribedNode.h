#pragma once
// One described tree of the loaded file: every structure's fields as nodes
// that know their label, JSON key, typed value, meaning and the bytes they
// came from. The file structure window, `info --all` and `info --json` are
// renderings of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Which value a node shows, when the user may change it.
struct StructureEditTarget {
    enum class Kind { None, HeaderField, DirectoryRva, DirectorySize };
    Kind What = Kind::None;
    std::size_t Index = 0;  // into kHeaderFields, or the data directory (0 to 15)

    bool operator==(const StructureEditTarget&) const = default;
};

// What a node holds besides its children.
enum class NodeValue : std::uint8_t {
    None,     // a group, or a line of text (a note)
    Number,   // Number, shown as Digits hex digits
    Text,     // Text: bytes from the file (a name, a path) or a made text (a GUID)
    Missing,  // the structure ends or the file ends before this field: no value, not 0
    Flag,     // Number 0 or 1: false or true in JSON, Value ("yes", "no") elsewhere
};

// How the JSON rendering shows a node with children.
enum class JsonShape : std::uint8_t {
    Object,  // its keyed children as members
    Array,   // its children as elements
    Null,    // null: the structure is absent ("none" in the tree and the text)
    Skip,    // not in JSON (notes, headings made for the eye)
};

// Which renderings show a node. The tree shows Children and More, all of
// which it may show; the text and JSON renderings pick from Extra and
// Children by these bits (the relocation entries are the tree's alone).
namespace View {
inline constexpr std::uint8_t kTree = 1;
inline constexpr std::uint8_t kText = 2;
inline constexpr std::uint8_t kJson = 4;
inline constexpr std::uint8_t kAll = kTree | kText | kJson;
}  // namespace View

struct StructureNode;

// Children made when they are first needed: a list of 65,536 exports or a
// million relocation entries costs nothing until it is looked at. Make(i)
// returns the i-th child; the source it reads is owned by the closure.
struct LazyChildren {
    std::size_t Count = 0;
    std::function<StructureNode(std::size_t)> Make;
    // What a view needs of a row it has not made: the i-th child's Name
    // (nullptr: make it to know), and whether no child has children of its
    // own. A search over a list of leaves then reads names only.
    std::function<std::string(std::size_t)> NameOf;
    bool Leaves = false;
};

struct StructureNode {
    // The label: "Entry Point", or a name from the file (its bytes).
    std::string Name;
    // The value as the tree shows it: hex digits as the file holds them, a
    // text, kFieldPastEndText; "" for a group.
    std::string Value;
    // What the value means, or a count; may be "".
    std::string Decoded;
    StructureEditTarget Edit;
    std::vector<StructureNode> Children;

    // The JSON member name; "" for a list element or a node not in JSON.
    std::string Key;
    NodeValue Kind = NodeValue::None;
    std::uint64_t Number = 0;
    std::string Text;
    // Text holds UTF-8 already (a made text, a string decoded from UTF-16);
    // otherwise it holds a name's bytes with no code page (Latin-1 in JSON).
    bool TextIsUtf8 = false;
    // The bytes of a label that comes from the file (a DLL or function name),
    // for the text and JSON renderings; Name then holds its shown form.
    std::string RawName;
    // A sentence about the group above: a cap, the end of the file.
    bool IsNote = false;
    std::uint8_t Views = View::kAll;
    JsonShape Shape = JsonShape::Object;
    // Where the bytes this node was read from lie in the file; Size 0 when
    // it has none (a made value, a field past the end of the file).
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    // Children made on demand, after Children.
    std::shared_ptr<const LazyChildren> More;
    // Members the tree does not show, because the node's own row sums them
    // up (an export's ordinal, RVA and name): the text and JSON renderings
    // show them, before Children.
    std::vector<StructureNode> Extra;

    // The tree's children: 0 to Children.size() - 1 are stored; the rest
    // are made by More->Make(i - Children.size()).
    std::size_t ChildCount() const { return Children.size() + (More ? More->Count : 0); }
};

// Calls visit for every child, made ones included, in order.
void ForEachChild(const StructureNode& node, const std::function<void(const StructureNode&)>& visit);
// Calls visit for Extra, then for every child: what the text and JSON
// renderings choose from.
void ForEachMember(const StructureNode& node, const std::function<void(const StructureNode&)>& visit);
// The stored child whose Key is key; nullptr for none.
const StructureNode* ChildByKey(const StructureNode& node, std::string_view key);
