/*
 * Each execute makes its change and then toggles the undo flag, so one object serves undo and redo
 * in turn. Changes of value are swaps, which leave the replaced value stored for the next call.
 */
#include "tavion/figures/AUROP_Path.h"

#include "tavion/figures/APath.h"

#include <cmath>

VX_IMPLEMENT_CLASSNAME(AUROP_Path_Reverse)
VX_IMPLEMENT_CLASSNAME(AUROP_Path_SetStartPt)
VX_IMPLEMENT_CLASSNAME(AUROP_Path_ModifySegment)
VX_IMPLEMENT_CLASSNAME(AUROP_Path_AddDel_Segment)

int AUROP_Path_Reverse::execute()
{
    // Reversal is its own inverse, so nothing needs storing.
    if (m_path)
        m_path->reverse();
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_Path_SetStartPt::execute()
{
    if (m_path) {
        const AFPoint current = m_path->getStartPoint();
        m_path->setStartPoint(m_point);
        m_point = current;
    }
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_Path_ModifySegment::execute()
{
    APath* path = m_segment.getPath();
    const unsigned number = m_segment.getNumber();
    APathSegment current;
    // The old segment is fetched before it is overwritten; if there is none, only the flag
    // changes.
    if (path && path->getSegment(number, &current)) {
        path->writeSegment(number, m_segment.getRecord());
        if (number == path->getSegmentCount()) {
            // The last segment decides whether the path is closed.
            path->setClosedFlag(APath::pointsCoincide(path->getStartPoint(), m_segment.getEndPoint()));
            path->setCurrentOrient();
        }
        m_segment = current;
    }
    toggleUndoEnabledFlag();
    return 1;
}

int AUROP_Path_AddDel_Segment::execute()
{
    APath* path = m_segment.getPath();
    if (path) {
        // Undoing an append and redoing a removal both truncate; the other two cases append.
        if ((isUndoEnabled() ? 1 : 0) != (m_added ? 1 : 0))
            path->appendSegment(m_segment, 1);
        else
            path->truncate(static_cast<APathSegment*>(nullptr));
    }
    toggleUndoEnabledFlag();
    return 1;
}
