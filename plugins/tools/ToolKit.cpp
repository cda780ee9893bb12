/*
 * Gives the tools their shared steps: looking up the active view, its selection and its editable
 * layer, shaping a drag into a rectangle, inserting a figure, closing a change and drawing rubber
 * lines. The lookups return null as soon as a link in the chain is absent, and insertion builds on
 * them. The hairline class brackets its drawing between construction and destruction, and gathers
 * the bounds of the points it is given as it goes.
 */
#include "ToolKit.h"

#include "tavion/app/ADocView.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>

namespace vexto_tools
{

namespace
{
// The rubber lines' colour value (blue, as the placing box).
constexpr uint32_t kRubberColour = 0xFF0000;

// The string of each tool's command: the status bar's message while the pointer rests on its
// palette button, then its name (the tooltip and the menu item).
const AStringTable
    s_toolStrings("VextoTools",
                  {{kSelectToolCommand, "Selects, moves and sizes objects\nSelection"},
                   {kRectangleToolCommand, "Draws a rectangle; Shift makes a square\nRectangle"},
                   {kEllipseToolCommand, "Draws an ellipse; Shift makes a circle\nEllipse"},
                   {kPenToolCommand, "Draws lines and curves point by point\nPen"},
                   {kNodeToolCommand, "Moves the points of a path\nNode Edit"},
                   {kTextToolCommand, "Sets a line of text\nText"},
                   {kZoomToolCommand, "Zooms in; Ctrl zooms out\nZoom"}});
} // namespace

AString toolName(uint16_t command)
{
    // "Sets a line of text\nText" gives "Text"; a string without a line break is returned whole.
    const std::string text = AStringTable::getString(command).str();
    const std::size_t lineBreak = text.find('\n');
    return AString(lineBreak == std::string::npos ? text.c_str() : text.substr(lineBreak + 1).c_str());
}

ADocView* activeView()
{
    return ADocView::GetActiveView();
}

ASelection* activeSelection()
{
    ADocView* view = activeView();
    return view ? view->getSelection() : nullptr;
}

ALayer* editableLayer()
{
    ADocView* view = activeView();
    ADatabase* db = view ? view->getCurDatabase() : nullptr;
    ALayer* layer = db ? db->getCurrentLayer() : nullptr;
    return layer && layer->IsLayerEditable() ? layer : nullptr;
}

AFRect dragRect(const AFPoint& a, const AFPoint& b, bool square)
{
    AFPoint end = b;
    if (square) {
        // From (0, 0) to (-3, 2) the side is 3 and the end moves to (-3, 3), so the square stays
        // in the quadrant of the drag. An offset of zero counts as positive.
        const double side = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
        end.x = a.x + (b.x < a.x ? -side : side);
        end.y = a.y + (b.y < a.y ? -side : side);
    }
    // Sorting the corners makes left <= right and top <= bottom whichever way the drag went.
    return AFRect(std::min(a.x, end.x), std::min(a.y, end.y), std::max(a.x, end.x), std::max(a.y, end.y));
}

// Takes ownership of the figure in either case: after false the pointer is dangling and the caller
// must not touch it. With no active selection the figure is still inserted, just not selected.
bool insertNewFigure(AObject* figure)
{
    ALayer* layer = editableLayer();
    if (!layer || !layer->onInsertChild(figure, nullptr, 0, 1)) {
        delete figure;
        return false;
    }
    if (ASelection* selection = activeSelection()) {
        selection->resetSelection(0);
        selection->addSelection(figure, 0, 1);
    }
    return true;
}

void finishChange(ATool& tool, const char* name)
{
    const AString text(name);
    tool.postChangeObject(&text, ATool::eTransEnd, ATool::eRepeatNever);
}

// The device gets the pen here and DrawEnd comes only in the destructor, so the object must live
// as long as the lines are being drawn. With a null device nothing is drawn, but the area is still
// gathered.
AHairline::AHairline(ADevice* device)
    : m_device(device), m_pen(new APen(AColor(kRubberColour), 0.0, 2, 2, 1, 4.0f))
{
    if (m_device)
        m_device->DrawStart(m_pen, nullptr, nullptr, 0);
}

AHairline::~AHairline()
{
    if (m_device)
        m_device->DrawEnd(nullptr);
    // Deleted only after DrawEnd, because the device was given this pen at DrawStart.
    delete m_pen;
}

void AHairline::add(const AFPoint& p)
{
    const AFRect r(p.x, p.y, p.x, p.y);
    // The first point replaces the initial rectangle; a union with it could pull in a place where
    // nothing was drawn.
    if (!m_any)
        m_area = r;
    else
        m_area.unionRect(r);
    m_any = true;
}

void AHairline::moveTo(const AFPoint& p)
{
    if (m_device)
        m_device->MoveTo(p);
    add(p);
}

void AHairline::lineTo(const AFPoint& p)
{
    if (m_device)
        m_device->LineTo(p, 0);
    add(p);
}

void AHairline::curveTo(const AFPoint& c1, const AFPoint& c2, const AFPoint& p)
{
    if (m_device)
        m_device->CurveTo(c1, c2, p);
    // A Bezier curve stays within the hull of its end and control points, so adding the control
    // points covers it, perhaps with room to spare.
    add(c1);
    add(c2);
    add(p);
}

void AHairline::rect(const AFRect& r)
{
    moveTo(AFPoint(r.left, r.top));
    lineTo(AFPoint(r.right, r.top));
    lineTo(AFPoint(r.right, r.bottom));
    lineTo(AFPoint(r.left, r.bottom));
    lineTo(AFPoint(r.left, r.top));
}

AFRect AHairline::area() const
{
    if (!m_any)
        return AFRect();
    const AScreenInfo* info = m_device ? m_device->ScreenInfo() : nullptr;
    const double scale = info && info->getScaleX() > 0 ? info->getScaleX() : 1.0;
    // Dividing by the screen scale keeps the margin constant on screen: a scale of 100 gives 0.03
    // drawing units. Without a positive scale, 1 is used, which also avoids a division by zero.
    const double margin = 3.0 / scale;
    return AFRect(m_area.left - margin, m_area.top - margin, m_area.right + margin, m_area.bottom + margin);
}

} // namespace vexto_tools
