#pragma once
// The DOS stub and the Rich header as nodes of the described tree.

#include "describe/DescribedNode.h"
#include "triage/DosStub.h"

// Adds "DOS Stub" (JSON "dosStub") and "Rich Header" ("richHeader") to root,
// in the order they lie in the file.
void AddDosArea(StructureNode& root, const TDosArea& area);
