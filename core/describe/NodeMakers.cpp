/*
 * Builds the basic nodes of the described tree; the fields not set here, such as Offset and Size,
 * keep their defaults for the caller to fill.
 */
#include "describe/NodeMakers.h"

#include <utility>

#include "io/TextUtils.h"

std::string Shown(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and turn
        // into dots too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
    }
    return shown;
}

StructureNode Group(std::string name, std::string key, JsonShape shape, std::string decoded) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Shape = shape;
    node.Decoded = std::move(decoded);
    return node;
}

StructureNode Number(std::string name, std::string key, std::uint64_t value, int digits, std::string decoded) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Number;
    node.Number = value;
    // The same value is kept twice: Number as the typed value, Value as the hex text the tree
    // shows.
    node.Value = HexText64(value, digits);
    node.Decoded = std::move(decoded);
    return node;
}

void AddNote(StructureNode& parent, std::string_view reason) {
    // An empty reason adds no node, so callers can pass one unconditionally.
    if (reason.empty()) return;
    StructureNode note;
    note.Name = "Note";
    note.Decoded = Shown(reason);
    note.IsNote = true;
    note.Shape = JsonShape::Skip;
    parent.Children.push_back(std::move(note));
}
