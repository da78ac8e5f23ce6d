#include "RenderJson.h"

#include "TextUtils.h"

namespace {
using nlohmann::ordered_json;

bool Shown(const StructureNode& node) { return (node.Views & View::kJson) != 0 && !node.IsNote; }

ordered_json LeafJson(const StructureNode& node) {
    switch (node.Kind) {
        case NodeValue::Number:
            return node.Number;
        case NodeValue::Flag:
            return node.Number != 0;
        case NodeValue::Text:
            return node.TextIsUtf8 ? node.Text : Latin1ToUtf8(node.Text);
        case NodeValue::Missing:
        case NodeValue::None:
            break;
    }
    return nullptr;
}
}  // namespace

nlohmann::ordered_json DescribedJson(const StructureNode& node) {
    switch (node.Shape) {
        case JsonShape::Null:
        case JsonShape::Skip:
            return nullptr;
        case JsonShape::Array: {
            ordered_json list = ordered_json::array();
            ForEachChild(node, [&list](const StructureNode& child) {
                if (Shown(child) && child.Key.empty()) list.push_back(DescribedJson(child));
            });
            return list;
        }
        case JsonShape::Object:
            break;
    }
    // Members have keys and are never made on demand: the list a node
    // holds in More is no member of its object.
    bool any = false;
    ordered_json object = ordered_json::object();
    const auto add = [&object, &any](const StructureNode& child) {
        if (!Shown(child) || child.Key.empty()) return;
        object[child.Key] = DescribedJson(child);
        any = true;
    };
    for (const StructureNode& member : node.Extra) add(member);
    for (const StructureNode& child : node.Children) add(child);
    if (any || node.Kind == NodeValue::None) return object;
    return LeafJson(node);
}
