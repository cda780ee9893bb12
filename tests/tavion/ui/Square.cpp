/*
 * Computes a figure's bounding box from its current matrix, caches it and marks it valid.
 */
#include "Square.h"

namespace tooltest
{

VX_IMPLEMENT_PERSISTENT(SquareAttrib)
VX_IMPLEMENT_PERSISTENT(Square)

void Square::updateBoundingBox()
{
    AQuickMatrix m;
    getMatrix(&m);
    AFRect box = m.transformBoundingBox(AFRect(0, 0, 1, 1));
    setCachedBoxes(box, box);
    m_flags |= OF_BBOX_VALID;
}

} // namespace tooltest
