#pragma once
// JSON as brantle-cli writes it: the layout of nlohmann's dump, with every
// string written by JsonString, so a path that is not UTF-8 keeps its bytes.

#include <nlohmann/json.hpp>
#include <string>

// value as text: on one line without blanks (indent < 0), or one member or
// element a line, indented by indent blanks a level.
std::string JsonText(const nlohmann::ordered_json& value, int indent = -1);
