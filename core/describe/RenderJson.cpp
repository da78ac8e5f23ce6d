/*
 * Writes a described node as JSON by recursion: the node's Shape picks null, an array or an
 * object, and an object without members falls back to the node's typed value. List entries go to
 * the stream as the walk reaches them, while an object's members are gathered first so that a
 * repeated key is written once. The value form runs the same writer and parses its output.
 */
#include "describe/RenderJson.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "io/TextUtils.h"

namespace {

// A note stays out whatever its Views say, so one put among a list's children never becomes an
// element.
bool Shown(const StructureNode& node) { return (node.Views & View::kJson) != 0 && !node.IsNote; }

void WriteLeaf(const StructureNode& node, JsonStream& out) {
    switch (node.Kind) {
        case NodeValue::Number:
            return out.Unsigned(node.Number);
        case NodeValue::Bool:
            return out.Bool(node.Number != 0);
        case NodeValue::Decimal:
            // A decimal's number is parsed from its shown text; Number is not read for it.
            return out.Double(std::strtod(node.Value.c_str(), nullptr));
        case NodeValue::Text:
            return out.String(node.TextIsUtf8 ? node.Text : Latin1ToUtf8(node.Text));
        case NodeValue::Missing:
        case NodeValue::None:
            break;
    }
    out.Null();
}

// An object's members: the shown keyed nodes of Extra, then of Children
// (members are never made on demand). A key met again keeps its first place
// and takes the later node, as assigning a member twice does.
std::vector<const StructureNode*> MembersOf(const StructureNode& node) {
    std::vector<const StructureNode*> members;
    // The map's keys and the result point into node, which must stay unchanged while they are
    // used.
    std::unordered_map<std::string_view, std::size_t> placeOf;
    const auto add = [&](const StructureNode& child) {
        if (!Shown(child) || child.Key.empty()) return;
        const auto [place, added] = placeOf.try_emplace(child.Key, members.size());
        if (added) {
            members.push_back(&child);
        } else {
            // Keys a, b, a give the order a, b, with a taken from the third node.
            members[place->second] = &child;
        }
    };
    for (const StructureNode& member : node.Extra) add(member);
    for (const StructureNode& child : node.Children) add(child);
    return members;
}

}  // namespace

void WriteDescribedJson(const StructureNode& node, JsonStream& out) {
    switch (node.Shape) {
        case JsonShape::Null:
        case JsonShape::Skip:
            return out.Null();
        case JsonShape::Array:
            out.BeginArray();
            ForEachChild(node, [&out](const StructureNode& child) {
                // A keyed child of a list, such as the resources' "versionInfo" group, is no
                // element and is left out.
                if (Shown(child) && child.Key.empty()) WriteDescribedJson(child, out);
            });
            return out.EndArray();
        case JsonShape::Object:
            break;
    }
    const std::vector<const StructureNode*> members = MembersOf(node);
    // Members win over a value: a relocation page has both a number and members, and is written as
    // an object.
    if (members.empty() && node.Kind != NodeValue::None) return WriteLeaf(node, out);
    out.BeginObject();
    for (const StructureNode* member : members) {
        out.Key(member->Key);
        WriteDescribedJson(*member, out);
    }
    out.EndObject();
}

nlohmann::ordered_json DescribedJson(const StructureNode& node) {
    JsonStream out;
    WriteDescribedJson(node, out);
    return nlohmann::ordered_json::parse(out.Take());
}
