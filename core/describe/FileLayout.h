#pragma once
// Where the headers and every section lie in the file and in the image in
// memory, as two ordered lists of regions that a picture can draw to scale.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pe/PeSummary.h"

enum class LayoutRegionKind : std::uint8_t {
    Headers,    // 0 up to SizeOfHeaders (in memory rounded up to SectionAlignment)
    Section,    // one section's raw data, or its virtual range
    Gap,        // bytes no header or section claims
    Overlay,    // the file's bytes after the last section's raw data
    BeyondEnd,  // the part of the headers or a section past the end of the file or of SizeOfImage
};

// "headers", "section", "gap", "overlay", "past the end".
std::string_view LayoutKindName(LayoutRegionKind kind);

inline constexpr std::size_t kNoSectionIndex = std::numeric_limits<std::size_t>::max();

struct LayoutRegion {
    LayoutRegionKind Kind = LayoutRegionKind::Gap;
    // The section's name with control bytes as \xHH, "headers" for the
    // headers and their part past the end; empty for gaps and the overlay.
    std::string Name;
    // File offsets on the file bar, RVAs on the memory bar. 64 bits: a
    // section's end may lie past 4 GiB.
    std::uint64_t Start = 0;
    std::uint64_t Size = 0;
    // Index in the section table (from 0) of a section or its part past the end.
    std::size_t SectionIndex = kNoSectionIndex;
    // Some byte of this region is claimed by another region as well.
    bool Overlaps = false;

    std::uint64_t End() const { return Start + Size; }
    bool operator==(const LayoutRegion&) const = default;
};

struct LayoutSpan {
    std::uint64_t Start = 0;
    std::uint64_t End = 0;
    bool operator==(const LayoutSpan&) const = default;
};

// One bar of the picture: the file, or the image in memory.
struct LayoutBar {
    // The file's size, or SizeOfImage: what the bar shows to scale. Regions
    // of kind BeyondEnd lie at or after it.
    std::uint64_t Length = 0;
    // Sorted by Start (then by End). Within [0, Length) every byte belongs to
    // at least one region; headers and sections may overlap each other.
    std::vector<LayoutRegion> Regions;
    // Sections that take no room on this bar (no raw data; no virtual size
    // and no raw data), in table order; Start is where they would begin.
    std::vector<LayoutRegion> Empty;
    // The stretches that two or more regions claim, in order, merged.
    std::vector<LayoutSpan> OverlapSpans;
    // The end of the last region, past Length when something runs past it.
    std::uint64_t Extent() const;
};

struct FileLayoutMap {
    LayoutBar File;
    LayoutBar Memory;
};

// The layout of a loaded image (Status 2) whose file holds fileSize bytes;
// an empty map for any other summary. The number of regions is at most a
// small multiple of the number of sections, whatever the values say.
FileLayoutMap BuildFileLayout(const TFileStruct& summary, std::int64_t fileSize);
