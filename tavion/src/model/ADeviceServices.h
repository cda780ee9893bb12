// The few drawing operations that the object model's shared items (colour, pen and fill
// samples) need of a device. The figures layer, which has the devices, installs its
// implementation when the library is loaded; without one nothing is drawn.
#pragma once

#include "vxutil/AFRect.h"

class AColor;
class ADevice;
struct ARect;

class ADeviceServices
{
  public:
    ADeviceServices() = default;
    ADeviceServices(const ADeviceServices&) = delete;
    ADeviceServices& operator=(const ADeviceServices&) = delete;

    // The installed services, else the ones that draw nothing.
    static ADeviceServices& get();
    // Installs the figures layer's services; null goes back to drawing nothing.
    static void install(ADeviceServices* services);

    // Fills the area (the device's whole extent when area is null) with the colour, in one
    // drawing pass of its own. The device is not null.
    virtual void fill(ADevice* device, const AFRect* area, const AColor& color);
    // A pixel rectangle of the device in drawing units; empty without the device's screen info.
    virtual AFRect pixelRectToDrawing(const ADevice* device, const ARect& rect) const;
    // The device's whole extent in drawing units; empty without services.
    virtual AFRect deviceRect(const ADevice* device) const;

  protected:
    ~ADeviceServices() = default;
};
