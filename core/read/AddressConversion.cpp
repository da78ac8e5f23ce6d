#include "read/AddressConversion.h"

#include <cstddef>

#include "read/AddressMap.h"

std::int32_t RvaToOffset(const TFileStruct& summary, std::int32_t rva) {
    const auto place = AddressMap(summary).FromRva(static_cast<std::uint32_t>(rva));
    if (!place || !place->HasFileBytes || place->Offset > 0x7FFFFFFFu) return -1;
    return static_cast<std::int32_t>(place->Offset);
}

std::int32_t OffsetToRva(const TFileStruct& summary, std::int32_t offset) {
    if (offset < 0) return -1;
    const auto place = AddressMap(summary).FromOffset(static_cast<std::uint32_t>(offset));
    if (!place || place->Rva > 0x7FFFFFFFu) return -1;
    return static_cast<std::int32_t>(place->Rva);
}

std::optional<AddressForms> ConvertAddress(const TFileStruct& summary, AddressKind kind, std::uint64_t input) {
    const bool wide = summary.IsPe32Plus();
    // The VA of an RVA: 32-bit wrap-around, or the 64-bit sum in PE32+.
    const auto vaOf = [&summary, wide](std::uint32_t rva) -> std::uint64_t {
        if (wide) return summary.ImageBase64 + rva;
        return static_cast<std::uint32_t>(rva + static_cast<std::uint32_t>(summary.ImageBase));
    };
    const AddressMap map(summary);
    const auto narrow = static_cast<std::uint32_t>(input);
    AddressForms forms;
    switch (kind) {
        case AddressKind::Va:
        case AddressKind::Rva: {
            if (kind == AddressKind::Rva) {
                forms.Rva = narrow;
            } else if (wide) {
                const std::uint64_t rva = input - summary.ImageBase64;
                if (input < summary.ImageBase64 || rva > 0xFFFFFFFFu) return std::nullopt;
                forms.Rva = static_cast<std::uint32_t>(rva);
            } else {
                forms.Rva = narrow - static_cast<std::uint32_t>(summary.ImageBase);
            }
            const auto place = map.FromRva(forms.Rva);
            // An offset past 32 bits cannot be shown in the converter's boxes.
            if (!place || place->Offset > 0xFFFFFFFFu) return std::nullopt;
            forms.Va = kind == AddressKind::Va && !wide ? narrow : vaOf(forms.Rva);
            if (kind == AddressKind::Va && wide) forms.Va = input;
            forms.Offset = static_cast<std::uint32_t>(place->Offset);
            return forms;
        }
        case AddressKind::Offset: {
            const auto place = map.FromOffset(narrow);
            if (!place) return std::nullopt;
            forms.Offset = narrow;
            forms.Rva = place->Rva;
            forms.Va = vaOf(place->Rva);
            return forms;
        }
    }
    return std::nullopt;
}

std::optional<HoldingSection> SectionOfAddress(const TFileStruct& summary, AddressKind kind, std::uint32_t input) {
    const std::optional<AddressForms> forms = ConvertAddress(summary, kind, input);
    if (!forms) return std::nullopt;
    const AddressMap map(summary);
    const auto place = kind == AddressKind::Offset ? map.FromOffset(forms->Offset) : map.FromRva(forms->Rva);
    if (!place) return std::nullopt;
    if (place->InHeaders) return HoldingSection{0, {}, false, true};
    return HoldingSection{place->Section, summary.Sections[place->Section].Name, !place->HasFileBytes, false};
}

std::optional<HoldingSection> SectionOfRva(const TFileStruct& summary, std::uint32_t rva) {
    return SectionOfAddress(summary, AddressKind::Rva, rva);
}
