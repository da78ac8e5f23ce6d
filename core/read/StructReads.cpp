/*
 * Sizes a buffer from the field table, shrinks it to the bytes that can be read and hands it to
 * DecodeStruct. Both readers share that path, one addressing by RVA and the other by file offset,
 * so a cut structure reaches the decoder as a shorter buffer and not as an error.
 */
#include "read/StructReads.h"

#include <algorithm>
#include <vector>

namespace {
// The bytes a structure may take: its last field's end, within size.
std::vector<std::uint8_t> Buffer(std::span<const FieldSpec> table, bool wide, std::uint32_t size) {
    return std::vector<std::uint8_t>(std::min(StructSize(table, wide), size));
}
}  // namespace

StructValues ReadStruct(ImageReader& reader, std::uint32_t rva, std::span<const FieldSpec> table, std::uint32_t size) {
    std::vector<std::uint8_t> bytes = Buffer(table, reader.Pe32Plus(), size);
    // The end of the address space ends the structure too.
    const std::uint64_t room = 0x100000000ull - rva;
    // For rva 0xFFFFFFF0 room is 16, so a 64-byte buffer shrinks to 16 bytes.
    if (bytes.size() > room) bytes.resize(static_cast<std::size_t>(room));
    bytes.resize(reader.ReadRvaSome(rva, bytes));
    StructValues values = DecodeStruct(bytes, table, reader.Pe32Plus(), size);
    values.Rva = rva;
    if (const auto place = reader.Map().FromRva(rva); place && place->HasFileBytes) values.FileOffset = place->Offset;
    return values;
}

StructValues ReadStructAtOffset(ImageReader& reader, std::int64_t offset, std::span<const FieldSpec> table,
                                std::uint32_t size) {
    std::vector<std::uint8_t> bytes = Buffer(table, reader.Pe32Plus(), size);
    const auto inFile = static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader.FileSize() - offset));
    if (offset < 0) bytes.clear();
    if (inFile < bytes.size()) bytes.resize(static_cast<std::size_t>(inFile));
    // A failed read empties the buffer; otherwise its zero fill would be decoded as real field
    // values.
    if (!bytes.empty() && !reader.Read(offset, bytes)) bytes.clear();
    StructValues values = DecodeStruct(bytes, table, reader.Pe32Plus(), size);
    if (offset >= 0) values.FileOffset = static_cast<std::uint64_t>(offset);
    return values;
}
