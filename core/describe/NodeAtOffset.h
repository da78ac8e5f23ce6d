#pragma once
// Which described node holds a byte of the file: what the hex view selects
// in the tree when the user selects bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "describe/DescribedNode.h"

// The row numbers, from root's children down, of the deepest node whose
// bytes [Offset, Offset + Size) hold offset (the smallest where two are as
// deep); empty when no node below root holds it. Groups without bytes of
// their own are looked into. The work is bounded whatever the file: a list
// made on demand is searched by halving when it is long (its entries lie in
// file order, as every reader lists them), and only lists that could hold
// the byte are looked into.
std::vector<std::size_t> PathToNodeAt(const StructureNode& root, std::uint64_t offset);

// The bytes a node's row stands for, as offset and size: its own, or for a
// group without bytes of its own (the optional header's fields) the stretch
// from the first to the end of the last its stored children stand for;
// size 0 when none has any.
struct NodeSpan {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    bool operator==(const NodeSpan&) const = default;
};
NodeSpan BytesOf(const StructureNode& node);

// Whether node's own bytes hold offset.
inline bool NodeHolds(const StructureNode& node, std::uint64_t offset) {
    return node.Size > 0 && offset >= node.Offset && offset - node.Offset < node.Size;
}
