#pragma once
// The described tree as JSON: a structure an object of its keyed fields, a
// list an array, an absent structure null, a field past the end of the file
// null, a name from the file a string of one character per byte.

#include <nlohmann/json.hpp>

#include "DescribedNode.h"

nlohmann::ordered_json DescribedJson(const StructureNode& node);
