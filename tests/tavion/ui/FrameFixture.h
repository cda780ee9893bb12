// A design main frame with one drawing window (rulers and a view of the fixture's document),
// on the headless display: for the status bar, ruler and frame tests.
#pragma once

#include "framework/CFrameWnd.h"
#include "support/AppHost.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/ARulerBar.h"

#include <gtest/gtest.h>

namespace frametest
{

inline int pump()
{
    int count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
        ++count;
    }
    return count;
}

class FrameFixture : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        main = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(main->Create(nullptr, "design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
        ASSERT_NE(main->getStatusBar(), nullptr);
        main->RecalcLayout();
    }
    void TearDown() override
    {
        ADocView::SetActiveView(view.get());
        if (main && main->IsWindow())
            main->DestroyWindow();
        pump();
        AppHost::TearDown();
    }
    // A drawing window on the fixture's document with its view; null when it fails to open.
    APCChildFrame* openDrawing()
    {
        auto* frame = new APCChildFrame; // deletes itself with its window
        if (!frame->LoadFrame(0, WS_CHILD | WS_OVERLAPPEDWINDOW, main, nullptr)) {
            if (!frame->IsWindow())
                delete frame;
            return nullptr;
        }
        auto* v = new ADocView(doc.get()); // deletes itself with its window
        if (!v->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame->m_hWnd,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST)))) {
            delete v;
            return nullptr;
        }
        frame->SetActiveView(v, FALSE);
        frame->RecalcLayout();
        v->OnInitialUpdate();
        frame->ActivateFrame();
        ADocView::SetActiveView(v);
        childView = v;
        pump();
        return frame;
    }

    APCMainFrame* main = nullptr;
    ADocView* childView = nullptr;
};

} // namespace frametest
