#include "read/AddressMap.h"

#include <algorithm>

#include "io/Alignment.h"
#include "pe/PeSummary.h"

namespace {

constexpr std::uint32_t kRawOffsetUnit = 0x200;
constexpr std::uint32_t kPageSize = 0x1000;

std::uint32_t EffectiveSectionAlignment(std::uint32_t sectionAlignment, std::uint32_t fileAlignment) {
    return sectionAlignment < kPageSize ? fileAlignment : sectionAlignment;
}

}  // namespace

// The unit stays 0x200 even when File Alignment is larger. A pointer of 0x3F0 becomes 0x200 under
// a File Alignment of 0x200 or 0x1000, but stays 0x3F0 under 0x10.
std::uint64_t LoaderRawOffset(std::uint32_t pointerToRawData, std::uint32_t fileAlignment) {
    if (fileAlignment < kRawOffsetUnit) return pointerToRawData;
    return pointerToRawData / kRawOffsetUnit * kRawOffsetUnit;
}

// With Section Alignment 0x1000, 0x1234 becomes 0x1000; with both alignments at 0x20 it becomes
// 0x1220. An alignment of 0 leaves the address alone, which also avoids a division by zero.
std::uint32_t LoaderVirtualAddress(std::uint32_t virtualAddress, std::uint32_t sectionAlignment,
                                   std::uint32_t fileAlignment) {
    const std::uint32_t alignment = EffectiveSectionAlignment(sectionAlignment, fileAlignment);
    if (alignment == 0) return virtualAddress;
    return virtualAddress / alignment * alignment;
}

AddressMap::AddressMap(const TFileStruct& summary) {
    const auto fileAlignment = static_cast<std::uint32_t>(summary.FileAlignment);
    const auto sectionAlignment = static_cast<std::uint32_t>(summary.SectionAlignment);
    const std::uint32_t virtualAlignment = EffectiveSectionAlignment(sectionAlignment, fileAlignment);
    // The max with 0 keeps a negative NumberOfSections from turning into a huge unsigned count.
    const std::size_t count =
        std::min<std::size_t>(summary.Sections.size(), static_cast<std::size_t>(std::max(summary.NumberOfSections, 0)));

    std::vector<MappedSection> all;
    all.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TSectionEntry& entry = summary.Sections[i];
        const auto virtualAddress = static_cast<std::uint32_t>(entry.VOffset);
        const auto virtualSize = static_cast<std::uint32_t>(entry.VSize);
        const auto rawSize = static_cast<std::uint32_t>(entry.RSize);
        const auto rawOffset = static_cast<std::uint32_t>(entry.ROffset);
        MappedSection mapped;
        mapped.Index = i;
        mapped.VStart = LoaderVirtualAddress(virtualAddress, sectionAlignment, fileAlignment);
        mapped.VirtualAddressRounded = mapped.VStart != virtualAddress;
        // The size is rounded on its own and added to the rounded start: a start of 0x1000 and a
        // virtual size of 0x1800 with alignment 0x1000 end at 0x3000.
        mapped.VEnd = mapped.VStart + RoundUp(virtualSize != 0 ? virtualSize : rawSize, virtualAlignment);
        mapped.RStart = LoaderRawOffset(rawOffset, fileAlignment);
        mapped.RawOffsetRounded = mapped.RStart != rawOffset;
        // A raw offset of 0 means no data in the file (uninitialised data).
        mapped.FileBytes =
            rawOffset == 0 ? 0 : (fileAlignment >= kRawOffsetUnit ? RoundUp(rawSize, fileAlignment) : rawSize);
        all.push_back(mapped);
    }
    // The sort has to be stable: sections with equal starts must stay in table order for the pass
    // below to let the earlier one win.
    std::stable_sort(all.begin(), all.end(),
                     [](const MappedSection& a, const MappedSection& b) { return a.VStart < b.VStart; });
    // Sorted by address, the table indexes still ascend only if the table was in address order
    // already. Equal starts don't count as out of order, because the sort kept them in place.
    outOfOrder_ = !std::is_sorted(all.begin(), all.end(),
                                  [](const MappedSection& a, const MappedSection& b) { return a.Index < b.Index; });

    // A section ends where the next higher one starts. Of sections starting
    // at the same address, the first in the table wins: a later one keeps
    // only what reaches past all earlier ones (its effective start), so the
    // kept ranges never overlap and one search finds the holder.
    std::uint64_t covered = 0;
    // Take A at 0x1000 to 0x3000, B at 0x1000 to 0x5000 and C at 0x4000, in table order. A is kept
    // whole; B is cut to end at 0x4000 and gets the effective start 0x3000; C starts at 0x4000.
    // B's VStart stays 0x1000, because its file offsets are still counted from there.
    for (std::size_t i = 0; i < all.size(); ++i) {
        MappedSection& s = all[i];
        // Searching for a strictly greater start skips sections that share this one's start;
        // otherwise the first of them would be cut to nothing.
        const auto next = std::upper_bound(all.begin() + static_cast<std::ptrdiff_t>(i), all.end(), s.VStart,
                                           [](std::uint32_t v, const MappedSection& m) { return v < m.VStart; });
        if (next != all.end()) s.VEnd = std::min<std::uint64_t>(s.VEnd, next->VStart);
        // Raw data past the section's last mapped address has no RVA, so it isn't counted as file
        // bytes. This has to follow the cut of VEnd.
        s.FileBytes = std::min(s.FileBytes, s.VEnd - s.VStart);
        if (s.VEnd <= covered) continue;
        sections_.push_back(s);
        effectiveStarts_.push_back(std::max<std::uint64_t>(s.VStart, covered));
        covered = s.VEnd;
    }

    headerEnd_ = static_cast<std::uint32_t>(summary.SizeOfHeaders);
    if (!all.empty()) headerEnd_ = std::min(headerEnd_, all.front().VStart);

    // Raw data shared by two sections, or by a section and the headers.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> raw;
    // Goes over all sections, including those dropped above for having no addresses left: their
    // raw data can still overlap.
    for (const MappedSection& s : all) {
        if (s.FileBytes > 0) raw.emplace_back(s.RStart, s.RStart + s.FileBytes);
    }
    std::sort(raw.begin(), raw.end());
    // Starts at the full Size Of Headers, not at headerEnd_, which the first section may have cut.
    // Ranges that merely touch don't overlap: with headers up to 0x400, raw data from 0x400 is
    // fine and from 0x300 sets the flag.
    std::uint64_t rawCovered = static_cast<std::uint32_t>(summary.SizeOfHeaders);
    for (const auto& [from, to] : raw) {
        if (from < rawCovered) overlaps_ = true;
        rawCovered = std::max(rawCovered, to);
    }
}

std::optional<AddressPlace> AddressMap::FromRva(std::uint32_t rva) const {
    // The kept ranges [effective start, VEnd) are disjoint and sorted: only
    // the last one starting at or before rva can hold it.
    const auto it = std::upper_bound(effectiveStarts_.begin(), effectiveStarts_.end(), std::uint64_t{rva});
    if (it != effectiveStarts_.begin()) {
        const MappedSection& s = sections_[static_cast<std::size_t>(it - effectiveStarts_.begin()) - 1];
        if (rva < s.VEnd) {
            AddressPlace place;
            place.Rva = rva;
            place.Section = s.Index;
            // Counted from VStart, not from the effective start. For a section at 0x1000 to 0x3000
            // with 0x600 file bytes at 0x400, RVA 0x1200 gives offset 0x600 and a run of 0x400,
            // while RVA 0x1800 lies in the zero-filled tail with a run of 0x1800.
            const std::uint64_t within = rva - s.VStart;
            place.Offset = s.RStart + within;
            place.HasFileBytes = within < s.FileBytes;
            place.RunLength = place.HasFileBytes ? s.FileBytes - within : s.VEnd - rva;
            place.RawOffsetRounded = s.RawOffsetRounded;
            return place;
        }
    }
    if (rva < headerEnd_) {
        AddressPlace place;
        place.Rva = rva;
        place.Offset = rva;
        place.InHeaders = true;
        place.RunLength = headerEnd_ - rva;
        return place;
    }
    return std::nullopt;
}

std::optional<AddressPlace> AddressMap::FromOffset(std::uint64_t offset) const {
    // The first section in the table whose raw data holds the offset.
    const MappedSection* holder = nullptr;
    // A plain walk, since raw ranges may overlap and needn't follow address order. The list is
    // sorted by address, so the lowest table index has to be picked by comparison.
    for (const MappedSection& s : sections_) {
        if (s.FileBytes == 0 || offset < s.RStart || offset - s.RStart >= s.FileBytes) continue;
        if (!holder || s.Index < holder->Index) holder = &s;
    }
    if (holder) {
        const std::uint64_t within = offset - holder->RStart;
        AddressPlace place;
        place.Rva = static_cast<std::uint32_t>(holder->VStart + within);
        place.Offset = offset;
        place.Section = holder->Index;
        place.RunLength = holder->FileBytes - within;
        place.RawOffsetRounded = holder->RawOffsetRounded;
        return place;
    }
    if (offset < headerEnd_) {
        AddressPlace place;
        place.Rva = static_cast<std::uint32_t>(offset);
        place.Offset = offset;
        place.InHeaders = true;
        place.RunLength = headerEnd_ - offset;
        return place;
    }
    return std::nullopt;
}
