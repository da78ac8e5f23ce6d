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
#include <QToolTip>
#include <string>

#include "BinaryFile.h"
#include "FileLayout.h"
#include "LayoutView.h"
#include "PeBuilder.h"
#include "PeSummary.h"

namespace {

// Checks the widget that draws a PE image as two bars, one by file offset and one by RVA. Images
// built in memory are summarised, turned into a layout and handed to the view; the tests then turn
// an offset or a region into a pixel and ask the view what lies there. Those pixels come from the
// view's current size and layout, so both are set before a point is worked out. A summary that
// fails to load is recorded as a failure, but the layout is still built from it.
FileLayoutMap LayoutOf(const Bytes& image) {
    const TFileStruct summary = SummaryOfImage(image);
    EXPECT_EQ(summary.Status, kStatusLoaded);
    return BuildFileLayout(summary, static_cast<std::int64_t>(image.size()));
}

// File: headers [0,400) .text [400,800) gap [800,C00) .data [C00,1000).
// Memory: headers [0,1000) .text [1000,2000) gap [2000,3000) .data [3000,4000).
Bytes FourRegionImage() {
    // The numbers after the name are virtual size, RVA, raw size and raw offset. The virtual size
    // 0x400 is rounded up to a whole 0x1000 in memory, which is why .text ends at 2000 there and
    // not at 1400.
    PeImageBuilder builder;
    builder.AddSection(".text", 0x400, 0x1000, 0x400, 0x400, kCodeSectionFlags);
    builder.AddSection(".data", 0x400, 0x3000, 0x400, 0xC00, kDataSectionFlags);
    return builder.Build();
}

// What lies at point: "section .text", "gap", "none".
std::string WhatIsAt(const LayoutView& view, QPoint point) {
    const std::optional<LayoutView::Hit> hit = view.RegionAt(point);
    if (!hit) return "none";
    const LayoutBar& bar = hit->Which == LayoutView::Bar::File ? view.Layout().File : view.Layout().Memory;
    // The index in a hit counts within its own bar, so the bar has to be picked first; at() throws
    // if the two do not match.
    const LayoutRegion& region = bar.Regions.at(hit->Region);
    std::string what(LayoutKindName(region.Kind));
    // A gap has no name and stays "gap", while the headers region is itself named "headers" and so
    // reads "headers headers".
    if (!region.Name.empty()) what += " " + region.Name;
    return what;
}

// The point at offset of a bar drawn wholly to one scale, half way down.
QPoint PointAt(const LayoutView& view, LayoutView::Bar which, std::uint64_t offset, std::uint64_t length) {
    const QRect bar = view.BarRect(which);
    // Multiplies before dividing, in 64 bits, so that the fraction is not lost: offset 0x600 of
    // 0x1000 in a bar 600 pixels wide gives 600 * 1536 / 4096 = 225. An offset below length stays
    // inside the bar.
    return {bar.left() + static_cast<int>(static_cast<std::uint64_t>(bar.width()) * offset / length), bar.center().y()};
}

TEST(LayoutView, EachBarShowsItsRegionsToScaleAtAnyWidth) {
    LayoutView view;
    view.SetLayout(LayoutOf(FourRegionImage()));
    using Bar = LayoutView::Bar;
    struct Case {
        Bar Which;
        std::uint64_t Offset;
        std::string Expected;
    };
    // Each offset is the middle of its region, such as 0x600 for [400,800), so rounding to a pixel
    // cannot move the point over a border.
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
            const std::uint64_t length = c.Which == Bar::File ? 0x1000 : 0x4000;
            SCOPED_TRACE(c.Offset);
            EXPECT_EQ(WhatIsAt(view, PointAt(view, c.Which, c.Offset, length)), c.Expected);
        }
        // Beside, between and below the bars there is nothing to hover.
        const QRect file = view.BarRect(Bar::File);
        const QRect memory = view.BarRect(Bar::Memory);
        EXPECT_LT(file.bottom(), memory.top());
        EXPECT_EQ(WhatIsAt(view, {file.left() - 4, file.center().y()}), "none");
        EXPECT_EQ(WhatIsAt(view, {file.center().x(), (file.bottom() + memory.top()) / 2}), "none");
        EXPECT_EQ(WhatIsAt(view, {memory.center().x(), memory.bottom() + 4}), "none");
        // QRect::right() is the last column still inside the bar, so + 1 would be the first one
        // outside.
        EXPECT_EQ(WhatIsAt(view, {file.right() + 2, file.center().y()}), "none");
    }
}

TEST(LayoutView, TooltipsNameKindStartEndAndSize) {
    PeImageBuilder builder;
    // With 0x200 as the alignment .text keeps its size and ends at 1800. Rounded to 0x1000 it
    // would reach 2000, where .far begins.
    builder.Header().SectionAlignment = 0x200;
    // Cuts .far, which spans [2000,2800) in memory, so that its last 0x400 bytes form a region of
    // their own past the image.
    builder.Header().SizeOfImage = 0x2400;
    builder.AddSection(".text", 0x800, 0x1000, 0x400, 0x400, kCodeSectionFlags);
    builder.AddSection(".rdata", 0x200, 0x1600, 0x200, 0x600, kRdataSectionFlags);  // inside .text
    builder.AddSection(".far", 0x800, 0x2000, 0x200, 0xA00, kDataSectionFlags);
    Bytes image = builder.Build();
    image.resize(0xB00);  // .far's raw data runs 0x100 bytes past the end

    LayoutView view;
    view.resize(900, view.sizeHint().height());
    view.SetLayout(LayoutOf(image));
    using Bar = LayoutView::Bar;
    // Looks a region up by its start and takes the centre of its drawn rectangle, which holds even
    // where a region is not drawn to scale. The centre of .text is near 1400, ahead of .rdata at
    // 1600, so its tooltip names no second section.
    const auto regionPoint = [&](Bar which, std::uint64_t start) {
        const LayoutBar& bar = which == Bar::File ? view.Layout().File : view.Layout().Memory;
        for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
            if (bar.Regions[i].Start == start) return view.RegionRect(which, i).center();
        }
        // Records the failure and carries on; the null point returned then fails the text
        // comparison as well.
        ADD_FAILURE() << "no region starts at " << start;
        return QPoint();
    };
    struct Case {
        const char* Name;
        Bar Which;
        std::uint64_t Start;
        const char* Expected;
    };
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
    Bytes overlayImage = withOverlay.Build();
    // The raw data ends at 400 + 200 = 600, so growing the file to 1000 leaves A00 bytes that no
    // section claims.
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
    // Sent straight to the widget, so the test needs neither a real mouse nor the usual hover
    // delay. The event wants the same point in widget and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, point, view.mapToGlobal(point));
    QApplication::sendEvent(&view, &help);
    EXPECT_EQ(QToolTip::text(), view.ToolTipAt(point));
    EXPECT_TRUE(QToolTip::text().startsWith(".text\n"));
    // The tooltip is shared by the whole application, so it is taken down before other tests run.
    QToolTip::hideText();
}

TEST(LayoutView, RightClickCopiesARegionsDetailsOrStart) {
    LayoutView view;
    view.resize(640, view.sizeHint().height());
    view.SetLayout(LayoutOf(FourRegionImage()));
    view.show();
    struct Case {
        const char* Action;
        LayoutView::Bar Which;
        std::uint64_t Offset;
        // The extent of the whole bar, as PointAt needs it, not the length of the region.
        std::uint64_t Length;
        const char* Expected;
    };
    // The points lie in the middle of .data, yet the copied value is the region's start: a click
    // at 0xE00 gives 00000C00. The start entries copy the bare number, without the unit shown in
    // the details.
    const Case cases[] = {
        {"&Copy Details", LayoutView::Bar::File, 0xE00, 0x1000,
         ".data\nSection 2, raw data\nStart: 00000C00 (file offset)\nEnd: 00001000\nSize: 00000400"},
        {"Copy &Start Offset", LayoutView::Bar::File, 0xE00, 0x1000, "00000C00"},
        {"Copy &Start RVA", LayoutView::Bar::Memory, 0x3800, 0x4000, "00003000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        // Keeps text left by an earlier case from passing for this one's.
        QGuiApplication::clipboard()->clear();
        const QPoint point = PointAt(view, c.Which, c.Offset, c.Length);
        QContextMenuEvent click(QContextMenuEvent::Mouse, point, view.mapToGlobal(point));
        QApplication::sendEvent(&view, &click);
        // The menu must be open without blocking, since sendEvent has to return before an entry
        // can be chosen here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // text() keeps the & that marks the shortcut letter, so the expected names carry it
            // too.
            if (action->text() == QString::fromUtf8(c.Action)) chosen = action;
        }
        ASSERT_NE(chosen, nullptr) << "no such entry in the menu";
        chosen->trigger();
        // Triggering an action from code does not close its menu. Left open, it could be taken for
        // the next case's menu or break the final check that none is open.
        menu->close();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.Expected);
    }
    // Outside the bars there is no menu.
    const QPoint outside(2, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, outside, view.mapToGlobal(outside));
    QApplication::sendEvent(&view, &click);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A 0x200-byte section in a 4 MiB file is a fraction of a pixel wide; it is
// drawn a few pixels wide between its wide neighbours and can be hovered.
TEST(LayoutView, ATinySectionCanStillBeHovered) {
    // The raw ranges join without gaps: .big ends at 400 + 1FFC00 = 200000, .tiny at 200200 and
    // .rest at 400000. At 640 pixels .tiny would get 512 * 640 / 4194304, about 0.08 of a pixel.
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x200;
    builder.AddSection(".big", 0x200000, 0x1000, 0x1FFC00, 0x400, kCodeSectionFlags);
    builder.AddSection(".tiny", 0x10, 0x201000, 0x200, 0x200000, kDataSectionFlags);
    builder.AddSection(".rest", 0x1FFE00, 0x202000, 0x1FFE00, 0x200200, kDataSectionFlags);
    LayoutView view;
    view.resize(640, view.sizeHint().height());
    view.SetLayout(LayoutOf(builder.Build()));

    for (const LayoutView::Bar which : {LayoutView::Bar::File, LayoutView::Bar::Memory}) {
        const LayoutBar& bar = which == LayoutView::Bar::File ? view.Layout().File : view.Layout().Memory;
        // The region count stands for "not found", as no valid index can equal it.
        std::size_t tiny = bar.Regions.size();
        for (std::size_t i = 0; i < bar.Regions.size(); ++i) {
            if (bar.Regions[i].Name == ".tiny") tiny = i;
        }
        ASSERT_LT(tiny, bar.Regions.size());
        // Asks for the drawn rectangle instead of using PointAt, because a widened region no
        // longer sits where plain scaling would put it.
        const QRect rect = view.RegionRect(which, tiny);
        EXPECT_GE(rect.width(), LayoutView::kMinRegionWidth);
        EXPECT_EQ(WhatIsAt(view, rect.center()), "section .tiny");
        // Three pixels past either edge must already belong to the neighbour, so the widening may
        // not leave a hole or spread further.
        EXPECT_EQ(WhatIsAt(view, {rect.left() - 3, rect.center().y()}), "section .big");
        EXPECT_EQ(WhatIsAt(view, {rect.right() + 3, rect.center().y()}), "section .rest");
    }
}

TEST(LayoutView, PaintsEmptyClearedAndHostileLayouts) {
    LayoutView view;
    view.resize(view.sizeHint());
    // grab() runs the painting code without showing the window, here before any layout has been
    // set.
    EXPECT_FALSE(view.grab().isNull());
    EXPECT_FALSE(view.RegionAt(view.BarRect(LayoutView::Bar::File).center()));

    view.SetLayout(LayoutOf(FourRegionImage()));
    const QImage loaded = view.grab().toImage();
    // One section keeps its colour in both bars; the headers have another.
    // (Looked at near the top edge, above the names drawn in the middle.)
    const QPoint down(0, 6 - view.BarRect(LayoutView::Bar::File).height() / 2);
    // Adding down moves the point from the bar's middle to about 6 pixels below its top: in a bar
    // 40 high, 20 + (6 - 20) = 6.
    const QPoint fileText = PointAt(view, LayoutView::Bar::File, 0x600, 0x1000) + down;
    const QPoint memoryText = PointAt(view, LayoutView::Bar::Memory, 0x1100, 0x4000) + down;
    const QPoint fileHeaders = PointAt(view, LayoutView::Bar::File, 0x80, 0x1000) + down;
    EXPECT_EQ(loaded.pixelColor(fileText), loaded.pixelColor(memoryText));
    EXPECT_NE(loaded.pixelColor(fileText), loaded.pixelColor(fileHeaders));

    view.Clear();
    EXPECT_FALSE(view.grab().isNull());
    // The same point lay over .text a moment ago, so an answer here would mean that the old
    // regions outlived Clear.
    EXPECT_FALSE(view.RegionAt(fileText));
    EXPECT_TRUE(view.ToolTipAt(fileText).isEmpty());

    // Size Of Image 0 and no alignment: the memory bar holds only what runs past its end.
    PeImageBuilder hostile;
    hostile.Header().SizeOfImage = 0;
    hostile.Header().SectionAlignment = 0;
    // Start plus size is 1FFFFEFFF, more than 32 bits can hold. Cut to 32 bits it would be
    // FFFFEFFF, an end that lies before the start.
    hostile.AddSection(".text", 0xFFFFFFFF, 0xFFFFF000, 0x200, 0x400, kCodeSectionFlags);
    view.SetLayout(LayoutOf(hostile.Build()));
    EXPECT_FALSE(view.grab().isNull());
    const QRect memory = view.BarRect(LayoutView::Bar::Memory);
    // With an image size of 0 even the headers count as past the end. They take the left edge and
    // .text, at the far higher address, the right one.
    EXPECT_EQ(WhatIsAt(view, {memory.right() - 1, memory.center().y()}), "past the end .text");
    EXPECT_EQ(WhatIsAt(view, {memory.left() + 1, memory.center().y()}), "past the end headers");
}

}  // namespace
