/*
 * Draws a compound as one merged shape in two passes over its children. The first pass runs the
 * children with recording on, so that their outlines come back as device polygons, and fills these
 * together with the compound's brush. The second runs them again with the compound's pen open on
 * the device. The fill pass is left out without OF_RESULT_FLAG or without a fill, the stroke pass
 * without a pen. A frame outside the invalid rectangle ends the call before either pass.
 */
#include "tavion/figures/ACompositeDraw.h"

#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "gdi/CRgn.h"
#include "tavion/figures/ADevice.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Context flag: nested compounds draw their children one by one.
constexpr unsigned kPlainChildren = 0x40000u;

// The four corners are mapped one by one because a rotation can make a different corner the
// outermost: the box from 0, 0 to 10, 4 turned by 90 degrees has to come out 4 wide and 10 high.
AFRect mappedBox(const AFRect& box, const AQuickMatrix* m)
{
    if (!m)
        return box;
    const AFPoint corners[] = {
        m->transform(AFPoint(box.left, box.top)), m->transform(AFPoint(box.right, box.top)),
        m->transform(AFPoint(box.left, box.bottom)), m->transform(AFPoint(box.right, box.bottom))};
    AFRect out(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
    for (const AFPoint& p : corners) {
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.top = std::min(out.top, p.y);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

// The children's outlines as device polygons, recorded without drawing.
bool recordOutlines(AComposite* compound, ADevice* device, const ADrawInfo& base, std::vector<APoint>& points,
                    std::vector<int>& counts)
{
    ADrawInfo outlines(base);
    outlines.setDrawMode(ADrawInfo::kModeOutline);
    outlines.setFlags(outlines.getFlags() | ADrawInfo::kUseDeviceState | kPlainChildren);
    const int was = device->EnableRecording(1);
    compound->drawChildrenPlain(device, &outlines);
    AExPointArray* recorded = nullptr;
    ADWordArray* sizes = nullptr;
    const bool got = device->GetPolyPolygon(recorded, sizes) != 0;
    if (got) {
        int total = 0;
        for (int i = 0; i < sizes->GetSize(); ++i) {
            const int n = static_cast<int>((*sizes)[i]);
            // Stops at a count that is negative or runs past the recorded points, so the counts
            // handed on stay within the copied array.
            if (n < 0 || total + n > recorded->GetSize())
                break;
            counts.push_back(n);
            total += n;
        }
        points.assign(recorded->GetData(), recorded->GetData() + total);
    }
    // Switching recording off drops what was recorded; a recording that was on before goes on.
    if (!was)
        device->EnableRecording(0);
    return got && !counts.empty();
}
} // namespace

int drawCompoundFilled(AComposite* compound, ADevice* device, ADrawInfo* info)
{
    if (!compound || !device)
        return 1;
    const ADrawInfo base = info ? *info : ADrawInfo(ADrawInfo::kModeNormal, nullptr, 0);

    AFRect frame;
    compound->getFrameExtent(&frame);
    frame = mappedBox(frame, base.getMatrix());
    if (const AFRect* area = base.getInvalidRect()) {
        const double l = std::max(frame.left, area->left), r = std::min(frame.right, area->right);
        const double t = std::max(frame.top, area->top), b = std::min(frame.bottom, area->bottom);
        // An overlap of zero width or zero height still draws, as a straight line's frame has one;
        // an overlap that is empty or shrunk to a single point is skipped.
        if (l > r || t > b || (l == r && t == b))
            return 1;
    }

    APen* pen = compound->getPen();
    ABrush* brush = compound->getBrush();
    AColor* penColor = nullptr;
    AColor* brushColor = nullptr;
    // Inside an open figure the device's present pen and brush are taken, so the enclosing figure
    // decides the look; otherwise the compound supplies its own.
    if (device->IsStarted())
        device->getDrawPenAndBrush(pen, brush, penColor, brushColor);
    else
        compound->getDrawPenAndBrush(base, pen, brush, penColor, brushColor);
    // The fill and the pen reach the device through copies when the context transforms: the
    // compound's own attributes never change while it draws.
    std::unique_ptr<ABrush> brushCopy;
    if (brush && base.getMatrix()) {
        brushCopy.reset(dynamic_cast<ABrush*>(brush->duplicate()));
        if (brushCopy) {
            brushCopy->applyMatrix(*base.getMatrix());
            brush = brushCopy.get();
        }
    }

    ADrawInfo children(base);
    children.setFlags(children.getFlags() | kPlainChildren);

    if ((compound->getObjectFlags(OF_RESULT_FLAG)) && (brush || brushColor)) {
        std::vector<APoint> points;
        std::vector<int> counts;
        CDC* dc = device->GetDC();
        if (dc && recordOutlines(compound, device, base, points, counts)) {
            const int polygons = static_cast<int>(counts.size());
            if (dc->isMetaFile() || !brush || brush->IsSolid()) {
                device->DrawStart(nullptr, brush, nullptr, brushColor, 1);
                const int oldMode = dc->SetPolyFillMode(ALTERNATE);
                CPen* oldPen = dc->GetCurrentPen();
                // The fill must not draw an outline, because the stroke pass below does that with
                // the compound's pen.
                dc->SelectStockObject(NULL_PEN);
                dc->PolyPolygon(points.data(), counts.data(), polygons);
                dc->SelectObject(oldPen);
                dc->SetPolyFillMode(oldMode);
                device->DrawEnd(nullptr);
            } else {
                // Gradients and patterns fill the compound's extent through the merged outline.
                CRgn region;
                region.CreatePolyPolygonRgn(points.data(), counts.data(), polygons, ALTERNATE);
                // The recorded points leave out the viewport origin, while a clip region counts in
                // device pixels: with the origin at 10, 20 a point at 5, 5 has to be clipped at
                // 15, 25.
                const APoint origin = dc->GetViewportOrg();
                region.OffsetRgn(origin.x, origin.y);
                const int saved = dc->SaveDC();
                dc->SelectClipRgn(&region);
                device->DrawStart(nullptr, brush, nullptr, brushColor, 1);
                device->Fill(frame);
                device->DrawEnd(nullptr);
                dc->RestoreDC(saved);
            }
        }
    }

    if (pen || penColor) {
        ADrawInfo stroke(children);
        stroke.setFlags(stroke.getFlags() | ADrawInfo::kUseDeviceState);
        device->DrawStart(pen, nullptr, penColor, nullptr, 1);
        compound->drawChildrenPlain(device, &stroke);
        device->DrawEnd(nullptr);
    }
    return 1;
}
