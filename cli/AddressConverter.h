#pragma once
// The converter's arithmetic: one address of a loaded target in its three
// forms, through the section table and the image base.

#include <cstdint>
#include <optional>

#include "PeSummary.h"

enum class AddressKind { Va, Rva, Offset };

struct AddressForms {
    std::uint32_t Va = 0;
    std::uint32_t Rva = 0;
    std::uint32_t Offset = 0;
};

// The three forms of input read as an address of the given kind, or nullopt
// when no section holds it ("Out Of Range !!"). VA and RVA differ by the
// image base with 32-bit unsigned wrap-around.
std::optional<AddressForms> ConvertAddress(const TFileStruct& summary, AddressKind kind, std::uint32_t input);
