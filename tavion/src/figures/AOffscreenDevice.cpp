/*
 * Gives drawing three kinds of target: a memory bitmap, a printer context and a view's window.
 * Each offscreen constructor settles the screen info and the pixel size first, then
 * InitOffscreenDevice makes the context and bitmap, hands them to the base device and fills the
 * surface once. The base device holds a plain pointer to the screen info, so a placed copy kept in
 * m_ownInfo has to outlive its use there. The printer part adds a way to combine image and mask
 * from plain row copies.
 */
#include "tavion/figures/AOffscreenDevice.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "tavion/figures/AViewServices.h"
#include "ui/window/CClientDC.h"
#include "vxutil/AException.h"

#include <new>
#include <vector>

// ---------------------------------------------------------------- offscreen

AOffscreenDevice::AOffscreenDevice(const ADevice& ref, int mask) : ADevice(ref.ScreenInfo()), m_mask(mask)
{
    InitOffscreenDevice(ref, ref.Dimensions(), mask);
}

AOffscreenDevice::AOffscreenDevice(const AOffscreenDevice& ref, int mask)
    : ADevice(ref.ScreenInfo()), m_mask(mask)
{
    InitOffscreenDevice(ref, ref.Dimensions(), mask);
}

AOffscreenDevice::AOffscreenDevice(const ADevice& ref, const AFRect& r, int mask)
    : ADevice(ref.ScreenInfo()), m_mask(mask)
{
    APoint size = ref.Dimensions();
    // Under the identity screen info r is ignored and the surface takes ref's full pixel size.
    // Otherwise the size is r times the scale: 2 units wide at scale 100 gives 200 pixels.
    if (ref.ScreenInfo() != &IdentityScreenInfo) {
        placeOwnInfo(ref, r, nullptr);
        const double s = m_ownInfo->getScaleX();
        size = APoint(AScreenInfo::roundPixel((r.right - r.left) * s),
                      AScreenInfo::roundPixel((r.bottom - r.top) * s));
    }
    InitOffscreenDevice(ref, size, mask);
}

AOffscreenDevice::AOffscreenDevice(const ADevice& ref, const AFRect& r, double resolution, int mask)
    : ADevice(ref.ScreenInfo()), m_mask(mask)
{
    placeOwnInfo(ref, r, &resolution);
    const double s = m_ownInfo->getScaleX();
    const APoint size(AScreenInfo::roundPixel((r.right - r.left) * s),
                      AScreenInfo::roundPixel((r.bottom - r.top) * s));
    InitOffscreenDevice(ref, size, mask);
}

void AOffscreenDevice::placeOwnInfo(const ADevice& ref, const AFRect& r, const double* resolution)
{
    auto info = std::make_unique<AScreenInfo>(*ref.ScreenInfo());
    if (resolution)
        info->setZoomFactor(*resolution);
    // r's top-left corner is its left edge and its upper y.
    int px, py;
    // The corner has to be measured in the mapping the copy will use: after a zoom change that is
    // the copy's own, otherwise ref's. Adding the pixel to the scroll position brings the corner
    // to (0, 0): pixel (30, 40) with scroll (10, 10) gives scroll (40, 50).
    if (resolution)
        info->drawingToScreen(r.left, r.bottom, &px, &py);
    else
        ref.ScreenInfo()->drawingToScreen(r.left, r.bottom, &px, &py);
    const APoint scroll = info->getScrollPos();
    info->setScrollPos(APoint(scroll.x + px, scroll.y + py));
    m_ownInfo = std::move(info);
    setScreenInfo(m_ownInfo.get());
}

void AOffscreenDevice::InitOffscreenDevice(const ADevice& ref, const APoint& size, int mask)
{
    if (size.x > CBitmap::kMaxSide || size.y > CBitmap::kMaxSide)
        throw AMemoryException();
    // An empty or inverted rectangle still gets a bitmap, one pixel on each such side.
    const APoint dims(std::max(1, size.x), std::max(1, size.y));
    try {
        m_ownDC = std::make_unique<CDC>();
        if (!m_ownDC->CreateCompatibleDC(ref.GetDC())) {
            // Null asks for a context matching the screen. The flag then selects a 24-bit bitmap
            // below, as the colour bitmap can no longer be modelled on ref's context.
            m_ownDC->CreateCompatibleDC(nullptr);
            m_fellBack = 1;
        }
        m_bitmap = std::make_unique<CBitmap>();
    } catch (const std::bad_alloc&) {
        throw AMemoryException();
    }
    int ok;
    if (mask == 1)
        ok = m_bitmap->CreateBitmap(dims.x, dims.y, 1, 1);
    else if (!m_fellBack)
        ok = m_bitmap->CreateCompatibleBitmap(ref.GetDC(), dims.x, dims.y);
    else
        ok = m_bitmap->CreateBitmap(dims.x, dims.y, 1, 24);
    if (!ok)
        throw AMemoryException();
    // The bitmap that was in the context is remembered because the destructor must put it back
    // before ours is deleted.
    m_previousBitmap = m_ownDC->SelectObject(m_bitmap.get());
    setDC(m_ownDC.get());
    setDimensions(dims);
    DrawStart(nullptr, nullptr, nullptr, nullptr, 1);
    Fill();
    DrawEnd(nullptr);
}

AOffscreenDevice::~AOffscreenDevice()
{
    // The order matters: the bitmap leaves the context before it is released, and the base lets go
    // of the screen info before m_ownInfo frees it.
    if (m_ownDC)
        m_ownDC->SelectObject(m_previousBitmap);
    setScreenInfo(nullptr);
    m_ownInfo.reset();
    m_bitmap.reset();
    m_ownDC.reset();
}

int AOffscreenDevice::readBits(const AFRect& rect, BYTE* out)
{
    return ADevice::readBits(rect, out);
}
int AOffscreenDevice::writeBits(const AFRect& rect, BYTE* in)
{
    return ADevice::writeBits(rect, in);
}

void AOffscreenDevice::syncCoordinateSystems(const ADevice& ref, const AFRect& r)
{
    // The old info lives until the new one is placed, since ref may be this very device and the
    // copy is then read from it.
    std::unique_ptr<AScreenInfo> old = std::move(m_ownInfo);
    placeOwnInfo(ref, r, nullptr);
}

int AOffscreenDevice::WritePNG(const char* path) const
{
    return m_bitmap ? m_bitmap->WritePNG(path) : 0;
}

// ---------------------------------------------------------------- printer

APrinterDevice::APrinterDevice(CDC* dc, const AScreenInfo* info) : ADevice(dc, info)
{
    setPrinterFlag(1);
}

APrinterDevice::~APrinterDevice() = default;

void APrinterDevice::CopyMask(const AFRect& dst, ADevice& image, const AFRect& srcRect, ADevice& mask)
{
    if (!m_noRasterOps) {
        ADevice::CopyMask(dst, image, srcRect, mask);
        return;
    }
    // Each rectangle is mapped by its own device's screen info, then normalized, because a mapping
    // that flips y swaps top and bottom.
    ARect d, s;
    ScreenInfo()->drawingToScreen(&dst, &d);
    d.NormalizeRect();
    image.ScreenInfo()->drawingToScreen(&srcRect, &s);
    s.NormalizeRect();
    noRasterCopyMask(d, GetDC(), image.GetDC(), s, mask.GetDC());
}

void APrinterDevice::noRasterCopyMask(const ARect& dst, CDC* dstDC, const CDC* imageDC, const ARect& src,
                                      const CDC* maskDC)
{
    const CBitmap* maskBits = maskDC ? maskDC->raster() : nullptr;
    if (!maskBits || !dstDC || !imageDC)
        throw AMemoryException();
    const int rowBytes = maskBits->GetWidthBytes();
    const int maskW = maskBits->GetWidth(), maskH = maskBits->GetHeight();
    if (rowBytes <= 0 || maskH <= 0)
        throw AMemoryException();
    std::vector<uint8_t> bits;
    try {
        bits.resize(size_t(rowBytes) * size_t(maskH));
    } catch (const std::bad_alloc&) {
        throw AMemoryException();
    }
    maskBits->GetBitmapBits(bits.size(), bits.data());
    // A mask bit outside the bitmap counts as set: nothing is known to be opaque there.
    auto maskSet = [&](int column, int row) {
        if (column < 0 || row < 0 || column >= maskW || row >= maskH)
            return true;
        // The leftmost pixel is the highest bit of its byte: column 10 is in byte 1 under 0x80 >>
        // 2, that is 0x20.
        if (maskBits->isMono())
            return (bits[size_t(row) * rowBytes + size_t(column >> 3)] & (0x80u >> (column & 7))) != 0;
        // A mask that is not mono is read as three bytes a pixel, and one nonzero byte is enough
        // to count as set.
        const uint8_t* p = &bits[size_t(row) * rowBytes + size_t(column) * 3];
        return (p[0] | p[1] | p[2]) != 0;
    };
    // The size comes from src alone; dst gives just its top-left corner, so nothing is stretched.
    const int w = src.Width(), h = src.Height();
    for (int y = 0; y < h; ++y) {
        const int row = src.top + y;
        // First x of the open run of clear mask pixels, or -1 when none is open. With pixels 3 to
        // 6 clear and 7 set, the run is copied at x = 7 as 4 pixels from 3.
        int start = -1;
        for (int x = 0; x < w;) {
            const int column = src.left + x;
            // Inside an open run a whole clear byte of the mask is passed over at once.
            if (start >= 0 && maskBits->isMono() && (column & 7) == 0 && x + 8 <= w && row >= 0 &&
                row < maskH && column >= 0 && column + 8 <= maskW &&
                bits[size_t(row) * rowBytes + size_t(column >> 3)] == 0) {
                // start stays as it was, so these eight pixels are copied with the rest of the
                // run.
                x += 8;
                continue;
            }
            if (!maskSet(column, row)) {
                if (start < 0)
                    start = x;
            } else if (start >= 0) {
                dstDC->BitBlt(dst.left + start, dst.top + y, x - start, 1, imageDC, src.left + start, row,
                              0x00CC0020);
                start = -1;
            }
            ++x;
        }
        // A run that reaches the right edge meets no set pixel to end it, so it is copied here.
        if (start >= 0)
            dstDC->BitBlt(dst.left + start, dst.top + y, w - start, 1, imageDC, src.left + start, row,
                          0x00CC0020);
    }
}

// ---------------------------------------------------------------- screen

AScreenDevice::AScreenDevice(ADocView* view) : ADevice(static_cast<const AScreenInfo*>(nullptr)), m_view(view)
{
    AViewServices& services = AViewServices::get();
    CWnd* window = services.window ? services.window(view) : nullptr;
    m_ownDC = std::make_unique<CClientDC>(window);
    const AScreenInfo* info = services.screenInfo ? services.screenInfo(view) : nullptr;
    setDC(m_ownDC.get());
    InitDevice(APoint(m_ownDC->GetDeviceCaps(HORZRES), m_ownDC->GetDeviceCaps(VERTRES)), info);
    // Without a window the size set above, which is the whole screen's, is replaced by zero.
    if (!window)
        InitDevice(APoint(0, 0), info);
}

AScreenDevice::~AScreenDevice() = default;
