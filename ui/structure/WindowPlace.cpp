#include "WindowPlace.h"

#include <algorithm>

namespace {

// Of a title bar, this much must be on a screen to take it with the mouse.
constexpr int kGraspWidth = 100;
constexpr int kGraspHeight = 20;

}  // namespace

QRect PlaceBeside(const QRect& owner, QSize size, const QRect& available, int minimumWidth) {
    size = size.boundedTo(available.size());
    const int top = std::clamp(owner.top(), available.top(), available.bottom() - size.height() + 1);
    // An owner partly off the screen leaves no room on that side.
    const int roomRight = std::max(available.right() - owner.right(), 0);
    const int roomLeft = std::max(owner.left() - available.left(), 0);
    if (roomRight >= size.width()) return {QPoint(owner.right() + 1, top), size};
    if (roomLeft >= size.width()) return {QPoint(owner.left() - size.width(), top), size};
    const bool right = roomRight >= roomLeft;
    const int room = right ? roomRight : roomLeft;
    // Narrower, but not so narrow that the tree's columns are of no use.
    size.setWidth(std::max(room, std::min(size.width(), minimumWidth)));
    const int left = right ? available.right() - size.width() + 1 : available.left();
    return {QPoint(left, top), size};
}

QRect ScreenHolding(const QRect& frame, const QList<QRect>& screens) {
    const QRect titleBar(frame.topLeft(), QSize(frame.width(), kGraspHeight));
    for (const QRect& screen : screens) {
        const QRect shown = titleBar.intersected(screen);
        if (shown.width() >= std::min(kGraspWidth, frame.width()) && shown.height() >= kGraspHeight) return screen;
    }
    return {};
}
