// The figures layer's side of the object model's device services: installed when the library is
// loaded.
#include "tavion/model/ADeviceServices.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/APath.h"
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
    AObject* newPagePath(APen* pen, const ABrush* brush, const AFPoint& size) override
    {
        auto* path = new APath(pen, brush, AFPoint(0, 0));
        path->appendLine(AFPoint(0, size.y));
        path->appendLine(AFPoint(size.x, size.y));
        path->appendLine(AFPoint(size.x, 0));
        path->appendLine(AFPoint(0, 0));
        return path;
    }
    void drawDots(ADevice* device, APen* pen, ABrush* brush, double x0, double x1, double dx, double y0,
                  double y1, double dy) override
    {
        device->DrawStart(pen, brush, nullptr, 1);
        for (double x = x0; x < x1; x += dx)
            for (double y = y0; y < y1; y += dy)
                device->Point(AFPoint(x, y), 0, ADevice::eHandleCircle);
        device->DrawEnd(nullptr);
    }
    void drawRectangle(ADevice* device, const AFRect& rect, APen* pen) override
    {
        device->DrawRectangle(rect, pen);
    }
    AFRect deviceRect(const ADevice* device) const override { return device ? device->Rect() : AFRect(); }
};

FiguresDeviceServices s_services;

struct Installation {
    Installation() { ADeviceServices::install(&s_services); }
    ~Installation() { ADeviceServices::install(nullptr); }
} s_installation;

} // namespace
