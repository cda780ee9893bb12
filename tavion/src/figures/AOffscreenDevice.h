// Offscreen, printer and screen devices. An offscreen device draws into a memory bitmap of its
// own: a colour buffer, or a 1-bit mask. A printer device draws on a printer context and can
// combine an image with a mask without raster operations. A screen device draws straight into a
// document view's window.
#pragma once

#include "tavion/figures/ADevice.h"

#include <memory>

class ADocView;
class CBitmap;
class CDC;

class AOffscreenDevice : public ADevice
{
  public:
    // ref's pixel size, sharing ref's screen info.
    AOffscreenDevice(const ADevice& ref, int mask);
    AOffscreenDevice(const AOffscreenDevice& ref, int mask = 0);
    // The rectangle r at ref's resolution; r's top-left corner (left, upper y) is pixel (0, 0).
    AOffscreenDevice(const ADevice& ref, const AFRect& r, int mask);
    // The same at `resolution` pixels per inch.
    AOffscreenDevice(const ADevice& ref, const AFRect& r, double resolution, int mask);
    ~AOffscreenDevice() override;

    int readBits(const AFRect& rect, BYTE* out) override;
    int writeBits(const AFRect& rect, BYTE* in) override;
    using ADevice::readBits;

    // A fresh copy of ref's screen info placed so that r's top-left corner is pixel (0, 0); the
    // pixels stay as they are.
    void syncCoordinateSystems(const ADevice& ref, const AFRect& r);
    int isMask() const { return m_mask; }
    // The device's own screen info, or null when it shares its reference device's.
    AScreenInfo* getOwnScreenInfo() const { return m_ownInfo.get(); }
    CBitmap* getBitmap() const { return m_bitmap.get(); }
    int WritePNG(const char* path) const;
    // Whether the memory context had to fall back to one compatible with the screen.
    int fellBack() const { return m_fellBack; }

  protected:
    // Raises AMemoryException when the surface cannot be made (a side above 32,767 pixels
    // included: the platform's coordinates are 16-bit).
    virtual void InitOffscreenDevice(const ADevice& ref, const APoint& size, int mask);

  private:
    void placeOwnInfo(const ADevice& ref, const AFRect& r, const double* resolution);

    std::unique_ptr<CBitmap> m_bitmap;
    CBitmap* m_previousBitmap = nullptr;
    std::unique_ptr<AScreenInfo> m_ownInfo;
    int m_mask = 0;
    int m_fellBack = 0;
    std::unique_ptr<CDC> m_ownDC;
};

class APrinterDevice : public ADevice
{
  public:
    APrinterDevice(CDC* dc, const AScreenInfo* info);
    ~APrinterDevice() override;

    void setNoRasterOps(int on) { m_noRasterOps = on; }
    int getNoRasterOps() const { return m_noRasterOps; }
    void CopyMask(const AFRect& dst, ADevice& image, const AFRect& srcRect, ADevice& mask) override;
    using ADevice::CopyMask;

    // Copies the image's pixels wherever the mask bit is clear, run by run, with plain copies.
    // Mask rows and columns outside the mask bitmap count as set (nothing is copied there); any
    // left edge is supported. Raises AMemoryException for a mask of no size.
    static void noRasterCopyMask(const ARect& dst, CDC* dstDC, const CDC* imageDC, const ARect& src,
                                 const CDC* maskDC);

  private:
    int m_noRasterOps = 0;
};

class AScreenDevice : public ADevice
{
  public:
    explicit AScreenDevice(ADocView* view);
    ~AScreenDevice() override;
    ADocView* getView() const { return m_view; }

  private:
    ADocView* m_view;
    std::unique_ptr<CDC> m_ownDC;
};
