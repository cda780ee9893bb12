/*
 * Keeps one process-wide pointer to the installed bar and menu services; get() answers that object
 * or, while none is set, a default one, so callers need no null test. The default methods create
 * nothing and let the input go.
 */
#include "tavion/app/AFrameBarServices.h"

namespace
{
AFrameBarServices* s_installed = nullptr;
} // namespace

AFrameBarServices& AFrameBarServices::get()
{
    static AFrameBarServices none;
    return s_installed ? *s_installed : none;
}

void AFrameBarServices::install(AFrameBarServices* services)
{
    // Only the pointer is stored, so the installed object must stay alive until install is called
    // again.
    s_installed = services;
}

APCStatusBar* AFrameBarServices::createStatusBar(CFrameWnd*)
{
    return nullptr;
}

void AFrameBarServices::destroyStatusBar(APCStatusBar*) {}

ARulerBar* AFrameBarServices::createRuler(CFrameWnd*, int, UINT)
{
    return nullptr;
}

void AFrameBarServices::destroyRuler(ARulerBar*) {}

HMENU AFrameBarServices::trackedContextMenu()
{
    return nullptr;
}

bool AFrameBarServices::ownerDrawCaption(ULONG_PTR, AString*)
{
    return false;
}

void AFrameBarServices::measureSubMenuCaption(MEASUREITEMSTRUCT*) {}

std::vector<HWND> AFrameBarServices::hideToolPalettes()
{
    return {};
}

void AFrameBarServices::showToolPalettes(const std::vector<HWND>&) {}

bool AFrameBarServices::activeWindowMayLoseInput(HWND)
{
    return true;
}
