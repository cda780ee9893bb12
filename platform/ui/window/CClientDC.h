// A context on a window's client area.
#pragma once

#include "gdi/CDC.h"
#include "ui/window/CWnd.h"

class CClientDC : public CDC
{
  public:
    explicit CClientDC(CWnd* window)
    {
        if (window && window->clientSurface())
            attachRaster(window->clientSurface(), kWindow);
    }
};
