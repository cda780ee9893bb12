// The rubber-band tool's state, its entry points and handlers, the click-versus-drag decision, the
// release, repeat-last, keys, cursors and the change protocol that closes a drag with its feedback.
#include "tavion/ui/ARubberTool.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "ui/window/WinInput.h"
#include "vxutil/AStringTable.h"

#include <cmath>

// Runs a drag of the selection as a single change. The onFW entry points set the drag flags, guard
// against exceptions and call the handlers; the press handler opens the change, each move applies
// an increment, and the release closes it as a move, a duplicate or an abort. The overridden
// preChangeObject and postChangeObject recognise the drag's own change by m_WasActive and tie the
// feedback to its opening and closing. That flag must therefore be up before the change opens and
// stay up until it closes. All this state is static, so derived tools share it.
VX_IMPLEMENT_CLASSNAME(ARubberTool)

AFPoint ARubberTool::m_Anchor;
AFPoint ARubberTool::m_LastDelta;
AFPoint ARubberTool::m_RepeatDelta;
AFPoint ARubberTool::m_MoveCenter;
// Up from press to release. Keys, characters, commands and handle drawing are held off while it is
// set.
int ARubberTool::m_IsActive = 0;
bool ARubberTool::m_KeepCapture = false;
// Follows m_IsActive except during the release, where it stays 1 after m_IsActive has dropped, so
// that postChangeObject still treats the closing change as the drag's.
int ARubberTool::m_WasActive = 0;
// Set while a drag's change is open. If it is still set when a new outermost change begins, the
// earlier drag was never closed.
int ARubberTool::m_IsChange = 0;
int ARubberTool::m_IsViewUpdate = 0;
ARubberTool::DRAW_MODE ARubberTool::m_DrawMode = ARubberTool::eDrawXOR;
int ARubberTool::m_PreviewMode = 1;
int ARubberTool::m_BoxDrawMode = 0;
AQuickMatrix ARubberTool::m_BoxMatrix;
AFRect ARubberTool::m_BoxRegion;
AFRect ARubberTool::m_SnapBoundary;
AFRect ARubberTool::m_OldRegion;
AFRect ARubberTool::m_NewRegion;
int ARubberTool::m_BGValid = 1;
// The name id of the last completed move or duplicate, 0 before the first one. A click leaves it
// alone.
int ARubberTool::m_LastAction = 0;
AObList ARubberTool::m_DupList;

namespace
{

constexpr uint32_t kChangesDocument =
    ATool::eDirtySelection | ATool::eDirtyDB | ATool::eDirtyView | ATool::eDirtyDoc;
// The press accepts any nonzero hit, but getCursorID compares with exactly this value.
constexpr unsigned kHit = 0xFFFF;

ASelection* activeSelection()
{
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getSelection() : nullptr;
}

bool snapsToPoints()
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* doc = view ? view->getDocument() : nullptr;
    ARulerInfo* ruler = doc ? doc->getRulerInfo() : nullptr;
    return ruler && (ruler->getSnapFlags() & ARulerInfo::eSnapPoints);
}

// Cuts a name at its first '.' or '&', so "Move.xyz" gives "Move". Without either character the
// whole text stays, since substr accepts npos as a length; null gives an empty name. Cutting twice
// changes nothing, which matters because a name passed by id comes through here in both
// postChangeObject overloads.
AString bareName(const AString* name)
{
    if (!name)
        return AString();
    const std::string& text = name->str();
    return AString(text.substr(0, text.find_first_of(".&")));
}

} // namespace

// ---------------------------------------------------------------- drag state

void ARubberTool::endDrag()
{
    m_IsActive = 0;
    m_WasActive = 0;
    m_BoxDrawMode = 0;
    ADocView* view = ADocView::GetActiveView();
    // Only a capture held by the active view is released; another window's capture is left as it
    // is.
    if (!m_KeepCapture && view && view->m_hWnd && GetCapture() == view->m_hWnd)
        ReleaseCapture();
}

// Closes the change through the ordinary abort path. The endDrag reached from there clears the
// drag state, and m_KeepCapture makes it skip the release of the pointer.
void ARubberTool::abandonDrag()
{
    // Giving the pointer up and taking it again would lose it: outside its windows the program
    // cannot take it back.
    m_KeepCapture = true;
    try {
        postChangeObject(nullptr, eTransAbort, eRepeatDirty);
    } catch (...) {
        // The flag is static, so leaving it set after an exception would make later endDrag calls
        // keep the pointer too.
        m_KeepCapture = false;
        throw;
    }
    m_KeepCapture = false;
    m_DupList.RemoveAll();
}

void ARubberTool::removePreviewCopies()
{
    AFRect area;
    for (POSITION pos = m_DupList.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the copy is deleted, so the loop does not depend on the
        // deleted object.
        auto* copy = dynamic_cast<AObject*>(m_DupList.GetNext(pos));
        AParent* parent = copy ? copy->getParent() : nullptr;
        // A copy that left its parent belongs to whoever took it out.
        if (!parent)
            continue;
        AFRect box;
        // The extent has to be read while the copy still exists; deleteChild comes after it.
        if (copy->getFrameExtent(&box))
            area.unionRect(box);
        parent->deleteChild(copy, 1);
    }
    // With the list empty a further call does nothing, so the several closing paths can each call
    // this without checking.
    m_DupList.RemoveAll();
    // The area where the copies stood is refreshed with the drag's final refresh.
    m_NewRegion.unionRect(area);
}

// ---------------------------------------------------------------- change protocol

void ARubberTool::preChangeObject(ETransType type, ADatabase* db)
{
    // Only the outermost change can be a drag's; nested ones just go to the base class.
    if (m_nPreChangeLevel != 0) {
        ATool::preChangeObject(type, db);
        return;
    }
    if (m_IsChange) {
        // A previous rubber-band change was never closed.
        onFWToolAbort();
        m_IsChange = 0;
    }
    ATool::preChangeObject(type, db);
    // The feedback starts only once the base class has opened the change. Changes made outside a
    // drag find m_WasActive at 0 and get no feedback.
    if (m_WasActive) {
        m_IsChange = 1;
        startViewUpdate();
    }
}

void ARubberTool::postChangeObject(unsigned nameID, REPEAT_FLAG repeat)
{
    const AString text = AStringTable::getString(nameID);
    const AString name = bareName(&text);
    postChangeObject(&name, eTransEnd, repeat);
}

void ARubberTool::postChangeObject(const AString* name, TRANS_FLAG trans, REPEAT_FLAG repeat)
{
    // The drag branch below is for level 1 with m_WasActive set. Inner levels and changes outside
    // a drag are closed by the base class.
    if (m_nPreChangeLevel != 1 || !m_WasActive) {
        ATool::postChangeObject(name, trans, repeat);
        // However the drag's change closes (an abort closes every level at once), the feedback
        // stops and the view shows the drawing again.
        if (m_nPreChangeLevel == 0 && (m_IsChange || m_IsViewUpdate)) {
            m_IsChange = 0;
            endViewUpdate();
            removePreviewCopies();
            if (ADocView* view = ADocView::GetActiveView())
                VXGetDeviceMgr()->redrawRegion(view, nullptr, nullptr, 0);
            m_BGValid = 1;
            endDrag();
        }
        return;
    }
    // The rubber-band change itself.
    m_nPreChangeLevel -= 1;
    const uint32_t flags = getFlags();
    // eRepeatAlways makes this the tool to repeat in any case; eRepeatDirty does so only if the
    // selection or the database was marked dirty.
    if (repeat == eRepeatAlways || (repeat == eRepeatDirty && (flags & (eDirtySelection | eDirtyDB)))) {
        m_RepeatLastTool = this;
        m_RepeatLastName = name ? *name : AString();
    }
    ASelection* selection = activeSelection();
    if ((flags & eDirtySelection) && s_tflag != 0 && selection) {
        selection->setObjectFlags(kObjectInTransaction, 1);
        if (trans == eTransAbort)
            selection->abortTransaction();
        else
            selection->endTransaction();
    }
    m_IsChange = 0;
    endViewUpdate();
    // The preview copies leave before the database's change is rolled back or recorded: they
    // were never part of it.
    removePreviewCopies();
    const AGroupTransaction* group = nullptr;
    // A local copy, because s_DB is cleared before the refresh and the notification.
    ADatabase* db = s_DB;
    const bool aborted = trans == eTransAbort;
    if (aborted) {
        if (db && (flags & (eDirtySelection | eDirtyDB | eDirtyDoc)))
            db->abortTransaction();
        if ((flags & eDirtySelection) && selection) {
            AFRect box;
            // Measured after the rollback, so the refreshed area includes the places the objects
            // returned to.
            if (selection->getBoundingBox(&box))
                m_NewRegion.unionRect(box);
        }
    } else if (flags & kChangesDocument) {
        if (selection && selection->isAnyLockedObj()) {
            AFRect box;
            if (selection->getBoundingBox(&box))
                m_NewRegion.unionRect(box);
        }
        if (db && (flags & (eDirtySelection | eDirtyDB | eDirtyDoc))) {
            const AString undoName = bareName(name);
            // The group stays null after an abort, when no database change was ended, or when the
            // ended transaction is not a group.
            group =
                dynamic_cast<const AGroupTransaction*>(db->endTransaction(name ? undoName.c_str() : nullptr));
        }
    }
    m_nPreChangeLevel = 0;
    s_DB = nullptr;
    // The refresh runs before endDrag because endDrag clears the box mode and the drag flags. The
    // notification comes last, when the level is 0 and the drag is over, so receivers do not see a
    // half-closed change.
    finalRefresh(group, aborted);
    m_BGValid = 1;
    endDrag();
    notifyChanges(group, nullptr);
}

// ---------------------------------------------------------------- handlers

unsigned ARubberTool::hitTest(unsigned, const AFPoint& point, double tolerance)
{
    ADocView* view = ADocView::GetActiveView();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection)
        return 0;
    const ADrawInfo* info = view->getDrawInfo();
    const unsigned mode = info && info->getDrawMode() == ADrawInfo::kModeNormal ? 0x83 : 0x82;
    if (selection->hitTest(point, mode, tolerance))
        return kHit;
    AFPoint snapped;
    // A control point may be twice the select distance away: with a distance of 3, one up to 6
    // away still counts as a hit.
    if (snapsToPoints() && selection->getNearestControlPoint(point, 2.0 * getSelectDistance(), snapped)) {
        setSnapped(1, snapped);
        return kHit;
    }
    return 0;
}

// Answers 1 when a drag has started. The early exits with 0 come before anything is inserted or
// opened, so they leave nothing to undo.
int ARubberTool::onButtonDown(unsigned flags, const AFPoint& point)
{
    if (hitTest(flags, point, getSelectDistance()) == 0)
        return 0;
    ASelection* selection = activeSelection();
    if (!selection)
        return 0;
    // The copies are inserted before preChangeObject opens the change, which keeps them outside
    // the transaction that the release records or rolls back.
    if ((flags & 0x4) && m_PreviewMode) {
        // Copies at the starting places, so that the user sees both while the originals move.
        AObList children;
        selection->getSelectedChildren(&children);
        for (POSITION pos = children.GetHeadPosition(); pos;) {
            auto* source = dynamic_cast<AObject*>(children.GetNext(pos));
            AParent* parent = source ? source->getParent() : nullptr;
            if (!parent)
                continue;
            ARoot* made = source->duplicate();
            auto* copy = dynamic_cast<AObject*>(made);
            if (!copy) {
                // A duplicate that is not an AObject cannot be inserted, so no parent will own it
                // and it is deleted here.
                delete made;
                continue;
            }
            parent->insertChild(copy, source, 1);
            m_DupList.AddTail(copy);
        }
    }
    AFRect extent;
    selection->getFrameExtent(&extent);
    // With preview off, 30 objects are dragged as themselves and 31 as a box. With preview on,
    // even a single object uses the box.
    setDrawBoundingBoxMode(selection->getFullObjectCnt() > kBoxObjectCount || m_PreviewMode ? 1 : 0);
    // The box mode and this boundary must be set before the next call, because opening the change
    // also starts the feedback.
    getSnappingBoundary(&m_SnapBoundary);
    preChangeObject(kTransformChange, nullptr);
    AFPoint snapped;
    const int onPoint =
        snapsToPoints() && selection->getNearestControlPoint(point, 2.0 * getSelectDistance(), snapped) ? 1
                                                                                                        : 0;
    setSnapped(onPoint, snapped);
    m_LastDelta = AFPoint(0, 0);
    m_MoveCenter = AFPoint((extent.left + extent.right) * 0.5, (extent.top + extent.bottom) * 0.5);
    return 1;
}

int ARubberTool::onMouseMove(unsigned flags, const AFPoint& point)
{
    // The step is an increment on what was already applied, not the distance from the press. Steps
    // of 3 and then 2 move the objects by 3 and by 2, and m_LastDelta ends at 5.
    const AFPoint step = moveIncrement(flags, point);
    if (m_BoxDrawMode)
        boxMove(step.x, step.y);
    else if (ASelection* selection = activeSelection())
        selection->onMove(step.x, step.y);
    m_LastDelta = AFPoint(m_LastDelta.x + step.x, m_LastDelta.y + step.y);
    return 1;
}

int ARubberTool::onButtonUp(unsigned flags, const AFPoint&)
{
    // The preview copies go first, so a duplicate made below does not stand beside them.
    removePreviewCopies();
    ASelection* selection = activeSelection();
    if (flags & 0x8) {
        // The flags of the release decide between moving and duplicating, whatever was held at the
        // press.
        if (flags & 0x4) {
            // The drag is rolled back and replaced by one "Duplicate": the copies go where the
            // originals were dragged.
            postChangeObject(nullptr, eTransAbort, eRepeatDirty);
            // The abort has ended the drag but left m_LastDelta, which is used below. The calls
            // name ATool explicitly so that this replacement change starts no drag feedback.
            ATool::preChangeObject(0, nullptr);
            if (selection) {
                selection->onDuplicate(1, 1);
                selection->onMove(m_LastDelta.x, m_LastDelta.y);
            }
            ATool::postChangeObject(kDuplicateName, eRepeatAlways);
            m_LastAction = static_cast<int>(kDuplicateName);
        } else {
            // In bounding-box mode only the box moved so far.
            if (m_BoxDrawMode && selection)
                selection->onMove(m_LastDelta.x, m_LastDelta.y);
            postChangeObject(kMoveName, eRepeatAlways);
            m_LastAction = static_cast<int>(kMoveName);
        }
        m_RepeatDelta = m_LastDelta;
    } else {
        // A click: nothing is recorded.
        postChangeObject(nullptr, eTransAbort, eRepeatDirty);
    }
    m_DupList.RemoveAll();
    return 1;
}

// Replays the last distance on whatever is selected now: after a move by (5, 0), the current
// selection moves by (5, 0). When the last action was neither a move nor a duplicate, the tool's
// own doAction runs if it has one.
int ARubberTool::onRepeatLast()
{
    ASelection* selection = activeSelection();
    if (m_LastAction == static_cast<int>(kDuplicateName) || m_LastAction == static_cast<int>(kMoveName)) {
        const bool duplicate = m_LastAction == static_cast<int>(kDuplicateName);
        ATool::preChangeObject(0, nullptr);
        if (selection) {
            if (duplicate)
                selection->onDuplicate(1, 1);
            selection->onMove(m_RepeatDelta.x, m_RepeatDelta.y);
        }
        ATool::postChangeObject(duplicate ? kDuplicateName : kMoveName, eRepeatDirty);
        return 1;
    }
    return hasDoAction() ? doAction() : 0;
}

int ARubberTool::onToolAbort()
{
    if (m_nPreChangeLevel != 0) {
        // Nested levels are collapsed so that one abort closes them all: from level 3 the call
        // below sees level 1, the one the drag branch expects.
        m_nPreChangeLevel = 1;
        postChangeObject(nullptr, eTransAbort, eRepeatDirty);
    }
    // Needed even with no change open, since the copies are inserted before the change begins.
    removePreviewCopies();
    return ATool::onToolAbort();
}

int ARubberTool::onKey(unsigned flags, KEY_CODE key, int repeat)
{
    if (m_IsActive)
        return 0;
    return ATool::onKey(flags, key, repeat);
}

AFRect ARubberTool::drawHandles(ADevice* device)
{
    if (m_IsActive)
        return AFRect();
    return ATool::drawHandles(device);
}

// The first match wins: a control point in reach while hovering, a snap already recorded, a hit on
// the selection, and last the plain drag cursor or none.
unsigned short ARubberTool::getCursorID(unsigned flags, const AFPoint& point)
{
    if (!m_IsActive && snapsToPoints()) {
        AFPoint near;
        ASelection* selection = activeSelection();
        if (selection && selection->getNearestControlPoint(point, 2.0 * getSelectDistance(), near))
            return kSnapCursor;
    }
    if (getSnapped())
        return kSnapCursor;
    if (hitTest(flags, point, getSelectDistance()) == kHit)
        return (flags & 0x4) ? kDuplicateCursor : 5;
    return m_IsActive ? 3 : 0;
}

// ---------------------------------------------------------------- framework entry points

int ARubberTool::onFWButtonDown(unsigned flags, const AFPoint& point)
{
    return runGuarded([&] {
        try {
            m_Anchor = point;
            if (m_nPreChangeLevel == 0) {
                // Both flags go up before the handler runs, because preChangeObject reads
                // m_WasActive inside it. The handler's answer then replaces them, so a refused
                // press leaves both at 0.
                m_WasActive = m_IsActive = 1;
                const int started = onButtonDown(flags, point);
                m_WasActive = m_IsActive = started;
            } else {
                // A change is still open: the press starts nothing and the tool is aborted.
                m_WasActive = m_IsActive = 0;
                onToolAbort();
            }
            ADocView* view = ADocView::GetActiveView();
            // With the capture the view goes on receiving moves and the release when the pointer
            // leaves its window.
            if (view && m_IsActive && view->m_hWnd)
                SetCapture(view->m_hWnd);
            updateCursor(flags, point);
            updateView();
            m_LastMouseLoc = point;
            // A press near a control point is anchored at that point instead of at the raw pointer
            // position.
            if (getSnapped())
                m_Anchor = getSnapPointValue();
            m_LastMouseState = flags;
            return m_IsActive;
        } catch (...) {
            // The recovery closes the change; the drag itself ends here.
            endDrag();
            throw;
        }
    });
}

int ARubberTool::onFWMouseMove(unsigned flags, const AFPoint& point)
{
    // Moves below 1e-5 on both axes are dropped, but a change of flags alone still passes, so
    // pressing a modifier key without moving updates the cursor.
    if (std::fabs(point.x - m_LastMouseLoc.x) < 1e-5 && std::fabs(point.y - m_LastMouseLoc.y) < 1e-5 &&
        flags == m_LastMouseState)
        return 0;
    return runGuarded([&] {
        try {
            // m_LastMouseLoc is updated only after the handler returns, so the handler still finds
            // the previous position there. An answer of 0 falls through to the hover handling.
            if ((flags & 0x1) && m_WasActive && onMouseMove(flags, point)) {
                updateCursor(flags, point);
                m_LastMouseLoc = point;
                m_LastMouseState = flags;
                updateView();
                notifyChanges(nullptr, nullptr);
                return 1;
            }
            if (isAlwaysDrawHandle()) {
                clearHandles();
                updateCursor(flags, point);
                m_LastMouseLoc = point;
                m_LastMouseState = flags;
                updateView();
                return 1;
            }
            updateCursor(flags, point);
            m_LastMouseLoc = point;
            m_LastMouseState = flags;
            return 0;
        } catch (...) {
            endDrag();
            throw;
        }
    });
}

int ARubberTool::onFWButtonUp(unsigned flags, const AFPoint& point)
{
    return runGuarded([&] {
        try {
            const int dragging = m_IsActive;
            // m_WasActive keeps the drag's state for postChangeObject, while m_IsActive already
            // reads as finished. A release without a started drag skips the handler and answers 0.
            m_WasActive = m_IsActive;
            m_IsActive = 0;
            const int result = dragging && onButtonUp(flags, point) ? 1 : 0;
            // A copy list left over from a press is emptied at every release.
            removePreviewCopies();
            ADocView* view = ADocView::GetActiveView();
            // This also gives up a pointer that abandonDrag kept, since endDrag skipped the
            // release then.
            if (view && view->m_hWnd && GetCapture() == view->m_hWnd)
                ReleaseCapture();
            // Cleared before updateCursor, because getCursorID answers the snap cursor for as long
            // as a snap is recorded.
            setSnapped(0, AFPoint());
            updateCursor(flags, point);
            m_LastMouseLoc = point;
            m_LastMouseState = flags;
            m_BoxDrawMode = 0;
            m_WasActive = 0;
            return result;
        } catch (...) {
            endDrag();
            throw;
        }
    });
}

int ARubberTool::onFWToolAbort()
{
    return runGuarded([&] {
        const int result = onToolAbort();
        // Runs even when no change was open, so the flags and the capture are cleared in either
        // case.
        endDrag();
        if (result && isActive()) {
            clearHandles();
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        }
        return result;
    });
}

int ARubberTool::onFWChar(unsigned flags, unsigned ch)
{
    // During a drag no character reaches ATool: Escape (27) is answered with 0 and the others are
    // swallowed with 1.
    if (m_IsActive)
        return ch == 27 ? 0 : 1;
    return ATool::onFWChar(flags, ch);
}

int ARubberTool::onFWKey(unsigned flags, KEY_CODE key, int repeat)
{
    if (m_IsActive)
        return 1;
    return ATool::onFWKey(flags, key, repeat);
}

int ARubberTool::onFWLocalCommand(unsigned id)
{
    // Commands are swallowed during a drag, so that none runs in the middle of its open change.
    if (m_IsActive)
        return 1;
    return ATool::onFWLocalCommand(id);
}
