// The feedback of a rubber-band drag on the view manager's three surfaces: the off-screen device
// (the view's composed image), the background device (a second buffer of the same size, scratch
// space for the XOR modes and the drawing of the press for the wire modes) and the screen device
// of the active view. Each update erases the previous feedback area, draws the new one into the
// off-screen image and copies only the union of both to the screen; at the end the changed area
// is refreshed once.
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AObject.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"
#include "tavion/ui/AHiddenSelection.h"
#include "tavion/ui/ARubberTool.h"
#include "vxutil/AColor.h"
#include "vxutil/AFRegion.h"

#include <algorithm>
#include <cmath>

namespace
{

// The mask spans 0x200000 and 0x20000. drawDBSelection tests the masked value for equality with
// 0x20000, so a view that has both bits set is treated like one that has neither.
constexpr uint32_t kFillBitmapBits = 0x220000;
constexpr uint32_t kFillBitmapKept = 0x20000;

// The active view's screen device, handed back on every exit.
class ScreenDevice
{
  public:
    // The view is stored so that the device goes back to the view that lent it, even if another
    // one has become active by then.
    ScreenDevice() : m_view(ADocView::GetActiveView()), m_device(m_view ? m_view->getDrawDevice() : nullptr)
    {
    }
    ~ScreenDevice()
    {
        if (m_view && m_device)
            m_view->releaseDrawDevice(m_device);
    }
    ScreenDevice(const ScreenDevice&) = delete;
    ScreenDevice& operator=(const ScreenDevice&) = delete;
    ADevice* get() const { return m_device; }

  private:
    // Must stay declared before m_device: members are initialised in this order, and the
    // initialiser of m_device reads m_view.
    ADocView* m_view;
    ADevice* m_device;
};

ASelection* activeSelection()
{
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getSelection() : nullptr;
}

AFRect unite(AFRect a, const AFRect& b)
{
    a.unionRect(b);
    return a;
}

// One pixel of the screen device more on every side of a non-empty rectangle.
AFRect inflatePixel(AFRect r, const ADevice* screen)
{
    if (r.isEmpty() || !screen || !screen->ScreenInfo())
        return r;
    // The magnitude is used so that a mirrored axis does not shrink the rectangle. At a scale of 4
    // pixels per unit each side moves out by 1 / 4 = 0.25 units, which is one pixel.
    const double scale = std::fabs(screen->ScreenInfo()->getScaleX());
    // Written as a negated comparison so that NaN is turned away as well as zero.
    if (!(scale > 0.0))
        return r;
    r.InflateRect(1.0 / scale, 1.0 / scale);
    return r;
}

AFRect drawnExtent(ADevice* device)
{
    AFRect box;
    ASelection* selection = activeSelection();
    if (!selection || !selection->getDrawBox(&box, device))
        return AFRect();
    return box;
}

void blit(ADevice* target, const AFRect& dst, const ADevice& source, const AFRect& src, uint32_t rop)
{
    if (!target || dst.isEmpty())
        return;
    target->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
    target->CopyBits(dst, source, src, rop);
    target->DrawEnd(nullptr);
}

void blit(ADevice* target, const AFRect& area, const ADevice& source, uint32_t rop)
{
    blit(target, area, source, area, rop);
}

// Draws the document into the device, clipped to the area when one is given.
void drawDocument(ADevice* device, const AFRect* area)
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* doc = view ? view->getDocument() : nullptr;
    if (!doc || !device)
        return;
    const AFRect savedClip = device->GetClipRect();
    AFRect region = area ? *area : device->Rect();
    device->SetClipRect(region);
    // Works on a copy of the view's own draw info, so that the invalid rectangle set below does
    // not stay behind in the view with a pointer to a local variable.
    ADrawInfo info =
        view->getDrawInfo() ? ADrawInfo(*view->getDrawInfo()) : ADrawInfo(ADrawInfo::kModeNormal, view, 0);
    info.setInvalidRect(&region);
    doc->draw(device, &info, view);
    device->SetClipRect(savedClip);
}

// Disjoint rectangles give a crossed result: 0 to 10 and 20 to 30 yield left 20 and right 10. The
// callers therefore test with hasArea before they draw.
AFRect intersection(const AFRect& a, const AFRect& b)
{
    return AFRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
}

bool hasArea(const AFRect& r)
{
    return r.left < r.right && r.top < r.bottom;
}

} // namespace

// Draws the selection by itself, without the rest of the document. In box mode without preview
// that is only the outline of m_BoxRegion under m_BoxMatrix. In box mode with preview the objects
// themselves are drawn, because startQuickXORView needs their image in the background.
void ARubberTool::drawDBSelection(ADevice* device, AFRect* area, int fill)
{
    ADocView* view = ADocView::GetActiveView();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!selection || !device)
        return;
    const ADrawInfo* standing = view->getDrawInfo();
    const uint32_t viewFlags = standing ? standing->getFlags() : ADrawInfo::kModeNormal;
    const uint32_t mode = fill && (viewFlags & ADrawInfo::kModeMask) == ADrawInfo::kModeNormal
                              ? ADrawInfo::kModeNormal
                              : ADrawInfo::kModeOutline;
    ADrawInfo info(mode | kFillBitmapKept, view, 0);
    info.setInvalidRect(area);
    if (m_BoxDrawMode && !m_PreviewMode) {
        // The box outline: a blue hairline through the transformed corners.
        const AColor blue(0x00FF0000u);
        APen pen(blue, 0.0, 2, 2, 1, 4.0f);
        const AFRect& r = m_BoxRegion;
        device->DrawStart(&pen, nullptr, &blue, nullptr, 1);
        device->MoveTo(m_BoxMatrix.transform(AFPoint(r.left, r.top)));
        device->LineTo(m_BoxMatrix.transform(AFPoint(r.left, r.bottom)), 0);
        device->LineTo(m_BoxMatrix.transform(AFPoint(r.right, r.bottom)), 0);
        device->LineTo(m_BoxMatrix.transform(AFPoint(r.right, r.top)), 0);
        device->LineTo(m_BoxMatrix.transform(AFPoint(r.left, r.top)), 0);
        device->DrawEnd(&info);
        return;
    }
    uint32_t flags = info.getFlags();
    // The info starts out with 0x20000 set. It keeps that bit only if the view has 0x20000 without
    // 0x200000; a view value of 0x220000 clears both.
    if ((viewFlags & kFillBitmapBits) == kFillBitmapKept)
        flags |= kFillBitmapKept;
    else
        flags &= ~kFillBitmapBits;
    info.setFlags(flags);
    info.setUseLayerColor(1);
    selection->draw(device, &info, nullptr);
}

// Fixes the mode for the whole drag, because the modes keep different contents in the two buffers,
// and the updates and redraws must match them. Further calls do nothing until endViewUpdate has
// cleared m_IsViewUpdate.
void ARubberTool::startViewUpdate()
{
    if (m_IsViewUpdate)
        return;
    m_IsViewUpdate = 1;
    // Direct drawing wins over the other settings. Of the rest, preview with box mode gives
    // eDrawQuickXOR, preview alone eDrawXOR, box mode alone eDrawWireBox and neither eDrawWire.
    if (isDrawDirect())
        m_DrawMode = eDrawDirect;
    else if (m_PreviewMode)
        m_DrawMode = m_BoxDrawMode ? eDrawQuickXOR : eDrawXOR;
    else
        m_DrawMode = m_BoxDrawMode ? eDrawWireBox : eDrawWire;
    ADocView* view = ADocView::GetActiveView();
    ADeviceMgr* mgr = VXGetDeviceMgr();
    AOffscreenDevice* offscreen = mgr->getOffScreenDevice();
    AOffscreenDevice* background = mgr->getBackgroundDevice();
    // If the manager's buffers belong to another view, drawing into them would spoil that view's
    // image. The regions are emptied so that nothing of an earlier drag is left to erase.
    if (!view || !offscreen || !background || mgr->getView() != view) {
        m_OldRegion = m_NewRegion = AFRect();
        return;
    }
    ScreenDevice screen;
    switch (m_DrawMode) {
    case eDrawDirect:
        startDrawDirectView(view, offscreen);
        break;
    case eDrawXOR:
        startXORView(screen.get(), offscreen, background);
        break;
    case eDrawWire:
    case eDrawWireBox:
        startWireView(view, screen.get(), offscreen, background);
        break;
    case eDrawQuickXOR:
        startQuickXORView(view, screen.get(), offscreen, background);
        break;
    }
}

void ARubberTool::startDrawDirectView(ADocView* view, AOffscreenDevice* offscreen)
{
    m_OldRegion = m_NewRegion = AFRect();
    updateDrawDirectView(view, offscreen);
}

void ARubberTool::updateDrawDirectView(ADocView* view, AOffscreenDevice* offscreen)
{
    // May be called only once per update: the call shifts the regions, and a second one would lose
    // the previous area that still has to be erased.
    const AFRect area = getDrawDirectArea();
    drawDocument(offscreen, &area);
    AFRect copy = unite(area, m_HandleRect);
    VXGetDeviceMgr()->copyRegion(view, nullptr, &copy);
}

void ARubberTool::startXORView(ADevice* device, AOffscreenDevice* offscreen, AOffscreenDevice* background)
{
    m_NewRegion = m_HandleRect;
    if (isDirtySelection()) {
        // From here the off-screen image holds combined pixels. The cleared flag makes
        // finalRefresh redraw the area instead of copying it.
        m_BGValid = 0;
        m_OldRegion = inflatePixel(drawnExtent(device), device);
        if (!m_OldRegion.isEmpty()) {
            m_NewRegion.unionRect(m_OldRegion);
            redrawXORView(background, offscreen, &m_NewRegion);
        }
    } else {
        m_OldRegion = AFRect();
    }
    if (device && !m_NewRegion.isEmpty())
        blit(device, m_NewRegion, *offscreen, kCopy);
    // The handles go on the screen device after the copy, which would otherwise wipe them out.
    // Their rectangle stays in m_NewRegion so that the next updateXORView copies the image over
    // them.
    m_NewRegion = device ? onFWDrawHandles(device) : AFRect();
}

void ARubberTool::updateXORView(ADevice* device, AOffscreenDevice* offscreen, AOffscreenDevice* background)
{
    AFRect now;
    if (isDirtySelection()) {
        m_BGValid = 0;
        // Erase: the same image combined again restores the drawing. The background is made
        // white for the new image in the same walk over its rows.
        now = inflatePixel(drawnExtent(device), device);
        const AColor white(0x00FFFFFFu);
        // The old image has to be read out of the background before the white goes over it. With
        // one of the rectangles empty, the else branch does the part that remains.
        if (!m_OldRegion.isEmpty() && !now.isEmpty()) {
            offscreen->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
            offscreen->CopyBitsAndClear(m_OldRegion, *background, kXnor, now, white);
            offscreen->DrawEnd(nullptr);
        } else {
            if (!m_OldRegion.isEmpty())
                blit(offscreen, m_OldRegion, *background, kXnor);
            if (!now.isEmpty())
                background->Fill(now, white);
        }
        if (!now.isEmpty())
            drawDBSelection(background, nullptr, m_PreviewMode);
    }
    const AFRect copy = unite(unite(now, m_NewRegion), m_OldRegion);
    if (!now.isEmpty() && device && !copy.isEmpty()) {
        // The combine and the copy to the screen in one walk over the rows.
        offscreen->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
        device->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
        offscreen->CopyBitsAndShow(now, *background, kXnor, *device, copy);
        device->DrawEnd(nullptr);
        offscreen->DrawEnd(nullptr);
    } else {
        if (!now.isEmpty())
            blit(offscreen, now, *background, kXnor);
        if (device && !copy.isEmpty())
            blit(device, copy, *offscreen, kCopy);
    }
    m_NewRegion = device ? onFWDrawHandles(device) : AFRect();
    m_OldRegion = now;
}

void ARubberTool::startWireView(ADocView* view, ADevice* device, AOffscreenDevice* offscreen,
                                AOffscreenDevice* background)
{
    m_BoxMatrix.setIdentity();
    m_BoxRegion = AFRect();
    if (ASelection* selection = view->getSelection())
        selection->getBoundingBox(&m_BoxRegion);
    m_NewRegion = AFRect();
    // The background keeps the drawing of the moment of the press; the wires are drawn over the
    // off-screen image, which so no longer holds the bare drawing.
    blit(background, offscreen->Rect(), *offscreen, kCopy);
    m_BGValid = 0;
    m_NewRegion.unionRect(m_HandleRect);
    if (device)
        m_NewRegion.unionRect(onFWDrawHandles(device));
    m_OldRegion = m_NewRegion;
}

void ARubberTool::updateWireView(ADevice* device, AOffscreenDevice* offscreen, AOffscreenDevice* background)
{
    m_OldRegion = m_NewRegion;
    if (isDirtySelection()) {
        if (!m_OldRegion.isEmpty())
            blit(offscreen, m_OldRegion, *background, kCopy);
        // The box needs no new measuring: bounds of 0 to 10 moved by 5 become 5 to 15. Without box
        // mode the selection's draw box is asked for again each time.
        m_NewRegion = m_BoxDrawMode ? m_BoxMatrix.transformBoundingBox(m_BoxRegion) : drawnExtent(device);
        m_NewRegion = inflatePixel(m_NewRegion, device);
        drawDBSelection(offscreen, nullptr, m_PreviewMode);
    } else {
        m_NewRegion = AFRect();
    }
    const AFRect copy = unite(m_NewRegion, m_OldRegion);
    if (device && !copy.isEmpty())
        blit(device, copy, *offscreen, kCopy);
    if (device)
        m_NewRegion.unionRect(onFWDrawHandles(device));
}

void ARubberTool::startQuickXORView(ADocView* view, ADevice* device, AOffscreenDevice* offscreen,
                                    AOffscreenDevice* background)
{
    // Switched back by endViewUpdate. The background must keep one stored image for the whole
    // drag, so its coordinate system is set once here, from the screen device.
    VXGetDeviceMgr()->setSkipBackGroundSync(1);
    m_BGValid = 0;
    m_NewRegion = m_HandleRect;
    m_OldRegion = inflatePixel(drawnExtent(device), device);
    if (!m_OldRegion.isEmpty()) {
        m_NewRegion.unionRect(m_OldRegion);
        if (device) {
            AFRect viewRect;
            view->getViewRect(&viewRect);
            background->syncCoordinateSystems(*device, viewRect);
        }
        // Leaves an image of the selection on white in the background.
        redrawXORView(background, offscreen, &m_NewRegion);
    }
    if (device && !m_NewRegion.isEmpty())
        blit(device, m_NewRegion, *offscreen, kCopy);
    m_NewRegion = device ? onFWDrawHandles(device) : AFRect();
    // Where the stored image lies in the background. It stays fixed for the drag; only m_BoxMatrix
    // changes, and updateQuickXORView derives the visible place from both.
    m_BoxRegion = m_OldRegion;
    m_BoxMatrix.setIdentity();
}

void ARubberTool::updateQuickXORView(ADevice* device, AOffscreenDevice* offscreen,
                                     AOffscreenDevice* background)
{
    m_BGValid = 0;
    // Both combines read the same stored image. The first undoes the image at its last place, the
    // second sets it at the new one; the selection itself is not drawn again here.
    if (!m_OldRegion.isEmpty() && !m_BoxRegion.isEmpty())
        blit(offscreen, m_OldRegion, *background, m_BoxRegion, kXnor);
    const AFRect now = m_BoxRegion.isEmpty() ? AFRect() : m_BoxMatrix.transformBoundingBox(m_BoxRegion);
    if (!now.isEmpty())
        blit(offscreen, now, *background, m_BoxRegion, kXnor);
    const AFRect copy = unite(now, m_OldRegion);
    if (device && !copy.isEmpty())
        blit(device, copy, *offscreen, kCopy);
    m_NewRegion = device ? onFWDrawHandles(device) : AFRect();
    m_OldRegion = now;
}

void ARubberTool::updateView()
{
    if (!m_IsViewUpdate)
        return;
    ADocView* view = ADocView::GetActiveView();
    ADeviceMgr* mgr = VXGetDeviceMgr();
    AOffscreenDevice* offscreen = mgr->getOffScreenDevice();
    AOffscreenDevice* background = mgr->getBackgroundDevice();
    if (!view || !offscreen || !background || mgr->getView() != view)
        return;
    ScreenDevice screen;
    switch (m_DrawMode) {
    case eDrawDirect:
        updateDrawDirectView(view, offscreen);
        break;
    case eDrawXOR:
        updateXORView(screen.get(), offscreen, background);
        break;
    case eDrawWire:
    case eDrawWireBox:
        updateWireView(screen.get(), offscreen, background);
        break;
    case eDrawQuickXOR:
        updateQuickXORView(screen.get(), offscreen, background);
        break;
    }
}

void ARubberTool::endViewUpdate()
{
    VXGetDeviceMgr()->setSkipBackGroundSync(0);
    m_IsViewUpdate = 0;
}

// Returns 0 without drawing when no update runs. Otherwise the area is rebuilt in the way of the
// current mode, so that the off-screen image holds what the next update expects to erase.
int ARubberTool::onFWDrawBackGround(ADevice* background, ADevice* offscreen, AFRect* area)
{
    if (!m_IsViewUpdate)
        return 0;
    return runGuarded([&] {
        switch (m_DrawMode) {
        case eDrawDirect:
            redrawDrawDirectView(offscreen, area);
            break;
        case eDrawXOR:
            redrawXORView(background, offscreen, area);
            break;
        case eDrawWire:
        case eDrawWireBox:
            redrawWireView(background, offscreen, area);
            break;
        case eDrawQuickXOR:
            redrawQuickXORView(background, offscreen, area);
            break;
        }
        return 1;
    });
}

void ARubberTool::redrawDrawDirectView(ADevice* offscreen, AFRect* area)
{
    drawDocument(offscreen, area);
}

// Also serves the start of both XOR modes. The document is drawn without the selection into the
// off-screen image, the selection alone on white into the background, and the two are then
// combined.
void ARubberTool::redrawXORView(ADevice* background, ADevice* offscreen, AFRect* area)
{
    if (!background || !offscreen)
        return;
    if (!isDirtySelection()) {
        drawDocument(offscreen, area);
        return;
    }
    AFRect region = area ? intersection(*area, background->Rect()) : background->Rect();
    if (hasArea(region))
        background->Fill(region, AColor(0x00FFFFFFu));
    ASelection* selection = activeSelection();
    if (!selection || selection->getCount() == 0) {
        drawDocument(offscreen, area);
        return;
    }
    {
        // The block ends the hiding before drawDBSelection runs, which has to show these same
        // objects.
        AHiddenSelection hidden(selection);
        drawDocument(offscreen, area);
    }
    drawDBSelection(background, area, m_PreviewMode);
    const AFRect combine = area ? *area : offscreen->Rect();
    // XNOR is its own inverse: 0x5A with 0x0F gives 0xAA, and 0xAA with 0x0F gives 0x5A again.
    // With white, 0xFF, a value stays as it is, which is why the background is filled with white
    // around the image.
    blit(offscreen, combine, *background, kXnor);
}

void ARubberTool::redrawWireView(ADevice* background, ADevice* offscreen, AFRect* area)
{
    if (!background || !offscreen)
        return;
    // The background gets the bare drawing first, because updateWireView erases by copying from
    // it; the wires go on the off-screen image only.
    drawDocument(background, area);
    const AFRect copy = area ? *area : background->Rect();
    blit(offscreen, copy, *background, kCopy);
    ASelection* selection = activeSelection();
    if (!isDirtySelection() || !selection || selection->getCount() == 0)
        return;
    if (m_nPreChangeLevel != 0 && s_DB)
        if (ATransaction* change = s_DB->getCurTransaction()) {
            AFRect box;
            if (selection->getBoundingBox(&box)) {
                const AFRegion damaged(box);
                change->receiveReportItem(&damaged);
            }
        }
    drawDBSelection(offscreen, area, m_PreviewMode);
}

// Leaves the background untouched: it holds the stored image of the selection, and the later
// updates rely on it.
void ARubberTool::redrawQuickXORView(ADevice* background, ADevice* offscreen, AFRect* area)
{
    if (!background || !offscreen)
        return;
    {
        AHiddenSelection hidden(activeSelection());
        drawDocument(offscreen, area);
    }
    if (m_BoxRegion.isEmpty())
        return;
    // The stored image at the moved box, only where the area was drawn again.
    const AFRect moved = m_BoxMatrix.transformBoundingBox(m_BoxRegion);
    const AFRect target = area ? intersection(moved, *area) : moved;
    if (!hasArea(target))
        return;
    // Shifts the target back to its place in the stored image. With the box at 100 and the moved
    // box at 130, dx is 30 and a target of 140 to 160 reads from 110 to 130.
    const double dx = moved.left - m_BoxRegion.left;
    const double dy = moved.top - m_BoxRegion.top;
    AFRect source = target;
    source.OffsetRect(-dx, -dy);
    blit(offscreen, target, *background, source, kXnor);
}

// Returns the area to erase joined with the area to draw, and advances the regions by one step. An
// unchanged selection gives an empty rectangle and leaves the regions alone.
AFRect ARubberTool::getDrawDirectArea()
{
    if (!isDirtySelection())
        return AFRect();
    m_OldRegion = m_NewRegion;
    m_NewRegion = AFRect();
    if (ASelection* selection = activeSelection())
        selection->getDrawBox(&m_NewRegion, nullptr);
    return unite(m_NewRegion, m_OldRegion);
}

// Picks the area first, then the way to show it: a copy where the off-screen image still holds the
// true drawing, a redraw where it does not. An aborted drag always ends in a redraw.
void ARubberTool::finalRefresh(const AGroupTransaction* group, bool aborted)
{
    ADocView* view = ADocView::GetActiveView();
    if (!view)
        return;
    ADeviceMgr* mgr = VXGetDeviceMgr();
    AFRect area = m_NewRegion;
    const bool wholeView = isDirtyView() != 0;
    if (wholeView) {
        view->getViewRect(&area);
    } else if (group) {
        const AObList& members = group->getTransactionList();
        for (POSITION pos = members.GetHeadPosition(); pos;) {
            auto* member = dynamic_cast<ATransaction*>(members.GetNext(pos));
            if (member)
                area.unionRect(member->getInvalidRegion().getRegionRect());
        }
        area.unionRect(m_HandleRect);
    } else {
        area.unionRect(m_HandleRect);
    }
    if (!wholeView && !group && !aborted) {
        area.unionRect(m_OldRegion);
        if (m_BGValid)
            mgr->copyRegion(view, nullptr, &area);
        else
            mgr->redrawRegion(view, nullptr, &area, 0);
    } else if (isCreateObj() && m_PreviewMode && !aborted && m_BGValid && isTopLayerActive()) {
        // (After an XOR feedback the image holds the combined pixels: it is redrawn instead.)
        if (AOffscreenDevice* offscreen = mgr->getOffScreenDevice())
            drawDBSelection(offscreen, nullptr, 1);
        // Reached only with the top layer active, so the new object can be drawn over the valid
        // image and no other layer has to be drawn again above it.
        mgr->copyRegion(view, nullptr, &area);
    } else {
        area.unionRect(m_OldRegion);
        mgr->redrawRegion(view, nullptr, &area, 0);
    }
    m_BGValid = 1;
}
