#include "ASelectTool.h"

#include "ToolKit.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ASelectionStyle.h"
#include "vxutil/AObList.h"

using namespace vexto_tools;

const AString ASelectTool::s_name("ASelectTool");

namespace
{
// How objects are picked: the drawing mode decides whether a fill counts as a hit.
unsigned pickMode()
{
    ADocView* view = activeView();
    const ADrawInfo* info = view ? view->getDrawInfo() : nullptr;
    return info && info->getDrawMode() == ADrawInfo::kModeNormal ? 0x83 : 0x82;
}

AFRect selectionBox(ASelection* selection)
{
    AFRect box;
    if (selection && selection->getCount() > 0)
        selection->getBoundingBox(&box);
    return box;
}
} // namespace

ASelectTool::ASelectTool()
{
    SetCommandID(kSelectToolCommand);
    SetIconID(kSelectToolCommand);
    SetMenuCaption(toolName(kSelectToolCommand));
    setRegular(1);
    setDirtySelection(1);
}

AFRect ASelectTool::getMarquee() const
{
    return dragRect(m_start, m_end, false);
}

void ASelectTool::selectionChanged(AFRect before)
{
    before.unionRect(selectionBox(activeSelection()));
    notifySelectionChange();
    if (!before.isEmpty())
        redrawView(1, &before);
}

int ASelectTool::onButtonDown(unsigned flags, const AFPoint& point)
{
    ASelection* selection = activeSelection();
    if (!selection)
        return 0;
    m_marquee = false;
    m_shiftClick = false;
    const AFRect before = selectionBox(selection);
    if (flags & kShift) {
        // Shift: the object under the point joins or leaves the selection; on nothing, a marquee
        // whose objects join it.
        const long count = selection->getCount();
        if (selection->selectObject(point, pickMode(), 1, getSelectDistance(), nullptr, 1) != count) {
            m_shiftClick = true;
            selectionChanged(before);
            return 1;
        }
    } else if (hitTest(flags, point, getSelectDistance()) != 0) {
        return ARubberTool::onButtonDown(flags, point);
    } else {
        selection->resetSelection(0);
        selection->selectObject(point, pickMode(), 0, getSelectDistance(), nullptr, 1);
        if (selection->getCount() > 0) {
            selectionChanged(before);
            return ARubberTool::onButtonDown(flags, point);
        }
        if (!before.isEmpty())
            selectionChanged(before);
    }
    m_marquee = true;
    m_start = m_end = point;
    return 1;
}

bool ASelectTool::outsideView(const AFPoint& point)
{
    ADocView* view = activeView();
    AScreenInfo* info = view && view->m_hWnd ? view->getScreenInfo() : nullptr;
    if (!info)
        return false;
    APoint pixel;
    info->drawingToScreen(&point, &pixel);
    CPoint screen(pixel.x, pixel.y);
    view->ClientToScreen(&screen);
    CRect window;
    view->GetWindowRect(&window);
    return !window.PtInRect(screen);
}

int ASelectTool::dragOutOfView()
{
    ADocView* view = activeView();
    ASelection* selection = activeSelection();
    if (!view || !selection)
        return 0;
    // The move inside the view is given up as a click would be: the objects go back to where they
    // were and no step is recorded. They then travel as data from the press point.
    const AFPoint start = getAnchorPt();
    abandonDrag();
    const AFRect before = selectionBox(selection);
    const long count = selection->getCount();
    view->doDragDrop(start);
    if (view->m_hWnd && GetCapture() == view->m_hWnd)
        ReleaseCapture();
    // A move took the objects away (one "Delete" step) and out of the selection.
    if (selection->getCount() != count)
        selectionChanged(before);
    return 1;
}

int ASelectTool::onMouseMove(unsigned flags, const AFPoint& point)
{
    if (m_shiftClick)
        return 1;
    // A plain drag of the selection that leaves the view becomes a drag of the objects out of it
    // (onto another view or program); a Ctrl drag keeps duplicating inside the view.
    if (!m_marquee && isRubberBanding() && !(flags & kControl) && outsideView(point))
        return dragOutOfView();
    if (!m_marquee)
        return ARubberTool::onMouseMove(flags, point);
    m_end = point;
    clearHandles();
    return 1;
}

int ASelectTool::onButtonUp(unsigned flags, const AFPoint& point)
{
    if (m_shiftClick) {
        m_shiftClick = false;
        return 1;
    }
    if (!m_marquee)
        return ARubberTool::onButtonUp(flags, point);
    m_end = point;
    m_marquee = false;
    ASelection* selection = activeSelection();
    const AFRect area = getMarquee();
    clearHandles();
    if (!selection || area.isEmpty() || !(flags & kDragged))
        return 1;
    const AFRect before = selectionBox(selection);
    selection->selectObject(area, pickMode(), (flags & kShift) ? 1 : 0, getSelectDistance(), nullptr, 1);
    selectionChanged(before);
    return 1;
}

int ASelectTool::onKey(unsigned flags, KEY_CODE key, int repeat)
{
    if (key != eKeyDelete)
        return ARubberTool::onKey(flags, key, repeat);
    ASelection* selection = activeSelection();
    if (!selection || selection->getCount() < 1 || isRubberBanding())
        return 0;
    // Locked objects stay (and stay selected); the step holds what went.
    const long count = selection->getCount();
    preChangeObject(0, nullptr);
    selection->onDelete(1);
    if (selection->getCount() == count) {
        abortChangeObject();
        return 0;
    }
    postChangeObject(kDeleteName, eRepeatNever);
    notifySelectionChange();
    return 1;
}

int ASelectTool::onToolAbort()
{
    if (m_marquee) {
        m_marquee = false;
        clearHandles();
    }
    m_shiftClick = false;
    return ARubberTool::onToolAbort();
}

AFRect ASelectTool::drawHandles(ADevice* device)
{
    AFRect area = ARubberTool::drawHandles(device);
    if (m_marquee) {
        AHairline line(device);
        line.rect(getMarquee());
        area.unionRect(line.area());
    }
    return area;
}

int ASelectTool::canHandleDrag(unsigned format)
{
    return format == AReferItem::kColorDragTag || format == AReferItem::kPenDragTag ||
                   format == AReferItem::kBrushDragTag
               ? 1
               : 0;
}

int ASelectTool::onDragOver(const ADragInfo& info)
{
    // The drop itself carries no keys: Ctrl is read while the item is over the drawing.
    m_dropOnStroke = (info.getKeyState() & kControl) != 0;
    return 1;
}

int ASelectTool::onDrop(const ADragInfo& info)
{
    AReferItem* item = nullptr;
    for (unsigned format : {AReferItem::kColorDragTag, AReferItem::kPenDragTag, AReferItem::kBrushDragTag})
        if (auto* list = static_cast<AObList*>(info.getDataAsPtr(format, 0)); list && !list->IsEmpty()) {
            item = dynamic_cast<AReferItem*>(static_cast<ARoot*>(list->GetHead()));
            if (item)
                break;
        }
    ASelection* selection = activeSelection();
    if (!item || !selection)
        return 0;
    // The object under the drop point takes the item; without one, the selection does.
    const AFRect before = selectionBox(selection);
    const long count = selection->getCount();
    AObList kept;
    selection->getSelectedChildren(&kept);
    selection->resetSelection(0);
    if (selection->selectObject(info.getDropPosition(), pickMode(), 0, getSelectDistance(), nullptr, 1) == 0)
        selection->addSelection(&kept, 0, 1);
    if (selection->getCount() != count || before != selectionBox(selection))
        selectionChanged(before);
    const bool stroke = m_dropOnStroke || (info.getKeyState() & kControl) != 0;
    m_dropOnStroke = false;
    return applyItemToSelection(activeView(), item, stroke);
}
