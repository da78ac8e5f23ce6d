#pragma once
// Where a tool window opens: beside the window it belongs to, inside the
// screen, and at a remembered place only while that place can still be
// reached on a screen.

#include <QList>
#include <QRect>
#include <QSize>

// The frame of a window of frame size `size` beside owner's frame: to its
// right when available (the screen's work area) has room, else to its left;
// else on the side with more room, narrowed to that room down to
// minimumWidth, and from there over owner as little as it must. Always
// inside available, with the size cut to it.
QRect PlaceBeside(const QRect& owner, QSize size, const QRect& available, int minimumWidth);

// The work area that holds enough of a frame's top edge (where the title bar
// is) to take it and move it, of the first of screens that does; an empty
// rectangle when none does.
QRect ScreenHolding(const QRect& frame, const QList<QRect>& screens);
