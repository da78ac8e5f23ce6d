#include "AddressConversion.h"

#include <cstddef>
#include <vector>

namespace {

std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Walks the table from the last entry to the first. Only the last section is
// bounded by its own size; every other section reaches to the start of the
// entry that follows it in the table (not the next higher address).
template <typename StartOf, typename SizeOf>
std::optional<std::size_t> EntryHolding(const TFileStruct& summary, std::int32_t address, StartOf start, SizeOf size) {
    const std::vector<TSectionEntry>& sections = summary.Sections;
    // Only the entries that were read exist, whatever the declared count.
    std::size_t n = static_cast<std::size_t>(summary.NumberOfSections < 0 ? 0 : summary.NumberOfSections);
    if (n > sections.size()) n = sections.size();
    if (n < 1) return std::nullopt;
    for (std::size_t i = n; i >= 1; --i) {
        const std::int32_t from = start(sections[i - 1]);
        const std::int32_t to = i == n ? Wrap(static_cast<std::int64_t>(start(sections[n - 1])) + size(sections[n - 1]))
                                       : start(sections[i]);
        if (from <= address && address <= to) return i - 1;
    }
    return std::nullopt;
}

template <typename StartOf, typename SizeOf, typename OtherStartOf>
std::int32_t Convert(const TFileStruct& summary, std::int32_t address, StartOf start, SizeOf size,
                     OtherStartOf otherStart) {
    const std::optional<std::size_t> index = EntryHolding(summary, address, start, size);
    if (!index) return -1;
    const TSectionEntry& entry = summary.Sections[*index];
    return Wrap(static_cast<std::int64_t>(address) - start(entry) + otherStart(entry));
}

std::int32_t VOffsetOf(const TSectionEntry& e) { return e.VOffset; }
std::int32_t VSizeOf(const TSectionEntry& e) { return e.VSize; }
std::int32_t ROffsetOf(const TSectionEntry& e) { return e.ROffset; }
std::int32_t RSizeOf(const TSectionEntry& e) { return e.RSize; }

}  // namespace

std::int32_t RvaToOffset(const TFileStruct& summary, std::int32_t rva) {
    return Convert(summary, rva, VOffsetOf, VSizeOf, ROffsetOf);
}

std::int32_t OffsetToRva(const TFileStruct& summary, std::int32_t offset) {
    return Convert(summary, offset, ROffsetOf, RSizeOf, VOffsetOf);
}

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

std::optional<AddressForms> ConvertAddress(const TFileStruct& summary, AddressKind kind, std::uint64_t input) {
    const bool wide = summary.IsPe32Plus();
    // The VA of an RVA: 32-bit wrap-around, or the 64-bit sum in PE32+.
    const auto vaOf = [&summary, wide](std::uint32_t rva) -> std::uint64_t {
        if (wide) return summary.ImageBase64 + rva;
        return static_cast<std::uint32_t>(rva + static_cast<std::uint32_t>(summary.ImageBase));
    };
    const auto offsetOf = [&summary](std::uint32_t rva) {
        return InRange(RvaToOffset(summary, static_cast<std::int32_t>(rva)));
    };
    const auto narrow = static_cast<std::uint32_t>(input);
    AddressForms forms;
    switch (kind) {
        case AddressKind::Va: {
            if (wide) {
                const std::uint64_t rva = input - summary.ImageBase64;
                if (input < summary.ImageBase64 || rva > 0xFFFFFFFFu) return std::nullopt;
                forms.Va = input;
                forms.Rva = static_cast<std::uint32_t>(rva);
            } else {
                forms.Va = narrow;
                forms.Rva = narrow - static_cast<std::uint32_t>(summary.ImageBase);
            }
            const auto offset = offsetOf(forms.Rva);
            if (!offset) {
                return std::nullopt;
            }
            forms.Offset = *offset;
            return forms;
        }
        case AddressKind::Rva: {
            forms.Rva = narrow;
            forms.Va = vaOf(narrow);
            const auto offset = offsetOf(narrow);
            if (!offset) {
                return std::nullopt;
            }
            forms.Offset = *offset;
            return forms;
        }
        case AddressKind::Offset: {
            forms.Offset = narrow;
            const auto rva = InRange(OffsetToRva(summary, static_cast<std::int32_t>(narrow)));
            if (!rva) {
                return std::nullopt;
            }
            forms.Rva = *rva;
            forms.Va = vaOf(*rva);
            return forms;
        }
    }
    return std::nullopt;
}

std::optional<HoldingSection> SectionOfAddress(const TFileStruct& summary, AddressKind kind, std::uint32_t input) {
    const std::optional<AddressForms> forms = ConvertAddress(summary, kind, input);
    if (!forms) return std::nullopt;
    const std::optional<std::size_t> index =
        kind == AddressKind::Offset
            ? EntryHolding(summary, static_cast<std::int32_t>(forms->Offset), ROffsetOf, RSizeOf)
            : EntryHolding(summary, static_cast<std::int32_t>(forms->Rva), VOffsetOf, VSizeOf);
    if (!index) return std::nullopt;
    const TSectionEntry& entry = summary.Sections[*index];
    const std::uint32_t within = forms->Rva - static_cast<std::uint32_t>(entry.VOffset);
    return HoldingSection{*index, entry.Name, within >= static_cast<std::uint32_t>(entry.RSize)};
}

std::optional<HoldingSection> SectionOfRva(const TFileStruct& summary, std::uint32_t rva) {
    return SectionOfAddress(summary, AddressKind::Rva, rva);
}
