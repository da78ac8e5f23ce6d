#include "describe/RenderText.h"

#include <algorithm>

#include "io/TextUtils.h"

namespace {

constexpr std::size_t kLabelWidth = 32;

}  // namespace

std::string LabelledLine(std::string_view label, std::string_view value) {
    std::string line(label);
    if (line.size() < kLabelWidth) line.append(kLabelWidth - line.size(), ' ');
    line += ": ";
    line += value;
    return line;
}

namespace {

std::string Label(const StructureNode& node) { return PrintableName(node.RawName.empty() ? node.Name : node.RawName); }

// The value column: hex digits, a text, or that the file ends before it.
std::string ValueText(const StructureNode& node) {
    switch (node.Kind) {
        case NodeValue::Number:
        case NodeValue::Missing:
        case NodeValue::Bool:
        case NodeValue::Decimal:
            return node.Value;
        case NodeValue::Text:
            return PrintableName(node.Text);
        case NodeValue::None:
            break;
    }
    return PrintableName(node.Decoded);
}

void Labelled(std::string& text, const std::string& indent, const StructureNode& node) {
    std::string line = LabelledLine(indent + Label(node), ValueText(node));
    if (node.Kind == NodeValue::Number && !node.Decoded.empty()) line += "  (" + PrintableName(node.Decoded) + ")";
    text += line + '\n';
}

bool Shown(const StructureNode& node) { return (node.Views & View::kText) != 0; }

// Whether the node has members the text shows; notes count only when
// withNotes. Made children are list entries, shown like their list: no need
// to make them here.
bool HasShownChildren(const StructureNode& node, bool withNotes = true) {
    const auto shown = [withNotes](const std::vector<StructureNode>& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [withNotes](const StructureNode& child) {
            return Shown(child) && (withNotes || !child.IsNote);
        });
    };
    return shown(node.Extra) || shown(node.Children) || (node.More && node.More->Count > 0);
}

void Children(std::string& text, const StructureNode& node, const std::string& indent);

// A list entry: its label, value and meaning on one row.
void Item(std::string& text, const StructureNode& node, const std::string& indent) {
    std::string line = indent + Label(node);
    if (!node.Value.empty()) line += "  " + node.Value;
    // A text's Decoded is its shown form: the text itself stands for it.
    if (node.Kind == NodeValue::Text) {
        line += "  " + PrintableName(node.Text);
    } else if (!node.Decoded.empty()) {
        line += "  " + PrintableName(node.Decoded);
    }
    text += line + '\n';
    Children(text, node, indent + "    ");
}

void Children(std::string& text, const StructureNode& node, const std::string& indent) {
    ForEachMember(node, [&](const StructureNode& child) {
        if (!Shown(child)) return;
        if (child.IsNote) {
            text += indent + "Note: " + PrintableName(child.Decoded) + '\n';
        } else if (child.Key.empty()) {
            // A list entry (a field always has a key), set in under its structure's fields.
            Item(text, child, indent.empty() ? "    " : indent);
        } else if (HasShownChildren(child) || child.Shape == JsonShape::Null ||
                   (child.Shape == JsonShape::Array && child.Kind == NodeValue::None)) {
            // A group within the structure: its count or meaning, then its entries.
            Labelled(text, indent, child);
            if (child.Shape == JsonShape::Null || child.ChildCount() == 0) return;
            Children(text, child, indent + "    ");
        } else {
            Labelled(text, indent, child);
        }
    });
}

}  // namespace

std::string DescribedText(const StructureNode& structure, std::string_view heading) {
    std::string text = "[" + (heading.empty() ? Label(structure) : std::string(heading)) + "]\n";
    if (structure.Shape == JsonShape::Null) {
        ForEachMember(structure, [&text](const StructureNode& child) {
            if (child.IsNote) text += "Note: " + PrintableName(child.Decoded) + '\n';
        });
        return text + "none\n";
    }
    Children(text, structure, "");
    // A structure of notes alone, or an empty list, has nothing to show.
    if (!HasShownChildren(structure, false)) text += "none\n";
    return text;
}
