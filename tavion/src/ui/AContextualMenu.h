// The tools' right-click menu of the drawing view. Only its class-wide state lives here so far:
// whether a menu is being shown and the drawing point it was opened at, which the application's
// command-state routing reads.
#pragma once

#include "vxutil/AFPoint.h"

class CMenu;

class AContextualMenu
{
  public:
    // The drawing point at which the menu was opened; the view sets it before showing the menu.
    static AFPoint m_ptPosition;
    // Non-zero while the view shows a menu.
    static int m_bInsidePopup;
    // The icon menu being tracked while the menu is shown, null otherwise; the main frame measures
    // its owner-drawn entries through it.
    static CMenu* m_pTrackingMenu;
};
