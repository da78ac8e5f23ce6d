/*
 * Walks the base relocation table block by block, each block found by adding the size of the one
 * before it, and copies the entries undecoded into the list. A block's size and both caps are
 * checked before its entries are allocated and read, and a block is stored only whole. When a
 * check or a read fails, the blocks already stored stay in the list.
 */
#include "read/Relocations.h"

#include "read/StructReads.h"

#include "io/ByteAccess.h"
#include "pe/Structures.h"

namespace {
constexpr std::uint32_t kBlockHeaderSize = StructSize(kRelocationBlockFields, false);
}

TRelocationList ReadRelocations(ImageReader& reader, const RelocationLimits& limits) {
    TRelocationList list;
    reader.SetContext("the relocation table");
    const auto directory = reader.Directory(DataDirectoryIndex::kBaseReloc);
    if (!directory || directory->Size == 0) return list;
    if (!reader.Holds(directory->Rva)) {
        list.Stop("The relocation table lies outside the image.");
        return list;
    }
    std::uint32_t used = 0;
    // The sum is taken in 64 bits so that it cannot wrap; used stays at or below Size because a
    // block larger than what is left is refused.
    while (used + std::uint64_t{kBlockHeaderSize} <= directory->Size) {
        const std::uint64_t at = std::uint64_t{directory->Rva} + used;
        StructValues header;
        if (at + kBlockHeaderSize <= 0xFFFFFFFFu)
            header = ReadStruct(reader, static_cast<std::uint32_t>(at), kRelocationBlockFields);
        if (at + kBlockHeaderSize > 0xFFFFFFFFu || !header.Complete()) {
            list.Stop("The relocation table runs past the end of the file.");
            break;
        }
        const auto page = static_cast<std::uint32_t>(header.Value("pageRva"));
        const auto size = static_cast<std::uint32_t>(header.Value("blockSize"));
        // A block that cannot hold its own header ends the table.
        if (size < kBlockHeaderSize || size > directory->Size - used) {
            // A header of zeros ends the table without a note.
            if (size != 0 || page != 0) list.Stop("The relocation table holds a block of a wrong size.");
            break;
        }
        if (list.Blocks.size() >= limits.Blocks) {
            list.Stop("The relocation list is incomplete: the table holds more than " + std::to_string(limits.Blocks) +
                      " blocks.");
            break;
        }
        // Entries take two bytes each, so a block of 12 bytes holds (12 - 8) / 2 = 2. An odd size
        // drops its last byte here, while used still moves on by the full size.
        const std::size_t count = (size - kBlockHeaderSize) / 2;
        if (list.EntryCount + count > limits.Entries) {
            list.Stop("The relocation list is incomplete: the table holds more than " + std::to_string(limits.Entries) +
                      " entries.");
            break;
        }
        std::vector<std::uint8_t> bytes(count * 2);
        if (!reader.ReadRva(static_cast<std::uint32_t>(at + kBlockHeaderSize), bytes)) {
            list.Stop("The relocation table runs past the end of the file.");
            break;
        }
        TRelocationBlock block{page, size, std::vector<std::uint16_t>(count), header.FileOffset};
        for (std::size_t i = 0; i < count; ++i) {
            block.Entries[i] = LittleEndian16(bytes.data() + 2 * i);
        }
        list.EntryCount += count;
        list.Blocks.push_back(std::move(block));
        used += size;
    }
    return list;
}
