// The context of a paint: BeginPaint on construction (erasing when asked, validating the update
// region), drawing clipped to that region on the window's client surface, EndPaint on destruction.
#pragma once

#include "gdi/CDC.h"
#include "ui/window/CWnd.h"

class CPaintDC : public CDC
{
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps{};
    HWND m_hWnd = nullptr;
};
