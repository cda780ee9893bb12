// Points, sizes and rectangles of the window layer: the platform's structures with the small
// helpers the code uses, convertible to and from the drawing interface's APoint and ARect.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "ui/window/WindowDefs.h"

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(LONG px, LONG py) : POINT{px, py} {}
    CPoint(const POINT& p) : POINT(p) {}
    CPoint(const APoint& p) : POINT{p.x, p.y} {}
    operator APoint() const { return {x, y}; }
    CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
};

struct CSize : SIZE {
    CSize() : SIZE{0, 0} {}
    CSize(LONG w, LONG h) : SIZE{w, h} {}
    friend bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

// Right and bottom are exclusive: {10, 10, 30, 20} is 20 wide and 10 high and holds x from 10 to
// 29. Nothing here reorders the edges, so swapped ones give a negative width or height.
struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    CRect(const ARect& r) : RECT{r.left, r.top, r.right, r.bottom} {}
    operator ARect() const { return {left, top, right, bottom}; }
    // Both conversions hand out this object's own address, so a call that writes through the
    // non-const one changes this rectangle.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // One zero or reversed side is enough: {5, 5, 5, 50} is empty although its height is 45.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    // Half-open on both axes, so a point on the edge shared by two adjoining rectangles belongs to
    // only one of them.
    BOOL PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(LONG dx, LONG dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    friend bool operator==(const CRect& a, const CRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};
