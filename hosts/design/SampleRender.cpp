#include "SampleRender.h"

#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "vxutil/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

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

int vxRenderPage(ADocView* view, const AFRect& sheet, double dpi, const std::string& path,
                 ASampleRenderResult& result, std::string& error, AObject* pointEdit)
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
        // The device manager draws the view's area onto the device: the document draws its page
        // border and shadow, then the page.
        VXGetDeviceMgr()->redrawRegion(view, device.get(), &sheet, 0);
        if (pointEdit) {
            ADrawInfo editing(ADrawInfo::kModePointEdit | AEditPath::kDrawPoints, view, 0);
            pointEdit->draw(device.get(), &editing);
        }

        // The manager lends devices in size steps, so the bitmap is larger than the sheet: only the
        // sheet's pixels are kept.
        const CBitmap* bitmap = device.get()->getBitmap();
        ARect px;
        device.get()->ScreenInfo()->drawingToScreen(&sheet, &px);
        px.NormalizeRect();
        const int left = std::max(0, static_cast<int>(px.left));
        const int top = std::max(0, static_cast<int>(px.top));
        const int width = std::min(static_cast<int>(px.right), bitmap->GetWidth()) - left;
        const int height = std::min(static_cast<int>(px.bottom), bitmap->GetHeight()) - top;
        CBitmap picture;
        if (width <= 0 || height <= 0 || !picture.CreateBitmap(width, height, 1, 24)) {
            error = "the page has no pixels on the device";
            return 0;
        }
        std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
        for (int y = 0; y < height; ++y)
            if (!bitmap->GetRow24(top + y, left, width, row.data()) ||
                !picture.SetRow24(y, 0, width, row.data())) {
                error = "the page's pixels could not be copied";
                return 0;
            }
        result.width = width;
        result.height = height;
        result.inkedPixels = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((picture.GetPixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu)
                    ++result.inkedPixels;
        // Written beside the target and renamed over it, so a reader never sees half a picture.
        const std::string part = path + ".part";
        errno = 0;
        if (!picture.WritePNG(part.c_str())) {
            const int cause = errno;
            std::remove(part.c_str());
            error = "the PNG file could not be written: " + vxWriteErrorText(part, cause);
            return 0;
        }
        if (std::rename(part.c_str(), path.c_str()) != 0) {
            const int cause = errno;
            std::remove(part.c_str());
            error = "the PNG file could not be put in place: " + vxWriteErrorText(path, cause);
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        error = e.what() && *e.what() ? e.what() : "drawing failed";
        return 0;
    }
}
