#pragma once
// RVA <-> file offset of a summary, by the loader's address map
// (AddressMap.h). -1 means that the image holds no such address, or (for an
// RVA) that its bytes are not in the file: the loader fills them with zeros.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pe/PeSummary.h"

std::int32_t RvaToOffset(const TFileStruct& summary, std::int32_t rva);
std::int32_t OffsetToRva(const TFileStruct& summary, std::int32_t offset);

// The converter's arithmetic, shared by the converter window and `convert`:
// one address of a loaded target in its three forms, through the section
// table and the image base.
enum class AddressKind { Va, Rva, Offset };

struct AddressForms {
    std::uint64_t Va = 0;  // 64 bits in a PE32+ image; 32 in any other
    std::uint32_t Rva = 0;
    std::uint32_t Offset = 0;
};

// The three forms of input read as an address of the given kind, or nullopt
// when the image holds no such address ("Out Of Range !!"). An RVA without
// bytes in the file still converts (its offset by the section's arithmetic);
// SectionOfAddress tells that it has none. VA and RVA differ by the
// image base with 32-bit unsigned wrap-around; in a PE32+ image by its 64-bit
// image base, and a VA whose RVA does not fit 32 bits is out of range. Input
// other than a PE32+ VA is cut to 32 bits.
std::optional<AddressForms> ConvertAddress(const TFileStruct& summary, AddressKind kind, std::uint64_t input);

// Hex digits a VA of the summary is shown and typed with: 16 in a PE32+ image, 8 in any other.
inline int VaDigitsOf(const TFileStruct& summary) { return summary.IsPe32Plus() ? 16 : 8; }

// The section a conversion went through: the one whose range held the input
// (by RVA for a VA or RVA, by file offset for an offset), or the headers.
struct HoldingSection {
    std::size_t Index = 0;  // in the table, from 0
    std::string Name;
    // The address lies at or past the end of the section's raw data: memory
    // the loader fills with zeros, with no bytes in the file. The offset
    // computed for it points at whatever follows.
    bool NoFileBytes = false;
    // No section holds it: the headers do, offset and RVA alike.
    bool InHeaders = false;
};

// nullopt exactly when ConvertAddress gives nullopt ("Out Of Range !!").
std::optional<HoldingSection> SectionOfAddress(const TFileStruct& summary, AddressKind kind, std::uint32_t input);
std::optional<HoldingSection> SectionOfRva(const TFileStruct& summary, std::uint32_t rva);
