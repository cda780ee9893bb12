/*
 * Turns presses, drags and releases into a growing path and hands it to the drawing in one
 * insertion. onButtonDown creates m_path or extends it, onMouseMove bends the point just pressed,
 * and onButtonUp completes the path when the press landed on its first point. A non-null m_path
 * means that drawing is under way; finish and cancel both end it and clear m_pressed and
 * m_closing. The tool owns the path until finish releases it, and drawHandles paints it in the
 * meantime.
 */
#include "ABezierTool.h"

#include "ToolKit.h"
#include "ToolPage.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/AEditPath.h"
#include "vxutil/AArchive.h"

#include <cmath>

using namespace vexto_tools;

const AString ABezierTool::s_name("ABezierTool");

namespace
{
// The switch of the page and of the preference dialog.
constexpr int kClosedField = 2001;

// Tests a square, not a circle: with tolerance 4, an offset of (4, 4) still counts as near.
bool near(const AFPoint& a, const AFPoint& b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

bool hasOutgoingHandle(const APathPoint* p)
{
    const AFPoint h = p->getRelativeControlPoint2();
    return std::fabs(h.x) > APathPointAttrib::kTolerance || std::fabs(h.y) > APathPointAttrib::kTolerance;
}
} // namespace

ABezierTool::ABezierTool()
{
    SetCommandID(kPenToolCommand);
    SetIconID(kPenToolCommand);
    SetMenuCaption(toolName(kPenToolCommand));
    addPage(new AToolPage(this, kPenToolCommand,
                          [this](CDataExchange* dx) { DDX_Check(dx, kClosedField, m_closed); }),
            0);
    setRegular(1);
    setDirtySelection(1);
    setCreateObj(1);
    setHasPrefDialog(1);
    // Open or closed is kept in the preferences from one run to the next.
    setPersistent(1);
}

APreferenceDialog* ABezierTool::CreatePreferenceDialog(CWnd*)
{
    return new AToolPrefPage<int>(
        this, kPenToolCommand, m_closed, 0,
        [](CDataExchange* dx, int& closed) { DDX_Check(dx, kClosedField, closed); },
        [this](const int& closed) { setClosed(closed); });
}

int ABezierTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ATool::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << int32_t(m_closed);
    } else if (ar.GetTag(1)) {
        // Starts from the present value, and setClosed turns any non-zero number read into 1, so
        // m_closed stays 0 or 1. An archive without tag 1 leaves the setting alone.
        int32_t closed = m_closed;
        ar.Tag(1) >> closed;
        setClosed(closed);
    }
    ar.TagEnd();
    return ok ? 1 : 0;
}

ABezierTool::~ABezierTool() = default;

unsigned short ABezierTool::getCursorID(unsigned, const AFPoint&)
{
    return kCrossCursor;
}

int ABezierTool::onButtonDown(unsigned, const AFPoint& point)
{
    m_hover = point;
    m_closing = false;
    if (!m_path) {
        // Only the first press asks for an editable layer; a refusal here leaves m_path null, so
        // the next press tries again.
        if (!editableLayer())
            return 0;
        ADocView* view = activeView();
        ADocument* doc = view ? view->getDocument() : nullptr;
        m_path = std::make_unique<AEditPath>(doc ? doc->getCurrentPen() : nullptr,
                                             doc ? doc->getCurrentBrush() : nullptr, point);
    } else {
        APathPoint* first = m_path->getPoint(0);
        APathPoint* last = m_path->getPoint(-1);
        // Closing needs two points, and this test comes before the one for the last point. With a
        // select distance of 8, the first point catches presses within 8 and the last one only
        // within 1, so short segments stay possible.
        if (m_path->getPointCount() >= 2 && first && near(point, first->getLocation(), getSelectDistance())) {
            // On the first point: the path closes there (a drag still shapes the closing curve).
            m_closing = true;
        } else if (last && near(point, last->getLocation(), getSelectDistance() / 8)) {
            // A second press on the point just put (the first half of a double click) adds nothing.
        } else if (last && hasOutgoingHandle(last)) {
            // The new point's incoming control point lies on the point itself, so the curve bends
            // only from the previous handle until a drag pulls one out.
            m_path->appendCurve(last->getControlPoint2(), point, point);
        } else {
            m_path->appendLine(point);
        }
    }
    // Set for a press that added nothing too, so dragging from there reshapes the last point.
    m_pressed = true;
    clearHandles();
    return 1;
}

int ABezierTool::onMouseMove(unsigned flags, const AFPoint& point)
{
    m_hover = point;
    if (m_pressed && m_path && (flags & kButton)) {
        // Dragging shapes a smooth point: the outgoing handle follows the pointer, the incoming
        // one mirrors it.
        APathPoint* p = m_closing ? m_path->getPoint(0) : m_path->getPoint(-1);
        if (p) {
            const AFPoint at = p->getLocation();
            // The lone first point of a new path has no segment ending at it, so it gets handles
            // but keeps its type.
            const bool shapesSegment = m_closing || m_path->getPointCount() > 1;
            p->setControlPoint2(point);
            // Mirrors the pointer through the point: with the point at (10, 10) and the pointer at
            // (14, 12), the incoming handle ends at (6, 8).
            p->setControlPoint1(AFPoint(2 * at.x - point.x, 2 * at.y - point.y));
            if (shapesSegment || p != m_path->getPoint(0))
                p->setPointType(EPT_SYMMETRIC);
            if (!m_closing && m_path->getPointCount() > 1) {
                // The segment ending here becomes a curve from the previous point's handle.
                APathPoint* previous = m_path->getPoint(m_path->getPointCount() - 2);
                if (previous && !hasOutgoingHandle(previous))
                    previous->setControlPoint2(previous->getLocation());
            }
        }
    }
    clearHandles();
    return 1;
}

int ABezierTool::onButtonUp(unsigned, const AFPoint&)
{
    // After a double click m_pressed is already false, so the release that follows it does
    // nothing.
    if (!m_pressed)
        return 0;
    m_pressed = false;
    if (m_closing && m_path) {
        m_closing = false;
        // The closing segment is shaped by the first point: a curve when either end has a handle.
        APathPoint* first = m_path->getPoint(0);
        if (hasOutgoingHandle(first))
            first->setPointType(EPT_SYMMETRIC);
        else if (hasOutgoingHandle(m_path->getPoint(-1)) && first->getPointType() == EPT_LINE)
            first->setPointType(EPT_CORNER);
        // Closed before finish is called, because finish by itself closes only when m_closed is
        // set and there are three points; this way a two-point path can close too.
        m_path->setClosure(1);
        finish();
    }
    return 1;
}

int ABezierTool::onButtonDblClk(unsigned, const AFPoint&)
{
    // No point is added here, since the presses have already put them.
    m_pressed = false;
    if (m_path)
        finish();
    return 1;
}

int ABezierTool::onChar(unsigned ch, unsigned)
{
    if (ch == 13 && m_path) {
        finish();
        return 1;
    }
    if (ch == 27 && m_path) {
        cancel();
        return 1;
    }
    return 0;
}

int ABezierTool::onToolAbort()
{
    cancel();
    return ATool::onToolAbort();
}

int ABezierTool::onToolEnd()
{
    cancel();
    return 0;
}

void ABezierTool::cancel()
{
    m_pressed = false;
    m_closing = false;
    if (m_path) {
        m_path.reset();
        clearHandles();
    }
}

bool ABezierTool::finish()
{
    m_pressed = false;
    m_closing = false;
    // Taken out of m_path first, so clearHandles and any call back into the tool find no path in
    // progress.
    std::unique_ptr<AEditPath> path = std::move(m_path);
    clearHandles();
    if (!path || path->getPointCount() < 2)
        return false;
    if (m_closed && path->getPointCount() >= 3 && !path->isClosed())
        path->setClosure(1);
    path->updateBoundingBox();
    preChangeObject(0, nullptr);
    // Ownership leaves the tool with release, whatever the result. Both outcomes must call
    // postChangeObject to end what preChangeObject began.
    if (!insertNewFigure(path.release())) {
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
        return false;
    }
    postChangeObject(kCreateName, eRepeatNever);
    notifySelectionChange();
    return true;
}

AFRect ABezierTool::drawHandles(ADevice* device)
{
    if (!m_path)
        return AFRect();
    AHairline line(device);
    const int count = m_path->getPointCount();
    APathPoint* first = m_path->getPoint(0);
    line.moveTo(first->getLocation());
    // Each segment is described by its end point. The extra round at i == count wraps to point 0
    // for the closing segment: three points give 0-1, 1-2 and 2-0.
    for (int i = 1; i <= count; ++i) {
        if (i == count && !m_path->isClosed())
            break;
        APathPoint* previous = m_path->getPoint(i - 1);
        APathPoint* p = m_path->getPoint(i % count);
        if (p->getPointType() == EPT_LINE)
            line.lineTo(p->getLocation());
        else
            line.curveTo(previous->getControlPoint2(), p->getControlPoint1(), p->getLocation());
    }
    // The handles of the point being shaped, and the line still to come.
    APathPoint* last = m_path->getPoint(-1);
    if (hasOutgoingHandle(last)) {
        line.moveTo(last->getControlPoint1());
        line.lineTo(last->getControlPoint2());
    }
    // The line to the pointer shows only between presses; during a press the pointer is the end of
    // a handle.
    if (!m_pressed) {
        line.moveTo(last->getLocation());
        line.lineTo(m_hover);
    }
    return line.area();
}
