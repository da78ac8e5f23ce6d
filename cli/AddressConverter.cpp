#include "AddressConverter.h"

#include "AddressConversion.h"

namespace {

// The conversions answer -1 for an address that no section holds. A section
// table placed at 0x80000000 or above would make every answer negative; those
// addresses are as unusable as -1, so any negative answer is out of range.
std::optional<std::uint32_t> InRange(std::int32_t converted) {
    if (converted < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(converted);
}

}  // namespace

std::optional<AddressForms> ConvertAddress(const TFileStruct& summary, AddressKind kind, std::uint32_t input) {
    const auto imageBase = static_cast<std::uint32_t>(summary.ImageBase);
    AddressForms forms;
    switch (kind) {
        case AddressKind::Va: {
            forms.Va = input;
            forms.Rva = input - imageBase;
            const auto offset = InRange(RvaToOffset(summary, static_cast<std::int32_t>(forms.Rva)));
            if (!offset) {
                return std::nullopt;
            }
            forms.Offset = *offset;
            return forms;
        }
        case AddressKind::Rva: {
            forms.Rva = input;
            forms.Va = input + imageBase;
            const auto offset = InRange(RvaToOffset(summary, static_cast<std::int32_t>(input)));
            if (!offset) {
                return std::nullopt;
            }
            forms.Offset = *offset;
            return forms;
        }
        case AddressKind::Offset: {
            forms.Offset = input;
            const auto rva = InRange(OffsetToRva(summary, static_cast<std::int32_t>(input)));
            if (!rva) {
                return std::nullopt;
            }
            forms.Rva = *rva;
            forms.Va = *rva + imageBase;
            return forms;
        }
    }
    return std::nullopt;
}
