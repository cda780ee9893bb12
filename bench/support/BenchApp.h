// Starts the design core's application object for a benchmark: the start requires a main window
// (one for the whole run) and the "Plugins" folder beside the program (the build makes it).
#pragma once

#include "framework/CFrameWnd.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/APCMainFrame.h"

inline int vxStartBenchApp(AApplication& app)
{
    // The start needs the design main frame as the main window (its timers run the automatic
    // save and the tool timer); it lives for the whole run.
    static CWnd* mainWnd = [] {
        auto* frame = new APCMainFrame;
        frame->Create(nullptr, "bench", WS_POPUP, CRect(0, 0, 200, 100));
        frame->KillTimer(APCMainFrame::kTimerPurge);
        return static_cast<CWnd*>(frame);
    }();
    app.m_pMainWnd = mainWnd;
    return app.initialize();
}
