#pragma once
// The format's structures (pe/FieldTable.h) read through an image reader,
// by RVA or by file offset.

#include <cstdint>
#include <span>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

// Reads the structure at rva through reader, by the image's layout (PE32+
// wide), at most size bytes of it (a structure that states its own size:
// the load configuration). Fields past the end of the image or of the file
// are Missing.
StructValues ReadStruct(ImageReader& reader, std::uint32_t rva, std::span<const FieldSpec> table,
                        std::uint32_t size = 0xFFFFFFFFu);
// The same at a file offset, for what the format addresses so (a debug
// entry's CodeView record).
StructValues ReadStructAtOffset(ImageReader& reader, std::int64_t offset, std::span<const FieldSpec> table,
                                std::uint32_t size = 0xFFFFFFFFu);
