// The process-wide owner of offscreen surfaces: the current view's picture buffer and background
// device (a view is repainted by copying pixels; only damaged or newly scrolled-in areas are drawn
// again), and pools of lent scratch devices (colour surfaces and 1-bit masks).
#pragma once

#include "vxutil/AFRect.h"

#include <cstdint>
#include <list>
#include <memory>

class ADevice;
class ADocView;
class AOffscreenDevice;

class ADeviceMgr
{
  public:
    // How a lent device is prepared: 0 white, 1 black, 2 a 1-bit mask filled white; any other
    // value leaves the contents as they are.
    enum EFillType : int { eFillWhite = 0, eFillBlack = 1, eFillMask = 2, eFillNone = 3 };

    static constexpr int kSmallSide = 65;
    static constexpr size_t kSmallPoolMax = 10;
    static constexpr size_t kPoolKeep = 6;

    ADeviceMgr() = default;
    ADeviceMgr(const ADeviceMgr&) = delete;
    ADeviceMgr& operator=(const ADeviceMgr&) = delete;
    ~ADeviceMgr();

    int setView(ADocView* view);
    ADocView* getView() const { return m_view; }
    AOffscreenDevice* getOffScreenDevice() const { return m_buffer.get(); }
    AOffscreenDevice* getBackgroundDevice() const { return m_background.get(); }
    const AFRect& getBufferRect() const { return m_bufferRect; }

    void redrawRegion(ADocView* view, ADevice* device, const AFRect* rect, int bufferOnly);
    void copyRegion(ADocView* view, ADevice* device, const AFRect* rect);
    int getSkipBackGroundSync() const { return m_skipBackgroundSync; }
    void setSkipBackGroundSync(int flag);

    // A device covering r (grown by one pixel) at ref's resolution, owned by the caller until it
    // is handed back with ReleaseDevice. Raises AMemoryException when none can be made.
    AOffscreenDevice* GetOffscreenDevice(const ADevice& ref, const AFRect& r, EFillType type);
    void ReleaseDevice(AOffscreenDevice* device);
    void Purge(int all);

    // Pool sizes and live pooled-kind devices, for inspection.
    size_t smallPoolSize() const { return m_smallPool.size(); }
    size_t colourPoolSize() const { return m_colourPool.size(); }
    size_t maskPoolSize() const { return m_maskPool.size(); }
    unsigned deviceCount() const { return m_deviceCount; }

  protected:
    // The area that must be drawn after the buffers follow the view rectangle.
    AFRect resizeBuffers(ADevice* device);
    AOffscreenDevice* NewOffscreen(const ADevice& ref, const AFRect& r, EFillType type);
    void PrepareOffscreen(AOffscreenDevice* device, const AFRect& r, EFillType type);
    void DeleteOffscreen(AOffscreenDevice* device);
    static int IsSmallOffscreen(int width, int height) { return width < kSmallSide && height < kSmallSide; }

  private:
    static void pixelSize(const ADevice& ref, const AFRect& r, int& w, int& h);
    void place(AOffscreenDevice* device, const ADevice& ref, const AFRect& r);

    std::unique_ptr<AOffscreenDevice> m_buffer;
    std::unique_ptr<AOffscreenDevice> m_background;
    ADocView* m_view = nullptr;
    AFRect m_bufferRect;
    int m_skipBackgroundSync = 0;
    std::list<AOffscreenDevice*> m_smallPool;
    std::list<AOffscreenDevice*> m_colourPool;
    std::list<AOffscreenDevice*> m_maskPool;
    uint16_t m_deviceCount = 0;
};

// The single device manager.
ADeviceMgr* VXGetDeviceMgr();
