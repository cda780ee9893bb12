#include "AShapeTool.h"

#include "ASelectTool.h"
#include "ToolKit.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/APath.h"

using namespace vexto_tools;

AShapeTool::AShapeTool(uint16_t command) : ACreateTool(kSelectToolCommand, kCrossCursor)
{
    SetCommandID(command);
    SetIconID(command);
    SetMenuCaption(toolName(command));
    setRegular(1);
    setDirtySelection(1);
    setCreateObj(1);
    // The figure is part of the drawing while it is drawn: the feedback redraws its area.
    setDrawDirect(1);
}

ATool* AShapeTool::createEditTool()
{
    return new ASelectTool();
}

unsigned short AShapeTool::getCursorID(unsigned, const AFPoint&)
{
    return kCrossCursor;
}

int AShapeTool::onButtonDown(unsigned, const AFPoint& point)
{
    m_start = point;
    m_made = nullptr;
    m_area = AFRect();
    m_LastDelta = AFPoint(0, 0);
    m_pressed = true;
    preChangeObject(0, nullptr);
    return 1;
}

int AShapeTool::onMouseMove(unsigned flags, const AFPoint& point)
{
    if (!m_pressed)
        return 0;
    const AFRect r = dragRect(m_start, point, (flags & kControl) != 0);
    if (!m_made) {
        ADocView* view = activeView();
        ADocument* doc = view ? view->getDocument() : nullptr;
        auto* path = new APath(doc ? doc->getCurrentPen() : nullptr, doc ? doc->getCurrentBrush() : nullptr,
                               AFPoint(r.left, r.top));
        shape(path, r);
        if (!insertNewFigure(path))
            return 0;
        m_made = path;
    } else {
        shape(m_made, r);
    }
    m_LastDelta = AFPoint(point.x - m_start.x, point.y - m_start.y);
    return 1;
}

int AShapeTool::onButtonUp(unsigned flags, const AFPoint& point)
{
    if (!m_pressed)
        return 0;
    if (m_made)
        onMouseMove(flags, point);
    m_pressed = false;
    if ((flags & kDragged) && m_made)
        postChangeObject(kCreateName, eRepeatNever);
    else
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
    m_made = nullptr;
    notifySelectionChange();
    return 1;
}

int AShapeTool::onToolAbort()
{
    m_made = nullptr;
    m_pressed = false;
    return ACreateTool::onToolAbort();
}

AFRect AShapeTool::getDrawDirectArea()
{
    AFRect now;
    if (m_made)
        m_made->getFrameExtent(&now);
    AFRect area = m_area;
    area.unionRect(now);
    m_area = now;
    m_NewRegion.unionRect(area);
    return area;
}

// ---------------------------------------------------------------- rectangle

const AString ARectangleTool::s_name("ARectangleTool");

ARectangleTool::ARectangleTool() : AShapeTool(kRectangleToolCommand) {}

void ARectangleTool::shape(APath* path, const AFRect& r)
{
    while (path->getSegmentCount() > 0)
        path->truncate();
    path->setStartPoint(AFPoint(r.left, r.top));
    path->appendLine({r.right, r.top});
    path->appendLine({r.right, r.bottom});
    path->appendLine({r.left, r.bottom});
    path->appendLine({r.left, r.top});
    path->updateBoundingBox();
}

// ---------------------------------------------------------------- ellipse

const AString AEllipseTool::s_name("AEllipseTool");

AEllipseTool::AEllipseTool() : AShapeTool(kEllipseToolCommand) {}

void AEllipseTool::shape(APath* path, const AFRect& r)
{
    // The handle length that makes a cubic quarter curve closest to a quarter circle.
    constexpr double k = 0.5522847498307936;
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = (r.right - r.left) / 2, ry = (r.bottom - r.top) / 2;
    while (path->getSegmentCount() > 0)
        path->truncate();
    path->setStartPoint(AFPoint(cx + rx, cy));
    path->appendCurve({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    path->appendCurve({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    path->appendCurve({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    path->appendCurve({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    path->updateBoundingBox();
}
