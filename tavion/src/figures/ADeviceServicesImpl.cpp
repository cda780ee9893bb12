// The figures layer's side of the object model's device services: installed when the library is
// loaded.
#include "tavion/model/ADeviceServices.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"

namespace
{

class FiguresDeviceServices final : public ADeviceServices
{
  public:
    void fill(ADevice* device, const AFRect* area, const AColor& color) override
    {
        device->DrawStart(static_cast<const AColor*>(nullptr), static_cast<const AColor*>(nullptr));
        if (area)
            device->Fill(*area, color);
        else
            device->Fill(color);
        device->DrawEnd(nullptr);
    }
    AFRect pixelRectToDrawing(const ADevice* device, const ARect& rect) const override
    {
        AFRect out;
        if (device && device->ScreenInfo())
            device->ScreenInfo()->screenToDrawing(&rect, &out);
        return out;
    }
    AFRect deviceRect(const ADevice* device) const override { return device ? device->Rect() : AFRect(); }
};

FiguresDeviceServices s_services;

struct Installation {
    Installation() { ADeviceServices::install(&s_services); }
    ~Installation() { ADeviceServices::install(nullptr); }
} s_installation;

} // namespace
