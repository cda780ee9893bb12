#include "SampleRender.h"

#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"

#include <cstdio>
#include <exception>

namespace
{

// Hands a lent device back to the manager however the drawing ends.
class LentDevice
{
  public:
    explicit LentDevice(AOffscreenDevice* device) : m_device(device) {}
    LentDevice(const LentDevice&) = delete;
    LentDevice& operator=(const LentDevice&) = delete;
    ~LentDevice()
    {
        if (m_device)
            VXGetDeviceMgr()->ReleaseDevice(m_device);
    }
    AOffscreenDevice* get() const { return m_device; }

  private:
    AOffscreenDevice* m_device;
};

} // namespace

int vxRenderPage(ADatabase& page, ADocView* view, const AFRect& sheet, double dpi, const std::string& path,
                 ASampleRenderResult& result, std::string& error)
{
    try {
        // The reference device fixes the resolution; it draws nothing itself.
        AScreenInfo mapping;
        if (!mapping.setZoomFactor(dpi)) {
            error = "the resolution is not a positive number";
            return 0;
        }
        CRecordingDC referenceDC(1, 1);
        ADevice reference(&referenceDC, &mapping);

        LentDevice device(VXGetDeviceMgr()->GetOffscreenDevice(reference, sheet, ADeviceMgr::eFillWhite));
        if (!device.get() || !device.get()->getBitmap()) {
            error = "no offscreen device could be made";
            return 0;
        }
        ADrawInfo info(ADrawInfo::kModeNormal, view, 0);
        page.draw(device.get(), &info);

        const CBitmap* bitmap = device.get()->getBitmap();
        result.width = bitmap->GetWidth();
        result.height = bitmap->GetHeight();
        result.inkedPixels = 0;
        for (int y = 0; y < result.height; ++y)
            for (int x = 0; x < result.width; ++x)
                if ((bitmap->GetPixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu)
                    ++result.inkedPixels;
        // Written beside the target and renamed over it, so a reader never sees half a picture.
        const std::string part = path + ".part";
        if (!device.get()->WritePNG(part.c_str()) || std::rename(part.c_str(), path.c_str()) != 0) {
            std::remove(part.c_str());
            error = "the PNG file could not be written";
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        error = e.what() && *e.what() ? e.what() : "drawing failed";
        return 0;
    }
}
