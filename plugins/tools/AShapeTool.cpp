/*
 * Draws rectangles and ellipses by dragging, inside one open change. A press opens the change, the
 * first move makes the path and inserts it, and later moves reshape that same path through the
 * subclass's shape(). The release keeps or aborts the change, so a press must be followed by a
 * release or a tool abort. The click size and corner radius come from the page, the preference
 * dialog or the archive, and all three store them through the same two range-checking setters.
 */
#include "AShapeTool.h"

#include "ASelectTool.h"
#include "ToolKit.h"
#include "ToolPage.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/APath.h"
#include "tavion/ui/ANumericText.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cmath>

using namespace vexto_tools;

namespace
{
// The page's fields: the click size and the corner radius.
constexpr int kWidthField = 2001;
constexpr int kHeightField = 2002;
constexpr int kRadiusField = 2003;

struct ShapeValues {
    double width = 0, height = 0, radius = 0;
};

// Zero passes, since a zero click size means that a click makes nothing; NaN and infinity fail
// isfinite.
bool validLength(double v)
{
    return std::isfinite(v) && v >= 0 && v <= AShapeTool::kMaxSide;
}

// The page and the preference dialog share this exchange and so its limits. Each range check
// directly follows the transfer of its own field, as MFC's checks expect.
void exchangeValues(CDataExchange* dx, ShapeValues& values, bool radius)
{
    DDX_Pure_Double(dx, kWidthField, values.width);
    DDV_MinMax_Pure_Double(dx, values.width, 0.0, AShapeTool::kMaxSide);
    DDX_Pure_Double(dx, kHeightField, values.height);
    DDV_MinMax_Pure_Double(dx, values.height, 0.0, AShapeTool::kMaxSide);
    if (radius) {
        DDX_Pure_Double(dx, kRadiusField, values.radius);
        DDV_MinMax_Pure_Double(dx, values.radius, 0.0, AShapeTool::kMaxSide / 2);
    }
}
} // namespace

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
    addPage(new AToolPage(this, command,
                          [this](CDataExchange* dx) {
                              ShapeValues values{m_clickWidth, m_clickHeight, m_radius};
                              // hasRadius is virtual and is asked when the lambda runs; asked
                              // directly in this constructor it would give the base's false even
                              // for a rectangle tool.
                              exchangeValues(dx, values, hasRadius());
                              if (dx->m_bSaveAndValidate) {
                                  setClickSize(values.width, values.height);
                                  setCornerRadius(values.radius);
                              }
                          }),
            0);
    setHasPrefDialog(1);
    // The click size and the corner radius are kept in the preferences from one run to the next.
    setPersistent(1);
}

int AShapeTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ACreateTool::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_clickWidth;
        ar.Tag(2) << m_clickHeight;
        ar.Tag(3) << m_radius;
    } else {
        // Stored values out of range are passed over.
        double width = m_clickWidth, height = m_clickHeight, radius = m_radius;
        // A missing tag leaves its local at the tool's current value. The setters then take width
        // and height as a pair, so one bad side keeps both old ones, while the radius is judged
        // apart.
        if (ar.GetTag(1))
            ar.Tag(1) >> width;
        if (ar.GetTag(2))
            ar.Tag(2) >> height;
        if (ar.GetTag(3))
            ar.Tag(3) >> radius;
        setClickSize(width, height);
        setCornerRadius(radius);
    }
    ar.TagEnd();
    return ok ? 1 : 0;
}

APreferenceDialog* AShapeTool::CreatePreferenceDialog(CWnd*)
{
    const bool radius = hasRadius();
    return new AToolPrefPage<ShapeValues>(
        this, GetCommandID(), ShapeValues{m_clickWidth, m_clickHeight, m_radius}, ShapeValues{},
        [radius](CDataExchange* dx, ShapeValues& values) { exchangeValues(dx, values, radius); },
        [this](const ShapeValues& values) {
            setClickSize(values.width, values.height);
            setCornerRadius(values.radius);
        });
}

bool AShapeTool::setClickSize(double width, double height)
{
    if (!validLength(width) || !validLength(height))
        return false;
    m_clickWidth = width;
    m_clickHeight = height;
    return true;
}

bool AShapeTool::setCornerRadius(double radius)
{
    if (!validLength(radius) || radius > kMaxSide / 2)
        return false;
    m_radius = hasRadius() ? radius : 0;
    return true;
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
    // m_made stays null until an insertion succeeds, so after a refused one the next move tries
    // again.
    if (!m_made) {
        if (!makeFigure(r))
            return 0;
    } else {
        shape(m_made, r);
    }
    m_LastDelta = AFPoint(point.x - m_start.x, point.y - m_start.y);
    return 1;
}

bool AShapeTool::makeFigure(const AFRect& r)
{
    ADocView* view = activeView();
    ADocument* doc = view ? view->getDocument() : nullptr;
    auto* path = new APath(doc ? doc->getCurrentPen() : nullptr, doc ? doc->getCurrentBrush() : nullptr,
                           AFPoint(r.left, r.top));
    shape(path, r);
    if (!insertNewFigure(path))
        return false;
    m_made = path;
    return true;
}

int AShapeTool::onButtonUp(unsigned flags, const AFPoint& point)
{
    if (!m_pressed)
        return 0;
    // The last move must run while m_pressed is still true, or onMouseMove would return at once.
    // Without a figure it is left out, so a plain click does not make one from an empty box.
    if (m_made)
        onMouseMove(flags, point);
    m_pressed = false;
    const bool dragged = (flags & kDragged) && m_made;
    // A figure made by moves is reshaped here if the release carries no kDragged flag. With a
    // click size of 2 by 1, a click at (5, 5) gives the box from (4, 4.5) to (6, 5.5).
    if (!dragged && m_clickWidth > 0 && m_clickHeight > 0) {
        // A click: a figure of the page's size centred on it.
        const AFRect r(point.x - m_clickWidth / 2, point.y - m_clickHeight / 2, point.x + m_clickWidth / 2,
                       point.y + m_clickHeight / 2);
        if (m_made)
            shape(m_made, r);
        else
            makeFigure(r);
    }
    // A refused insertion, or an undragged figure without a click size, aborts the change and
    // leaves no step.
    if (m_made && (dragged || (m_clickWidth > 0 && m_clickHeight > 0)))
        postChangeObject(kCreateName, eRepeatNever);
    else
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
    m_made = nullptr;
    notifySelectionChange();
    return 1;
}

int AShapeTool::onToolAbort()
{
    // With both cleared, a late move or release returns 0 and touches neither the figure nor the
    // change. m_area is kept, so the next feedback area still covers where the figure was.
    m_made = nullptr;
    m_pressed = false;
    return ACreateTool::onToolAbort();
}

AFRect AShapeTool::getDrawDirectArea()
{
    AFRect now;
    if (m_made)
        m_made->getFrameExtent(&now);
    // The old and new extents together cover what a shrinking figure uncovers: from 4 wide to 3,
    // the area is still 4 wide. Each call moves m_area on, so a second call without a change
    // returns only the current extent.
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
    // Half of each side limits the radius: 1 in a box 4 by 1 becomes min(1, 2, 0.5) = 0.5, and the
    // two vertical sides vanish between their corners. A box with a zero side gets 0 and takes the
    // straight outline below.
    const double rr = std::min({getCornerRadius(), (r.right - r.left) / 2, (r.bottom - r.top) / 2});
    if (!(rr > 0)) {
        path->setStartPoint(AFPoint(r.left, r.top));
        path->appendLine({r.right, r.top});
        path->appendLine({r.right, r.bottom});
        path->appendLine({r.left, r.bottom});
        path->appendLine({r.left, r.top});
        path->updateBoundingBox();
        return;
    }
    // Each side between its corners (left out where the corners meet), each corner a quarter
    // curve whose handles make it closest to a quarter circle.
    constexpr double k = 0.5522847498307936;
    // The distance from the box's corner to a handle's end, which leaves a handle of k * rr: for
    // rr = 1, h is about 0.448 and the handle 0.552.
    const double h = (1 - k) * rr;
    auto side = [&](const AFPoint& from, const AFPoint& to) {
        if (std::fabs(to.x - from.x) > 1e-12 || std::fabs(to.y - from.y) > 1e-12)
            path->appendLine(to);
    };
    path->setStartPoint(AFPoint(r.left + rr, r.top));
    side({r.left + rr, r.top}, {r.right - rr, r.top});
    path->appendCurve({r.right - h, r.top}, {r.right, r.top + h}, {r.right, r.top + rr});
    side({r.right, r.top + rr}, {r.right, r.bottom - rr});
    path->appendCurve({r.right, r.bottom - h}, {r.right - h, r.bottom}, {r.right - rr, r.bottom});
    side({r.right - rr, r.bottom}, {r.left + rr, r.bottom});
    path->appendCurve({r.left + h, r.bottom}, {r.left, r.bottom - h}, {r.left, r.bottom - rr});
    side({r.left, r.bottom - rr}, {r.left, r.top + rr});
    path->appendCurve({r.left, r.top + h}, {r.left + h, r.top}, {r.left + rr, r.top});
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
    // Each curve starts where the one before ended, and the last returns to the start. For a box
    // from (0, 0) to (4, 2) they run (4, 1), (2, 2), (0, 1), (2, 0) and back, the same way round
    // as the rectangle.
    path->setStartPoint(AFPoint(cx + rx, cy));
    path->appendCurve({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    path->appendCurve({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    path->appendCurve({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    path->appendCurve({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    path->updateBoundingBox();
}
