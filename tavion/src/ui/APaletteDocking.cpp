/*
 * Hands out docking points from four separate running points, one per side. The constructor fixes
 * the usable area and the corners; each place call answers from its side's run and moves it on, so
 * results depend on call order.
 */
#include "tavion/ui/APaletteDocking.h"

APaletteDocking::APaletteDocking(const CRect& client, int statusBarHeight) : m_area(client)
{
    m_area.bottom -= statusBarHeight > 0 ? statusBarHeight : 0;
    m_top.start = m_top.next = CPoint(m_area.left, m_area.top);
    m_left.start = m_left.next = CPoint(m_area.left, m_area.top);
    m_right.start = m_right.next = CPoint(m_area.right, m_area.top);
    m_bottom.start = m_bottom.next = CPoint(m_area.left, m_area.bottom);
}

CPoint APaletteDocking::place(UINT side, CSize size)
{
    const bool rows = side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
    Run& run = side == AFX_IDW_DOCKBAR_TOP      ? m_top
               : side == AFX_IDW_DOCKBAR_BOTTOM ? m_bottom
               : side == AFX_IDW_DOCKBAR_LEFT   ? m_left
                                                : m_right;
    if (rows) {
        // In an area 800 wide, top palettes of 300 x 50 land at (0,0) and (300,0); the third would
        // end at 900, so it goes to (0,50). The placed test lets an oversized palette use a fresh
        // row instead of skipping it.
        if (run.placed > 0 && run.next.x + size.cx > m_area.right) {
            // A new row, one palette height inwards.
            run.start.y += side == AFX_IDW_DOCKBAR_TOP ? size.cy : -size.cy;
            run.next = run.start;
            run.placed = 0;
        }
        // On the bottom side next.y is the row's lower edge, so the height comes off.
        const CPoint at(run.next.x, side == AFX_IDW_DOCKBAR_TOP ? run.next.y : run.next.y - size.cy);
        run.next.x += size.cx;
        ++run.placed;
        return at;
    }
    if (run.placed > 0 && run.next.y + size.cy > m_area.bottom) {
        // A new column, one palette width inwards.
        run.start.x += side == AFX_IDW_DOCKBAR_LEFT ? size.cx : -size.cx;
        run.next = run.start;
        run.placed = 0;
    }
    const CPoint at(side == AFX_IDW_DOCKBAR_LEFT ? run.next.x : run.next.x - size.cx, run.next.y);
    run.next.y += size.cy;
    ++run.placed;
    return at;
}
