#pragma once
// JSON written as it is made, in the layout of nlohmann's dump: a large
// object (every imported function of a hostile file) never stands in memory
// as a tree of values beside its text. Strings are written by
// AppendJsonString, so bytes that are not UTF-8 keep their exact form.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

class JsonStream {
public:
    // indent < 0: on one line without blanks; otherwise one member or
    // element a line, indented by indent blanks a level.
    explicit JsonStream(int indent = -1) : indent_(indent) {}

    void BeginObject() { Open('{', true); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('[', false); }
    void EndArray() { Close(']'); }
    // The next member's name; its value follows.
    void Key(std::string_view name);

    void Null();
    void Bool(bool value);
    void Unsigned(std::uint64_t value);
    void Signed(std::int64_t value);
    void Double(double value);
    // bytes as a string literal (see AppendJsonString).
    void String(std::string_view bytes);
    // A value made beforehand, in the same layout.
    void Value(const nlohmann::ordered_json& value);

    // The text written so far, handed over; the stream goes on empty.
    std::string Take() { return std::move(out_); }
    std::size_t Size() const { return out_.size(); }

private:
    struct Level {
        bool Object = false;
        bool Empty = true;
    };
    // Before an array element: the separator and its line.
    void BeforeValue();
    void Open(char bracket, bool object);
    void Close(char bracket);
    void NewLine(std::size_t depth);

    std::string out_;
    int indent_;
    std::vector<Level> levels_;
};
