// What the frames of the application shell need of the bars that the tool layer builds: the main
// frame's status bar and the two ruler bars of a drawing window. The tool layer installs its
// implementation when the library is loaded; without one no bar can be made, so a frame that needs
// one fails to open.
#pragma once

#include "ui/window/WindowDefs.h"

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

  protected:
    ~AFrameBarServices() = default;
};
