/*
 * Lends offscreen devices from pools and keeps a double buffer for one current view. A lent device
 * comes from a pool or is made new, is placed over the requested area, cleared if asked, and goes
 * back through ReleaseDevice, which trims the pools. For the current view, redrawRegion first
 * brings the buffer in line with the view rectangle, draws into it and then copies it to the
 * target, while copyRegion shows the buffer without drawing the document when it still matches.
 * Other views are drawn straight to their device. m_bufferRect records the drawing area the buffer
 * stands for and decides which path is taken.
 */
#include "tavion/figures/ADeviceMgr.h"

#include "gdi/CDC.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AViewServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AToolServices.h"
#include "vxutil/AException.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Tolerance in drawing units, so rounding noise in a view rectangle does not count as a scroll.
constexpr double kSame = 0.00001;

bool sameRect(const AFRect& a, const AFRect& b)
{
    return std::fabs(a.left - b.left) <= kSame && std::fabs(a.top - b.top) <= kSame &&
           std::fabs(a.right - b.right) <= kSame && std::fabs(a.bottom - b.bottom) <= kSame;
}

// A null view gives the default rectangle. The result is normalized because resizeBuffers takes
// maxima and minima of the edges and needs them in order.
AFRect viewRectOf(ADocView* view)
{
    AFRect r;
    if (view)
        AShellServices::get().getViewRect(view, &r);
    r.NormalizeRect();
    return r;
}

// The view services hook wins when it is installed, even if it returns null; the tool services are
// asked only without it.
ATool* activeTool()
{
    AViewServices& s = AViewServices::get();
    if (s.activeTool)
        return s.activeTool();
    return AToolServices::get().getActiveTool();
}

// A device of the view, handed back at the end of the scope.
class BorrowedDevice
{
  public:
    BorrowedDevice(ADocView* view, ADevice* given) : m_device(given)
    {
        // A device passed in stays the caller's and is not deleted here; only one made for the
        // view is owned, and it dies with this object.
        if (!m_device) {
            m_own = std::make_unique<AScreenDevice>(view);
            m_device = m_own.get();
        }
    }
    ADevice* get() const { return m_device; }

  private:
    ADevice* m_device;
    std::unique_ptr<AScreenDevice> m_own;
};

// Saves a device's clip region and puts it back at the end of the scope.
class ClipKeeper
{
  public:
    explicit ClipKeeper(ADevice* device) : m_dc(device ? device->GetDC() : nullptr)
    {
        if (m_dc)
            m_had = m_dc->GetClipRgn(&m_saved);
    }
    ~ClipKeeper()
    {
        // Without a saved region the null argument removes the clip set in between, so the device
        // ends unclipped as it began.
        if (m_dc)
            m_dc->SelectClipRgn(m_had ? &m_saved : nullptr);
    }
    // A copy would put the region back a second time, at the end of its own scope.
    ClipKeeper(const ClipKeeper&) = delete;
    ClipKeeper& operator=(const ClipKeeper&) = delete;

  private:
    CDC* m_dc;
    CRgn m_saved;
    int m_had = 0;
};
} // namespace

// The manager is built on the first call and destroyed at program exit, along with its pooled
// devices.
ADeviceMgr* VXGetDeviceMgr()
{
    static ADeviceMgr manager;
    return &manager;
}

// Frees only devices lying in a pool. One still lent out is in no pool, so it has to be released
// before this runs.
ADeviceMgr::~ADeviceMgr()
{
    for (auto* pool : {&m_smallPool, &m_colourPool, &m_maskPool}) {
        for (AOffscreenDevice* d : *pool)
            delete d;
        pool->clear();
    }
}

// ---------------------------------------------------------------- lending

void ADeviceMgr::pixelSize(const ADevice& ref, const AFRect& r, int& w, int& h)
{
    ARect px;
    ref.ScreenInfo()->drawingToScreen(&r, &px);
    // The mapping may turn an axis round; normalizing keeps the width and height from coming out
    // negative.
    px.NormalizeRect();
    w = px.Width();
    h = px.Height();
}

void ADeviceMgr::place(AOffscreenDevice* device, const ADevice& ref, const AFRect& r)
{
    const AFPoint topLeft(r.left, r.bottom);
    if (AScreenInfo* own = device->getOwnScreenInfo())
        own->setPosition(topLeft, ref);
    else
        device->syncCoordinateSystems(ref, r);
}

// Lends a device covering r plus one pixel on each side; at 2 pixels per unit that is 0.5 units.
// The caller holds it until ReleaseDevice. It may be larger than asked, so its Dimensions are not
// the size of r.
AOffscreenDevice* ADeviceMgr::GetOffscreenDevice(const ADevice& ref, const AFRect& r, EFillType type)
{
    AFRect grown = r;
    grown.NormalizeRect();
    const double onePixel = 1.0 / ref.ScreenInfo()->getScaleX();
    grown.InflateRect(onePixel, onePixel);
    int w, h;
    pixelSize(ref, grown, w, h);
    AOffscreenDevice* device = nullptr;
    // Takes the first device large enough in both directions and removes it from the pool, so it
    // cannot be lent twice. Released devices go to the front, so recently used ones are tried
    // first.
    auto takeFitting = [&](std::list<AOffscreenDevice*>& pool) {
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            const APoint dims = (*it)->Dimensions();
            if (dims.x >= w && dims.y >= h) {
                AOffscreenDevice* d = *it;
                pool.erase(it);
                return d;
            }
        }
        return static_cast<AOffscreenDevice*>(nullptr);
    };
    if (type == eFillMask) {
        device = takeFitting(m_maskPool);
    } else if (IsSmallOffscreen(w, h)) {
        // Small devices are made at one fixed size, so the front one is taken without comparing
        // dimensions.
        if (!m_smallPool.empty()) {
            device = m_smallPool.front();
            m_smallPool.pop_front();
        }
    } else {
        device = takeFitting(m_colourPool);
    }
    if (!device)
        return NewOffscreen(ref, grown, type);
    // A pooled device still maps the area of its last loan. It must be placed before
    // PrepareOffscreen, which sets the clip in drawing coordinates.
    place(device, ref, grown);
    PrepareOffscreen(device, grown, type);
    return device;
}

AOffscreenDevice* ADeviceMgr::NewOffscreen(const ADevice& ref, const AFRect& r, EFillType type)
{
    int w, h;
    pixelSize(ref, r, w, h);
    int width = w, height = h;
    if (type != eFillMask && IsSmallOffscreen(w, h)) {
        width = height = 64;
    } else {
        // Sizes are rounded up to 4:3 steps so that later requests can reuse the device. For 200
        // by 180 the ratio is 1.11, so base is 4 * 180 / 3 = 240 and the device becomes 256 by
        // 192. For 300 by 100 base is the width, 300, giving 512 by 384. Above 1024 the requested
        // size is kept.
        const int base = (h > 0 && double(w) / h <= 1.3333333333333333) ? 4 * h / 3 : w;
        static const struct {
            int limit, width, height;
        } steps[] = {{128, 128, 96}, {256, 256, 192}, {512, 512, 384}, {762, 762, 571}, {1024, 1024, 768}};
        for (const auto& s : steps) {
            if (base <= s.limit) {
                width = s.width;
                height = s.height;
                break;
            }
        }
    }
    const double scale = ref.ScreenInfo()->getScaleX();
    AOffscreenDevice* device = nullptr;
    try {
        // The constructor takes drawing units, so the pixel size is divided by the scale. The
        // rectangle starts at 0, 0 and only sets the size; place moves the device to r afterwards.
        device =
            new AOffscreenDevice(ref, AFRect(0, 0, width / scale, height / scale), type == eFillMask ? 1 : 0);
    } catch (const std::bad_alloc&) {
        throw AMemoryException();
    }
    ++m_deviceCount;
    place(device, ref, r);
    // White becomes no fill for a new device, so only black and mask requests are painted here; a
    // pooled device is painted for white as well.
    PrepareOffscreen(device, r, type == eFillWhite ? eFillNone : type);
    return device;
}

void ADeviceMgr::PrepareOffscreen(AOffscreenDevice* device, const AFRect& r, EFillType type)
{
    if (type == eFillBlack || type == eFillWhite || type == eFillMask) {
        device->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
        device->Fill(AColor(type == eFillBlack ? 0x000000u : 0xFFFFFFu));
        device->DrawEnd(nullptr);
    }
    // The device can be larger than the requested area, so the clip holds the borrower's drawing
    // to r.
    device->SetClipRect(r);
    device->SetXOR(0);
}

// Takes back a lent device, which the caller must not use afterwards, as it may be deleted at
// once. Null is ignored.
void ADeviceMgr::ReleaseDevice(AOffscreenDevice* device)
{
    if (!device)
        return;
    const APoint dims = device->Dimensions();
    if (!IsSmallOffscreen(dims.x, dims.y)) {
        (device->isMask() ? m_maskPool : m_colourPool).push_front(device);
        // The device just returned is at the front and trimming works from the back, so the
        // longest unused ones go first.
        Purge(0);
        return;
    }
    if (m_smallPool.size() >= kSmallPoolMax)
        DeleteOffscreen(device);
    else
        m_smallPool.push_front(device);
}

// Trims the colour and mask pools to kPoolKeep devices each, or empties them when all is set. The
// small pool is left alone, as ReleaseDevice caps it.
void ADeviceMgr::Purge(int all)
{
    for (auto* pool : {&m_colourPool, &m_maskPool}) {
        const size_t keep = all ? 0 : kPoolKeep;
        while (pool->size() > keep) {
            AOffscreenDevice* d = pool->back();
            pool->pop_back();
            DeleteOffscreen(d);
        }
    }
}

void ADeviceMgr::DeleteOffscreen(AOffscreenDevice* device)
{
    delete device;
    if (m_deviceCount > 0)
        --m_deviceCount;
}

// ---------------------------------------------------------------- view buffers

int ADeviceMgr::setView(ADocView* view)
{
    if (view == m_view)
        return 1;
    if (!view) {
        m_buffer.reset();
        m_background.reset();
        m_bufferRect = AFRect();
        m_view = nullptr;
        return 1;
    }
    if (m_view && m_buffer) {
        // The outgoing view gets the buffer's content on its screen before the buffer is given to
        // the new view.
        BorrowedDevice old(m_view, nullptr);
        old.get()->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
        old.get()->CopyBits(m_bufferRect, *m_buffer, 0x00CC0020);
        old.get()->DrawEnd(nullptr);
    }
    // Must come before resizeBuffers, which reads the rectangle of m_view.
    m_view = view;
    {
        BorrowedDevice device(view, nullptr);
        resizeBuffers(device.get());
    }
    // The whole view is drawn, whatever area resizeBuffers returned: buffers of equal size are
    // reused and still hold the other view's pixels. Only the buffer is filled; nothing is shown
    // yet.
    redrawRegion(view, nullptr, nullptr, 1);
    return 1;
}

// Brings the buffers in line with the current view rectangle and returns the area that must be
// redrawn: the strip that came in after a scroll along one axis, otherwise the whole view.
AFRect ADeviceMgr::resizeBuffers(ADevice* device)
{
    const AFRect vr = viewRectOf(m_view);
    int w, h;
    pixelSize(*device, vr, w, h);
    AFRect area = vr;
    if (m_buffer && m_buffer->Dimensions() == APoint(w, h)) {
        const AFRect old = m_bufferRect;
        const AFRect overlap(std::max(vr.left, old.left), std::max(vr.top, old.top),
                             std::min(vr.right, old.right), std::min(vr.bottom, old.bottom));
        const bool overlaps = overlap.left < overlap.right && overlap.top < overlap.bottom;
        const bool sameX = std::fabs(vr.left - old.left) <= kSame && std::fabs(vr.right - old.right) <= kSame;
        const bool sameY = std::fabs(vr.top - old.top) <= kSame && std::fabs(vr.bottom - old.bottom) <= kSame;
        m_buffer->syncCoordinateSystems(*device, vr);
        if (m_background && !m_skipBackgroundSync)
            m_background->syncCoordinateSystems(*device, vr);
        // Holds only when exactly one axis moved. A diagonal move would uncover an L-shaped area,
        // which one rectangle cannot describe, so the whole view is redrawn.
        if (overlaps && sameX != sameY) {
            // Move the overlap's pixels to their new place inside each buffer.
            AFRect source = overlap;
            // The buffer already maps the new rectangle, so old pixels appear shifted by the
            // scroll. If top to bottom goes from 0..100 to 30..130, the overlap 30..100 has its
            // pixels at 60..130, and the strip left to draw is 100..130.
            source.OffsetRect(vr.left - old.left, vr.bottom - old.bottom);
            for (AOffscreenDevice* d :
                 {m_buffer.get(), m_skipBackgroundSync ? nullptr : m_background.get()}) {
                if (!d)
                    continue;
                d->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
                d->CopyBits(overlap, *d, source, 0x00CC0020);
                d->DrawEnd(nullptr);
            }
            if (sameX)
                area = vr.top < overlap.top ? AFRect(vr.left, vr.top, vr.right, overlap.top)
                                            : AFRect(vr.left, overlap.bottom, vr.right, vr.bottom);
            else
                area = vr.left < overlap.left ? AFRect(vr.left, vr.top, overlap.left, vr.bottom)
                                              : AFRect(overlap.right, vr.top, vr.right, vr.bottom);
        }
    } else {
        // The new devices are made first: when one cannot be made the old ones stay whole.
        auto buffer = std::make_unique<AOffscreenDevice>(*device, vr, 0);
        auto background = std::make_unique<AOffscreenDevice>(*device, vr, 0);
        m_buffer = std::move(buffer);
        m_background = std::move(background);
    }
    m_bufferRect = vr;
    return area;
}

void ADeviceMgr::redrawRegion(ADocView* view, ADevice* device, const AFRect* rect, int bufferOnly)
{
    // Another view has no buffer here, so a buffer-only request has nothing to do.
    if (view != m_view && bufferOnly == 1)
        return;
    BorrowedDevice borrowed(view, device);
    ADevice* target = borrowed.get();
    const AFRect vr = viewRectOf(view);
    AFRect area = vr;
    auto grownRect = [&]() {
        AFRect g = *rect;
        g.NormalizeRect();
        // Two pixels in drawing units, added on every side of the damage; at 4 pixels per unit
        // this is 0.5.
        const double two = 2.0 / target->ScreenInfo()->getScaleX();
        g.InflateRect(two, two);
        return g;
    };
    if (view == m_view && (!m_buffer || !sameRect(vr, m_bufferRect))) {
        area = resizeBuffers(target);
        // The caller's damaged area is drawn as well: after a scroll it may lie outside the
        // strip that came in.
        if (rect)
            area.unionRect(grownRect());
    } else if (rect) {
        area = grownRect();
    }
    AViewServices& services = AViewServices::get();
    ADrawInfo* standing = services.drawInfo ? services.drawInfo(view) : nullptr;
    // Works on a copy, so the invalid rectangle and colour flag set below do not go into the
    // view's standing draw info.
    ADrawInfo info = standing ? ADrawInfo(*standing) : ADrawInfo(ADrawInfo::kModeNormal, view, 0);
    info.setInvalidRect(&area);
    int showFill = 0;
    if (AShellServices::get().getShowFillColor(showFill) && showFill == 1)
        info.setUseLayerColor(1);
    if (view == m_view) {
        ClipKeeper keep(m_buffer.get());
        m_buffer->SetClipRect(area);
        ATool* tool = activeTool();
        int drawn = 0;
        // A nonzero result means the tool supplied the content itself, and the document is not
        // drawn.
        if (tool && services.drawToolBackground)
            drawn = services.drawToolBackground(tool, m_background.get(), m_buffer.get(), &area);
        if (!drawn && services.drawDocument)
            services.drawDocument(view, m_buffer.get(), &info);
        if (bufferOnly != 1) {
            target->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
            target->CopyBits(area, *m_buffer, 0x00CC0020);
            target->DrawEnd(nullptr);
            // Handles go on the target after the copy and never into the buffers, so copyRegion
            // can show the buffer again and draw the current handles over it.
            if (tool && AToolServices::get().getState(tool) != 2 && target != m_buffer.get() &&
                target != m_background.get() && services.drawToolHandles)
                services.drawToolHandles(tool, target);
        }
        return;
    }
    // Declared after borrowed, so the clip is restored before a device made here is destroyed.
    ClipKeeper keep(target);
    target->SetClipRect(area);
    if (services.drawDocument)
        services.drawDocument(view, target, &info);
}

// Shows the view from its buffer. While the buffer matches, the whole view is copied whatever rect
// says; for a view without a buffer, rect limits the redraw.
void ADeviceMgr::copyRegion(ADocView* view, ADevice* device, const AFRect* rect)
{
    if (view && view == m_view && m_buffer && sameRect(viewRectOf(view), m_bufferRect)) {
        BorrowedDevice borrowed(view, device);
        ADevice* target = borrowed.get();
        const AFRect vr = viewRectOf(view);
        ClipKeeper keep(target);
        target->SetClipRect(vr);
        target->DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
        target->CopyBits(vr, *m_buffer, 0x00CC0020);
        target->DrawEnd(nullptr);
        AViewServices& services = AViewServices::get();
        if (ATool* tool = activeTool())
            if (services.drawToolHandles)
                services.drawToolHandles(tool, target);
        return;
    }
    if (view && view == m_view) {
        // The view moved: the buffer follows it first (only the strip that came in is drawn),
        // then the whole view is copied from it.
        redrawRegion(view, device, nullptr, 1);
        // The buffer now matches, so the nested call takes the copying branch at the top and does
        // not recurse again.
        if (m_buffer && sameRect(viewRectOf(view), m_bufferRect)) {
            copyRegion(view, device, rect);
            return;
        }
        const AFRect vr = viewRectOf(view);
        redrawRegion(view, device, &vr, 0);
        return;
    }
    redrawRegion(view, device, rect, 0);
}

void ADeviceMgr::setSkipBackGroundSync(int flag)
{
    m_skipBackgroundSync = flag;
    // While the flag was set, scrolling left the background's mapping behind. Clearing it catches
    // the mapping up with the view; the pixels are not moved.
    if (!flag && m_view && m_background) {
        BorrowedDevice device(m_view, nullptr);
        m_background->syncCoordinateSystems(*device.get(), viewRectOf(m_view));
    }
}
