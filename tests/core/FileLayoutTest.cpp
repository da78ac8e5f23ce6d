// Where the headers, sections, gaps and overlay lie in the file and in memory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "PeBuilder.h"
#include "describe/FileLayout.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"

namespace {

// Checks how BuildFileLayout divides a PE image into regions, once by file offset and once by
// virtual address. The table test builds each image in memory, passes it through SummaryOfImage
// and BuildFileLayout, and compares the text that Describe and DescribeSpans make of the two bars,
// so one string checks kind, order, bounds and overlap marks together. Bounds are half-open and
// written by Hex in uppercase without a prefix. Further tests cover section indices, a summary
// that is not a PE file, and header values near 2^32.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// One bar as a line: "headers[0,400) .text[400,600)* gap[600,800) past:.data[800,A00)",
// a star marking a region that overlaps another, then the sections without room.
std::string Describe(const LayoutBar& bar) {
    // Regions are written in the order the bar holds them, so a comparison with the expected text
    // also checks the sorting.
    std::string text;
    for (const LayoutRegion& region : bar.Regions) {
        if (!text.empty()) text += ' ';
        switch (region.Kind) {
            case LayoutRegionKind::Headers:
            case LayoutRegionKind::Section:
                text += region.Name;
                break;
            // A region beyond the end keeps the name of what it was cut from: .data at [600,A00)
            // in a file of 0x800 bytes gives ".data[600,800) past:.data[800,A00)".
            case LayoutRegionKind::BeyondEnd:
                text += "past:" + region.Name;
                break;
            case LayoutRegionKind::Gap:
            case LayoutRegionKind::Overlay:
                text += LayoutKindName(region.Kind);
                break;
        }
        text += "[" + Hex(region.Start) + "," + Hex(region.End()) + ")";
        if (region.Overlaps) text += "*";
    }
    // Entries without room have no end to print, so they show their start alone and come after the
    // regions, wherever they lie.
    for (const LayoutRegion& empty : bar.Empty) text += " empty:" + empty.Name + "@" + Hex(empty.Start);
    return text;
}

// Joins the spans without a separator. A bar without overlaps gives an empty string, which is what
// the overlap fields of a Case default to.
std::string DescribeSpans(const LayoutBar& bar) {
    std::string text;
    for (const LayoutSpan& span : bar.OverlapSpans) text += "[" + Hex(span.Start) + "," + Hex(span.End) + ")";
    return text;
}

TEST(FileLayout, RegionsOfTheFileAndOfTheImage) {
    struct Case {
        const char* Name;
        std::function<Bytes()> Image;
        std::string File;
        std::string Memory;
        std::string FileOverlaps = {};
        std::string MemoryOverlaps = {};
    };
    // AddSection takes the virtual size, the virtual address, the raw size and the raw offset, in
    // that order. In the first case .text has a virtual size of 0x150, which rounds up to the
    // 0x1000 alignment and fills [1000,2000); .data is exactly 0x1000 long and gets no extra page.
    const Case cases[] = {
        {"ordinary file",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".text", 0x150, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,600) .data[600,800)", "headers[0,1000) .text[1000,2000) .data[2000,3000)"},
        {"gaps between sections, in the file and in memory",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             // .text ends at 0x600 in the file and at 0x2000 in memory, while .data starts at
             // 0x800 and 0x3000, so each bar gets a gap of its own.
             builder.AddSection(".data", 0x200, 0x3000, 0x200, 0x800, kDataSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,600) gap[600,800) .data[800,A00)",
         "headers[0,1000) .text[1000,2000) gap[2000,3000) .data[3000,4000)"},
        {"overlapping raw data and virtual ranges",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".text", 0x2000, 0x1000, 0x400, 0x400, kCodeSectionFlags);
             // .data lies wholly inside .text in both bars: raw [600,800) within [400,800), and
             // virtual 0x2000 + 0x800, rounded up to 0x3000, within [1000,3000). Both partners get
             // the star, and the shared span is listed once.
             builder.AddSection(".data", 0x800, 0x2000, 0x200, 0x600, kDataSectionFlags);
             // Starts exactly where the other two end, at 0x800 and 0x3000. With half-open bounds,
             // touching is not overlapping, so .rsrc carries no star.
             builder.AddSection(".rsrc", 0x200, 0x3000, 0x200, 0x800, kRdataSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,800)* .data[600,800)* .rsrc[800,A00)",
         "headers[0,1000) .text[1000,3000)* .data[2000,3000)* .rsrc[3000,4000)", "[600,800)", "[2000,3000)"},
        {"headers reaching into the first section",
         [] {
             PeImageBuilder builder;
             // Headers up to 0x600 cover the first 0x200 bytes of .text's raw data at 0x400. In
             // memory they round up to 0x1000, where .text begins, so the overlap exists in the
             // file alone.
             builder.Header().SizeOfHeaders = 0x600;
             builder.AddSection(".text", 0x200, 0x1000, 0x400, 0x400, kCodeSectionFlags);
             return builder.Build();
         },
         "headers[0,600)* .text[400,800)*", "headers[0,1000) .text[1000,2000)", "[400,600)"},
        {"section with no raw data, and one with no size at all",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             // The two bars judge emptiness separately: with no raw data .bss is empty in the
             // file, yet its virtual size of 0x1800 rounds up to 0x2000 bytes in memory.
             builder.AddSection(".bss", 0x1800, 0x2000, 0, 0, kDataSectionFlags);
             // Both sizes are 0, so the section is listed as empty in both bars, at its raw offset
             // and at its RVA.
             builder.AddSection(".none", 0, 0x4000, 0, 0x600, kDataSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,600) empty:.bss@0 empty:.none@600",
         "headers[0,1000) .text[1000,2000) .bss[2000,4000) empty:.none@4000"},
        {"virtual size 0 maps the raw data",
         [] {
             PeImageBuilder builder;
             // The raw size of 0x1200 stands in for the virtual size: 0x1000 + 0x1200 = 0x2200,
             // rounded up to 0x3000. SizeOfImage has to reach that far, or the tail would be
             // reported as past the end.
             builder.Header().SizeOfImage = 0x3000;
             builder.AddSection(".text", 0, 0x1000, 0x1200, 0x400, kCodeSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,1600)", "headers[0,1000) .text[1000,3000)"},
        {"overlay after the last section's raw data",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             Bytes image = builder.Build();
             // The section's raw data ends at 0x600, so the 0x100 bytes added behind it form the
             // overlay.
             image.resize(0x700, 0xAB);
             return image;
         },
         "headers[0,400) .text[400,600) overlay[600,700)", "headers[0,1000) .text[1000,2000)"},
        {"no section holds raw data: the rest of the file is a gap",
         [] {
             PeImageBuilder builder;
             builder.AddSection(".bss", 0x200, 0x1000, 0, 0, kDataSectionFlags);
             Bytes image = builder.Build();
             // Without raw data there is no last section for an overlay to follow, so the bytes
             // from 0x400 on count as a gap.
             image.resize(0x500);
             return image;
         },
         "headers[0,400) gap[400,500) empty:.bss@0", "headers[0,1000) .bss[1000,2000)"},
        {"a gap before the last section, the overlay after it",
         [] {
             PeImageBuilder builder;
             // Raw data at 0x600 leaves [400,600) unclaimed after the headers. Unclaimed bytes
             // before the last raw data are a gap, those after it an overlay.
             builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x600, kCodeSectionFlags);
             Bytes image = builder.Build();
             image.resize(0xA00);
             return image;
         },
         "headers[0,400) gap[400,600) .text[600,800) overlay[800,A00)", "headers[0,1000) .text[1000,2000)"},
        {"sections running past the end of the file and of SizeOfImage",
         [] {
             PeImageBuilder builder;
             // Cuts .data's virtual range [2000,3000) at 0x2800. The part inside and the part
             // beyond become two regions of the same section.
             builder.Header().SizeOfImage = 0x2800;
             builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             builder.AddSection(".data", 0x1000, 0x2000, 0x400, 0x600, kDataSectionFlags);
             builder.AddSection(".far", 0x1000, 0x5000, 0x200, 0x1000, kDataSectionFlags);
             Bytes image = builder.Build();
             // The file ends in the middle of .data's raw range [600,A00). .far starts at 0x1000,
             // wholly past the end, and the hole between A00 and 1000 is not reported as a gap.
             image.resize(0x800);
             return image;
         },
         "headers[0,400) .text[400,600) .data[600,800) past:.data[800,A00) past:.far[1000,1200)",
         "headers[0,1000) .text[1000,2000) .data[2000,2800) past:.data[2800,3000) past:.far[5000,6000)"},
        {"headers past the end of a cut-short file",
         [] {
             PeImageBuilder builder;
             Bytes image = builder.Build();
             // SizeOfHeaders still says 0x400, so the last 0x100 bytes are shown past the end. The
             // memory bar is measured against SizeOfImage and does not change.
             image.resize(0x300);
             return image;
         },
         "headers[0,300) past:headers[300,400)", "headers[0,1000)"},
        {"PE32+",
         [] {
             PeImageBuilder builder;
             builder.Pe32Plus();
             builder.Header().Machine = 0x8664;
             // With an alignment of 0x200, .text's 0x300 bytes round up to 0x400 and .pdata's 0x10
             // to 0x200, which leaves [800,A00) free in memory.
             builder.Header().SectionAlignment = 0x200;
             builder.AddSection(".text", 0x300, 0x400, 0x400, 0x400, kCodeSectionFlags);
             builder.AddSection(".pdata", 0x10, 0xA00, 0x200, 0x800, kRdataSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .text[400,800) .pdata[800,A00)", "headers[0,400) .text[400,800) gap[800,A00) .pdata[A00,C00)"},
        {"control bytes in a section name",
         [] {
             PeImageBuilder builder;
             // The byte 0x1B must come out as the four characters \x1B, while the printable
             // characters around it stay as they are.
             builder.AddSection(std::string(".t\x1B[2J", 6), 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
             return builder.Build();
         },
         "headers[0,400) .t\\x1B[2J[400,600)", "headers[0,1000) .t\\x1B[2J[1000,2000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes image = c.Image();
        const TFileStruct summary = SummaryOfImage(image);
        // A summary that did not load gives empty bars, so the comparisons below would say nothing
        // about the layout.
        ASSERT_EQ(summary.Status, kStatusLoaded);
        const FileLayoutMap map = BuildFileLayout(summary, static_cast<std::int64_t>(image.size()));
        EXPECT_EQ(map.File.Length, image.size());
        EXPECT_EQ(map.Memory.Length, static_cast<std::uint32_t>(summary.SizeOfImage));
        EXPECT_EQ(Describe(map.File), c.File);
        EXPECT_EQ(Describe(map.Memory), c.Memory);
        EXPECT_EQ(DescribeSpans(map.File), c.FileOverlaps);
        EXPECT_EQ(DescribeSpans(map.Memory), c.MemoryOverlaps);
    }
}

TEST(FileLayout, SectionIndicesFollowTheTable) {
    PeImageBuilder builder;
    builder.AddSection(".b", 0x200, 0x2000, 0x200, 0x600, kDataSectionFlags);
    builder.AddSection(".a", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    // The file length 0x800 is the end of .b's raw data, so neither an overlay nor a cut region
    // disturbs the indices.
    const FileLayoutMap map = BuildFileLayout(SummaryOfImage(builder.Build()), 0x800);
    // Regions are sorted by position, so .a comes before .b although the table lists it second.
    // The assertion also guards the subscripts below.
    ASSERT_EQ(Describe(map.File), "headers[0,400) .a[400,600) .b[600,800)");
    EXPECT_EQ(map.File.Regions[0].SectionIndex, kNoSectionIndex);
    // SectionIndex refers to the section table, not to the place in the bar: .a is region 1 and
    // table entry 1, .b is region 2 and table entry 0.
    EXPECT_EQ(map.File.Regions[1].SectionIndex, 1u);
    EXPECT_EQ(map.File.Regions[2].SectionIndex, 0u);
    EXPECT_EQ(map.Memory.Regions[1].SectionIndex, 1u);
}

TEST(FileLayout, NotAPeFileHasNoRegions) {
    TFileStruct summary;
    summary.Status = kStatusNotPe;
    // A header size is set so that a headers region would appear if the status were ignored.
    summary.SizeOfHeaders = 0x400;
    const FileLayoutMap map = BuildFileLayout(summary, 0x1000);
    EXPECT_TRUE(map.File.Regions.empty());
    EXPECT_TRUE(map.Memory.Regions.empty());
}

// 65,535 section headers with every size near 2^32, no SizeOfImage and no
// alignment (or the largest): ends past 4 GiB stay exact, the region lists
// stay proportional to the table, and the overlap marking is not quadratic.
TEST(FileLayout, HostileValuesStayBoundedAndExact) {
    struct Case {
        const char* Name;
        std::uint32_t SectionAlignment;
        std::uint32_t SizeOfImage;
    };
    for (const Case& c : {Case{"alignment 0, SizeOfImage 0", 0, 0},
                          Case{"alignment 0x80000000, SizeOfImage 0xFFFFFFFF", 0x80000000, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.Name);
        PeImageBuilder builder;
        builder.Header().NumberOfSections = 0xFFFF;
        builder.Header().SectionAlignment = c.SectionAlignment;
        builder.Header().SizeOfImage = c.SizeOfImage;
        Bytes image = builder.Build();
        SetHeaderField(image, "SizeOfHeaders", 0xFFFFFFFF);  // after Build(), so as not to pad the file to it
        for (std::size_t i = 0; i < 0xFFFF; ++i) {
            // The first header holds the largest values; the others shrink and
            // now and then lose their virtual size or their raw data.
            const auto spread = static_cast<std::uint32_t>(i * 0x10000);
            // spread reaches at most 65534 * 0x10000 = 0xFFFE0000, so the shrinking values stop at
            // 0x1FFFF and do not wrap. Entry 0 keeps every maximum, on which the extents below
            // depend; entry 1 has both sizes and its raw offset at 0, and the differing moduli mix
            // the other combinations.
            SetSectionFields(image, i,
                             {{"name", SectionNameValue(i % 2 == 0 ? ".big" : ".odd")},
                              {"vSize", i % 3 == 1 ? 0 : 0xFFFFFFFF - spread},
                              {"vOffset", 0xFFFFFFFF - spread},
                              {"rSize", i % 5 == 1 ? 0 : 0xFFFFFFFF},
                              {"rOffset", i % 7 == 1 ? 0 : 0xFFFFF000}});
        }
        const TFileStruct summary = SummaryOfImage(image);
        ASSERT_EQ(summary.Sections.size(), 0xFFFFu);

        const auto started = std::chrono::steady_clock::now();
        const FileLayoutMap map = BuildFileLayout(summary, static_cast<std::int64_t>(image.size()));
        // Comparing every pair of 65,535 sections would take billions of steps; the limit is loose
        // enough for slow machines and still catches that.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

        for (const LayoutBar* bar : {&map.File, &map.Memory}) {
            EXPECT_LE(bar->Regions.size(), 4 * summary.Sections.size() + 4);
            EXPECT_LE(bar->OverlapSpans.size(), 2 * summary.Sections.size() + 2);
            for (const LayoutRegion& region : bar->Regions) {
                // Regions without size belong in Empty, not in this list.
                ASSERT_GT(region.Size, 0u);
                ASSERT_GT(region.End(), region.Start) << "an end wrapped";
                // The largest end possible here is just under 8 GiB, so 16 GiB leaves room for
                // rounding and still catches a runaway sum.
                ASSERT_LE(region.End(), std::uint64_t{1} << 34);
            }
        }
        // The headers claim 4 GiB of a file of 2.6 MB: cut at its end, the rest past it.
        EXPECT_EQ(map.File.Regions.front().Kind, LayoutRegionKind::Headers);
        EXPECT_EQ(map.File.Regions.front().End(), image.size());
        // Entry 0 sets the extent: its raw offset 0xFFFFF000 plus its raw size 0xFFFFFFFF is
        // 0x1FFFFEFFF, which needs more than 32 bits.
        EXPECT_EQ(map.File.Extent(), std::uint64_t{0xFFFFF000} + 0xFFFFFFFF);
        if (c.SectionAlignment == 0) {
            EXPECT_EQ(map.Memory.Extent(), std::uint64_t{0xFFFFFFFF} + 0xFFFFFFFF);
            // With a SizeOfImage of 0 the image ends where it starts, so even the headers lie
            // beyond it.
            for (const LayoutRegion& region : map.Memory.Regions) EXPECT_EQ(region.Kind, LayoutRegionKind::BeyondEnd);
        } else {
            // The size 0xFFFFFFFF rounds up to 0x100000000 under the 0x80000000 alignment, while
            // the start 0xFFFFFFFF is kept as it is.
            EXPECT_EQ(map.Memory.Extent(), std::uint64_t{0xFFFFFFFF} + 0x100000000);
        }
    }
}

}  // namespace
