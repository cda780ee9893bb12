#include "ui/window/CWnd.h"

#include "gdi/CDC.h"

int CWnd::Create(int clientWidth, int clientHeight)
{
    return SetClientSize(clientWidth, clientHeight);
}

int CWnd::SetClientSize(int clientWidth, int clientHeight)
{
    auto surface = std::make_unique<CBitmap>();
    if (!surface->CreateBitmap(clientWidth, clientHeight, 1, 24))
        return 0;
    CDC dc;
    dc.attachRaster(surface.get(), CDC::kWindow);
    dc.FillSolidRect(ARect(0, 0, clientWidth, clientHeight), RGB(255, 255, 255));
    m_surface = std::move(surface);
    return 1;
}

void CWnd::GetClientRect(ARect* rect) const
{
    if (rect)
        *rect = m_surface ? ARect(0, 0, m_surface->GetWidth(), m_surface->GetHeight()) : ARect();
}
