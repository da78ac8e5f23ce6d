#include "describe/FileLayout.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "io/Alignment.h"
#include "io/TextUtils.h"
#include "read/Overlay.h"

namespace {

// Header values are unsigned dwords kept in signed fields.
std::uint64_t Dword(std::int32_t value) { return static_cast<std::uint32_t>(value); }

constexpr std::string_view kHeadersName = "headers";

// Adds what the headers or a section claim: the part before the bar's end as
// it is, the rest as a region past the end. Nothing for an empty range.
void AddClaim(LayoutBar& bar, LayoutRegionKind kind, const std::string& name, std::uint64_t start, std::uint64_t size,
              std::size_t sectionIndex) {
    if (size == 0) return;
    const std::uint64_t end = start + size;
    if (start < bar.Length) {
        bar.Regions.push_back({kind, name, start, std::min(end, bar.Length) - start, sectionIndex, false});
    }
    if (end > bar.Length) {
        const std::uint64_t beyond = std::max(start, bar.Length);
        bar.Regions.push_back({LayoutRegionKind::BeyondEnd, name, beyond, end - beyond, sectionIndex, false});
    }
}

void SortRegions(std::vector<LayoutRegion>& regions) {
    std::stable_sort(regions.begin(), regions.end(), [](const LayoutRegion& a, const LayoutRegion& b) {
        return a.Start != b.Start ? a.Start < b.Start : a.End() < b.End();
    });
}

// regions are sorted by start and none is empty. A region overlaps an earlier
// one when it starts before the furthest end so far, and a later one when the
// next region starts before its own end: two passes instead of every pair.
void MarkOverlaps(std::vector<LayoutRegion>& regions) {
    std::uint64_t furthestEnd = 0;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        LayoutRegion& region = regions[i];
        if (i > 0 && region.Start < furthestEnd) region.Overlaps = true;
        if (i + 1 < regions.size() && regions[i + 1].Start < region.End()) region.Overlaps = true;
        furthestEnd = std::max(furthestEnd, region.End());
    }
}

// The stretches two or more regions claim. At one position ends count before
// starts, so regions that only touch do not overlap.
std::vector<LayoutSpan> OverlapSpansOf(const std::vector<LayoutRegion>& regions) {
    std::vector<std::pair<std::uint64_t, int>> edges;
    edges.reserve(regions.size() * 2);
    for (const LayoutRegion& region : regions) {
        edges.emplace_back(region.Start, +1);
        edges.emplace_back(region.End(), -1);
    }
    std::sort(edges.begin(), edges.end());
    std::vector<LayoutSpan> spans;
    int depth = 0;
    for (const auto& [position, step] : edges) {
        const int before = depth;
        depth += step;
        if (before < 2 && depth >= 2) {
            if (!spans.empty() && spans.back().End == position) {
                spans.back().End = 0;  // reopened where it closed: one span
            } else {
                spans.push_back({position, 0});
            }
        } else if (before >= 2 && depth < 2) {
            spans.back().End = position;
        }
    }
    return spans;
}

// Fills the stretches of [0, Length) that no region claims: gaps before
// overlayStart, overlay from there on.
void AddUnclaimed(LayoutBar& bar, std::uint64_t overlayStart) {
    std::vector<LayoutRegion> unclaimed;
    const auto add = [&](std::uint64_t start, std::uint64_t end) {
        if (start < overlayStart) {
            const std::uint64_t gapEnd = std::min(end, overlayStart);
            unclaimed.push_back({LayoutRegionKind::Gap, {}, start, gapEnd - start, kNoSectionIndex, false});
            start = gapEnd;
        }
        if (start < end)
            unclaimed.push_back({LayoutRegionKind::Overlay, {}, start, end - start, kNoSectionIndex, false});
    };
    std::uint64_t cursor = 0;
    for (const LayoutRegion& region : bar.Regions) {
        if (region.Start >= bar.Length) break;  // only parts past the end follow
        if (region.Start > cursor) add(cursor, region.Start);
        cursor = std::max(cursor, region.End());
    }
    if (cursor < bar.Length) add(cursor, bar.Length);
    bar.Regions.insert(bar.Regions.end(), unclaimed.begin(), unclaimed.end());
    SortRegions(bar.Regions);
}

void FinishBar(LayoutBar& bar, std::uint64_t overlayStart) {
    SortRegions(bar.Regions);
    MarkOverlaps(bar.Regions);
    bar.OverlapSpans = OverlapSpansOf(bar.Regions);
    AddUnclaimed(bar, overlayStart);
}

LayoutBar FileBar(const TFileStruct& summary, std::uint64_t fileSize, const std::vector<std::string>& names) {
    LayoutBar bar;
    bar.Length = fileSize;
    bar.Regions.reserve(2 * summary.Sections.size() + 2);
    AddClaim(bar, LayoutRegionKind::Headers, std::string(kHeadersName), 0, Dword(summary.SizeOfHeaders),
             kNoSectionIndex);
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        const TSectionEntry& section = summary.Sections[i];
        if (section.RSize == 0) {
            bar.Empty.push_back({LayoutRegionKind::Section, names[i], Dword(section.ROffset), 0, i, false});
            continue;
        }
        AddClaim(bar, LayoutRegionKind::Section, names[i], Dword(section.ROffset), Dword(section.RSize), i);
    }
    const std::optional<TOverlay> overlay = FindOverlay(summary, static_cast<std::int64_t>(fileSize));
    FinishBar(bar, overlay ? static_cast<std::uint64_t>(overlay->Offset) : fileSize);
    return bar;
}

LayoutBar MemoryBar(const TFileStruct& summary, const std::vector<std::string>& names) {
    LayoutBar bar;
    bar.Length = Dword(summary.SizeOfImage);
    bar.Regions.reserve(2 * summary.Sections.size() + 2);
    const std::uint64_t alignment = Dword(summary.SectionAlignment);
    AddClaim(bar, LayoutRegionKind::Headers, std::string(kHeadersName), 0,
             RoundUp(Dword(summary.SizeOfHeaders), alignment), kNoSectionIndex);
    for (std::size_t i = 0; i < summary.Sections.size(); ++i) {
        const TSectionEntry& section = summary.Sections[i];
        // The loader maps SizeOfRawData bytes for a section that declares no virtual size.
        const std::uint64_t declared = section.VSize != 0 ? Dword(section.VSize) : Dword(section.RSize);
        if (declared == 0) {
            bar.Empty.push_back({LayoutRegionKind::Section, names[i], Dword(section.VOffset), 0, i, false});
            continue;
        }
        AddClaim(bar, LayoutRegionKind::Section, names[i], Dword(section.VOffset), RoundUp(declared, alignment), i);
    }
    FinishBar(bar, bar.Length);  // an image has no overlay
    return bar;
}

}  // namespace

std::string_view LayoutKindName(LayoutRegionKind kind) {
    switch (kind) {
        case LayoutRegionKind::Headers:
            return "headers";
        case LayoutRegionKind::Section:
            return "section";
        case LayoutRegionKind::Gap:
            return "gap";
        case LayoutRegionKind::Overlay:
            return "overlay";
        case LayoutRegionKind::BeyondEnd:
            return "past the end";
    }
    return "gap";
}

std::uint64_t LayoutBar::Extent() const {
    std::uint64_t extent = Length;
    for (const LayoutRegion& region : Regions) extent = std::max(extent, region.End());
    return extent;
}

FileLayoutMap BuildFileLayout(const TFileStruct& summary, std::int64_t fileSize) {
    if (summary.Status != kStatusLoaded) return {};
    std::vector<std::string> names;
    names.reserve(summary.Sections.size());
    for (const TSectionEntry& section : summary.Sections) names.push_back(PrintableName(section.Name));
    FileLayoutMap map;
    map.File = FileBar(summary, static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0)), names);
    map.Memory = MemoryBar(summary, names);
    return map;
}
