// The change protocol of the tools: preChangeObject / postChangeObject brackets. Only the
// outermost bracket opens and closes the database's (and the selection's) transaction, so one
// bracket is one named undo step; the damaged area is repainted and the readouts are told.
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "tavion/ui/ATool.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AStringTable.h"

// Name from the last inner bracket that closed with one. An outermost close without a name of its
// own uses it for the undo step, and a close that reaches level 0 with a database clears it.
AString ATool::s_pendingName;
// Nesting level left by the previous close. postChangeObject uses it to tell whether an inner
// bracket closed just before and has already repainted.
int ATool::s_lastLevel = 0;

namespace
{

// The recovery code in AToolEntry.cpp asks for 11496 and 11907 by number, so these two entries
// must keep their identifiers.
const AStringTable s_changeNames("Tavion.tools",
                                 {{2014, "Create"},
                                  {2016, "Delete"},
                                  {2018, "Paste"},
                                  {2020, "Move"},
                                  {2030, "Duplicate"},
                                  {11496, "An unknown failure has occurred. It is recommended that "
                                          "you restart the application."},
                                  {11907, "There is not enough memory. Please quit the application."}});

constexpr uint32_t kChangesObjects = ATool::eDirtySelection | ATool::eDirtyDB | ATool::eDirtyDoc;

ASelection* currentSelection()
{
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getSelection() : nullptr;
}

} // namespace

void ATool::preChangeObject(ETransType type, ADatabase* db)
{
    // Counted even when no database is found, so that each open still pairs with one close.
    m_nPreChangeLevel += 1;
    if (m_nPreChangeLevel != 1)
        return;
    if (!db)
        if (ADocView* view = ADocView::GetActiveView())
            db = view->getCurDatabase();
    // The close works on this database and type, whatever an inner bracket passes in and whichever
    // view is active by then.
    s_DB = db;
    s_tflag = type;
    if (!db)
        return;
    if (getFlags() & kChangesObjects)
        db->beginTransaction();
    // The selection's transaction opens inside the database's and is closed before it. A type of 0
    // leaves the selection out, both here and at the close.
    if ((getFlags() & eDirtySelection) && type != 0)
        if (ASelection* selection = currentSelection()) {
            selection->beginTransaction(type);
            selection->setObjectFlags(kObjectInTransaction, 0);
        }
}

void ATool::postChangeObject(unsigned nameID, REPEAT_FLAG repeat)
{
    AString name = AStringTable::getString(nameID);
    postChangeObject(&name, eTransEnd, repeat);
}

// Drops the open brackets at any depth. The level goes straight to 0, so from level 3 one call is
// enough, and the outer closes still to come find no open bracket and return early.
void ATool::abortChangeObject()
{
    postChangeObject(nullptr, eTransAbort, eRepeatDirty);
}

void ATool::postChangeObject(const AString* name, TRANS_FLAG trans, REPEAT_FLAG repeat)
{
    // A close without an open bracket changes nothing: the level never goes below 0.
    if (m_nPreChangeLevel <= 0) {
        m_nPreChangeLevel = 0;
        s_DB = nullptr;
        return;
    }
    // Lowered before the work starts, so from here on level 0 means that the outermost bracket is
    // closing.
    m_nPreChangeLevel -= 1;
    const uint32_t flags = getFlags();
    if (s_DB) {
        const AGroupTransaction* result = nullptr;
        AFRect innerDamage;
        bool inner = false;
        if (trans == eTransAbort) {
            if ((flags & eDirtySelection) && s_tflag != 0)
                if (ASelection* selection = currentSelection()) {
                    selection->setObjectFlags(kObjectInTransaction, 1);
                    selection->abortTransaction();
                }
            s_DB->abortTransaction();
            m_nPreChangeLevel = 0;
        } else if (flags & kChangesObjects) {
            AString undoName;
            bool named = false;
            if (name) {
                const std::string& text = name->str();
                // The undo name stops before the first '.' or '&': "Move.Tip" gives "Move". A text
                // with neither is kept whole, because substr then receives npos as its length.
                undoName = AString(text.substr(0, text.find_first_of(".&")));
                named = true;
            } else if (m_nPreChangeLevel == 0 && !s_pendingName.IsEmpty()) {
                const std::string& text = s_pendingName.str();
                undoName = AString(text.substr(0, text.find_first_of(".&")));
                named = true;
            }
            if (m_nPreChangeLevel == 0) {
                if ((flags & eDirtySelection) && s_tflag != 0)
                    if (ASelection* selection = currentSelection()) {
                        selection->setObjectFlags(kObjectInTransaction, 1);
                        selection->endTransaction();
                    }
                // Null rather than an empty text is passed when neither this bracket nor an inner
                // one supplied a name.
                const ATransactionBase* step = s_DB->endTransaction(named ? undoName.c_str() : nullptr);
                // The result stays null when the step is null or not a group transaction. Then
                // only the view or the handles are refreshed and no transaction is broadcast.
                result = dynamic_cast<const AGroupTransaction*>(step);
            } else {
                // An inner bracket: what the open transaction gathered so far stays there (the
                // outermost bracket records it); only its damaged area is repainted.
                innerDamage = s_DB->getCurTransaction()->getInvalidRegion().getRegionRect();
                inner = true;
            }
        }
        // Redraw: a bracket closing right after inner brackets repaints only through them.
        if (s_lastLevel <= m_nPreChangeLevel) {
            if (inner && !innerDamage.isEmpty())
                redrawDamaged(innerDamage);
            else
                redrawPostChange(result);
        }
        if (m_nPreChangeLevel == 0) {
            if (result)
                notifyChanges(result, nullptr);
            s_pendingName = AString();
        } else if (name) {
            // Stored uncut; the outermost close shortens it when it builds the undo name.
            s_pendingName = *name;
        }
        // Repeat last, also for an abort.
        if (repeat == eRepeatAlways || (repeat == eRepeatDirty && (flags & (eDirtySelection | eDirtyDB)))) {
            m_RepeatLastTool = this;
            m_RepeatLastName = name ? *name : AString();
        }
    } else if (trans == eTransAbort) {
        m_nPreChangeLevel = 0;
    }
    if (m_nPreChangeLevel <= 0) {
        m_nPreChangeLevel = 0;
        s_DB = nullptr;
    }
    s_lastLevel = m_nPreChangeLevel;
}

void ATool::redrawPostChange(const AGroupTransaction* trans)
{
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return; // no view: nothing to draw
    ADeviceMgr* mgr = VXGetDeviceMgr();
    // Without a recorded step there is no damaged area to work from, so eDirtyView decides between
    // redrawRegion and copying just the handle rectangle.
    if (!trans) {
        if (!(getFlags() & eDirtyView)) {
            AFRect handles = m_HandleRect;
            mgr->copyRegion(view, nullptr, &handles);
        } else {
            mgr->redrawRegion(view, nullptr, nullptr, 0);
        }
        return;
    }
    AFRect damaged;
    const AObList& members = trans->getTransactionList();
    for (POSITION pos = members.GetHeadPosition(); pos;) {
        auto* member = dynamic_cast<ATransaction*>(members.GetNext(pos));
        if (!member)
            continue;
        const AFRect r = member->getInvalidRegion().getRegionRect();
        if (r.isEmpty())
            continue;
        // The first non-empty rectangle is taken as it is, so the empty start value never enters
        // the union.
        if (damaged.isEmpty())
            damaged = r;
        else
            damaged.unionRect(r);
    }
    redrawDamaged(damaged);
}

// Redraws the damaged area into the offscreen device, then copies it to the view together with the
// handle rectangle. An empty area skips the drawing and copies the handles alone.
void ATool::redrawDamaged(AFRect damaged)
{
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return;
    ADeviceMgr* mgr = VXGetDeviceMgr();
    AOffscreenDevice* offscreen = mgr->getOffScreenDevice();
    if (!damaged.isEmpty()) {
        const AScreenInfo* info = offscreen ? offscreen->ScreenInfo() : nullptr;
        // A missing or non-positive scale counts as 1, which keeps the division valid. A scale of
        // 4 widens the area by 0.5 on each side, a scale of 0.5 by 4.
        const double scale = info && info->getScaleX() > 0.0 ? info->getScaleX() : 1.0;
        const double grow = 2.0 / scale;
        damaged.InflateRect(grow, grow);
    }
    if (offscreen && !damaged.isEmpty()) {
        const AFRect savedClip = offscreen->GetClipRect();
        offscreen->SetClipRect(damaged);
        // A local draw info takes the invalid rectangle, so the view's own is not changed. It
        // holds the address of area, which must outlive the draw calls below.
        ADrawInfo info = view->getDrawInfo() ? ADrawInfo(*view->getDrawInfo()) : ADrawInfo(0, view, 0);
        AFRect area = damaged;
        info.setInvalidRect(&area);
        ADocument* doc = view->getDocument();
        // A creating tool on the active top layer needs only the selection redrawn; otherwise the
        // document draws the area.
        if ((getFlags() & eDirtySelection) && (getFlags() & eCreateObj) && isTopLayerActive()) {
            if (ASelection* selection = view->getSelection())
                selection->draw(offscreen, &info, nullptr);
        } else if (doc) {
            doc->draw(offscreen, &info, view);
        }
        offscreen->SetClipRect(savedClip);
    }
    AFRect area;
    if (damaged.isEmpty())
        area = m_HandleRect;
    else if (m_HandleRect.isEmpty())
        area = damaged;
    else {
        area = damaged;
        area.unionRect(m_HandleRect);
    }
    mgr->copyRegion(view, nullptr, &area);
}

void ATool::notifyChanges(const ATransactionBase* trans, AFRect* rect)
{
    // Without a transaction there is nothing to broadcast; the readouts are still told.
    if (trans)
        const_cast<ATransactionBase*>(trans)->notifyChanges(rect);
    // A listener can store a page here through the address sent along. It has to do so before the
    // broadcast returns, because the value is tested right afterwards.
    void* page = nullptr;
    if (AApplication* a = AApplication::getApp())
        a->broadcastMessage(kChannelReadouts, kReadoutChangesMade, reinterpret_cast<long>(&page));
    // A readout that filled in its page refreshes it when it hears the next refresh on kChannelReadouts.
    if (page)
        refreshActivePage();
}
