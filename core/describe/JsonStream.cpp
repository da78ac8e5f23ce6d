/*
 * Appends JSON straight to one buffer, while a stack of open objects and arrays decides where
 * commas and line breaks go. Each value writer calls BeforeValue first, which separates array
 * elements; in an object Key has already written the separator, so each value there must follow
 * its own Key. Opening pushes a level and closing pops it, so every Begin needs its End.
 */
#include "describe/JsonStream.h"

#include <charconv>

#include "io/TextUtils.h"

namespace {
template <typename Integer>
void AppendNumber(std::string& out, Integer number) {
    // The longest 64-bit values, such as 18446744073709551615, take 20 characters, so to_chars
    // cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}
}  // namespace

void JsonStream::NewLine(std::size_t depth) {
    if (indent_ < 0) return;
    out_ += '\n';
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void JsonStream::BeforeValue() {
    // A top-level value needs no separator, and a member's value stands right after its name.
    if (levels_.empty() || levels_.back().Object) return;
    Level& level = levels_.back();
    if (!level.Empty) out_ += ',';
    level.Empty = false;
    NewLine(levels_.size());
}

void JsonStream::Key(std::string_view name) {
    // Needs an open object: back() on an empty stack is undefined.
    Level& level = levels_.back();
    if (!level.Empty) out_ += ',';
    level.Empty = false;
    NewLine(levels_.size());
    AppendJsonString(out_, name);
    out_.append(indent_ < 0 ? ":" : ": ");
}

void JsonStream::Open(char bracket, bool object) {
    BeforeValue();
    out_ += bracket;
    levels_.push_back(Level{object, true});
}

void JsonStream::Close(char bracket) {
    // Read before the pop destroys the level. An empty container closes on its own line, as {} or
    // []; otherwise the bracket lines up with the parent's depth.
    const bool empty = levels_.back().Empty;
    levels_.pop_back();
    if (!empty) NewLine(levels_.size());
    out_ += bracket;
}

void JsonStream::Null() {
    BeforeValue();
    out_.append("null");
}

void JsonStream::Bool(bool value) {
    BeforeValue();
    out_.append(value ? "true" : "false");
}

void JsonStream::Unsigned(std::uint64_t value) {
    BeforeValue();
    AppendNumber(out_, value);
}

void JsonStream::Signed(std::int64_t value) {
    BeforeValue();
    AppendNumber(out_, value);
}

void JsonStream::Double(double value) {
    BeforeValue();
    // nlohmann's own form of a double, as a value made beforehand has it.
    out_.append(nlohmann::ordered_json(value).dump());
}

void JsonStream::String(std::string_view bytes) {
    BeforeValue();
    AppendJsonString(out_, bytes);
}

// Recurses through the stream's own calls, so nested lines are indented from the current depth.
void JsonStream::Value(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::object:
            BeginObject();
            for (auto item = value.begin(); item != value.end(); ++item) {
                Key(item.key());
                Value(item.value());
            }
            return EndObject();
        case Type::array:
            BeginArray();
            for (const auto& element : value) Value(element);
            return EndArray();
        case Type::string:
            return String(value.get_ref<const std::string&>());
        case Type::number_integer:
            return Signed(value.get<std::int64_t>());
        case Type::number_unsigned:
            return Unsigned(value.get<std::uint64_t>());
        default:  // null, true, false, a float: no string in them
            BeforeValue();
            out_.append(value.dump());
    }
}
