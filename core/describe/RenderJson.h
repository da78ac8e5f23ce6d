#pragma once
// The described tree as JSON: a structure an object of its keyed fields, a
// list an array, an absent structure null, a field past the end of the file
// null, a name from the file a string of one character per byte.

#include <nlohmann/json.hpp>

#include "describe/DescribedNode.h"
#include "describe/JsonStream.h"

// Writes node's JSON as it goes: a list made on demand is never held whole.
void WriteDescribedJson(const StructureNode& node, JsonStream& out);
// The same as a value.
nlohmann::ordered_json DescribedJson(const StructureNode& node);
