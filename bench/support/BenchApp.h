// Starts the design core's application object for a benchmark: the start requires a main window
// (one for the whole run) and the "Plugins" folder beside the program (the build makes it).
#pragma once

#include "framework/CFrameWnd.h"
#include "tavion/app/AApplication.h"

inline int vxStartBenchApp(AApplication& app)
{
    static CWnd* mainWnd = [] {
        auto* wnd = new CWnd(); // lives for the whole run
        wnd->CreateEx(0, CFrameWnd::windowClass(), "bench", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
        return wnd;
    }();
    app.m_pMainWnd = mainWnd;
    return app.initialize();
}
