#include "AddressConversion.h"

#include <cstddef>
#include <vector>

namespace {

std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Walks the table from the last entry to the first. Only the last section is
// bounded by its own size; every other section reaches to the start of the
// entry that follows it in the table (not the next higher address).
template <typename StartOf, typename SizeOf, typename OtherStartOf>
std::int32_t Convert(const TFileStruct& summary, std::int32_t address, StartOf start, SizeOf size,
                     OtherStartOf otherStart) {
    const std::vector<TSectionEntry>& sections = summary.Sections;
    // Only the entries that were read exist, whatever the declared count.
    std::size_t n = static_cast<std::size_t>(summary.NumberOfSections < 0 ? 0 : summary.NumberOfSections);
    if (n > sections.size()) n = sections.size();
    if (n < 1) return -1;
    for (std::size_t i = n; i >= 1; --i) {
        const TSectionEntry& entry = sections[i - 1];
        const std::int32_t from = start(entry);
        const std::int32_t to = i == n ? Wrap(static_cast<std::int64_t>(start(sections[n - 1])) + size(sections[n - 1]))
                                       : start(sections[i]);
        if (from <= address && address <= to) {
            return Wrap(static_cast<std::int64_t>(address) - from + otherStart(entry));
        }
    }
    return -1;
}

}  // namespace

std::int32_t RvaToOffset(const TFileStruct& summary, std::int32_t rva) {
    return Convert(
        summary, rva, [](const TSectionEntry& e) { return e.VOffset; }, [](const TSectionEntry& e) { return e.VSize; },
        [](const TSectionEntry& e) { return e.ROffset; });
}

std::int32_t OffsetToRva(const TFileStruct& summary, std::int32_t offset) {
    return Convert(
        summary, offset, [](const TSectionEntry& e) { return e.ROffset; }, [](const TSectionEntry& e) { return e.RSize; },
        [](const TSectionEntry& e) { return e.VOffset; });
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
