#pragma once
// The DOS stub and the Rich header as nodes of the described tree.

#include "DosStub.h"
#include "describe/DescribedNode.h"

// Adds "DOS Stub" (JSON "dosStub") and "Rich Header" ("richHeader") to root,
// in the order they lie in the file.
void AddDosArea(StructureNode& root, const TDosArea& area);
