/*
 * Walks the base relocation table of a loaded image block by block and collects each block's page,
 * size and raw 16-bit entries. A block joins the list only after its bytes have been read whole,
 * so EntryCount matches the entries held in Blocks. Damage or a reached cap ends the walk with a
 * note, and the blocks gathered before it stay in the result.
 */
#include "Relocations.h"

#include <algorithm>

#include "BinaryFile.h"

namespace {
constexpr std::uint32_t kBlockHeaderSize = 8;
}

TRelocationList ReadRelocations(BinaryFile& source, const TFileStruct& summary) {
    TRelocationList list;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kBaseReloc];
    if (summary.Status != kStatusLoaded || directory.Rva == 0 || directory.Size == 0) return list;
    ImageReader reader(source, summary);
    const auto start = reader.OffsetOf(directory.Rva);
    if (!start) {
        list.Stop("The relocation table lies outside the file.");
        return list;
    }
    std::uint32_t used = 0;
    while (used + kBlockHeaderSize <= directory.Size) {
        const auto page = reader.U32(*start + used);
        const auto size = reader.U32(*start + used + 4);
        if (!page || !size) {
            list.Stop("The relocation table runs past the end of the file.");
            break;
        }
        // A block that cannot hold its own header ends the table.
        if (*size < kBlockHeaderSize || *size > directory.Size - used) {
            // A header of two zeros counts as the table's end and leaves no note.
            if (*size != 0 || *page != 0) list.Stop("The relocation table holds a block of a wrong size.");
            break;
        }
        if (list.Blocks.size() >= kMaxRelocationBlocks) {
            list.Stop("The relocation list is incomplete: the table holds more than " +
                      std::to_string(kMaxRelocationBlocks) + " blocks.");
            break;
        }
        // A size of 12 gives (12 - 8) / 2 = 2 entries. With an odd size the last byte belongs to
        // no entry, but used still moves on by the full size.
        const std::size_t count = (*size - kBlockHeaderSize) / 2;
        // The cap counts the entries of all blocks together, and is tested before the buffer below
        // is allocated from a size the file dictates.
        if (list.EntryCount + count > kMaxRelocationEntries) {
            list.Stop("The relocation list is incomplete: the table holds more than " +
                      std::to_string(kMaxRelocationEntries) + " entries.");
            break;
        }
        std::vector<std::uint8_t> bytes(count * 2);
        if (!reader.Read(*start + used + kBlockHeaderSize, bytes)) {
            list.Stop("The relocation table runs past the end of the file.");
            break;
        }
        TRelocationBlock block{*page, *size, std::vector<std::uint16_t>(count)};
        for (std::size_t i = 0; i < count; ++i) {
            block.Entries[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        list.EntryCount += count;
        list.Blocks.push_back(std::move(block));
        used += *size;
    }
    return list;
}
