// The least of a window: a handle with a client area whose pixels live on a raster surface, so
// that a client-area context can draw on it and the picture can be written to a PNG.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "gdi/CBitmap.h"

#include <memory>

class CWnd
{
  public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd() = default;

    // Makes the client surface (white); 0 when the size is not 1..32767 on both sides.
    int Create(int clientWidth, int clientHeight);
    // A new client size; the surface is made again (white). 0 for an invalid size.
    int SetClientSize(int clientWidth, int clientHeight);
    void GetClientRect(ARect* rect) const;
    bool IsWindow() const { return m_surface != nullptr; }
    CBitmap* clientSurface() const { return m_surface.get(); }
    int WritePNG(const char* path) const { return m_surface ? m_surface->WritePNG(path) : 0; }

  private:
    std::unique_ptr<CBitmap> m_surface;
};
