#pragma once
// The described tree as the text of `info --all`: a heading per structure,
// a line per field ("Label : value  (meaning)"), a row per list entry.

#include <string>

#include "DescribedNode.h"

// "[Name]", then the node's children; "none" for an absent structure or an
// empty list.
std::string DescribedText(const StructureNode& structure);
