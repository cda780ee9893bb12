// The device an import dialog draws a filter's preview into: a square offscreen picture of
// `side` pixels, one pixel per drawing unit, as the Import dialog makes it.
#pragma once

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"

#include <memory>

class APreviewDevice
{
  public:
    explicit APreviewDevice(int side)
    {
        m_info.setZoomFactor(1.0);
        m_device = std::make_unique<AOffscreenDevice>(m_ref, AFRect(0, 0, side, side), 0);
    }
    AOffscreenDevice* get() const { return m_device.get(); }
    COLORREF at(int x, int y) const { return m_device->getBitmap()->GetPixel(x, y); }

  private:
    CDC m_refDC;
    AScreenInfo m_info;
    ADevice m_ref{&m_refDC, &m_info};
    std::unique_ptr<AOffscreenDevice> m_device;
};
