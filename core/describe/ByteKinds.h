#pragma once
// What each byte of the file is part of, for the hex view's tints: the
// headers, a section's data, the data a directory entry points to, the
// overlay, or nothing (a gap).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "describe/FileLayout.h"
#include "pe/PeSummary.h"

enum class ByteKind : std::uint8_t { Gap, Headers, SectionData, Directory, Overlay };

class ByteKindMap {
public:
    ByteKindMap() = default;
    // From a loaded image's file layout and its data directories (each
    // directory's bytes in the file through the address map; Security's
    // entry holds a file offset).
    ByteKindMap(const TFileStruct& summary, const FileLayoutMap& layout);

    // A directory's data lies over a section's; a byte no region claims, or
    // past every region, is a gap.
    ByteKind At(std::uint64_t offset) const;

private:
    struct Span {
        std::uint64_t Start = 0;
        std::uint64_t End = 0;
        ByteKind Kind = ByteKind::Gap;
    };
    std::vector<Span> directories_;  // at most sixteen
    std::vector<Span> regions_;      // the file bar's, sorted by start
};

class AddressMap;

// "headers", "section data", "directory data", "overlay", "gap".
const char* ByteKindName(ByteKind kind);

// Where a byte of the file lies, for the hex view's status line:
// "Offset 00000400 · RVA 00001000 (.text) · section data"; the RVA is left
// out for a byte no section maps (the overlay, a gap).
std::string BytePlaceText(const TFileStruct& summary, const AddressMap& map, const ByteKindMap& kinds,
                          std::uint64_t offset);

// The file offset of an address the user typed in hex ("0x" allowed), as a
// file offset or as an RVA through the address map; Problem says why there
// is none ("no bytes in the file", "past the end of the file").
struct TypedAddress {
    std::optional<std::uint64_t> Offset;
    std::string Problem;
};
TypedAddress FindTypedAddress(std::string_view typed, bool isRva, const AddressMap& map, std::uint64_t fileSize);
