#pragma once
// The arithmetic of the layout picture, apart from any window: which part of
// the bars is in view at a zoom, how offsets map to pixels and back, and where
// region names go so that none covers another.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The picture at its widest, in pixels. At this width a bar's pixels still fit
// an int, and a pixel times any offset of a file up to 128 GiB fits 64 bits.
inline constexpr std::int64_t kMaxPictureWidth = std::int64_t{1} << 26;
// Zooming in stops once a byte of the longest bar is this many pixels wide.
inline constexpr std::uint64_t kMaxPixelsPerByte = 64;

// The pixel at fraction offset / length of a stretch width pixels wide, and
// the offset at a pixel of it. Exact while offset times width fits 64 bits;
// past that (files beyond 128 GiB) close to the pixel.
std::int64_t PixelOfOffset(std::uint64_t offset, std::uint64_t length, std::int64_t width);
std::uint64_t OffsetOfPixel(std::int64_t pixel, std::uint64_t length, std::int64_t width);

// The horizontal view of the bars: the whole picture is Content pixels wide
// at the current zoom, and the screen shows Width of them from Offset on.
struct BarViewport {
    int Width = 0;
    std::int64_t Content = 0;
    std::int64_t Offset = 0;

    double Zoom() const { return Width > 0 ? static_cast<double>(Content) / Width : 1.0; }
    std::int64_t MaxOffset() const { return Content - Width; }
    bool operator==(const BarViewport&) const = default;
};

// How far a picture width pixels wide may be zoomed when its longest bar holds
// longest bytes: 1 (the whole file in view) up to a byte many pixels wide,
// never past kMaxPictureWidth.
double MaxZoom(int width, std::uint64_t longest);
double ClampZoom(double zoom, int width, std::uint64_t longest);

// A viewport width pixels wide at zoom (clamped as above), its offset kept
// inside the picture.
BarViewport MakeViewport(int width, double zoom, std::int64_t offset, std::uint64_t longest);
// The viewport at zoom whose picture keeps the same point under screen pixel
// anchor (0 is the left edge of the view).
BarViewport ZoomAround(const BarViewport& view, double zoom, int anchor, std::uint64_t longest);
// The viewport moved by pixels (positive: towards the end), kept inside.
BarViewport PanBy(const BarViewport& view, std::int64_t pixels);

// A name to place for a region whose visible part spans screen pixels
// [Left, Right): inside it where it fits, else in a row above or below the
// bar with a line down to the region.
struct LabelRequest {
    int Left = 0;
    int Right = 0;
    int Width = 0;  // the name's width, its padding included
    int Rank = 0;   // outside the bar, lower ranks are placed first
};

struct LabelPlacement {
    std::size_t Request = 0;  // its index in the requests
    // 0 inside the bar; -1, -2, ... the rows above it, nearest first; 1, 2, ...
    // the rows below it.
    int Row = 0;
    int Left = 0;  // the label spans [Left, Left + Width)
    int Width = 0;
    // Outside the bar: where the vertical line from the label meets the
    // region, inside both the label's and the region's span.
    int LeaderX = 0;
    bool operator==(const LabelPlacement&) const = default;
};

// A stretch of a row kept free of labels (the offsets written under a bar).
struct LabelBlock {
    int Row = 0;
    int Left = 0;
    int Right = 0;
};

// At most this many requests are considered; the rest get no label.
inline constexpr std::size_t kMaxLabelRequests = 400;
// The space kept between two labels in a row.
inline constexpr int kLabelGap = 4;

// Places the names it can in [areaLeft, areaRight): first inside their
// regions, the requests in their given order (widest first reads best), then
// the rest outside in rank and left-to-right order, each in the nearest row
// where neither it nor its leader line crosses a label already placed or a
// blocked stretch. Labels that fit nowhere are left out. The work grows with the square of the
// requests considered, which kMaxLabelRequests bounds.
std::vector<LabelPlacement> PlaceLabels(std::span<const LabelRequest> requests, int areaLeft, int areaRight,
                                        int rowsAbove, int rowsBelow, std::span<const LabelBlock> blocked = {});
