// How a rubber-band drag turns a pointer move into an increment: the Shift constraint to angle
// steps, snapping of the pointer to object points and guides, snapping of the selection's bounds
// to the grid; the rectangle that snaps; bounding-box mode and the box's transformation.
#include "tavion/app/ADocView.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ARubberTool.h"

#include <algorithm>
#include <cmath>

namespace
{

ASelection* activeSelection()
{
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getSelection() : nullptr;
}

// The correction of smaller magnitude; the second on a tie.
double smaller(double first, double second)
{
    return std::fabs(first) < std::fabs(second) ? first : second;
}

} // namespace

AFPoint ARubberTool::moveIncrement(unsigned flags, const AFPoint& point)
{
    const AFPoint anchor = m_Anchor;
    const AFPoint applied = m_LastDelta;
    if (flags & 0x2) {
        // The pointer's distance from the anchor stays; its direction snaps to the nearest step.
        const double dx = point.x - anchor.x;
        const double dy = point.y - anchor.y;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double angle = getConstrainAngle(std::atan2(dy, dx));
        return AFPoint(r * std::cos(angle) - applied.x, r * std::sin(angle) - applied.y);
    }
    AFPoint step(point.x - anchor.x - applied.x, point.y - anchor.y - applied.y);
    AFPoint snapped;
    if (getSnapPoint(point, snapped, 0x3, 0)) {
        // The pointer lands on the object point or the guide.
        step.x += snapped.x - point.x;
        step.y += snapped.y - point.y;
        return step;
    }
    ASelection* selection = activeSelection();
    if (!selection || selection->getCount() == 0)
        return step;
    // Where the bounds go with this move: the bounds of the press moved by everything applied
    // so far and by this increment.
    AFRect bounds = m_SnapBoundary;
    bounds.OffsetRect(applied.x + step.x, applied.y + step.y);
    const AFPoint p(bounds.left, bounds.bottom);
    const AFPoint q(bounds.right, bounds.top);
    AFPoint pOut, qOut;
    getSnapPoint(p, pOut, 0x4, 0);
    getSnapPoint(q, qOut, 0x4, 0);
    step.x += smaller(pOut.x - p.x, qOut.x - q.x);
    step.y += smaller(pOut.y - p.y, qOut.y - q.y);
    return step;
}

void ARubberTool::getSnappingBoundary(AFRect* out)
{
    if (!out)
        return;
    *out = AFRect();
    ASelection* selection = activeSelection();
    if (!selection)
        return;
    // Starts from no result, so that a point object counts whatever its place in the order.
    bool have = false;
    AFRect result;
    auto merge = [&](const AFRect& r) {
        if (!have) {
            result = r;
            have = true;
            return;
        }
        result.left = std::min(result.left, r.left);
        result.top = std::min(result.top, r.top);
        result.right = std::max(result.right, r.right);
        result.bottom = std::max(result.bottom, r.bottom);
    };
    for (long i = 1; i <= selection->getCount(); ++i) {
        AObject* object = selection->getSelectedChildByOrder(i);
        if (!object)
            continue;
        if (object->getObjectCaps(0x2000)) {
            AQuickMatrix m;
            object->getMatrix(&m);
            merge(AFRect(m.tx, m.ty, m.tx, m.ty));
            continue;
        }
        AFRect extent;
        object->getFrameExtent(&extent);
        if (extent.isEmpty())
            continue;
        merge(extent);
    }
    if (have)
        *out = result;
}

void ARubberTool::setDrawBoundingBoxMode(int on)
{
    m_BoxDrawMode = 0;
    ASelection* selection = activeSelection();
    if (!on || !selection || selection->getCount() == 0)
        return;
    if (!m_PreviewMode) {
        m_BoxDrawMode = 1;
        return;
    }
    // With preview, only a selection whose image fits the buffer moves as one image.
    AOffscreenDevice* offscreen = VXGetDeviceMgr()->getOffScreenDevice();
    if (!offscreen)
        return;
    AFRect drawn;
    if (!selection->getDrawBox(&drawn, offscreen))
        return;
    const AFRect device = offscreen->Rect();
    const bool fits = drawn.right - drawn.left < device.right - device.left &&
                      drawn.bottom - drawn.top < device.bottom - device.top;
    if (fits && !selection->hasAny(0x800000, 1))
        m_BoxDrawMode = 1;
}

void ARubberTool::boxMove(double dx, double dy)
{
    m_BoxMatrix.tx += dx;
    m_BoxMatrix.ty += dy;
}

void ARubberTool::boxScale(const AFPoint& c, double sx, double sy)
{
    m_BoxMatrix.translate(-c.x, -c.y);
    m_BoxMatrix.scale(sx, sy);
    m_BoxMatrix.translate(c.x, c.y);
}

void ARubberTool::boxRotate(const AFPoint& c, double angle)
{
    m_BoxMatrix.translate(-c.x, -c.y);
    m_BoxMatrix.rotate(angle);
    m_BoxMatrix.translate(c.x, c.y);
}

void ARubberTool::boxShear(const AFPoint& c, double shear, double angle)
{
    m_BoxMatrix.translate(-c.x, -c.y);
    m_BoxMatrix.rotate(angle);
    m_BoxMatrix.shear(shear);
    m_BoxMatrix.rotate(-angle);
    m_BoxMatrix.translate(c.x, c.y);
}

void ARubberTool::boxApplyMatrix(const AQuickMatrix& m)
{
    m_BoxMatrix *= m;
}
