// Where palettes are asked to dock when a profile builds them: each side has a starting point taken
// from the main frame's client rectangle (less the status bar at the bottom), and the palettes of a
// side are requested one after another from it. Along the top and bottom a palette goes right of
// the previous one; when it is not the first of its row and would reach the right edge, the row
// moves one palette height inwards (down from the top, up from the bottom) and starts again at the
// left. Along the left and right the same holds downwards, a new column moving one palette width
// inwards. The right side runs leftwards from the top-right corner, the bottom side upwards from
// the bottom-left corner. Where a bar finally lands is the frame's docking layout.
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/window/CGeometry.h"

class APaletteDocking
{
  public:
    APaletteDocking() = default;
    // The starting points of the four sides.
    APaletteDocking(const CRect& client, int statusBarHeight);

    // The point (frame client coordinates, top-left of the palette) at which a palette of that
    // size is requested on the side (AFX_IDW_DOCKBAR_TOP, _BOTTOM, _LEFT or _RIGHT); the running
    // point of the side moves on.
    CPoint place(UINT side, CSize size);

  private:
    struct Run {
        CPoint start; // where the current row or column starts
        CPoint next;  // where the next palette goes
        int placed = 0;
    };
    CRect m_area;
    Run m_top, m_bottom, m_left, m_right;
};
