// A drawing window: the MDI child frame of an open drawing, with its horizontal ruler docked at
// the top and its vertical ruler at the left of its view. Every drawing window opens maximised.
//
// The rulers belong to the tool layer, above this one: the frame makes and ends them through
// AFrameBarServices and owns them through the pointers it gets back.
#pragma once

#include "framework/CFrameWnd.h"

class ARulerBar;

class APCChildFrame : public CMDIChildWnd
{
    DECLARE_DYNCREATE(APCChildFrame)

  public:
    static constexpr UINT kHorizontalRulerId = 0xE804;
    static constexpr UINT kVerticalRulerId = 0xE805;

    APCChildFrame() = default;
    ~APCChildFrame() override;
    APCChildFrame(const APCChildFrame&) = delete;
    APCChildFrame& operator=(const APCChildFrame&) = delete;

    // The horizontal ruler for a non-zero argument, else the vertical one (null before creation).
    ARulerBar* getRulerBar(int horizontal) const { return horizontal ? m_horizontal : m_vertical; }
    // The menu the MDI frame shows while this drawing window is active.
    void updateMenu(HMENU menu);

    // WS_MAXIMIZE: the MDI client opens the window maximised.
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    // Activating broadcasts 1007 on channel 12 (a drawing window came to the front).
    void OnUpdateFrameMenu(BOOL activate) override;
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();

    // A frame whose creation failed is left to its creator (who sees that it has no window);
    // otherwise the frame goes with its window.
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

  private:
    bool m_createFailed = false;
    void destroyRulers();

    ARulerBar* m_horizontal = nullptr; // owned
    ARulerBar* m_vertical = nullptr;   // owned
};
