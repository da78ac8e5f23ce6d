// The text and JSON renderings of described nodes built in the test: what an
// absent structure, an empty list, a note, a missing field, a name's bytes
// and members the tree sums up on one row become.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "describe/RenderJson.h"
#include "describe/RenderText.h"

namespace {

StructureNode Field(std::string name, std::string key, std::uint64_t value, std::string meaning = {}) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Number;
    node.Number = value;
    // Seven zeros and the decimal number look like an eight-digit value only for 0 to 9: 7 gives
    // "00000007", while 10 would give nine characters. The cases here use 0, 1, 3 and 7.
    node.Value = "0000000" + std::to_string(value);
    node.Decoded = std::move(meaning);
    return node;
}

StructureNode Note(std::string text) {
    StructureNode note;
    note.Name = "Note";
    note.Decoded = std::move(text);
    note.IsNote = true;
    // Skip keeps the note out of JSON, which is why a list holding only a note still comes out as
    // "[]". The text prints it as its own "Note:" line.
    note.Shape = JsonShape::Skip;
    return note;
}

StructureNode Group(std::string name, JsonShape shape) {
    StructureNode node;
    node.Name = std::move(name);
    // Each group shares this key. None of the expected JSON contains it, since the node that is
    // rendered becomes the bare value and not a member of an outer object.
    node.Key = "group";
    node.Shape = shape;
    return node;
}

struct RenderCase {
    const char* name;
    StructureNode node;
    const char* text;
    const char* json;
};

std::vector<RenderCase> Cases() {
    std::vector<RenderCase> cases;

    StructureNode absent = Group("TLS", JsonShape::Null);
    absent.Children.push_back(Note("The TLS directory lies outside the file."));
    cases.push_back({"an absent structure says why, then none", absent,
                     "[TLS]\nNote: The TLS directory lies outside the file.\nnone\n", "null"});

    StructureNode emptyList = Group("Debug", JsonShape::Array);
    emptyList.Children.push_back(Note("cut"));
    cases.push_back({"a list of nothing but a note is none", emptyList, "[Debug]\nNote: cut\nnone\n", "[]"});

    StructureNode fields = Group("CLR Header", JsonShape::Object);
    fields.Children.push_back(Field("Flags", "flags", 1, "ILONLY"));
    StructureNode missing = Field("Entry Point Token", "entryPointToken", 0);
    // The kind decides over the number: the node still holds the 0 that Field stored, yet JSON has
    // null and not 0. The text prints Value as the reason.
    missing.Kind = NodeValue::Missing;
    missing.Value = "past the end of the file";
    fields.Children.push_back(missing);
    // JSON takes byte E9 as the code point U+00E9 and writes it as the UTF-8 pair C3 A9, because
    // dump() throws on a string that is not UTF-8. The text leaves E9 as one raw byte and spells
    // only the control byte 01 out, as the four characters \x01.
    StructureNode name;
    name.Name = "Metadata Version";
    name.Key = "metadataVersion";
    name.Kind = NodeValue::Text;
    name.Text = "v\xE9\x01";  // a name's bytes: Latin-1 in JSON, escaped in text
    fields.Children.push_back(name);
    cases.push_back({"fields: a meaning, a missing value and a name's bytes", fields,
                     "[CLR Header]\n"
                     "Flags                           : 00000001  (ILONLY)\n"
                     "Entry Point Token               : past the end of the file\n"
                     "Metadata Version                : v\xE9\\x01\n",
                     "{\"flags\":1,\"entryPointToken\":null,\"metadataVersion\":\"v\xC3\xA9\\u0001\"}"});

    // A list entry sums its members up on its row; JSON has the members,
    // and a tree-only child shows in neither.
    StructureNode list = Group("Exports", JsonShape::Array);
    StructureNode entry;
    entry.Name = "TinyAnswer";
    entry.Value = "000014C0";
    entry.Decoded = "ordinal 7";
    StructureNode ordinal = Field("Ordinal", "ordinal", 7);
    // The row already says "ordinal 7" through Decoded, so the member is limited to JSON, and the
    // text does not show the ordinal twice.
    ordinal.Views = View::kJson;
    entry.Extra.push_back(ordinal);
    StructureNode treeOnly = Field("Hint", "hint", 3);
    treeOnly.Views = View::kTree;
    entry.Children.push_back(treeOnly);
    list.Children.push_back(entry);
    cases.push_back(
        {"a list entry is one row", list, "[Exports]\n    TinyAnswer  000014C0  ordinal 7\n", R"([{"ordinal":7}])"});
    return cases;
}

TEST(DescribedRender, TextAndJsonOfEachKindOfNode) {
    for (const RenderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribedText(c.node), c.text);
        // dump() is called without an indent and compared as a string, so the order of the keys
        // and the absence of spaces are checked too, not only the values.
        EXPECT_EQ(DescribedJson(c.node).dump(), c.json);
    }
}

}  // namespace
