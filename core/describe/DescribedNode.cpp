/*
 * Hands a node's direct children to a callback, stored ones first and then those made on demand,
 * each of which lives only for its visit.
 */
#include "describe/DescribedNode.h"

void ForEachChild(const StructureNode& node, const std::function<void(const StructureNode&)>& visit) {
    for (const StructureNode& child : node.Children) visit(child);
    if (!node.More) return;
    for (std::size_t i = 0; i < node.More->Count; ++i) visit(node.More->Make(i));
}

// Returns a pointer into node.Children, so it must not outlive them.
const StructureNode* ChildByKey(const StructureNode& node, std::string_view key) {
    for (const StructureNode& child : node.Children) {
        if (child.Key == key) return &child;
    }
    return nullptr;
}

void ForEachMember(const StructureNode& node, const std::function<void(const StructureNode&)>& visit) {
    for (const StructureNode& member : node.Extra) visit(member);
    ForEachChild(node, visit);
}
