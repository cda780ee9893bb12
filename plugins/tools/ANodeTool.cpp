/*
 * Edits the points of a selected path in place, by dragging or by key commands. Most entry points
 * call findPath first, which matches m_path and m_current to the selection; m_path is borrowed
 * from there and not owned. A drag opens a change with begin on the press, applies each move
 * directly, and closes it with end on the release, while the other edits do all of this in one
 * call. Within a change, the edited path is altered through its on... methods, and the plain
 * setters serve points and paths that are still free.
 */
#include "ANodeTool.h"

#include "ToolKit.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AParent.h"
#include "tavion/model/ASelection.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace vexto_tools;

const AString ANodeTool::s_name("ANodeTool");

namespace
{
bool near(const AFPoint& a, const AFPoint& b, double tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// Gives a at t = 0 and b at t = 1: from (0, 0) to (10, 20) at 0.25 it yields (2.5, 5).
AFPoint lerp(const AFPoint& a, const AFPoint& b, double t)
{
    return AFPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

bool hasHandle(const AFPoint& relative)
{
    return std::fabs(relative.x) > APathPointAttrib::kTolerance ||
           std::fabs(relative.y) > APathPointAttrib::kTolerance;
}

// A free copy of a point (geometry and type).
APathPoint* copyPoint(const APathPoint* p)
{
    // The caller owns the copy until a path accepts it. Handles are passed relative to the point,
    // as the constructor is given them elsewhere in this file.
    return new APathPoint(p->getLocation(), p->getPointType(), p->getRelativeControlPoint1(),
                          p->getRelativeControlPoint2());
}

} // namespace

ANodeTool::ANodeTool()
{
    SetCommandID(kNodeToolCommand);
    SetIconID(kNodeToolCommand);
    SetMenuCaption(toolName(kNodeToolCommand));
    setRegular(1);
    setDirtySelection(1);
}

unsigned short ANodeTool::getCursorID(unsigned, const AFPoint&)
{
    return kNodeCursor;
}

// Compares the old m_path by address only and uses it no further unless it is found in the
// selection, so a path that has left the selection is dropped without being touched.
void ANodeTool::findPath()
{
    // The edited path stays while it is selected; else the first editable path selected.
    AEditPath* found = nullptr;
    bool kept = false;
    if (ASelection* selection = activeSelection())
        for (long i = 1; i <= selection->getCount() && !kept; ++i)
            if (auto* path = dynamic_cast<AEditPath*>(selection->getSelectedChild(i))) {
                if (!found)
                    found = path;
                kept = path == m_path;
            }
    if (kept)
        found = m_path;
    if (found != m_path) {
        m_path = found;
        // An index belongs to one path, so a change of path leaves no current point.
        m_current = -1;
    }
    // The path may have lost points since the last call: index 4 in a path cut to three points
    // becomes 2, and in an emptied path it becomes -1.
    if (m_path && m_current >= m_path->getPointCount())
        m_current = m_path->getPointCount() - 1;
}

AEditPath* ANodeTool::otherOpenPath() const
{
    ASelection* selection = activeSelection();
    for (long i = 1; selection && m_path && i <= selection->getCount(); ++i) {
        auto* path = dynamic_cast<AEditPath*>(selection->getSelectedChild(i));
        if (path && path != m_path && !path->isClosed() && path->getPointCount() > 0)
            return path;
    }
    return nullptr;
}

APathPoint* ANodeTool::current() const
{
    // Null means no current point, which the edits that work on the current point take as a
    // refusal.
    return m_path && m_current >= 0 ? m_path->getPoint(m_current) : nullptr;
}

int ANodeTool::onToolStart()
{
    findPath();
    clearHandles();
    return 1;
}

int ANodeTool::onSelectionChange()
{
    findPath();
    clearHandles();
    return 0;
}

int ANodeTool::onButtonDown(unsigned flags, const AFPoint& point)
{
    // The selection may have changed since the last event, so the path is settled before its
    // points are tested.
    findPath();
    m_drag = Drag::none;
    m_moved = false;
    const double tolerance = getSelectDistance();
    if (m_path) {
        // The handles of curve points first (they may lie on other points), then the points.
        for (int i = 0; i < m_path->getPointCount() && m_drag == Drag::none; ++i) {
            APathPoint* p = m_path->getPoint(i);
            // The first hit wins, and at each point the outgoing handle is tried before the
            // incoming one. The incoming handle of an EPT_LINE point is passed over, since the
            // segment it would shape is straight.
            if (hasHandle(p->getRelativeControlPoint2()) && near(point, p->getControlPoint2(), tolerance))
                m_drag = Drag::handle2;
            else if (p->getPointType() != EPT_LINE && hasHandle(p->getRelativeControlPoint1()) &&
                     near(point, p->getControlPoint1(), tolerance))
                m_drag = Drag::handle1;
            if (m_drag != Drag::none)
                m_current = i;
        }
        for (int i = 0; i < m_path->getPointCount() && m_drag == Drag::none; ++i)
            if (near(point, m_path->getPoint(i)->getLocation(), tolerance)) {
                m_drag = Drag::point;
                m_current = i;
            }
        if (m_drag != Drag::none) {
            // The change stays open until onButtonUp, onButtonDblClk or onToolAbort calls end; a
            // new exit from a drag must do the same.
            begin();
            clearHandles();
            return 1;
        }
        // A press on the edge keeps the selection as it is, so that a double click there still
        // finds this path and can insert a point.
        if (m_path->hitTestEdge(point, tolerance, nullptr, nullptr, nullptr, nullptr))
            return 1;
        // A point of another selected editable path: that path becomes the edited one.
        if (ASelection* selection = activeSelection())
            for (long i = 1; i <= selection->getCount(); ++i) {
                auto* path = dynamic_cast<AEditPath*>(selection->getSelectedChild(i));
                if (!path || path == m_path)
                    continue;
                for (int k = 0; k < path->getPointCount(); ++k)
                    if (near(point, path->getPoint(k)->getLocation(), tolerance)) {
                        // No drag starts here; the press only switches paths. findPath will keep
                        // this choice because the path is in the selection.
                        m_path = path;
                        m_current = k;
                        clearHandles();
                        return 1;
                    }
            }
    }
    // Off the path: the object under the point becomes the selection.
    if (ASelection* selection = activeSelection()) {
        ADocView* view = activeView();
        const ADrawInfo* info = view ? view->getDrawInfo() : nullptr;
        const unsigned mode = info && info->getDrawMode() == ADrawInfo::kModeNormal ? 0x83 : 0x82;
        selection->resetSelection(0);
        selection->selectObject(point, mode, (flags & kShift) ? 1 : 0, tolerance, nullptr, 1);
        notifySelectionChange();
        // The selection is new, so m_path must be settled again before the redraw asks for
        // handles.
        findPath();
        redrawView(1, nullptr);
    }
    return 1;
}

int ANodeTool::onMouseMove(unsigned, const AFPoint& point)
{
    APathPoint* p = current();
    // Moves without a drag are consumed but change nothing.
    if (m_drag == Drag::none || !p)
        return 1;
    m_moved = true;
    switch (m_drag) {
    case Drag::point:
        p->onChangeLocation(point);
        break;
    case Drag::handle1:
        p->onChangeControlPoint1(point, 1);
        break;
    case Drag::handle2:
        p->onChangeControlPoint2(point, 1);
        break;
    case Drag::none:
        break;
    }
    clearHandles();
    return 1;
}

int ANodeTool::onButtonUp(unsigned flags, const AFPoint& point)
{
    if (m_drag == Drag::none)
        return 1;
    // Applies the final position, but only after a real move: a click 2 units beside a point must
    // not pull the point there.
    if (m_moved)
        onMouseMove(flags, point);
    // Kept in a local because m_drag is reset before end runs, while the step's name still depends
    // on it.
    const Drag drag = m_drag;
    m_drag = Drag::none;
    // With m_moved false, end aborts the change, so a plain click leaves no undo step.
    end(drag == Drag::point ? kMovePointName : kMoveHandleName, m_moved);
    m_moved = false;
    return 1;
}

int ANodeTool::onButtonDblClk(unsigned, const AFPoint& point)
{
    findPath();
    // A drag still open has to be ended first, because insertPointAt opens a change of its own.
    if (m_drag != Drag::none) {
        m_drag = Drag::none;
        end(kMovePointName, m_moved);
    }
    if (m_path)
        insertPointAt(point);
    return 1;
}

int ANodeTool::onKey(unsigned flags, KEY_CODE key, int repeat)
{
    findPath();
    if (key == eKeyDelete && current())
        return deletePoint() ? 1 : 0;
    if (key == eKeyInsert && current())
        return insertPointBefore(m_current) ? 1 : 0;
    // While a point is current, other keys are reported as unhandled and do not reach
    // ATool::onKey.
    if (current())
        return 0;
    return ATool::onKey(flags, key, repeat);
}

int ANodeTool::onChar(unsigned ch, unsigned)
{
    findPath();
    if (!current())
        return 0;
    switch (ch) {
    case 'b':
    case 'B':
        return breakAtPoint() ? 1 : 0;
    case 'j':
    case 'J':
        return join() ? 1 : 0;
    case 'c':
    case 'C':
        return convertPoint() ? 1 : 0;
    default:
        return 0;
    }
}

int ANodeTool::onToolAbort()
{
    // The null name makes end abort the open change, whatever was dragged so far, before the base
    // class runs.
    if (m_drag != Drag::none) {
        m_drag = Drag::none;
        end(nullptr, false);
    }
    return ATool::onToolAbort();
}

void ANodeTool::begin()
{
    preChangeObject(0, nullptr);
}

bool ANodeTool::end(const char* name, bool changed)
{
    // A change is kept only with both a name and a true flag; callers that fail halfway pass
    // nullptr and false.
    if (changed && name)
        finishChange(*this, name);
    else
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
    // Done after an abort too, since the points may have moved in either case.
    if (m_path)
        m_path->updateBoundingBox();
    clearHandles();
    // Hands back the flag, so an edit can close its change and report its result in one statement.
    return changed;
}

// The end point b holds the segment's type and its incoming handle, while the start point a holds
// the outgoing one. A caller must have called begin and must call end afterwards, also when this
// returns false.
bool ANodeTool::split(int from, int to, double t)
{
    APathPoint* a = m_path->getPoint(from);
    APathPoint* b = m_path->getPoint(to);
    // At t = 0 or 1 the new point would fall on an existing one, so both are refused.
    if (!a || !b || !(t > 0 && t < 1))
        return false;
    // The closing segment ends at point 0; its new point goes to the end of the list, so that
    // point 0 remains the start.
    const int at = to == 0 ? -1 : to;
    if (b->getPointType() == EPT_LINE) {
        auto* p = new APathPoint(lerp(a->getLocation(), b->getLocation(), t), EPT_LINE);
        return m_path->onInsertPoint(p, at) > 0;
    }
    // One cubic split in two at t: the outer handles shorten, the new point takes the inner ones.
    const AFPoint p0 = a->getLocation(), p1 = a->getControlPoint2(), p2 = b->getControlPoint1(),
                  p3 = b->getLocation();
    // Take (0, 0), (0, 12), (12, 12), (12, 0) at t = 0.5: q0 is (0, 6), q1 (6, 12), q2 (12, 6), r0
    // (3, 9), r1 (9, 9) and s (6, 9). The new point gets the relative handles (-3, 0) and (3, 0).
    const AFPoint q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    const AFPoint r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
    const AFPoint s = lerp(r0, r1, t);
    auto* p = new APathPoint(s, EPT_SMOOTH, AFPoint(r0.x - s.x, r0.y - s.y), AFPoint(r1.x - s.x, r1.y - s.y));
    if (m_path->onInsertPoint(p, at) <= 0)
        return false;
    a->onChangeControlPoint2(q0, 0);
    // The end point's incoming handle; its type stays what it was.
    APathPointAttrib attrib;
    // Reads all the attributes and replaces only m_cp1, so that the outgoing handle and with it
    // the next segment stay as they are.
    b->getAttributes(&attrib);
    attrib.m_cp1 = AFPoint(q2.x - p3.x, q2.y - p3.y);
    b->onChangeAttributes(&attrib);
    return true;
}

bool ANodeTool::insertPointAt(const AFPoint& point)
{
    findPath();
    if (!m_path)
        return false;
    unsigned from = 0, to = 0;
    double t = 0;
    if (!m_path->hitTestEdge(point, getSelectDistance(), nullptr, &from, &to, &t) || from == to)
        return false;
    begin();
    const bool done = split(static_cast<int>(from), static_cast<int>(to), t);
    // The new point becomes current. Splitting the closing segment 3-0 of four points puts it at
    // index 4; otherwise it takes index `to` and pushes the old end point up by one.
    if (done)
        m_current = to == 0 ? m_path->getPointCount() - 1 : static_cast<int>(to);
    return end(kInsertPointName, done);
}

bool ANodeTool::insertPointBefore(int index)
{
    findPath();
    if (!m_path || index < 0 || index >= m_path->getPointCount())
        return false;
    // The first point of an open path has no segment ending at it, so there is nothing to halve.
    if (index == 0 && !m_path->isClosed())
        return false;
    const int from = index == 0 ? m_path->getPointCount() - 1 : index - 1;
    begin();
    const bool done = split(from, index, 0.5);
    if (done)
        m_current = index == 0 ? m_path->getPointCount() - 1 : index;
    return end(kInsertPointName, done);
}

bool ANodeTool::deletePoint()
{
    APathPoint* p = current();
    // Two points must remain, so a path of two is refused before a change is opened.
    if (!p || m_path->getPointCount() <= 2)
        return false;
    begin();
    const bool done = m_path->onPrettyRemovePoint(p) > 0;
    // The index now means the point that followed the deleted one; after deleting the last of
    // five, it falls back from 4 to 3.
    if (done)
        m_current = std::min(m_current, m_path->getPointCount() - 1);
    return end(kDeletePointName, done);
}

bool ANodeTool::breakAtPoint()
{
    APathPoint* p = current();
    if (!p)
        return false;
    const int count = m_path->getPointCount();
    if (m_path->isClosed()) {
        // The path opens at the point: it starts there, runs round, and ends on a copy of it.
        begin();
        // With points A B C D broken at C, index is 2: appending copies of A and B gives A B C D A
        // B, and removing the first two leaves C D A B. Appending first keeps the path from
        // shrinking below its old size on the way.
        const int index = m_current;
        for (int i = 0; i < index; ++i)
            m_path->onAppendPoint(copyPoint(m_path->getPoint(i)));
        for (int i = 0; i < index; ++i)
            m_path->onRemovePoint(0);
        APathPoint* start = m_path->getPoint(0);
        // The closing segment, shaped by the start point, now ends on its copy.
        m_path->onAppendPoint(copyPoint(start));
        // Only now does the start lose its incoming handle, because the copy above had to take the
        // old handle and type with it. The outgoing handle stays, as it shapes the first segment.
        APathPointAttrib attrib;
        start->getAttributes(&attrib);
        attrib.m_type = EPT_LINE;
        attrib.m_cp1 = AFPoint(0, 0);
        start->onChangeAttributes(&attrib);
        m_path->onSetClosure(0);
        m_current = 0;
        return end(kBreakName, true);
    }
    // An open path parts in two at an inner point; the second part is a new path after it.
    if (m_current <= 0 || m_current >= count - 1)
        return false;
    auto* owner = dynamic_cast<AParent*>(m_path->getParent());
    if (!owner)
        return false;
    // The second part is prepared in full before begin, so a failed copy returns with no change
    // open.
    auto rest = std::make_unique<AEditPath>();
    if (!rest->deepCopy(*m_path))
        return false;
    // For A B C D E broken at C, this leaves C D E here, and the later loop cuts the edited path
    // to A B C, so both parts hold the break point. removePoint hands the point over, hence the
    // delete.
    for (int i = 0; i < m_current; ++i)
        delete rest->removePoint(0);
    // Nothing leads into the first point of an open path any more, so its type and incoming handle
    // are cleared.
    if (APathPoint* start = rest->getPoint(0)) {
        start->setPointType(EPT_LINE);
        start->setControlPoint1(start->getLocation());
    }
    rest->updateBoundingBox();
    begin();
    for (int i = count - 1; i > m_current; --i)
        m_path->onRemovePoint(-1);
    // Until the insertion succeeds, rest still owns the new path and frees it on the failing
    // return.
    if (!owner->onInsertChild(rest.get(), m_path, 0, 1)) {
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
        return false;
    }
    rest.release(); // the owner has it
    return end(kBreakName, true);
}

bool ANodeTool::join()
{
    findPath();
    if (!m_path || m_path->isClosed())
        return false;
    // A second open path takes precedence: while one is selected, the edited path is joined to it
    // and not closed on itself.
    if (AEditPath* other = otherOpenPath())
        return joinPaths(other);
    if (m_path->getPointCount() < 2)
        return false;
    begin();
    const AFPoint first = m_path->getStartPoint();
    const AFPoint last = m_path->getEndPoint();
    bool done;
    // Ends that coincide merge into one point, which avoids a closing segment of no length. Two
    // points alone are not merged, as only one would remain.
    if (near(first, last, APathPointAttrib::kTolerance) && m_path->getPointCount() > 2)
        done = m_path->onMergeAndClose() > 0;
    else
        done = m_path->onSetClosure(1) > 0 || m_path->isClosed();
    // Merging can remove the point that was current, so the index is brought back into range.
    if (m_current >= m_path->getPointCount())
        m_current = m_path->getPointCount() - 1;
    return end(kJoinName, done);
}

bool ANodeTool::joinPaths(AEditPath* other)
{
    findPath();
    if (!m_path || !other || other == m_path || m_path->isClosed() || other->isClosed() ||
        m_path->getPointCount() < 1 || other->getPointCount() < 1)
        return false;
    // The other path must have a parent to be deleted from, and this is checked before anything
    // changes.
    auto* owner = dynamic_cast<AParent*>(other->getParent());
    if (!owner)
        return false;
    const int count = m_path->getPointCount();
    auto distance = [](const AFPoint& a, const AFPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const AFPoint otherStart = other->getStartPoint(), otherEnd = other->getEndPoint();
    auto nearer = [&](const AFPoint& p) { return std::min(distance(p, otherStart), distance(p, otherEnd)); };
    // Which end of the edited path: the current point when it is an end, else the nearer one.
    bool atStart;
    // In a path of one point, index 0 is both ends; the count test treats it as the end, so no
    // reversal is asked for.
    if (m_current == 0 && count > 1)
        atStart = true;
    else if (m_current == count - 1)
        atStart = false;
    else
        atStart = nearer(m_path->getStartPoint()) < nearer(m_path->getEndPoint());
    const AFPoint meeting = atStart ? m_path->getStartPoint() : m_path->getEndPoint();
    // Say the edited path runs from (0, 0) to (10, 0), the other from (30, 0) to (12, 0), and no
    // end is current. The edited end is nearer, 2 against 12, so atStart is false, and the other
    // path is reversed because its end is 2 away and its start 20. A tie keeps the other path's
    // direction.
    const bool otherAtEnd = distance(meeting, otherEnd) < distance(meeting, otherStart);
    begin();
    // Both paths turned so that the edited one ends where the other starts.
    if (atStart && m_path->onReverse() <= 0)
        return end(nullptr, false);
    if (otherAtEnd && other->getPointCount() > 1 && other->onReverse() <= 0)
        return end(nullptr, false);
    APathPoint* last = m_path->getPoint(-1);
    const int otherCount = other->getPointCount();
    int first = 0;
    if (near(last->getLocation(), other->getPoint(0)->getLocation(), APathPointAttrib::kTolerance)) {
        // The two ends are one point: it leaves as the other path's start did.
        APathPointAttrib attrib;
        // The shared point keeps its own type and incoming handle, and takes over only the
        // outgoing handle. Setting first to 1 then leaves the other path's duplicate start out of
        // the copying.
        last->getAttributes(&attrib);
        attrib.m_cp2 = other->getPoint(0)->getRelativeControlPoint2();
        last->onChangeAttributes(&attrib);
        first = 1;
    }
    // Copies are appended because the other path still owns its points until it is deleted below.
    for (int i = first; i < otherCount; ++i) {
        APathPoint* copy = copyPoint(other->getPoint(i));
        if (i == 0) {
            // The segment between the two paths is a straight line.
            copy->setPointType(EPT_LINE);
            copy->setControlPoint1(copy->getLocation());
        }
        const int appended = m_path->onAppendPoint(copy);
        if (appended <= 0) {
            if (appended == 0)
                delete copy; // refused; a point past the limit is gone already
            return end(nullptr, false);
        }
    }
    // Deselected before deletion, so the selection does not go on listing a path that has left its
    // parent.
    if (ASelection* selection = activeSelection())
        selection->removeSelection(other);
    if (!owner->onDeleteChild(other, 1))
        return end(nullptr, false);
    // The point where the paths met (the edited path runs towards it after a reversal too).
    m_current = count - 1;
    return end(kJoinName, true);
}

bool ANodeTool::convertPoint()
{
    APathPoint* p = current();
    if (!p)
        return false;
    APathPoint* previous = m_path->findPrevPoint(p);
    APathPoint* next = m_path->findNextPoint(p);
    APathPointAttrib attrib;
    p->getAttributes(&attrib);
    const AFPoint at = p->getLocation();
    // One missing handle is enough to go towards smooth; only a curve point with both handles is
    // turned into a corner.
    if (attrib.m_type == EPT_LINE || !hasHandle(attrib.m_cp1) || !hasHandle(attrib.m_cp2)) {
        // To a smooth point: handles along the line through the neighbours, a third of the way
        // to each.
        const AFPoint a = previous ? previous->getLocation() : at;
        const AFPoint b = next ? next->getLocation() : at;
        AFPoint d(b.x - a.x, b.y - a.y);
        const double length = std::hypot(d.x, d.y);
        // Neighbours at the same place give no direction and would lead to a division by zero. No
        // change is open yet, so returning is enough.
        if (length <= 0)
            return false;
        d = AFPoint(d.x / length, d.y / length);
        // For neighbours (0, 0) and (18, 0) and a point at (9, 12), both distances are 15 and the
        // direction is (1, 0), so the handles become (-5, 0) and (5, 0). A missing neighbour was
        // replaced by the point itself, which gives that side a handle of length 0.
        const double in = std::hypot(at.x - a.x, at.y - a.y) / 3;
        const double out = std::hypot(b.x - at.x, b.y - at.y) / 3;
        attrib.m_cp1 = AFPoint(-d.x * in, -d.y * in);
        attrib.m_cp2 = AFPoint(d.x * out, d.y * out);
        // Without a previous point no segment ends here, so the type is left as it was.
        attrib.m_type = previous ? EPT_SMOOTH : attrib.m_type;
    } else {
        // To a corner of lines: both handles fold away.
        attrib.m_cp1 = AFPoint(0, 0);
        attrib.m_cp2 = AFPoint(0, 0);
        attrib.m_type = EPT_LINE;
    }
    begin();
    bool done = p->onChangeAttributes(&attrib) > 0;
    // The segment after the point follows: a line when both its ends lost their handles.
    if (done && next && attrib.m_type == EPT_LINE && next->getPointType() != EPT_LINE &&
        !hasHandle(next->getRelativeControlPoint1())) {
        // Only the type of the next point changes; its outgoing handle belongs to the segment
        // beyond and is kept.
        APathPointAttrib after;
        next->getAttributes(&after);
        after.m_type = EPT_LINE;
        next->onChangeAttributes(&after);
    }
    return end(kConvertName, done);
}

AFRect ANodeTool::drawHandles(ADevice* device)
{
    // A repaint can come after the selection has changed, so the path is checked before its points
    // are read.
    findPath();
    if (!m_path)
        return AFRect();
    AHairline line(device);
    // With a select distance of 8, the squares on the points reach 4 from the centre, and those
    // inside the current point and on the handle ends reach 2.
    const double size = getSelectDistance() / 2;
    for (int i = 0; i < m_path->getPointCount(); ++i) {
        APathPoint* p = m_path->getPoint(i);
        const AFPoint at = p->getLocation();
        line.rect(AFRect(at.x - size, at.y - size, at.x + size, at.y + size));
        if (i == m_current)
            line.rect(AFRect(at.x - size / 2, at.y - size / 2, at.x + size / 2, at.y + size / 2));
        for (const AFPoint& h : {p->getRelativeControlPoint1(), p->getRelativeControlPoint2()}) {
            // A handle folded onto its point would only draw a second square over the point.
            if (!hasHandle(h))
                continue;
            const AFPoint end(at.x + h.x, at.y + h.y);
            line.moveTo(at);
            line.lineTo(end);
            line.rect(AFRect(end.x - size / 2, end.y - size / 2, end.x + size / 2, end.y + size / 2));
        }
    }
    return line.area();
}
