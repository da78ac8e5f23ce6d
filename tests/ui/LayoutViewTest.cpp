// The layout picture: what lies under a point of each bar, to scale at any
// width, what hovering shows, and that tiny regions can still be reached.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LayoutGeometry.h"
#include "LayoutView.h"
#include "LayoutViewLook.h"
#include "PeBuilder.h"
#include "describe/FileLayout.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"

namespace {

// Parses the image and lays it out against the length the caller's bytes really have. An image cut
// short or lengthened after Build() therefore yields a region past the end or an overlay, although
// its headers are unchanged. The status check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
FileLayoutMap LayoutOf(const Bytes& image) {
    const TFileStruct summary = SummaryOfImage(image);
    EXPECT_EQ(summary.Status, kStatusLoaded);
    return BuildFileLayout(summary, static_cast<std::int64_t>(image.size()));
}

// File: headers [0,400) .text [400,800) gap [800,C00) .data [C00,1000).
// Memory: headers [0,1000) .text [1000,2000) gap [2000,3000) .data [3000,4000).
Bytes FourRegionImage() {
    // AddSection takes the name, virtual size, RVA, raw size and raw offset. Each section is 0x400
    // bytes in the file, but in memory its range grows to the next 0x1000 boundary, so .text fills
    // [1000,2000) there.
    PeImageBuilder builder;
    builder.AddSection(".text", 0x400, 0x1000, 0x400, 0x400, kCodeSectionFlags);
    builder.AddSection(".data", 0x400, 0x3000, 0x400, 0xC00, kDataSectionFlags);
    return builder.Build();
}

// What lies at point: "section .text", "gap", "none".
std::string WhatIsAt(const LayoutView& view, QPoint point) {
    // The answer is the kind, then a space and the region's name if it has one. The headers region
    // is itself named "headers", which is why tests expect "headers headers", while a gap has no
    // name and reads just "gap".
    const std::optional<LayoutView::Hit> hit = view.RegionAt(point);
    if (!hit) return "none";
    const LayoutBar& bar = hit->Which == LayoutView::Bar::File ? view.Layout().File : view.Layout().Memory;
    const LayoutRegion& region = bar.Regions.at(hit->Region);
    std::string what(LayoutKindName(region.Kind));
    if (!region.Name.empty()) what += " " + region.Name;
    return what;
}

// The point at offset of a bar drawn wholly to one scale, half way down.
QPoint PointAt(const LayoutView& view, LayoutView::Bar which, std::uint64_t offset, std::uint64_t length) {
    // Holds only while the whole bar is in view and no region before the point is drawn wider than
    // its share. The product is taken in 64 bits before the division: on a bar 800 pixels wide,
    // offset 0x600 of 0x1000 gives 800 * 1536 / 4096 = 300. A length of zero would divide by zero.
    const QRect bar = view.BarRect(which);
    return {bar.left() + static_cast<int>(static_cast<std::uint64_t>(bar.width()) * offset / length), bar.center().y()};
}

TEST(LayoutView, EachBarShowsItsRegionsToScaleAtAnyWidth) {
    LayoutView view;
    // The layout is set once and the widget is resized afterwards, so the bars have to be worked
    // out again from the current width and not kept from the time of SetLayout.
    view.SetLayout(LayoutOf(FourRegionImage()));
    using Bar = LayoutView::Bar;
    struct Case {
        Bar Which;
        std::uint64_t Offset;
        std::string Expected;
    };
    // Each offset is the middle of its region, so rounding to whole pixels cannot push the point
    // into a neighbour even at the narrowest width.
    const Case cases[] = {
        {Bar::File, 0x200, "headers headers"},
        {Bar::File, 0x600, "section .text"},
        {Bar::File, 0xA00, "gap"},
        {Bar::File, 0xE00, "section .data"},
        {Bar::Memory, 0x800, "headers headers"},
        {Bar::Memory, 0x1800, "section .text"},
        {Bar::Memory, 0x2800, "gap"},
        {Bar::Memory, 0x3800, "section .data"},
    };
    for (const int width : {400, 640, 1400}) {
        SCOPED_TRACE(width);
        view.resize(width, view.sizeHint().height());
        for (const Case& c : cases) {
            // Each bar is scaled to its own length. File offset 0x600 of 0x1000 and RVA 0x1800 of
            // 0x4000 are both 37.5% along, so both fall in the same column.
            const std::uint64_t length = c.Which == Bar::File ? 0x1000 : 0x4000;
            SCOPED_TRACE(c.Offset);
            EXPECT_EQ(WhatIsAt(view, PointAt(view, c.Which, c.Offset, length)), c.Expected);
        }
        // Beside, between and below the bars there is nothing to hover.
        const QRect file = view.BarRect(Bar::File);
        const QRect memory = view.BarRect(Bar::Memory);
        // QRect's bottom() and right() are the last pixels inside the rectangle, so a strict
        // comparison is enough to show that the bars do not touch. The points tested below lie
        // clear of those edges.
        EXPECT_LT(file.bottom(), memory.top());
        EXPECT_EQ(WhatIsAt(view, {file.left() - 4, file.center().y()}), "none");
        EXPECT_EQ(WhatIsAt(view, {file.center().x(), (file.bottom() + memory.top()) / 2}), "none");
        EXPECT_EQ(WhatIsAt(view, {memory.center().x(), memory.bottom() + 4}), "none");
        EXPECT_EQ(WhatIsAt(view, {file.right() + 2, file.center().y()}), "none");
    }
}

TEST(LayoutView, TooltipsNameKindStartEndAndSize) {
    PeImageBuilder builder;
    // The finer alignment keeps the small virtual ranges from being rounded up to 0x1000, so
    // .rdata at [1600,1800) can sit inside .text at [1000,1800). With Size Of Image at 0x2400,
    // .far's range [2000,2800) is split there and its last 0x400 bytes lie past the end.
    builder.Header().SectionAlignment = 0x200;
    builder.Header().SizeOfImage = 0x2400;
    builder.AddSection(".text", 0x800, 0x1000, 0x400, 0x400, kCodeSectionFlags);
    builder.AddSection(".rdata", 0x200, 0x1600, 0x200, 0x600, kRdataSectionFlags);  // inside .text
    builder.AddSection(".far", 0x800, 0x2000, 0x200, 0xA00, kDataSectionFlags);
    Bytes image = builder.Build();
    // The built image ends at 0xA00 + 0x200 = 0xC00, so cutting it to 0xB00 leaves [B00,C00)
    // claimed by the section table without bytes behind it.
    image.resize(0xB00);  // .far's raw data runs 0x100 bytes past the end

    LayoutView view;
    view.resize(900, view.sizeHint().height());
    view.SetLayout(LayoutOf(image));
    using Bar = LayoutView::Bar;
    // Finds the first region that starts exactly at the given offset and returns the centre of its
    // drawn rectangle. Going through RegionRect avoids working out a scale, which the parts past
    // the end would change.
    const auto regionPoint = [&](Bar which, std::uint64_t start) {
        const LayoutBar& bar = which == Bar::File ? view.Layout().File : view.Layout().Memory;
        for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
            if (bar.Regions[i].Start == start) return view.RegionRect(which, i).center();
        }
        // The lambda returns a point, so it cannot stop the test with an ASSERT. It records the
        // failure and returns the origin, which lies off the bars.
        ADD_FAILURE() << "no region starts at " << start;
        return QPoint();
    };
    struct Case {
        const char* Name;
        Bar Which;
        std::uint64_t Start;
        const char* Expected;
    };
    // The centre of .text is RVA 0x1400, before .rdata begins, so its tooltip mentions an overlap
    // but no second region. The centre of .rdata is 0x1700, which both sections hold: the inner
    // one is reported and .text follows as "Also here".
    const Case cases[] = {
        {"headers in the file", Bar::File, 0,
         "headers\nHeaders, up to Size Of Headers\nStart: 00000000 (file offset)\nEnd: 00000400\nSize: 00000400"},
        {"a section's virtual range", Bar::Memory, 0x1000,
         ".text\nSection 1, virtual range\nStart: 00001000 (RVA)\nEnd: 00001800\nSize: 00000800\n"
         "Overlaps another region"},
        {"a section inside another", Bar::Memory, 0x1600,
         ".rdata\nSection 2, virtual range\nStart: 00001600 (RVA)\nEnd: 00001800\nSize: 00000200\n"
         "Overlaps another region\nAlso here: .text"},
        {"raw data past the end of the file", Bar::File, 0xB00,
         ".far\nPast the end of the file (section 3)\nStart: 00000B00 (file offset)\nEnd: 00000C00\n"
         "Size: 00000100"},
        {"a virtual range past Size Of Image", Bar::Memory, 0x2400,
         ".far\nPast Size Of Image (section 3)\nStart: 00002400 (RVA)\nEnd: 00002800\nSize: 00000400"},
        {"a gap", Bar::File, 0x800,
         "Gap: bytes no header or section claims\nStart: 00000800 (file offset)\nEnd: 00000A00\n"
         "Size: 00000200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(view.ToolTipAt(regionPoint(c.Which, c.Start)).toStdString(), c.Expected);
    }
    EXPECT_TRUE(view.ToolTipAt({1, 1}).isEmpty());

    // The overlay gets its own words.
    PeImageBuilder withOverlay;
    withOverlay.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    // The image ends with .text's raw data at 0x400 + 0x200 = 0x600. Growing it to 0x1000 leaves
    // 0xA00 bytes that no section claims, and the point tested at 0xC00 lies among them.
    Bytes overlayImage = withOverlay.Build();
    overlayImage.resize(0x1000);
    view.SetLayout(LayoutOf(overlayImage));
    EXPECT_EQ(view.ToolTipAt(PointAt(view, Bar::File, 0xC00, 0x1000)).toStdString(),
              "Overlay: data after the last section's raw data\nStart: 00000600 (file offset)\nEnd: 00001000\n"
              "Size: 00000A00");
}

TEST(LayoutView, HoveringShowsTheTooltip) {
    LayoutView view;
    view.resize(640, view.sizeHint().height());
    view.SetLayout(LayoutOf(FourRegionImage()));
    view.show();
    const QPoint point = PointAt(view, LayoutView::Bar::File, 0x600, 0x1000);
    // The event is sent straight to the widget, so the test does not depend on the real pointer or
    // on the delay before a tooltip appears.
    QHelpEvent help(QEvent::ToolTip, point, view.mapToGlobal(point));
    QApplication::sendEvent(&view, &help);
    EXPECT_EQ(QToolTip::text(), view.ToolTipAt(point));
    EXPECT_TRUE(QToolTip::text().startsWith(".text\n"));
    // The tooltip belongs to the application and not to this widget, so it is hidden here to keep
    // it from outliving the test.
    QToolTip::hideText();
}

TEST(LayoutView, RightClickCopiesARegionsDetailsOrStart) {
    LayoutView view;
    view.resize(640, view.sizeHint().height());
    view.SetLayout(LayoutOf(FourRegionImage()));
    view.show();
    // Length is the length of the bar that Which names, needed to turn Offset into a pixel. The
    // offsets lie in the middle of a region while the copied text gives its start: a click at
    // 0xE00 copies 00000C00.
    struct Case {
        const char* Action;
        LayoutView::Bar Which;
        std::uint64_t Offset;
        std::uint64_t Length;
        const char* Expected;
    };
    const Case cases[] = {
        {"&Copy Details", LayoutView::Bar::File, 0xE00, 0x1000,
         ".data\nSection 2, raw data\nStart: 00000C00 (file offset)\nEnd: 00001000\nSize: 00000400"},
        {"Copy &Start Offset", LayoutView::Bar::File, 0xE00, 0x1000, "00000C00"},
        {"Copy &Start RVA", LayoutView::Bar::Memory, 0x3800, 0x4000, "00003000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        // Cleared for every case, so text left by an earlier case or another program cannot pass
        // for a copy that did not happen.
        QGuiApplication::clipboard()->clear();
        const QPoint point = PointAt(view, c.Which, c.Offset, c.Length);
        QContextMenuEvent click(QContextMenuEvent::Mouse, point, view.mapToGlobal(point));
        QApplication::sendEvent(&view, &click);
        // The menu is looked up after sendEvent has returned, so the view must open it without
        // waiting for a choice. A menu run with exec() would hold the test inside sendEvent.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // QAction::text() keeps the ampersand that marks the shortcut letter, so the expected
            // names carry it too. The start entry is worded by bar: an offset for the file, an RVA
            // for memory.
            if (action->text() == QString::fromUtf8(c.Action)) chosen = action;
        }
        ASSERT_NE(chosen, nullptr) << "no such entry in the menu";
        chosen->trigger();
        // Closed before the next case looks for the active popup. The check after the loop that no
        // popup is open also relies on this.
        menu->close();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.Expected);
    }
    // Outside the bars there is no menu.
    const QPoint outside(2, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, outside, view.mapToGlobal(outside));
    QApplication::sendEvent(&view, &click);
    // This proves something only because each menu opened in the loop was closed again.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A 0x200-byte section in a 4 MiB file is a fraction of a pixel wide; it is
// drawn a few pixels wide between its wide neighbours and can be hovered.
TEST(LayoutView, ATinySectionCanStillBeHovered) {
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x200;
    // The raw ranges follow one another without a gap: 0x400 + 0x1FFC00 = 0x200000, then 0x200200,
    // then 0x400000. At true scale .tiny would be under 640 * 512 / 4194304, about 0.08 of a
    // pixel. In memory its 0x10 bytes round up to one 0x1000 page, still a fraction of a pixel.
    builder.AddSection(".big", 0x200000, 0x1000, 0x1FFC00, 0x400, kCodeSectionFlags);
    builder.AddSection(".tiny", 0x10, 0x201000, 0x200, 0x200000, kDataSectionFlags);
    builder.AddSection(".rest", 0x1FFE00, 0x202000, 0x1FFE00, 0x200200, kDataSectionFlags);
    LayoutView view;
    view.resize(640, view.sizeHint().height());
    view.SetLayout(LayoutOf(builder.Build()));

    for (const LayoutView::Bar which : {LayoutView::Bar::File, LayoutView::Bar::Memory}) {
        const LayoutBar& bar = which == LayoutView::Bar::File ? view.Layout().File : view.Layout().Memory;
        // Starts at the number of regions, which is no valid index, so the ASSERT below catches a
        // bar without .tiny before the index is used.
        std::size_t tiny = bar.Regions.size();
        for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
            if (bar.Regions[i].Name == ".tiny") tiny = i;
        }
        ASSERT_LT(tiny, bar.Regions.size());
        const QRect rect = view.RegionRect(which, tiny);
        EXPECT_GE(rect.width(), LayoutView::kMinRegionWidth);
        EXPECT_EQ(WhatIsAt(view, rect.center()), "section .tiny");
        // Three pixels beyond either edge the neighbours must answer again, so widening the sliver
        // may not swallow more of them than its own drawn rectangle.
        EXPECT_EQ(WhatIsAt(view, {rect.left() - 3, rect.center().y()}), "section .big");
        EXPECT_EQ(WhatIsAt(view, {rect.right() + 3, rect.center().y()}), "section .rest");
    }
}

TEST(LayoutView, PaintsEmptyClearedAndHostileLayouts) {
    LayoutView view;
    view.resize(view.sizeHint());
    // Nothing has been loaded yet. Painting and hit testing must both cope with bars that have no
    // regions.
    EXPECT_FALSE(view.grab().isNull());
    EXPECT_FALSE(view.RegionAt(view.BarRect(LayoutView::Bar::File).center()));

    view.SetLayout(LayoutOf(FourRegionImage()));
    const QImage loaded = view.grab().toImage();
    // One section keeps its colour in both bars; the headers have another.
    // (Looked at near the top edge, above the names drawn in the middle.)
    const QPoint down(0, 6 - view.BarRect(LayoutView::Bar::File).height() / 2);
    // PointAt gives the middle of the bar's height, and adding down moves that to 6 pixels below
    // the top at any bar height. For a bar 40 pixels high the shift is 6 - 20 = -14.
    const QPoint fileText = PointAt(view, LayoutView::Bar::File, 0x600, 0x1000) + down;
    const QPoint memoryText = PointAt(view, LayoutView::Bar::Memory, 0x1100, 0x4000) + down;
    const QPoint fileHeaders = PointAt(view, LayoutView::Bar::File, 0x80, 0x1000) + down;
    EXPECT_EQ(loaded.pixelColor(fileText), loaded.pixelColor(memoryText));
    EXPECT_NE(loaded.pixelColor(fileText), loaded.pixelColor(fileHeaders));

    view.Clear();
    EXPECT_FALSE(view.grab().isNull());
    // The same point was .text a moment ago, so this shows that Clear drops the regions used for
    // hit testing and tooltips as well as the picture.
    EXPECT_FALSE(view.RegionAt(fileText));
    EXPECT_TRUE(view.ToolTipAt(fileText).isEmpty());

    // Size Of Image 0 and no alignment: the memory bar holds only what runs past its end.
    PeImageBuilder hostile;
    // With a Size Of Image of 0 even the headers lie past the end of the image, so the memory bar
    // has no ordinary region from which to take its scale.
    hostile.Header().SizeOfImage = 0;
    hostile.Header().SectionAlignment = 0;
    // The RVA plus the virtual size is 0xFFFFF000 + 0xFFFFFFFF = 0x1FFFFEFFF, which does not fit
    // in 32 bits. If the end wrapped round, the section would seem to end before it starts and
    // would not reach the right end of the bar.
    hostile.AddSection(".text", 0xFFFFFFFF, 0xFFFFF000, 0x200, 0x400, kCodeSectionFlags);
    view.SetLayout(LayoutOf(hostile.Build()));
    EXPECT_FALSE(view.grab().isNull());
    const QRect memory = view.BarRect(LayoutView::Bar::Memory);
    EXPECT_EQ(WhatIsAt(view, {memory.right() - 1, memory.center().y()}), "past the end .text");
    EXPECT_EQ(WhatIsAt(view, {memory.left() + 1, memory.center().y()}), "past the end headers");
}

}  // namespace

// --- Geometry: zoom, pan and where the names go -----------------------------

namespace {

// ClampZoom is checked with its limits worked out by hand, then MakeViewport is given the same
// unclamped zoom to show that it applies those limits itself. A zoom of 1 means the longest bar
// exactly fills the width.
TEST(LayoutGeometry, ZoomStaysBetweenTheWholeFileAndManyPixelsPerByte) {
    struct Case {
        const char* Name;
        int Width;
        std::uint64_t Longest;
        double Asked;
        double Expected;
    };
    // At 64 pixels a byte, 0x1000 bytes make a picture of 262,144 pixels, which is 327.68 times a
    // width of 800. The divisor is written 800.0 so that the fraction is not cut off.
    const double smallMax = 0x1000 * 64 / 800.0;
    const double hugeMax = static_cast<double>(kMaxPictureWidth) / 800;
    // The lower limit wins when the two cross: 4 bytes at 64 pixels each fill only 256 of 800
    // pixels, so the upper limit would be below 1 and the zoom stays at 1. Not-a-number also
    // becomes 1, while infinity becomes the maximum.
    const Case cases[] = {
        {"zoomed out past the whole file", 800, 0x1000, 0.25, 1.0},
        {"in range", 800, 0x1000, 3.0, 3.0},
        {"a byte 64 pixels wide at most", 800, 0x1000, 1e9, smallMax},
        {"not a number", 800, 0x1000, std::nan(""), 1.0},
        {"a wheel turned without end", 800, 0x1000, HUGE_VAL, smallMax},
        {"and back", 800, 0x1000, 0.0, 1.0},
        {"a file of 6 GiB: the picture's width is capped", 800, std::uint64_t{6} << 30, 1e12, hugeMax},
        {"the largest length there is", 800, ~std::uint64_t{0}, 1e12, hugeMax},
        {"a file of a few bytes cannot be zoomed", 800, 4, 8.0, 1.0},
        {"nothing loaded", 800, 0, 8.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DOUBLE_EQ(ClampZoom(c.Asked, c.Width, c.Longest), c.Expected);
        // The offset of a thousand million pixels is past the end of every picture tried here, so
        // each case also tests that the offset is clamped. At a zoom of 1 the picture is as wide
        // as the view and the largest offset is 0.
        const BarViewport view = MakeViewport(c.Width, c.Asked, 1'000'000'000, c.Longest);
        EXPECT_LE(view.Content, kMaxPictureWidth);
        EXPECT_GE(view.Content, view.Width);
        EXPECT_EQ(view.Offset, view.MaxOffset());  // an offset past the end is pulled back
    }
}

TEST(LayoutGeometry, OffsetsAndPixelsMapBothWaysWithoutOverflow) {
    struct Case {
        std::uint64_t Length;
        std::int64_t Width;
    };
    // The lengths grow to 2 to the power 50 together with the widest picture allowed, because the
    // product of offset and width is where the arithmetic could overflow.
    const Case cases[] = {{0x1000, 800},
                          {0x4000, kMaxPictureWidth},
                          {std::uint64_t{6} << 30, kMaxPictureWidth},
                          {std::uint64_t{1} << 50, kMaxPictureWidth}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        // Both ends must map exactly. The length itself is a valid offset, one past the last byte,
        // and maps to the full width, so the last region closes flush with the bar.
        EXPECT_EQ(PixelOfOffset(0, c.Length, c.Width), 0);
        EXPECT_EQ(PixelOfOffset(c.Length, c.Length, c.Width), c.Width);
        EXPECT_EQ(PixelOfOffset(c.Length * 2, c.Length, c.Width), c.Width);  // clamped to the end
        EXPECT_EQ(OffsetOfPixel(c.Width, c.Length, c.Width), c.Length);
        const std::uint64_t middle = c.Length / 2;
        // For 0x1000 bytes on 800 pixels the middle, 0x800, maps to pixel 400 and back to 400 *
        // 4096 / 800 = 2048, the same byte. With other sizes the rounding can lose up to a pixel's
        // worth of bytes.
        const std::int64_t pixel = PixelOfOffset(middle, c.Length, c.Width);
        EXPECT_NEAR(static_cast<double>(pixel), static_cast<double>(c.Width) / 2, 1.0);
        // The pixel's first byte is at most the byte it was asked for, and within a pixel of it.
        const std::uint64_t back = OffsetOfPixel(pixel, c.Length, c.Width);
        EXPECT_LE(back, middle + 1);
        EXPECT_GE(static_cast<double>(back) + static_cast<double>(c.Length) / static_cast<double>(c.Width) + 1,
                  static_cast<double>(middle));
    }
    // An empty bar must give 0 without a division by its length, and a pixel left of the bar
    // counts as its first byte and does not wrap to a huge unsigned offset.
    EXPECT_EQ(PixelOfOffset(5, 0, 800), 0);
    EXPECT_EQ(OffsetOfPixel(-5, 0x1000, 800), 0u);
}

TEST(LayoutGeometry, ZoomingKeepsThePointUnderTheAnchor) {
    struct Case {
        double From;
        double To;
        int Anchor;
    };
    // From 1 to 8 at anchor 400, the anchor is half way along the picture. The new picture is
    // 6,400 pixels wide, so half way is 3,200 and the offset becomes 3,200 - 400 = 2,800, well
    // inside the limit of 5,600. Going from 300 to 1 ends at the whole file, where the offset can
    // only be 0.
    const Case cases[] = {{1, 2, 0}, {1, 8, 400}, {1, 8, 799}, {8, 64, 123}, {64, 4, 600}, {300, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From << " to " << c.To << " at " << c.Anchor);
        // Built twice because the largest offset depends on the zoom. The first viewport tells
        // that limit and the second starts a third of the way along it: for a zoom of 8 that is
        // 5,600 / 3 = 1,866.
        BarViewport before = MakeViewport(800, c.From, 0, 0x1000);
        before = MakeViewport(800, c.From, before.MaxOffset() / 3, 0x1000);
        const BarViewport after = ZoomAround(before, c.To, c.Anchor, 0x1000);
        EXPECT_DOUBLE_EQ(after.Zoom(), ClampZoom(c.To, 800, 0x1000));
        // The point under the anchor is compared as a fraction of the whole picture, because its
        // pixel position changes with the zoom while its fraction should not.
        const double at = static_cast<double>(before.Offset + c.Anchor) / static_cast<double>(before.Content);
        const double now = static_cast<double>(after.Offset + c.Anchor) / static_cast<double>(after.Content);
        if (after.Offset > 0 && after.Offset < after.MaxOffset()) {  // else pulled back inside the picture
            // Offsets are whole pixels, so the fraction can shift slightly. The allowance is one
            // and a half pixels of the narrower picture, where a pixel stands for the most bytes.
            EXPECT_NEAR(now, at, 1.5 / static_cast<double>(std::min(before.Content, after.Content)));
        }
        EXPECT_GE(after.Offset, 0);
        EXPECT_LE(after.Offset, after.MaxOffset());
    }
    const BarViewport whole = MakeViewport(800, 1, 0, 0x1000);
    EXPECT_EQ(PanBy(whole, 50), whole);  // nothing to pan at the whole file
    // At a zoom of 4 the picture is 3,200 pixels wide and the largest offset 2,400. Starting from
    // 100, a pan of 50 gives 150, and the two larger pans stop at the ends.
    const BarViewport zoomed = MakeViewport(800, 4, 100, 0x1000);
    EXPECT_EQ(PanBy(zoomed, 50).Offset, 150);
    EXPECT_EQ(PanBy(zoomed, -500).Offset, 0);
    EXPECT_EQ(PanBy(zoomed, 1'000'000).Offset, zoomed.MaxOffset());
}

// What must hold for any placement: inside labels fit their region, outside
// ones sit in a row that exists with a leader under them that meets the
// region; no two labels of a row come closer than the gap, and no leader
// crosses a label on its way out.
void ExpectPlacementHolds(const std::vector<LabelRequest>& requests, const std::vector<LabelPlacement>& placed,
                          int areaLeft, int areaRight, int rowsAbove, int rowsBelow) {
    // Row 0 is inside the bar, negative rows are above it and positive rows below. Left and Right
    // bound half-open ranges, so a region at [100,103) covers pixels 100 to 102. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    for (const LabelPlacement& place : placed) {
        ASSERT_LT(place.Request, requests.size());
        const LabelRequest& request = requests[place.Request];
        EXPECT_EQ(place.Width, request.Width);
        EXPECT_GE(place.Left, areaLeft);
        EXPECT_LE(place.Left + place.Width, areaRight);
        EXPECT_GE(place.Row, -rowsAbove);
        EXPECT_LE(place.Row, rowsBelow);
        if (place.Row == 0) {
            EXPECT_GE(place.Left, request.Left);
            EXPECT_LE(place.Left + place.Width, request.Right);
        } else {
            // The leader's column must belong to both the region and the label. For a region
            // [100,103) under a label [82,122) the only choices are 100, 101 and 102.
            EXPECT_GE(place.LeaderX, std::max(request.Left, place.Left));
            EXPECT_LT(place.LeaderX, std::min(request.Right, place.Left + place.Width));
        }
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const LabelPlacement& a = placed[i];
            const LabelPlacement& b = placed[j];
            EXPECT_NE(a.Request, b.Request);
            if (a.Row == b.Row) {
                // Names inside the bar may touch, since each is already held within its own
                // region. Names in an outer row have nothing between them and need kLabelGap
                // pixels.
                const int gap = a.Row == 0 ? 0 : kLabelGap;
                EXPECT_TRUE(a.Left + a.Width + gap <= b.Left || b.Left + b.Width + gap <= a.Left)
                    << "requests " << a.Request << " and " << b.Request << " overlap in row " << a.Row;
            }
            // A leader passes the rows between the bar and its label.
            for (const auto& [outer, inner] : {std::pair{a, b}, std::pair{b, a}}) {
                // Only labels on the same side of the bar can be in the way, and of those only the
                // ones in a nearer row: a leader from row -2 passes row -1 but never row 1 or -3.
                // Each pair is tried both ways round, as either label may be the outer one.
                const bool sameSide = (outer.Row < 0 && inner.Row < 0) || (outer.Row > 0 && inner.Row > 0);
                if (!sameSide || std::abs(inner.Row) >= std::abs(outer.Row)) continue;
                EXPECT_TRUE(outer.LeaderX < inner.Left || outer.LeaderX >= inner.Left + inner.Width)
                    << "the leader of " << outer.Request << " crosses the label of " << inner.Request;
            }
        }
    }
}

TEST(LayoutGeometry, NamesTooBigForTheirRegionGoOutsideWithoutOverlapping) {
    struct Case {
        const char* Name;
        std::vector<LabelRequest> Requests;
        int Rows;
        std::size_t ExpectedPlaced;
        std::vector<int> ExpectedRows;  // of the first requests, in order; empty: not checked
    };
    // Regions at [x, x + 3) under a 40-pixel name, side by side.
    const auto slivers = [](int count, int from, int step) {
        // The fields are the region's left and right edge, the width of its name and a rank. Lower
        // ranks are placed first.
        std::vector<LabelRequest> requests;
        for (int i = 0; i < count; ++i) requests.push_back({from + i * step, from + i * step + 3, 40, 0});
        return requests;
    };
    std::vector<LabelRequest> tinyAmongLarge = {{0, 400, 40, 0}, {400, 403, 40, 0}, {403, 800, 40, 0}};
    std::vector<LabelRequest> crowd = {{0, 300, 40, 0}};
    // The slivers begin at 300, 305, 310, 315, 320 and 325, each 3 pixels wide. With the large
    // region in front they are requests 1 to 6, and the large region added next is request 7.
    for (const LabelRequest& sliver : slivers(6, 300, 5)) crowd.push_back(sliver);
    crowd.push_back({330, 800, 40, 0});
    // Either name would fit inside its own region, but the regions share the same stretch of row
    // 0, so the test expects the inner one to move out.
    std::vector<LabelRequest> nested = {{0, 800, 60, 0}, {380, 420, 30, 0}};  // one section inside another
    std::vector<LabelRequest> gapsLast = {{100, 103, 40, 1}, {104, 107, 40, 0}};
    // In the crowd the first five slivers take rows -1, 1, -2, 2 and -3, and the sixth returns to
    // row -1. That works only if the two names there leave room between them for the leaders that
    // rise from [310,313) to row -2 and from [320,323) to row -3.
    const Case cases[] = {
        {"a tiny section among large ones", tinyAmongLarge, 2, 3, {0, -1, 0}},
        {"six slivers side by side stagger over the rows", crowd, 3, 8, {0, -1, 1, -2, 2, -3, -1, 0}},
        {"more slivers than room: what fits", slivers(12, 300, 2), 2, 3, {-1, 1, 99}},
        {"no rows: only names that fit inside", tinyAmongLarge, 0, 2, {}},
        {"a name inside a section that holds it", nested, 1, 2, {0, -1}},
        {"a gap's name yields to a section's", gapsLast, 1, 2, {1, -1}},
        {"slivers far apart share the first row", slivers(5, 10, 150), 1, 5, {-1, -1, -1, -1, -1}},
        {"a name wider than the area", {{0, 3, 900, 0}}, 2, 0, {}},
        {"an empty region", {{50, 50, 10, 0}}, 2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<LabelPlacement> placed = PlaceLabels(c.Requests, 0, 800, c.Rows, c.Rows);
        ExpectPlacementHolds(c.Requests, placed, 0, 800, c.Rows, c.Rows);
        EXPECT_EQ(placed.size(), c.ExpectedPlaced);
        std::vector<int> rows;
        for (std::size_t i = 0; i < c.ExpectedRows.size(); ++i) {
            // Placements are looked up by request number, because the result need not come in the
            // order of the requests. The marker 99 is a row no case has and stands for a name that
            // was not placed.
            const auto found = std::find_if(placed.begin(), placed.end(),
                                            [i](const LabelPlacement& place) { return place.Request == i; });
            rows.push_back(found == placed.end() ? 99 : found->Row);
        }
        EXPECT_EQ(rows, c.ExpectedRows);
    }

    // A blocked stretch (the offsets under a bar) keeps names out of its row.
    const std::vector<LabelRequest> atStart = {{0, 3, 40, 0}};
    const LabelBlock offsets[] = {{-1, 0, 80}};
    // The name cannot slide out of the blocked stretch: its leader must stay on pixels 0 to 2 and
    // the label must cover it, so the label has to start there too. Row -1 is therefore closed and
    // row 1 is the only one left.
    const std::vector<LabelPlacement> placed = PlaceLabels(atStart, 0, 800, 1, 1, offsets);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].Row, 1);
}

TEST(LayoutGeometry, AHostileCrowdPlacesABoundedNumberOfNames) {
    std::vector<LabelRequest> requests;
    for (int i = 0; i < 50'000; ++i) requests.push_back({i % 800, i % 800 + 1, 30, i % 2});
    const std::vector<LabelPlacement> placed = PlaceLabels(requests, 0, 800, 3, 3);
    EXPECT_FALSE(placed.empty());
    EXPECT_LE(placed.size(), kMaxLabelRequests);
    // The limit applies to the requests looked at, not just to the names placed: whatever comes
    // after the first kMaxLabelRequests is never considered. That also keeps the pair-by-pair
    // check below affordable.
    for (const LabelPlacement& place : placed) EXPECT_LT(place.Request, kMaxLabelRequests);
    ExpectPlacementHolds(requests, placed, 0, 800, 3, 3);
}

}  // namespace

// --- The picture: its height, its names, zoom and pan -----------------------

namespace {

using Bar = LayoutView::Bar;

const LayoutBar& BarOf(const LayoutView& view, Bar which) {
    return which == Bar::File ? view.Layout().File : view.Layout().Memory;
}

// A 4 MiB file whose second section's raw data is a sliver among the others.
Bytes TinyAmongLargeImage() {
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x200;
    builder.AddSection(".big", 0x200000, 0x1000, 0x1FFC00, 0x400, kCodeSectionFlags);
    builder.AddSection(".tiny", 0x10, 0x201000, 0x200, 0x200000, kDataSectionFlags);
    builder.AddSection(".rest", 0x1FFE00, 0x202000, 0x1FFE00, 0x200200, kDataSectionFlags);
    return builder.Build();
}

// Five small sections side by side between two large ones, each a few
// pixels wide at the whole file.
Bytes CrowdedImage() {
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x200;
    builder.AddSection(".first", 0x100000, 0x1000, 0x100000, 0x400, kCodeSectionFlags);
    // These continue where .first ends: 0x400 + 0x100000 in the file and 0x1000 + 0x100000 in
    // memory. Each small section then moves both on by 0x4000, so no gaps appear between them. The
    // file ends at 0x214400, which makes 0x4000 bytes less than 7 pixels in a view 900 wide.
    std::uint32_t raw = 0x100400;
    std::uint32_t rva = 0x101000;
    for (const char* name : {".a", ".bb", ".ccc", ".dddd", ".eeeee"}) {
        builder.AddSection(name, 0x4000, rva, 0x4000, raw, kDataSectionFlags);
        raw += 0x4000;
        rva += 0x4000;
    }
    builder.AddSection(".last", 0x100000, rva, 0x100000, raw, kDataSectionFlags);
    return builder.Build();
}

// Every label holds: none overlaps another (on either bar), a name inside a
// bar lies inside its region, and one outside lies off the bars with a leader
// that runs from its box to the bar's edge within the region.
void ExpectLabelsReadWell(const LayoutView& view) {
    const std::vector<LayoutView::Label> labels = view.Labels();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const LayoutView::Label& label = labels[i];
        SCOPED_TRACE(label.Text.toStdString());
        const QRect bar = view.BarRect(label.Which);
        // When the picture is zoomed a region can run far beyond the bar on either side, so only
        // its visible part counts for holding a name or meeting a leader.
        const QRect region = view.RegionRect(label.Which, label.Region).intersected(bar);
        EXPECT_EQ(label.Text, RegionLabel(BarOf(view, label.Which).Regions.at(label.Region)));
        if (!label.Outside) {
            EXPECT_TRUE(region.contains(label.Box)) << "inside a region";
        } else {
            // Checked against both bars, since a name below the file bar could otherwise run into
            // the memory bar.
            EXPECT_FALSE(label.Box.intersects(view.BarRect(Bar::File)));
            EXPECT_FALSE(label.Box.intersects(view.BarRect(Bar::Memory)));
            EXPECT_GE(label.Box.left(), bar.left());
            EXPECT_LE(label.Box.right(), bar.right());
            const QLine leader = label.Leader;
            EXPECT_EQ(leader.x1(), leader.x2());  // straight up or down
            EXPECT_GE(leader.x1(), region.left());
            EXPECT_LE(leader.x1(), region.right());
            EXPECT_GE(leader.x1(), label.Box.left());
            EXPECT_LE(leader.x1(), label.Box.right());
            // The leader fills the space between box and bar without entering either. With a box
            // above that ends at row 20 and a bar that starts at row 40, it runs from 21 to 39.
            // Comparing the smaller and larger y lets the line be stored in either direction.
            const int nearBar = label.Box.bottom() < bar.top() ? bar.top() - 1 : bar.bottom() + 1;
            const int nearBox = label.Box.bottom() < bar.top() ? label.Box.bottom() + 1 : label.Box.top() - 1;
            EXPECT_EQ(std::minmax(leader.y1(), leader.y2()), std::minmax(nearBar, nearBox));
        }
        // The pairs include labels of different bars, because names under the file bar and names
        // over the memory bar share the space between the two.
        for (std::size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(label.Box.intersects(labels[j].Box)) << "overlaps " << labels[j].Text.toStdString();
    }
}

const LayoutView::Label* LabelNamed(const std::vector<LayoutView::Label>& labels, Bar which, const char* text) {
    for (const LayoutView::Label& label : labels) {
        if (label.Which == which && label.Text == QString::fromUtf8(text)) return &label;
    }
    return nullptr;
}
// The label points into labels: a list made for the call would be gone.
const LayoutView::Label* LabelNamed(std::vector<LayoutView::Label>&& labels, Bar which, const char* text) = delete;

TEST(LayoutView, TheBarsTakeTheHeightOfATallTab) {
    LayoutView view;
    view.SetLayout(LayoutOf(FourRegionImage()));
    view.show();  // the buttons and the scroll bar are placed as it is resized
    int shorter = 0;
    // The heights must be listed from small to large, as each pass expects a taller bar than the
    // one before. This also requires the minimum size hint to be lower than the size hint.
    for (const int height : {view.minimumSizeHint().height(), view.sizeHint().height(), 600, 1000}) {
        SCOPED_TRACE(height);
        view.resize(900, height);
        const QRect file = view.BarRect(Bar::File);
        const QRect memory = view.BarRect(Bar::Memory);
        EXPECT_GT(file.height(), shorter);  // grows with the widget
        shorter = file.height();
        EXPECT_EQ(file.height(), memory.height());
        EXPECT_LT(file.bottom(), memory.top());
        // The buttons above, the scroll bar and the legend below, all in the widget.
        for (QToolButton* button : view.findChildren<QToolButton*>())
            EXPECT_LT(button->geometry().bottom(), file.top());
        const QScrollBar* scroll = view.findChild<QScrollBar*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_GT(scroll->geometry().top(), memory.bottom());
        EXPECT_LE(scroll->geometry().bottom() + view.fontMetrics().height(), height);
        if (height >= 600) {
            // Once the widget is tall, buttons, names, scroll bar and legend together may take
            // less than half of its height.
            EXPECT_GT(file.height() + memory.height(), height / 2);
        }
    }
    // The legend is drawn under the scroll bar: its first swatch is headers grey.
    const QImage picture = view.grab().toImage();
    const QScrollBar* scroll = view.findChild<QScrollBar*>();
    // The scroll bar's position is read after the loop and so belongs to the last height tried. A
    // change to the legend's margins or its text height moves the swatch away from this point.
    const QPoint swatch(12, scroll->geometry().bottom() + 10 + view.fontMetrics().height() / 2);
    EXPECT_EQ(picture.pixelColor(swatch), QColor(0xA8, 0xA8, 0xA8));
}

TEST(LayoutView, ATinySectionIsNamedOutsideTheBarWithALeaderLine) {
    struct Case {
        const char* Name;
        Bytes Image;
        std::vector<const char*> NamedOutside;  // on the file bar
        std::vector<const char*> NamedInside;
    };
    // The headers of the first image are 0x400 bytes of 4 MiB, less than a pixel at this width, so
    // they too need a name outside. Only labels of the file bar are looked up here.
    const Case cases[] = {
        {"a tiny section among large ones", TinyAmongLargeImage(), {"headers", ".tiny"}, {".big", ".rest"}},
        {"five small sections side by side", CrowdedImage(), {".a", ".bb", ".ccc", ".dddd", ".eeeee"}, {".first"}},
        {"four wide regions", FourRegionImage(), {}, {"headers", ".text", "gap", ".data"}},
        {"a real file", ReadWholeFile(RealFixturePath("symbols.exe")), {".rdata", ".CRT"}, {".text", "overlay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LayoutView view;
        view.resize(900, 500);
        view.SetLayout(LayoutOf(c.Image));
        ExpectLabelsReadWell(view);
        const std::vector<LayoutView::Label> labels = view.Labels();
        for (const char* name : c.NamedOutside) {
            const LayoutView::Label* label = LabelNamed(labels, Bar::File, name);
            ASSERT_NE(label, nullptr) << name << " has no label";
            EXPECT_TRUE(label->Outside) << name;
        }
        for (const char* name : c.NamedInside) {
            const LayoutView::Label* label = LabelNamed(labels, Bar::File, name);
            ASSERT_NE(label, nullptr) << name << " has no label";
            EXPECT_FALSE(label->Outside) << name;
        }
        // Every region of the memory bar gets its name somewhere.
        std::size_t onMemory = 0;
        for (const LayoutView::Label& label : labels) onMemory += label.Which == Bar::Memory ? 1 : 0;
        // Equality with the number of regions means no name was dropped for want of room, which
        // the placement is otherwise allowed to do.
        EXPECT_EQ(onMemory, view.Layout().Memory.Regions.size());
    }

    // What is drawn: the leader is a line of the text's colour off the bar.
    LayoutView view;
    view.resize(900, 500);
    view.SetLayout(LayoutOf(TinyAmongLargeImage()));
    const std::vector<LayoutView::Label> drawn = view.Labels();
    const LayoutView::Label* tiny = LabelNamed(drawn, Bar::File, ".tiny");
    ASSERT_NE(tiny, nullptr);
    // Hovering the name tells about the section as hovering the section does.
    EXPECT_TRUE(view.ToolTipAt(tiny->Box.center()).startsWith(QStringLiteral(".tiny\nSection 2, raw data")))
        << view.ToolTipAt(tiny->Box.center()).toStdString();
    const QImage picture = view.grab().toImage();
    // Half way along the leader the sample is clear of both the name's box and the bar. The pixel
    // 3 to the right must be plain background again, which shows a thin line and not a filled
    // area.
    const QPoint middle = (tiny->Leader.p1() + tiny->Leader.p2()) / 2;
    EXPECT_NE(picture.pixelColor(middle), view.palette().color(QPalette::Window));
    EXPECT_EQ(picture.pixelColor(middle + QPoint(3, 0)), view.palette().color(QPalette::Window));
}

// The byte under column x of the file bar, which must lie on it.
std::uint64_t FileByteAt(const LayoutView& view, int x) {
    // OffsetAt has no value for a column off the bar. That is recorded as a failure and 0 is
    // returned, so the caller's comparison can still run.
    const std::optional<std::uint64_t> offset = view.OffsetAt(Bar::File, x);
    EXPECT_TRUE(offset) << "nothing at " << x;
    return offset.value_or(0);
}

void Wheel(LayoutView& view, QPoint at, int notches) {
    // Qt reports 120 units of vertical angle for one ordinary wheel notch. A positive count zooms
    // in and a negative one out.
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
}

TEST(LayoutView, TheWheelZoomsAroundThePointer) {
    LayoutView view;
    view.resize(900, 400);
    view.SetLayout(LayoutOf(TinyAmongLargeImage()));
    const QRect bar = view.BarRect(Bar::File);
    const std::uint64_t length = view.Layout().File.Length;
    // Near both ends the view is most likely to be pulled back inside the picture, which would
    // shift the byte under the pointer, so the edges are tried as well as a column between them.
    // Fit() makes each column start from the whole file.
    for (const int x : {bar.left() + 1, bar.left() + bar.width() / 3, bar.right() - 2}) {
        SCOPED_TRACE(x);
        view.Fit();
        const QPoint at(x, bar.center().y());
        // The steps add up: the 40 notches start from a view already zoomed by 14, and the last
        // step goes two notches back from there.
        for (const int notches : {1, 3, 10, 40, -2}) {
            SCOPED_TRACE(notches);
            // A pixel holds a range of bytes; the one at the pointer stays within it.
            const double bytesPerPixel = static_cast<double>(length) / (bar.width() * view.Zoom());
            const std::uint64_t before = FileByteAt(view, x);
            const double zoom = view.Zoom();
            Wheel(view, at, notches);
            if (notches > 0) {
                EXPECT_GT(view.Zoom(), zoom);
            }
            EXPECT_NEAR(static_cast<double>(FileByteAt(view, x)), static_cast<double>(before), bytesPerPixel + 1);
        }
    }
    // Zoomed all the way in at .tiny, it is wide enough to read its name inside.
    view.Fit();
    const LayoutBar& file = view.Layout().File;
    std::size_t tiny = 0;
    while (tiny < file.Regions.size() && file.Regions[tiny].Name != ".tiny") ++tiny;
    ASSERT_LT(tiny, file.Regions.size());
    // Following it with the pointer, as it moves while it grows.
    QPoint atTiny;
    for (int i = 0; i < 40; ++i) {
        atTiny = view.RegionRect(Bar::File, tiny).center();
        Wheel(view, atTiny, 1);
    }
    atTiny = view.RegionRect(Bar::File, tiny).center();
    // The section was widened to a few pixels at the whole file. Here it is wide at its real
    // scale, so its name is expected to move from outside the bar to inside it.
    EXPECT_GT(view.RegionRect(Bar::File, tiny).width(), 100);
    EXPECT_EQ(WhatIsAt(view, atTiny), "section .tiny");
    const std::vector<LayoutView::Label> zoomed = view.Labels();
    const LayoutView::Label* label = LabelNamed(zoomed, Bar::File, ".tiny");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->Outside);
    ExpectLabelsReadWell(view);
}

TEST(LayoutView, KeysAndButtonsZoomAroundTheMiddleAndFitTheWholeFile) {
    LayoutView view;
    view.resize(900, 400);
    view.SetLayout(LayoutOf(FourRegionImage()));
    const QRect bar = view.BarRect(Bar::File);
    const int middle = bar.left() + bar.width() / 2;
    const std::uint64_t atMiddle = FileByteAt(view, middle);
    const auto button = [&view](const char* text) {
        for (QToolButton* tool : view.findChildren<QToolButton*>()) {
            if (tool->text() == QString::fromUtf8(text)) return tool;
        }
        ADD_FAILURE() << "no button " << text;
        // The cast gives this return the same type as the one in the loop, without which the
        // lambda's return type could not be deduced.
        return static_cast<QToolButton*>(nullptr);
    };
    QToolButton* zoomIn = button("Zoom in");
    QToolButton* zoomOut = button("Zoom out");
    QToolButton* fit = button("Fit");
    ASSERT_TRUE(zoomIn && zoomOut && fit);
    EXPECT_TRUE(zoomIn->isEnabled());
    // At the whole file only zooming in can change anything, so the other two buttons start
    // disabled. The steps below expect them to be enabled exactly while the zoom is above 1.
    EXPECT_FALSE(zoomOut->isEnabled());
    EXPECT_FALSE(fit->isEnabled());

    // Zoomed out as far as it goes: the whole file, nothing to pan.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.0);

    struct Step {
        const char* Name;
        std::function<void()> Act;
        bool ZoomedIn;
    };
    // Every step works on the view the step before it left behind, so their order matters. The
    // first three zoom in further and further before "0" fits the file again, and two steps in
    // with one back still leave the view zoomed in.
    const Step steps[] = {
        {"+", [&] { QTest::keyClick(&view, Qt::Key_Plus); }, true},
        {"= (+ without Shift)", [&] { QTest::keyClick(&view, Qt::Key_Equal); }, true},
        {"the Zoom in button", [&] { zoomIn->click(); }, true},
        {"0 fits", [&] { QTest::keyClick(&view, Qt::Key_0); }, false},
        {"Ctrl+wheel",
         [&] {
             QWheelEvent wheel(QPointF(middle, bar.center().y()), view.mapToGlobal(QPointF(middle, bar.center().y())),
                               QPoint(), QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&view, &wheel);
         },
         true},
        {"F fits", [&] { QTest::keyClick(&view, Qt::Key_F); }, false},
        {"++ then -",
         [&] {
             QTest::keyClick(&view, Qt::Key_Plus);
             QTest::keyClick(&view, Qt::Key_Plus);
             QTest::keyClick(&view, Qt::Key_Minus);
         },
         true},
        {"the Fit button", [&] { fit->click(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Act();
        EXPECT_EQ(view.Zoom() > 1.0, step.ZoomedIn);
        EXPECT_EQ(zoomOut->isEnabled(), step.ZoomedIn);
        EXPECT_EQ(fit->isEnabled(), step.ZoomedIn);
        // The middle byte was noted at the whole file, where a pixel of a 900-wide picture stands
        // for 4096 / 900, about 4.6 bytes. One such pixel plus a byte for rounding is allowed.
        EXPECT_NEAR(static_cast<double>(FileByteAt(view, middle)), static_cast<double>(atMiddle), 0x1000 / 900.0 + 1);
        if (!step.ZoomedIn) {
            // The whole file again: 0 at the left end, its size at the right.
            EXPECT_EQ(view.Viewport().Offset, 0);
            EXPECT_EQ(FileByteAt(view, bar.left()), 0u);
            // The last column shows the first byte of its pixel and not the file's end, so it may
            // fall short by a pixel's worth. Taking 800 for the bar's width gives 4096 - 5 = 4091
            // as the lowest accepted offset.
            EXPECT_GE(view.OffsetAt(Bar::File, bar.right()).value_or(0), 0x1000u - 0x1000u / 800);
            EXPECT_EQ(WhatIsAt(view, PointAt(view, Bar::File, 0x600, 0x1000)), "section .text");
        }
    }

    // Zoomed in as far as it goes: one byte of the file is many pixels wide,
    // and the picture's width stays where its arithmetic is safe.
    for (int i = 0; i < 100 && zoomIn->isEnabled(); ++i) zoomIn->click();
    // The loop also ends after 100 clicks, so that a button that never turns off cannot hang the
    // test. This check shows that it ended because the limit was reached.
    EXPECT_FALSE(zoomIn->isEnabled());
    EXPECT_DOUBLE_EQ(view.Zoom(), view.MaxZoom());
    EXPECT_LE(view.Viewport().Content, kMaxPictureWidth);
    // Two columns 32 pixels apart can cross at most one byte boundary when a byte is at least 32
    // pixels wide.
    EXPECT_LE(FileByteAt(view, middle + 32) - FileByteAt(view, middle), 1u);
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view.Zoom(), view.MaxZoom());
}

TEST(LayoutView, PanningMovesWhatLiesUnderThePointer) {
    LayoutView view;
    view.resize(900, 400);
    view.SetLayout(LayoutOf(FourRegionImage()));
    QScrollBar* scroll = view.findChild<QScrollBar*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->isEnabled());  // the whole file is in view
    const QRect bar = view.BarRect(Bar::File);
    // An eighth of each bar in view: the file's headers, the memory's first half of them.
    view.ZoomAt(8, bar.left());
    // With an eighth in view from the left end, the file bar shows about [0,200) and the memory
    // bar [0,800). Their middles are near 0x100 and 0x400, both within the headers.
    const QPoint fileMiddle = bar.center();
    const QPoint memoryMiddle = view.BarRect(Bar::Memory).center();
    EXPECT_EQ(WhatIsAt(view, fileMiddle), "headers headers");
    EXPECT_TRUE(scroll->isEnabled());
    EXPECT_LE(scroll->value(), 8);  // the first pixel's bytes stay at the left
    // The scroll bar counts pixels of the zoomed picture, so its value can be compared directly
    // with the viewport's offset.
    EXPECT_EQ(scroll->maximum(), view.Viewport().MaxOffset());

    struct Step {
        const char* Name;
        std::function<void()> Act;
        const char* InFile;
        const char* InMemory;
    };
    // One offset serves both bars. With an eighth in view, 40% of the scroll range puts the middle
    // at 0.4 * 7/8 + 1/16 = 41.25% of each bar: 0x699 in the file and 0x1A66 in memory, both
    // .text. At 60% it is 58.75%, which gives 0x966 and 0x2599, both in the gaps.
    const Step steps[] = {
        {"the scroll bar to its end", [&] { scroll->setValue(scroll->maximum()); }, "section .data", "section .data"},
        {"Home", [&] { QTest::keyClick(&view, Qt::Key_Home); }, "headers headers", "headers headers"},
        {"the scroll bar at 40%", [&] { scroll->setValue(scroll->maximum() * 4 / 10); }, "section .text",
         "section .text"},
        {"the scroll bar at 60%", [&] { scroll->setValue(scroll->maximum() * 6 / 10); }, "gap", "gap"},
        {"End", [&] { QTest::keyClick(&view, Qt::Key_End); }, "section .data", "section .data"},
        {"dragging the picture right by more than it holds",
         [&] {
             const QPoint from = fileMiddle;
             // At a zoom of 8 at most seven bar widths can be hidden on the left, so a drag of ten
             // is sure to reach the start. The step before leaves the view at the far end, so the
             // headers can appear only if the drag moves the picture.
             const QPoint to = from + QPoint(bar.width() * 10, 0);  // past the start: stops there
             QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QApplication::sendEvent(&view, &press);
             QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(&view, &move);
             QMouseEvent release(QEvent::MouseButtonRelease, to, view.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier);
             QApplication::sendEvent(&view, &release);
         },
         "headers headers", "headers headers"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Act();
        // Some steps move the scroll bar and others move the view, so this equality tests that
        // each of them follows the other.
        EXPECT_EQ(scroll->value(), view.Viewport().Offset);
        EXPECT_EQ(WhatIsAt(view, fileMiddle), step.InFile);
        EXPECT_EQ(WhatIsAt(view, memoryMiddle), step.InMemory);
        // Tooltips and copying follow what is drawn.
        const std::optional<LayoutView::Hit> hit = view.RegionAt(fileMiddle);
        ASSERT_TRUE(hit);
        const LayoutRegion& region = view.Layout().File.Regions.at(hit->Region);
        EXPECT_TRUE(view.ToolTipAt(fileMiddle).startsWith(RegionDescription(region, true).first()));
        ASSERT_TRUE(view.CopyStartAt(fileMiddle));
        // What is copied must be the start of the region now drawn under the point, not of the one
        // that lay there before panning.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), LayoutHex(region.Start));
        ExpectLabelsReadWell(view);
    }

    // The arrow keys move a tenth of the view, and stop at the ends.
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.Viewport().Offset, 0);
    QTest::keyClick(&view, Qt::Key_Right);
    // The step is kept as measured, so that the checks below can demand an exact double and an
    // exact return whichever way a tenth of the width was rounded.
    const std::int64_t tenth = view.Viewport().Offset;
    EXPECT_NEAR(static_cast<double>(tenth), bar.width() / 10.0, 1.0);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.Viewport().Offset, 2 * tenth);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.Viewport().Offset, tenth);

    // A wider window keeps the zoom and the part in view.
    const std::uint64_t atLeft = FileByteAt(view, bar.left());
    // Only the left edge of the earlier bar rectangle is used after this, which relies on the left
    // margin staying the same when the widget gets wider.
    view.resize(1400, 400);
    EXPECT_NEAR(static_cast<double>(FileByteAt(view, bar.left())), static_cast<double>(atLeft), 0x1000 / 900.0 + 1);
    EXPECT_NEAR(view.Zoom(), 8.0, 0.01);

    // Another file starts with the whole of it in view; the same one again keeps the zoom.
    view.SetLayout(LayoutOf(FourRegionImage()));
    // The layout was built anew from an equal image, so the view has to recognise it by its
    // contents and not by its address.
    EXPECT_NEAR(view.Zoom(), 8.0, 0.01);
    view.SetLayout(LayoutOf(TinyAmongLargeImage()));
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.0);
}

// A hostile file: thousands of sections, a bar of several GiB.
FileLayoutMap CrowdLayout(std::size_t sections, std::uint64_t length) {
    // Fills the layout by hand, without building an image, so that sizes of several GiB cost no
    // memory. Both bars get the same regions. There must be at least one section and a length
    // above 0x400, or the division and the subtraction below fail.
    FileLayoutMap layout;
    for (LayoutBar* bar : {&layout.File, &layout.Memory}) {
        bar->Length = length;
        LayoutRegion headers;
        headers.Kind = LayoutRegionKind::Headers;
        headers.Name = "headers";
        headers.Size = 0x400;
        bar->Regions.push_back(headers);
        const std::uint64_t each = (length - 0x400) / sections;
        for (std::size_t i = 0; i < sections; ++i) {
            LayoutRegion section;
            section.Kind = LayoutRegionKind::Section;
            section.Name = "s" + std::to_string(i);
            section.SectionIndex = i;
            section.Start = 0x400 + i * each;
            // The division drops a remainder, and the last section takes it so that the bar is
            // covered to its end. Three sections in 6 GiB are 2,147,483,306 bytes each, and the
            // last gets 2 more.
            section.Size = i + 1 == sections ? length - section.Start : each;
            bar->Regions.push_back(section);
        }
    }
    return layout;
}

TEST(LayoutView, ThousandsOfSectionsPaintWithABoundedNumberOfNames) {
    struct Case {
        const char* Name;
        std::size_t Sections;
        std::uint64_t Length;
    };
    // In the first case each section is exactly 1,024 bytes, so about 65 of them share a pixel at
    // a width of 1,000. The 6 GiB cases have lengths that do not fit in 32 bits.
    const Case cases[] = {
        {"65,535 sections in 64 MiB", 65535, std::uint64_t{64} << 20},
        {"3 sections in 6 GiB", 3, std::uint64_t{6} << 30},
        {"2,000 sections in 6 GiB", 2000, std::uint64_t{6} << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LayoutView view;
        view.resize(1000, 700);
        view.SetLayout(CrowdLayout(c.Sections, c.Length));
        for (const double zoom : {1.0, 50.0, 1e12}) {
            SCOPED_TRACE(zoom);
            // Each zoom starts from the whole file. The largest is far beyond what is allowed and
            // is clamped, and since it comes last it leaves the view at its maximum for the check
            // after the loop.
            view.Fit();
            view.ZoomAt(zoom, view.BarRect(Bar::File).center().x());
            EXPECT_FALSE(view.grab().isNull());
            const std::vector<LayoutView::Label> labels = view.Labels();
            EXPECT_FALSE(labels.empty());
            // The limit on names holds for each bar separately, hence twice the number for the
            // two.
            EXPECT_LE(labels.size(), 2 * kMaxLabelRequests);
            ExpectLabelsReadWell(view);
            EXPECT_LE(view.Viewport().Content, kMaxPictureWidth);
            // Under the middle lies the section that holds the byte drawn there.
            const QPoint middle = view.BarRect(Bar::File).center();
            const std::optional<std::uint64_t> offset = view.OffsetAt(Bar::File, middle.x());
            ASSERT_TRUE(offset);
            EXPECT_LE(*offset, c.Length);
            const std::optional<LayoutView::Hit> hit = view.RegionAt(middle);
            ASSERT_TRUE(hit);
            const LayoutRegion& region = view.Layout().File.Regions.at(hit->Region);
            // A region narrower than a pixel is drawn a few pixels wide from its start.
            const double bytesPerPixel =
                static_cast<double>(c.Length) / (view.BarRect(Bar::File).width() * view.Zoom());
            // The drawn region and the byte under the column are rounded separately, so a region
            // may start up to a pixel after that byte. It may also end before it by as much as the
            // minimum drawn width. At the whole 64 MiB a pixel holds more than 67,000 bytes, many
            // times the size of one section.
            EXPECT_LE(static_cast<double>(region.Start), static_cast<double>(*offset) + bytesPerPixel + 1);
            EXPECT_GE(static_cast<double>(region.End()) + LayoutView::kMinRegionWidth * bytesPerPixel + 1,
                      static_cast<double>(*offset));
        }
        const auto& at = view.Viewport();
        EXPECT_DOUBLE_EQ(at.Zoom(), view.MaxZoom());
    }
}

}  // namespace
