// The tool framework: flags, default handlers and the services every tool uses. The change
// protocol is in AToolChange.cpp, the failure-guarded entry points in AToolEntry.cpp.
#include "tavion/ui/ATool.h"

#include "framework/CDialog.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/AHiddenSelection.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolPrefDialog.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinInput.h"
#include "vxutil/AUnits.h"

#include <cmath>
#include <optional>

VX_IMPLEMENT_CLASSNAME(ATool)

AFRect ATool::m_HandleRect;
AFPoint ATool::m_LastMouseLoc;
unsigned ATool::m_LastMouseState = 0;
int ATool::m_nPreChangeLevel = 0;
ADatabase* ATool::s_DB = nullptr;
ATool::ETransType ATool::s_tflag = 0;
ATool* ATool::m_RepeatLastTool = nullptr;
AString ATool::m_RepeatLastName;
// Together with the null s_cursor this means that no cursor has been loaded yet.
unsigned short ATool::s_cursorId = 0xFFFF;
void* ATool::s_cursor = nullptr;

namespace
{

AApplication* app()
{
    return AApplication::getApp();
}

long broadcast(unsigned channel, unsigned message, long param)
{
    AApplication* a = app();
    // Without an application object the message is dropped and the answer is 0.
    return a ? a->broadcastMessage(channel, message, param) : 0;
}

// Restores a value when the scope ends, also when a handler throws.
template <class T> class Restore
{
  public:
    // The old value is copied in the initializer list, before the body overwrites the target.
    Restore(T& target, T value) : m_target(target), m_saved(target) { m_target = value; }
    ~Restore() { m_target = m_saved; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    T& m_target;
    T m_saved;
};

} // namespace

ATool::ATool() = default;

ATool::~ATool()
{
    // The derived part of the object is already gone here, so ATool's own version is named
    // outright.
    if (m_state != eInactive)
        ATool::onToolEnd();
    // A change recorded for repeat-last must not name a tool that is gone.
    if (m_RepeatLastTool == this)
        m_RepeatLastTool = nullptr;
    // The tool owns the pages still in its list. Pages taken out by removePage or removeAllPages
    // are not deleted here.
    for (int i = 0; i < m_pages.GetSize(); ++i)
        delete static_cast<APropertyPage*>(m_pages.GetAt(i));
    m_pages.RemoveAll();
}

int ATool::vextoSerialize(AArchive&)
{
    return 1;
}

// ---------------------------------------------------------------- flags

void ATool::setRegular(int on)
{
    // Regular and stackable exclude each other. Handles are less symmetric: setRegular(1) and
    // setStackable(1) set and clear them, but switching either off leaves eHasHandles as it was.
    // After setStackable(1) and setStackable(0) the tool is regular without handles.
    if (on) {
        m_flags = (m_flags | eRegular | eHasHandles) & ~uint32_t(eStackable);
    } else {
        m_flags = (m_flags & ~uint32_t(eRegular)) | eStackable;
    }
}

void ATool::setStackable(int on)
{
    if (on) {
        m_flags = (m_flags | eStackable) & ~uint32_t(eRegular | eHasHandles);
    } else {
        m_flags = (m_flags & ~uint32_t(eStackable)) | eRegular;
    }
}

void ATool::setDirtySelection(int on)
{
    // The three dirty scopes exclude each other when switched on, so the last call wins:
    // setDirtyDB(1) after setDirtySelection(1) leaves just eDirtyDB. Switching one off does not
    // bring another back.
    setBits(eDirtySelection, on);
    if (on)
        m_flags &= ~uint32_t(eDirtyDB | eDirtyDoc);
}

void ATool::setDirtyDB(int on)
{
    setBits(eDirtyDB, on);
    if (on)
        m_flags &= ~uint32_t(eDirtySelection | eDirtyDoc);
}

void ATool::setDirtyDoc(int on)
{
    setBits(eDirtyDoc, on);
    if (on)
        m_flags &= ~uint32_t(eDirtySelection | eDirtyDB);
}

void ATool::setCreateObj(int on)
{
    // Creating implies the selection scope. Switching it off again leaves eDirtySelection set, so
    // the tool then counts as one that changes existing objects.
    setBits(eCreateObj, on);
    if (on)
        m_flags = (m_flags | eDirtySelection) & ~uint32_t(eDirtyDB | eDirtyDoc);
}

// ---------------------------------------------------------------- default handlers

int ATool::isValid()
{
    // Every menu and toolbar update asks: a tool that needs no view answers without looking.
    if (!(m_flags & (eDirtySelection | eDirtyDB | eDirtyDoc | eDirtyView)))
        return 1;
    ADocView* view = ADocView::GetActiveView();
    // Each of the three changing scopes needs an editable current layer, even the one for the
    // whole document.
    if (m_flags & (eDirtySelection | eDirtyDB | eDirtyDoc)) {
        if (!view)
            return 0;
        ADatabase* db = view->getCurDatabase();
        ALayer* layer = db ? db->getCurrentLayer() : nullptr;
        if (!layer || !layer->IsLayerEditable())
            return 0;
        // A tool that works on existing objects needs a database with something in it, though not
        // a selection; a creating tool may start in an empty one.
        if ((m_flags & eDirtySelection) && !(m_flags & eCreateObj))
            return db->isEmpty() ? 0 : 1;
        return 1;
    }
    return view ? 1 : 0; // a view-only tool
}

int ATool::onUpdateCmdUI(ACmdUI* ui, const AFPoint&)
{
    return onUpdateCmdUI(ui);
}

int ATool::onUpdateCmdUI(ACmdUI* ui)
{
    // Another tool's command is left untouched and answered with 0.
    if (!ui || ui->getCmdID() != m_commandId)
        return 0;
    ui->enable(isValid() != 0);
    return 1;
}

int ATool::onToolStart(const AFPoint&, void*)
{
    return onToolStart();
}

int ATool::onToolAbort()
{
    // 1 is returned even if notifyEnd found the tool inactive and told nobody. Without
    // eHasDoAction nothing is done.
    if (m_flags & eHasDoAction) {
        notifyEnd(nullptr);
        return 1;
    }
    return 0;
}

int ATool::onRepeatLast()
{
    // A repeat is a start followed directly by an end; a start that refuses gets no end call.
    if (onFWToolStart()) {
        onFWToolEnd();
        return 1;
    }
    return 0;
}

int ATool::onButtonDblClk(unsigned, const AFPoint&)
{
    return (m_flags & eHasDoAction) ? doAction() : 0;
}

int ATool::onToolDblClk(unsigned)
{
    // The preference dialog takes precedence over property pages when a tool has both.
    if (m_flags & eHasPrefDialog)
        showPrefDialog();
    else if (getPageCount() > 0)
        showPage(1);
    return 0;
}

int ATool::onChar(unsigned ch, unsigned)
{
    // 32 is the space and 13 is Enter.
    if ((m_flags & eHasDoAction) && (ch == 32 || ch == 13))
        return doAction();
    return 0;
}

int ATool::onKey(unsigned flags, KEY_CODE key, int repeat)
{
    // A range test, so the key codes from eKeyLeft to eKeyPageDown must stay contiguous.
    if (key < eKeyLeft || key > eKeyPageDown)
        return 0;
    const bool shift = (flags & 0x2) != 0;
    const bool ctrl = (flags & 0x4) != 0;
    // Page keys with Shift or Ctrl are not handled, and 0 is returned before anything changes.
    if ((key == eKeyPageUp || key == eKeyPageDown) && (shift || ctrl))
        return 0;
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return 0;
    const bool page = key == eKeyPageUp || key == eKeyPageDown;
    ASelection* selection = view->getSelection();
    // Page keys scroll the view and work without a selection; arrow keys have nothing to move
    // then.
    if (!page && (!selection || selection->getCount() < 1))
        return 0;
    // For the duration the tool counts as changing the selection's objects, not creating them;
    // both bits come back on every exit.
    Restore<uint32_t> flagsBack(m_flags, (m_flags & ~uint32_t(eCreateObj)) | eDirtySelection);
    if (page) {
        // One page of the view's vertical scroll size, upward for Page Up. The view's scroll
        // moves its offscreen buffer and window with it; the redraw tells the other views.
        int mapMode = 0;
        SIZE total{}, pageSize{}, line{};
        view->GetDeviceScrollSizes(mapMode, total, pageSize, line);
        view->OnScrollBy(CSize(0, key == eKeyPageUp ? -pageSize.cy : pageSize.cy), TRUE);
        redrawView(1, nullptr);
        return 1;
    }
    const AScreenInfo* info = view->getScreenInfo();
    // A missing or non-positive scale counts as 1, which also keeps the division below from
    // failing.
    const double scale = info && info->getScaleX() > 0.0 ? info->getScaleX() : 1.0;
    // At a scale of 2 a single press moves by 0.5; with Shift that becomes 5, and with Ctrl 2.5.
    // Ctrl is tested first, so Ctrl and Shift together act as Ctrl alone.
    double step = repeat / scale;
    if (ctrl) {
        // Duplicating is closed as a change of its own before the move below opens the next one.
        preChangeObject(0, nullptr);
        selection->onDuplicate(1, 1);
        postChangeObject(2030u, eRepeatDirty);
        step *= 5.0;
    } else if (shift) {
        step *= 10.0;
    }
    double dx = 0.0, dy = 0.0;
    switch (key) {
    case eKeyLeft:
        dx = -step;
        break;
    case eKeyRight:
        dx = step;
        break;
    case eKeyUp:
        // The drawing's y axis points up, so the Up key adds.
        dy = step;
        break;
    default:
        dy = -step;
        break;
    }
    preChangeObject(0, nullptr);
    selection->onMove(dx, dy);
    postChangeObject(2020u, eRepeatDirty);
    return 1;
}

APropertyPage* ATool::getPage(int index)
{
    // An index out of range gives null, and so does an entry that addPage stored as null.
    if (index < 0 || index >= m_pages.GetSize())
        return nullptr;
    return static_cast<APropertyPage*>(m_pages.GetAt(index));
}

int ATool::getPageCount()
{
    return m_pages.GetSize();
}

long ATool::listenMessage(unsigned channel, unsigned, long)
{
    // Any message on this channel counts as a selection change; its number and parameter are not
    // looked at.
    if (channel == 1)
        onFWSelectionChange();
    return 0;
}

// ---------------------------------------------------------------- timer

void ATool::setTimer(unsigned ms)
{
    // A non-zero interval marks an earlier timer of this tool, which is stopped first.
    if (m_timerInterval)
        killTimer(0);
    m_timerId = kToolTimerID;
    m_timerInterval = ms;
    if (AApplication* a = app())
        if (CWnd* main = a->m_pMainWnd)
            main->SetTimer(kToolTimerID, ms, nullptr);
}

int ATool::killTimer(int keepInterval)
{
    if (!m_timerInterval)
        return 0;
    if (AApplication* a = app())
        if (CWnd* main = a->m_pMainWnd)
            main->KillTimer(kToolTimerID);
    m_timerId = 0;
    // With keepInterval the interval outlives the timer, so it can be started again with the same
    // value. After that a non-zero m_timerInterval no longer proves that a timer runs; m_timerId
    // is 0.
    if (!keepInterval)
        m_timerInterval = 0;
    return 1;
}

// ---------------------------------------------------------------- cursors

inline void ATool::setCursorFor(unsigned short id)
{
    // The same cursor again (every handled input and command asks): only set when the system's
    // differs.
    if (id == s_cursorId && s_cursor) [[likely]] {
        // GetCursor is asked because a window may have set another cursor since the last call.
        if (GetCursor() != static_cast<HCURSOR>(s_cursor))
            SetCursor(static_cast<HCURSOR>(s_cursor));
        return;
    }
    loadCursor(id);
}

void ATool::changeCursor(unsigned short id)
{
    setCursorFor(id);
}

void ATool::loadCursor(unsigned short id)
{
    // The index is the cursor id, so the order is fixed: 3 gives IDC_CROSS. The number of entries
    // has to match the test for ids up to 9 below.
    static const std::uintptr_t kSystem[10] = {IDC_ARROW,   IDC_IBEAM,   IDC_WAIT,     IDC_CROSS,
                                               IDC_UPARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW,
                                               IDC_SIZEWE,  IDC_SIZENS};
    // 0 to 9 are the system's cursors; any other identifier is a cursor resource, searched in the
    // resource modules as dialogs and strings are.
    HCURSOR cursor = id <= 9 ? LoadCursor(nullptr, MAKEINTRESOURCE(kSystem[id])) : AfxLoadCursorResource(id);
    // A failed load is stored too. The null pointer makes setCursorFor try again on the next
    // request, and the cursor on screen stays as it is.
    s_cursor = cursor;
    s_cursorId = id;
    if (cursor && GetCursor() != cursor)
        SetCursor(cursor);
}

void ATool::updateCursor(unsigned flags, const AFPoint& point)
{
    // Without an active view the tool is not asked and the arrow, id 0, is shown.
    setCursorFor(ADocView::GetActiveView() ? getCursorID(flags, point) : 0);
}

// ---------------------------------------------------------------- handles and drawing

AFRect ATool::drawHandles(ADevice* device)
{
    // An empty rectangle tells the caller that nothing was drawn.
    if (!(m_flags & eHasHandles))
        return AFRect();
    ADocView* view = ADocView::GetActiveView();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection || !device)
        return AFRect();
    AFRect box;
    selection->getDrawBox(&box, device);
    ADrawInfo info(0x300002, view, 0);
    info.setFlags(0x300002);
    selection->draw(device, &info, nullptr);
    // The second pass draws the same objects with other low bits: 0x300002 loses 0x2 and gains
    // 0x8, which gives 0x300008.
    info.setFlags((0x300002u & ~0x37u) | 0x8u);
    selection->draw(device, &info, nullptr);
    return box;
}

void ATool::clearHandles()
{
    ADocView* view = ADocView::GetActiveView();
    if (!view || !(m_flags & eHasHandles))
        return;
    // Without a recorded rectangle the handles are drawn once more on the view's draw device,
    // which must be released afterwards. Otherwise the recorded area is copied by the device
    // manager.
    if (m_HandleRect.isEmpty()) {
        ADevice* device = view->getDrawDevice();
        onFWDrawHandles(device);
        view->releaseDrawDevice(device);
    } else {
        // copyRegion gets the address of a copy, so it cannot alter the shared m_HandleRect.
        AFRect area = m_HandleRect;
        VXGetDeviceMgr()->copyRegion(view, nullptr, &area);
    }
}

AColorItem* ATool::getHandleColor(AObject* object, AColor* colour)
{
    // The layer of the object comes first. A null object, or one without a layer item, falls back
    // to the current layer of the active document.
    ALayerItem* item = nullptr;
    if (ALayer* layer = object ? object->getLayer() : nullptr)
        item = layer->getLayerItem();
    if (!item)
        if (ADocument* doc = ADocView::GetActiveDocument())
            item = doc->getCurrentLayerItem();
    AColorItem* colourItem = item && ADocView::GetActiveView() ? item->getLayerColor() : nullptr;
    // The output is written in every case: without a colour item the caller gets a default AColor
    // along with the null result.
    if (colour)
        *colour = colourItem ? colourItem->getColor() : AColor();
    return colourItem;
}

void ATool::redrawView(int notifyOthers, AFRect* rect)
{
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return;
    VXGetDeviceMgr()->redrawRegion(view, nullptr, rect, 0);
    ADocument* doc = view->getDocument();
    if (!doc || !notifyOthers)
        return;
    // Without a rectangle the message carries 0 instead of a record, and listeners must expect
    // both forms.
    if (!rect) {
        doc->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, 0);
        return;
    }
    ASelection* selection = view->getSelection();
    // Region and record live on this stack frame, so a listener must not keep their addresses
    // after the broadcast returns.
    AFRegion region(*rect);
    ATransactionRedraw record{
        view, selection && selection->getDatabase() ? selection->getDatabase() : view->getCurDatabase(),
        &region};
    doc->broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(&record));
}

void ATool::redrawSelection(int notifyOthers)
{
    ADocView* view = ADocView::GetActiveView();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection || selection->getCount() < 1)
        return;
    AFRect box;
    selection->getBoundingBox(&box);
    redrawView(notifyOthers, &box);
}

void ATool::notifySelectionChange()
{
    ADocView* view = ADocView::GetActiveView();
    // Without a view the message still goes out, with 0 in place of the selection.
    broadcast(kChannelSelection, kMsgNotify, view ? reinterpret_cast<long>(view->getSelection()) : 0);
}

// ---------------------------------------------------------------- snapping, angles, units

double ATool::getSelectDistance()
{
    ADocView* view = ADocView::GetActiveView();
    const AScreenInfo* info = view ? view->getScreenInfo() : nullptr;
    return info ? info->getSnapDistance() : 0.0;
}

int ATool::pointsAreClose(const AFPoint& a, const AFPoint& b) const
{
    const double d = getSelectDistance();
    // Each axis is compared alone and strictly: with a distance of 3, an offset of (2.9, 2.9) is
    // close and (3, 0) is not. Without a view the distance is 0, and even equal points are not
    // close.
    return std::fabs(a.x - b.x) < d && std::fabs(a.y - b.y) < d ? 1 : 0;
}

// Candidates are tried in a fixed order and the first hit wins: control points (0x1), the nearest
// point on objects (0x8, with force alone), guides (0x2) and last the grid (0x4). The mode selects
// the kinds; force overrides the document's snap switches but adds no kind that the mode leaves
// out. 0 means that the result is the point itself.
int ATool::getSnapPoint(const AFPoint& point, AFPoint& result, unsigned short mode, int force)
{
    result = point;
    m_snapped = 0;
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return 0;
    ADocument* doc = view->getDocument();
    ADatabase* db = view->getCurDatabase();
    const unsigned short switches = doc && doc->getRulerInfo() ? doc->getRulerInfo()->getSnapFlags() : 0;
    // Snapping reaches twice as far as the distance used by pointsAreClose.
    const double tolerance = 2.0 * getSelectDistance();
    // While the objects of the database are searched the selection is hidden from it; each
    // object gets its own visibility back on every exit. Guides and the grid do not need it.
    const bool searchesObjects =
        ((mode & 0x1) && (force || (switches & ARulerInfo::eSnapPoints))) || ((mode & 0x8) && force);
    // The optional lets the hiding begin under a condition and still last until the function
    // returns.
    std::optional<AHiddenSelection> hidden;
    if (searchesObjects && !(m_flags & eSnapSelection))
        hidden.emplace(view->getSelection());

    int found = 0;
    bool applied = false;
    if ((mode & 0x1) && (force || (switches & ARulerInfo::eSnapPoints)) && db) {
        applied = true;
        found = db->getNearestControlPoint(point, tolerance, result);
    }
    // Reached both when control points were not asked for and when none was near enough.
    if (!applied || !found) {
        found = 0;
        bool appliedPoint = false;
        if ((mode & 0x8) && force && db) {
            appliedPoint = true;
            found = db->getNearestPoint(point, tolerance, result);
            if (!found)
                found = db->getNearestControlPoint(point, tolerance, result);
        }
        if ((!appliedPoint || !found) && (mode & 0x2) && (force || (switches & ARulerInfo::eSnapGuides)) &&
            doc)
            if (ALayer* guides = doc->getSysLayer(ADocument::eGuideLayer))
                found = guides->getNearestPoint(point, tolerance, result);
    }
    // m_snapped and m_snapPoint record hits on objects and guides.
    if (found) {
        m_snapped = 1;
        m_snapPoint = result;
        return 1;
    }
    // A search that missed may have written to the result, so it is set back before the grid is
    // tried.
    result = point;
    // The grid has no tolerance: once allowed, it takes any point. It returns 1 as well, but
    // m_snapped stays 0 and m_snapPoint keeps its earlier value.
    if ((mode & 0x4) && (force || (switches & ARulerInfo::eSnapGrid)) && doc) {
        if (auto* grid = dynamic_cast<AGridLayer*>(doc->getSysLayer(ADocument::eGridLayer))) {
            result = grid->getSnapPoint(point);
            return 1;
        }
    }
    return 0;
}

double ATool::getConstrainAngle()
{
    AApplication* a = app();
    // Without a configuration the step is 0, which the overload below treats as no constraint.
    return a && a->getConfig() ? a->getConfig()->getConstrainAngle() : 0.0;
}

double ATool::getConstrainAngle(double angle)
{
    const double step = getConstrainAngle();
    // A step of 0, below 0 or not finite (a damaged preference) constrains nothing.
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(angle))
        return angle;
    const double quotient = angle / step;
    // Keeps the quotient within the range of int for the casts below; larger angles come back
    // unchanged.
    if (!(std::fabs(quotient) < 2.0e9))
        return angle;
    // Rounds to the nearest multiple of the step, with halves going away from zero. For a step of
    // 15, an angle of 52 gives 3.47 + 0.5, cut to 3, so 45; -53 gives -3.53 - 0.5, cut to -4, so
    // -60.
    if (quotient >= 0.0)
        return step * static_cast<int>(quotient + 0.5);
    return step * static_cast<int>(quotient - 0.5);
}

namespace
{
double factorOf(int unit)
{
    // An unknown unit or a zero entry counts as 1, so the callers can divide by the result.
    if (unit < 0 || unit >= AUnits::kTableSize)
        return 1.0;
    const double factor = AUnits::s_ConversionFactors[unit];
    return factor != 0.0 ? factor : 1.0;
}
} // namespace

double ATool::getSystemUnits(double value)
{
    return value / factorOf(VXGetSystemUnits());
}

double ATool::getSystemUnits(double value, double metricValue)
{
    const int unit = VXGetSystemUnits();
    // For units 3 to 5 the metric value is used and divided by the factor of unit 4, whichever of
    // the three is set, so one metric default serves them all.
    if (unit >= 3 && unit <= 5)
        return metricValue / factorOf(4);
    return value / factorOf(unit);
}

int ATool::isTopLayerActive()
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* doc = view ? view->getDocument() : nullptr;
    if (!doc)
        return 0;
    AReferenceManager* refs = doc->getReferenceManager();
    AReferTable* table = refs ? refs->getReferTable("ALayerItem") : nullptr;
    // A table of fewer than three entries has no top layer.
    if (!table || table->GetCount() < 3)
        return 0;
    // The third entry of the table, index 2, is taken as the top layer. The comparison is by
    // address, so it asks for the same item and not an equal one.
    return table->GetAt(table->FindIndex(2)) == static_cast<ARoot*>(doc->getCurrentLayerItem()) ? 1 : 0;
}

// ---------------------------------------------------------------- pages

void ATool::addPage(APropertyPage* page, int resync)
{
    // A null page is stored as well, but has no tool to be told about. From here on the destructor
    // deletes the page unless it is removed first.
    m_pages.Add(page);
    if (page)
        page->setTool(this);
    if (resync)
        resyncPages();
}

void ATool::removePage(APropertyPage* page, int resync)
{
    for (int i = 0; i < m_pages.GetSize(); ++i)
        if (m_pages.GetAt(i) == page) {
            // Just the first match is taken out. The page is neither deleted nor told, so it still
            // points to this tool and becomes the caller's to delete.
            m_pages.RemoveAt(i);
            break;
        }
    if (resync)
        resyncPages();
}

void ATool::removeAllPages(int resync)
{
    // As with removePage, the pages live on and must be deleted by whoever holds them.
    m_pages.RemoveAll();
    if (resync)
        resyncPages();
}

int ATool::isPageMember(APropertyPage* page)
{
    for (int i = 0; i < getPageCount(); ++i)
        if (getPage(i) == page)
            return 1;
    return 0;
}

void ATool::resyncPages()
{
    // The tool does not touch the displayed pages itself; it sends its own address so that the
    // listeners can rebuild them from its list.
    broadcast(kChannelReadouts, kReadoutResyncPages, reinterpret_cast<long>(this));
}

void ATool::refreshActivePage()
{
    broadcast(kChannelReadouts, kReadoutRefreshPage, 0);
}

void ATool::showPage(int show)
{
    broadcast(kChannelReadouts, show ? kReadoutShowPage : kReadoutHidePage, 0);
}

void ATool::showPrefDialog()
{
    AToolPrefDialog dialog(this);
    // Settings are applied after OK and before the dialog goes out of scope, while its page can
    // still be read.
    if (dialog.DoModal() == IDOK)
        if (APreferenceDialog* page = dialog.getPage())
            page->apply();
}

// ---------------------------------------------------------------- ending

void ATool::notifyEnd(ATool* next)
{
    // A tool that is not running has nothing to report, so calling this again after the end has no
    // effect.
    if (m_state != eActive && m_state != eSuspended)
        return;
    AApplication* a = app();
    // The state is not changed here; the engine is told and carries out the end and the move to
    // the next tool.
    if (AToolEngine* engine = a ? a->getToolEngine() : nullptr)
        engine->onToolNotify(m_commandId, kToolFinished, next);
}

ATool* ATool::getRepeatLast(AString* name)
{
    // The name may outlast the tool: the destructor clears just the pointer, so a null result can
    // come with a name that is still filled.
    if (name)
        *name = m_RepeatLastName;
    return m_RepeatLastTool;
}
