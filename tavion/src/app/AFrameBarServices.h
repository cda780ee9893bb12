// What the frames of the application shell need of the bars and menus that the tool layer builds:
// the main frame's status bar, the two ruler bars of a drawing window, the owner-drawn entries of
// the icon menus and the readout palettes' say on giving up the input. The tool layer installs its
// implementation when the library is loaded; without one no bar can be made, so a frame that needs
// one fails to open, no menu entry is owner-drawn and every window may give up the input.
#pragma once

#include "ui/menu/WinMenu.h"
#include "ui/window/WindowDefs.h"
#include "vxutil/AString.h"

#include <vector>

class APCStatusBar;
class ARulerBar;
class CFrameWnd;

class AFrameBarServices
{
  public:
    AFrameBarServices() = default;
    AFrameBarServices(const AFrameBarServices&) = delete;
    AFrameBarServices& operator=(const AFrameBarServices&) = delete;

    static AFrameBarServices& get();
    // Installs the tool layer's services; null goes back to "none". The caller keeps ownership.
    static void install(AFrameBarServices* services);

    // A status bar created as a child of the frame; null (nothing left behind) when it fails.
    virtual APCStatusBar* createStatusBar(CFrameWnd* frame);
    virtual void destroyStatusBar(APCStatusBar* bar);
    // The horizontal (non-zero) or vertical ruler of a drawing window, created with the control
    // bar id; null (nothing left behind) when it fails.
    virtual ARulerBar* createRuler(CFrameWnd* frame, int horizontal, UINT id);
    virtual void destroyRuler(ARulerBar* ruler);

    // The icon menu of the contextual menu being tracked, or null when none is open.
    virtual HMENU trackedContextMenu();
    // The caption of an owner-drawn menu entry from its item data; false when it has none.
    virtual bool ownerDrawCaption(ULONG_PTR itemData, AString* caption);
    // Measures an owner-drawn entry that opens a sub-menu (its item id is the sub-menu's handle).
    virtual void measureSubMenuCaption(MEASUREITEMSTRUCT* measure);
    // Whether the active window lets the input go: a readout palette asks its active page, which
    // may refuse while its value is not acceptable.
    virtual bool activeWindowMayLoseInput(HWND active);
    // The print preview's hiding of the tool palettes: the visible ones are hidden and returned,
    // and shown again by showToolPalettes (a palette gone meanwhile is skipped).
    virtual std::vector<HWND> hideToolPalettes();
    virtual void showToolPalettes(const std::vector<HWND>& palettes);

  protected:
    ~AFrameBarServices() = default;
};
