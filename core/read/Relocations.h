#pragma once
// The base relocation table: its blocks (a page address and the entries for
// that page) and each entry's type and offset within the page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "read/ImageReader.h"

inline constexpr std::size_t kMaxRelocationBlocks = 65536;
inline constexpr std::size_t kMaxRelocationEntries = 1u << 21;

// What the relocation reader keeps at most; a reader that reaches a cap
// stops there and says so in the list's note.
struct RelocationLimits {
    std::size_t Blocks = kMaxRelocationBlocks;
    std::size_t Entries = kMaxRelocationEntries;
};

struct TRelocationBlock {
    std::uint32_t PageRva = 0;
    std::uint32_t BlockSize = 0;
    // Each entry: type in the top 4 bits, offset in the page in the low 12.
    std::vector<std::uint16_t> Entries;
    // Where the block's header lies in the file; nullopt in a virtual tail.
    std::optional<std::uint64_t> FileOffset;
};

struct TRelocationList : ReadNote {
    std::vector<TRelocationBlock> Blocks;
    std::size_t EntryCount = 0;  // over all blocks, padding entries (type 0) included
};

// Reads the base relocation blocks through reader, up to the directory's size.
TRelocationList ReadRelocations(ImageReader& reader, const RelocationLimits& limits = {});
