#include "JsonWriter.h"

#include <charconv>

#include "TextUtils.h"

namespace {

using nlohmann::ordered_json;

class JsonLayout {
public:
    JsonLayout(std::string& out, int indent) : out_(out), indent_(indent) {}

    void Write(const ordered_json& value, std::size_t depth) {
        switch (value.type()) {
            case ordered_json::value_t::object:
            case ordered_json::value_t::array:
                return Container(value, depth);
            case ordered_json::value_t::string:
                AppendJsonString(out_, value.get_ref<const std::string&>());
                return;
            case ordered_json::value_t::number_integer:
                return Number(value.get<std::int64_t>());
            case ordered_json::value_t::number_unsigned:
                return Number(value.get<std::uint64_t>());
            default:  // null, true, false, a float: no string in them
                out_.append(value.dump());
        }
    }

private:
    // An object's members or an array's elements, each on a line of its own
    // when indented; an empty one as {} or [].
    void Container(const ordered_json& value, std::size_t depth) {
        const bool object = value.is_object();
        out_ += object ? '{' : '[';
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (item != value.begin()) out_ += ',';
            NewLine(depth + 1);
            if (object) {
                AppendJsonString(out_, item.key());
                out_.append(indent_ < 0 ? ":" : ": ");
            }
            Write(item.value(), depth + 1);
        }
        if (!value.empty()) NewLine(depth);
        out_ += object ? '}' : ']';
    }

    void NewLine(std::size_t depth) {
        if (indent_ < 0) return;
        out_ += '\n';
        out_.append(depth * static_cast<std::size_t>(indent_), ' ');
    }

    template <typename Integer>
    void Number(Integer number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_.append(digits, end);
    }

    std::string& out_;
    int indent_;
};

}  // namespace

std::string JsonText(const ordered_json& value, int indent) {
    std::string out;
    JsonLayout(out, indent).Write(value, 0);
    return out;
}
