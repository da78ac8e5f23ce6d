#pragma once
// Makers of described nodes: a node's tree columns are made here once, for
// every part of the tree; the text and JSON renderings read its typed value.

#include <cstdint>
#include <string>
#include <string_view>

#include "describe/DescribedNode.h"

// A made text (UTF-8) as a tree row shows it: control characters, which
// would break the row, become dots.
std::string Shown(std::string_view text);

// A group of nodes: its children are its members (or its elements).
StructureNode Group(std::string name, std::string key, JsonShape shape = JsonShape::Object, std::string decoded = {});

// A number shown as digits hex digits, with what it means.
StructureNode Number(std::string name, std::string key, std::uint64_t value, int digits, std::string decoded = {});

// Adds a line of text to parent, shown in the tree and the text, not in
// JSON; nothing for an empty reason.
void AddNote(StructureNode& parent, std::string_view reason);
