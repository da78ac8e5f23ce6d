#include "LayoutGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// a * b / c for a <= c: exact when a * b fits, else in long double, whose
// 64-bit mantissa keeps the result within a unit.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    if (b == 0 || a <= kMaxU64 / b) return a * b / c;
    return static_cast<std::uint64_t>(static_cast<long double>(a) * static_cast<long double>(b) /
                                      static_cast<long double>(c));
}

// A half-open stretch of pixels taken in one row, and how far others keep from it.
struct Taken {
    int Left = 0;
    int Right = 0;
    int Gap = 0;
};

// What a row holds, in order of their left ends: its labels (and blocked
// stretches), and the leader lines that cross it on their way further out.
struct Row {
    std::vector<Taken> All;
    std::vector<Taken> Labels;

    // The leftmost left in [lo, hi] where width pixels keep clear of all.
    std::optional<int> FirstFit(int lo, int hi, int width) const {
        int left = lo;
        for (const Taken& taken : All) {
            if (left > hi) break;
            // Not a stop at the first stretch past the label: stretches keep
            // gaps of their own, and a later one may keep a wider one.
            if (taken.Right + taken.Gap <= left || taken.Left >= left + width + taken.Gap) continue;
            left = taken.Right + taken.Gap;
        }
        if (left > hi) return std::nullopt;
        return left;
    }
    bool Covers(int x) const {
        return std::any_of(Labels.begin(), Labels.end(),
                           [x](const Taken& label) { return label.Left <= x + 1 && x < label.Right + 1; });
    }
    void Take(const Taken& taken, bool label) {
        const auto by = [](const Taken& a, const Taken& b) { return a.Left < b.Left; };
        All.insert(std::upper_bound(All.begin(), All.end(), taken, by), taken);
        if (label) Labels.push_back(taken);
    }
};

}  // namespace

std::int64_t PixelOfOffset(std::uint64_t offset, std::uint64_t length, std::int64_t width) {
    if (length == 0 || width <= 0) return 0;
    return static_cast<std::int64_t>(MulDiv(std::min(offset, length), static_cast<std::uint64_t>(width), length));
}

std::uint64_t OffsetOfPixel(std::int64_t pixel, std::uint64_t length, std::int64_t width) {
    if (width <= 0 || pixel <= 0) return 0;
    if (pixel >= width) return length;
    return MulDiv(static_cast<std::uint64_t>(pixel), length, static_cast<std::uint64_t>(width));
}

double MaxZoom(int width, std::uint64_t longest) {
    if (width <= 0) return 1.0;
    const std::uint64_t byBytes = longest > kMaxU64 / kMaxPixelsPerByte ? kMaxU64 : longest * kMaxPixelsPerByte;
    const auto widest = std::min(byBytes, static_cast<std::uint64_t>(kMaxPictureWidth));
    return std::max(1.0, static_cast<double>(widest) / width);
}

double ClampZoom(double zoom, int width, std::uint64_t longest) {
    if (std::isnan(zoom)) zoom = 1.0;  // an infinity clamps to its end
    return std::clamp(zoom, 1.0, MaxZoom(width, longest));
}

BarViewport MakeViewport(int width, double zoom, std::int64_t offset, std::uint64_t longest) {
    BarViewport view;
    view.Width = std::max(width, 0);
    const double content = std::round(view.Width * ClampZoom(zoom, width, longest));
    view.Content = std::clamp(static_cast<std::int64_t>(content), std::int64_t{view.Width},
                              std::max(kMaxPictureWidth, std::int64_t{view.Width}));
    view.Offset = std::clamp(offset, std::int64_t{0}, view.MaxOffset());
    return view;
}

BarViewport ZoomAround(const BarViewport& view, double zoom, int anchor, std::uint64_t longest) {
    BarViewport zoomed = MakeViewport(view.Width, zoom, 0, longest);
    if (view.Content <= 0) return zoomed;
    anchor = std::clamp(anchor, 0, view.Width);
    // The middle of the pixel under the anchor, as a fraction of the picture.
    const double at = (static_cast<double>(view.Offset + anchor) + 0.5) / static_cast<double>(view.Content);
    const double offset = std::round(at * static_cast<double>(zoomed.Content) - anchor - 0.5);
    zoomed.Offset = std::clamp(static_cast<std::int64_t>(offset), std::int64_t{0}, zoomed.MaxOffset());
    return zoomed;
}

BarViewport PanBy(const BarViewport& view, std::int64_t pixels) {
    BarViewport moved = view;
    moved.Offset = std::clamp(view.Offset + pixels, std::int64_t{0}, std::max(view.MaxOffset(), std::int64_t{0}));
    return moved;
}

std::vector<LabelPlacement> PlaceLabels(std::span<const LabelRequest> requests, int areaLeft, int areaRight,
                                        int rowsAbove, int rowsBelow, std::span<const LabelBlock> blocked) {
    std::vector<LabelPlacement> placed;
    if (areaRight <= areaLeft) return placed;
    const std::size_t count = std::min(requests.size(), kMaxLabelRequests);
    rowsAbove = std::max(rowsAbove, 0);
    rowsBelow = std::max(rowsBelow, 0);
    std::vector<Row> rows(static_cast<std::size_t>(rowsAbove + rowsBelow + 1));
    const auto row = [&](int at) -> Row& { return rows[static_cast<std::size_t>(at + rowsAbove)]; };
    for (const LabelBlock& block : blocked) {
        if (block.Row >= -rowsAbove && block.Row <= rowsBelow && block.Right > block.Left)
            row(block.Row).Take({block.Left, block.Right, kLabelGap}, true);
    }

    // Inside the region, centred on its visible part, where nothing is yet.
    std::vector<std::size_t> outside;
    for (std::size_t i = 0; i < count; ++i) {
        const LabelRequest& request = requests[i];
        const int left = std::max(request.Left, areaLeft);
        const int right = std::min(request.Right, areaRight);
        if (right <= left || request.Width <= 0) continue;
        if (request.Width <= right - left) {
            const int labelLeft = left + (right - left - request.Width) / 2;
            if (row(0).FirstFit(labelLeft, labelLeft, request.Width)) {
                row(0).Take({labelLeft, labelLeft + request.Width, 0}, true);
                placed.push_back({i, 0, labelLeft, request.Width, 0});
                continue;
            }
        }
        outside.push_back(i);
    }

    const auto leaderOf = [&](std::size_t i) {
        const int left = std::max(requests[i].Left, areaLeft);
        const int right = std::min(requests[i].Right, areaRight);
        return left + (right - left) / 2;
    };
    std::stable_sort(outside.begin(), outside.end(), [&](std::size_t a, std::size_t b) {
        if (requests[a].Rank != requests[b].Rank) return requests[a].Rank < requests[b].Rank;
        return leaderOf(a) < leaderOf(b);
    });

    // The nearest rows first, above before below.
    std::vector<int> order;
    for (int distance = 1; distance <= std::max(rowsAbove, rowsBelow); ++distance) {
        if (distance <= rowsAbove) order.push_back(-distance);
        if (distance <= rowsBelow) order.push_back(distance);
    }

    const auto tryRows = [&](std::size_t i, int lo, int hi) {
        if (lo > hi) return false;
        const int width = requests[i].Width;
        const int leader = leaderOf(i);
        for (const int at : order) {
            const int step = at < 0 ? -1 : 1;
            bool leaderClear = true;
            for (int inner = step; inner != at; inner += step) leaderClear = leaderClear && !row(inner).Covers(leader);
            if (!leaderClear) continue;
            // Centred over the region if it can be, else as far left as it may.
            std::optional<int> left = row(at).FirstFit(std::clamp(leader - width / 2, lo, hi), hi, width);
            if (!left || *left != std::clamp(leader - width / 2, lo, hi)) left = row(at).FirstFit(lo, hi, width);
            if (!left) continue;
            row(at).Take({*left, *left + width, kLabelGap}, true);
            for (int inner = step; inner != at; inner += step) row(inner).Take({leader, leader + 1, 1}, false);
            placed.push_back({i, at, *left, width, leader});
            return true;
        }
        return false;
    };

    for (std::size_t k = 0; k < outside.size(); ++k) {
        const std::size_t i = outside[k];
        const int width = requests[i].Width;
        const int leader = leaderOf(i);
        // The leader stays under the label, a pixel in from either end.
        const int lo = std::max(areaLeft, leader - width + 2);
        const int hi = std::min(areaRight - width, leader - 1);
        if (width < 3 || lo > hi) continue;
        // A neighbour close on the right: first try to end this label before
        // its leader, so that the neighbour can take a row further out.
        if (k + 1 < outside.size()) {
            const int next = leaderOf(outside[k + 1]);
            if (next > leader && next < leader + width && tryRows(i, lo, std::min(hi, next - 1 - width))) continue;
        }
        tryRows(i, lo, hi);
    }
    return placed;
}
