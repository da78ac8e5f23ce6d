// Converts addresses through a section table made of the input's bytes.
#include <cstring>

#include "Utiles.h"

namespace {
// Moves data and size past what it read, so repeated calls walk the input. With fewer than 4 bytes
// left the rest of the value stays zero, and an empty input gives 0.
std::int32_t Take(const std::uint8_t*& data, std::size_t& size) {
    std::int32_t value = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFileStruct summary;
    // Drawn separately from the entries, so this count, 0 to 63, can disagree with the number
    // pushed, at most 40.
    summary.NumberOfSections = Take(data, size) & 0x3F;
    const std::int32_t address = Take(data, size);
    while (size > 0 && summary.Sections.size() < 40) {
        TSectionEntry entry;
        entry.VOffset = Take(data, size);
        entry.VSize = Take(data, size);
        entry.ROffset = Take(data, size);
        entry.RSize = Take(data, size);
        summary.Sections.push_back(entry);
    }
    const std::int32_t offset = RvaToOffset(summary, address);
    const std::int32_t rva = OffsetToRva(summary, address);
    (void)offset;
    (void)rva;
    return 0;
}
