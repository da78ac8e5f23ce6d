#pragma once
// The described tree as the text of `info --all`: a heading per structure,
// a line per field ("Label : value  (meaning)"), a row per list entry.

#include <string>
#include <string_view>

#include "describe/DescribedNode.h"

// "Label" padded to the label column, ": ", then the value: one field's
// line of `info --all`, whichever part of it writes the line.
std::string LabelledLine(std::string_view label, std::string_view value);

// "[Name]" (or "[heading]"), then the node's children; "none" for an absent
// structure or an empty list.
std::string DescribedText(const StructureNode& structure, std::string_view heading = {});
