/*
 * Shows the page margins together with the guides of the layer and lets points snap to both. The
 * margins are not kept here: each draw and each snap asks the shell for them, for the layer's
 * document or else the active one. When they are known, snapping tries them before the layer's own
 * objects; otherwise the base layer alone answers.
 */
#include "tavion/model/AGuideLayer.h"

#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <cmath>

VX_IMPLEMENT_PERSISTENT(AGuideLayer)

AGuideLayer::AGuideLayer(ALayerItem* item) : ALayer(item)
{
    int shown = 0;
    if (item && AShellServices::get().getShowGuide(shown) && item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, shown);
    // Visibility follows the application setting only where the item permits it, but editing is
    // switched off for any item.
    if (item)
        item->setLayerProperties(ALayerItem::LP_EDITABLE, 0);
}

APen* AGuideLayer::getPen() const
{
    return layerPen(6);
}

bool AGuideLayer::margins(AFRect& rect, AFPoint& page) const
{
    AShellServices& shell = AShellServices::get();
    ADocument* document = getDocument();
    if (!document)
        document = shell.getActiveDocument();
    // Both values are needed; on false either may be unset, so callers use rect and page only
    // after true.
    return document && shell.getMargins(document, rect) && shell.getPageSize(document, page);
}

int AGuideLayer::draw(ADevice* device, ADrawInfo* info)
{
    // The mode is changed on a copy, so the caller's draw information stays as it was for the
    // layers drawn after this one.
    ADrawInfo guides = info ? ADrawInfo(*info) : ADrawInfo(0, nullptr, 0);
    guides.setDrawMode(16);
    if (!ALayer::draw(device, &guides))
        return 0;
    AFRect rect;
    AFPoint page;
    if (!device || !margins(rect, page))
        return 1;
    // Margins that enclose the whole page are not drawn. On an 8.5 by 11 page, zero margins give
    // the same size and no frame; half-inch margins give 7.5 by 10 and a frame.
    if (std::fabs(page.x - (rect.right - rect.left)) >= 1e-5 ||
        std::fabs(page.y - (rect.bottom - rect.top)) >= 1e-5)
        ADeviceServices::get().drawRectangle(device, rect, getPen());
    return 1;
}

namespace
{
bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) < tolerance;
}
} // namespace

int AGuideLayer::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    AFRect m;
    AFPoint page;
    if (!IsLayerDrawable(0))
        return 0;
    if (!margins(m, page))
        return ALayer::getNearestPoint(p, tolerance, out);
    // Corners go before edges: near a corner the point is also near an edge, and the edge would
    // fix only one of its coordinates.
    const AFPoint corners[] = {{m.left, m.top}, {m.right, m.top}, {m.right, m.bottom}, {m.left, m.bottom}};
    for (const AFPoint& c : corners)
        if (near(p.x, c.x, tolerance) && near(p.y, c.y, tolerance)) {
            out = c;
            return 1;
        }
    // On an edge only one coordinate moves. With the left margin at 0.5 and tolerance 0.05, the
    // point (0.53, 4) becomes (0.5, 4).
    if (m.top < p.y && p.y < m.bottom) {
        if (near(p.x, m.left, tolerance)) {
            out = AFPoint(m.left, p.y);
            return 1;
        }
        if (near(p.x, m.right, tolerance)) {
            out = AFPoint(m.right, p.y);
            return 1;
        }
    }
    if (m.left <= p.x && p.x < m.right) {
        if (near(p.y, m.top, tolerance)) {
            out = AFPoint(p.x, m.top);
            return 1;
        }
        if (near(p.y, m.bottom, tolerance)) {
            out = AFPoint(p.x, m.bottom);
            return 1;
        }
    }
    return ALayer::getNearestPoint(p, tolerance, out);
}

int AGuideLayer::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    AFRect m;
    AFPoint page;
    if (!IsLayerDrawable(0))
        return 0;
    if (!margins(m, page))
        return ALayer::getNearestControlPoint(p, tolerance, out);
    // Only fixed points count here, so the edges are left out and the centre of the margin box is
    // added.
    const AFPoint points[] = {{m.left, m.top},
                              {m.right, m.top},
                              {m.right, m.bottom},
                              {m.left, m.bottom},
                              {(m.left + m.right) / 2, (m.top + m.bottom) / 2}};
    for (const AFPoint& c : points)
        if (near(p.x, c.x, tolerance) && near(p.y, c.y, tolerance)) {
            out = c;
            return 1;
        }
    return ALayer::getNearestControlPoint(p, tolerance, out);
}

int AGuideLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    // Only the base layer's block is stored; the margins are asked for again after loading.
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
