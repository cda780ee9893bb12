// The frame's status bar: panes from an indicator table, the message pane stretching, pane texts
// and styles, owner-drawn panes drawn by the bar's DrawItem, the bar laid out along the bottom.
#include "framework/CFrameWnd.h"
#include "framework/CStatusBar.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Checks a status bar by driving real windows and reading the outcome back through getters, screen
// rectangles and surface pixels. The subclass notes each owner-draw request before it paints red,
// so the test can tell both that a pane was asked for and that its colour arrived. Pane 2 is
// changed first, then the layout is recomputed and queued messages run, and only then are
// rectangles and pixels read.
class SwatchBar : public CStatusBar
{
  public:
    void DrawItem(LPDRAWITEMSTRUCT draw) override
    {
        drawn.push_back(draw->itemID);
        data.push_back(draw->itemData);
        if (CDC* dc = dcFromHandle(draw->hDC))
            dc->FillSolidRect(
                ARect(draw->rcItem.left, draw->rcItem.top, draw->rcItem.right, draw->rcItem.bottom),
                RGB(255, 0, 0));
    }
    std::vector<UINT> drawn;
    std::vector<ULONG_PTR> data;
};

// Empties the message queue and returns instead of waiting, because PeekMessage gives zero once
// nothing is left.
void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

TEST(StatusBar, PanesFromIndicatorsTextsStylesAndOwnerDrawnSwatches)
{
    // On the heap because the frame deletes itself with its window, so DestroyWindow at the end
    // takes the place of a delete.
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Status", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 300)));
    SwatchBar bar;
    ASSERT_TRUE(bar.Create(frame));
    // 0xF101 and 0xF102 are texts of the framework's own resources; 0x7777 has none.
    const UINT indicators[] = {ID_SEPARATOR, 0xF101, 0xF102};
    ASSERT_TRUE(bar.SetIndicators(indicators, 3));
    const UINT missing[] = {ID_SEPARATOR, 0x7777};
    SwatchBar other;
    // A separate child id keeps this bar apart from the first one, and without WS_VISIBLE it stays
    // hidden.
    ASSERT_TRUE(other.Create(frame, WS_CHILD | CBRS_BOTTOM, AFX_IDW_STATUS_BAR + 1));
    EXPECT_FALSE(other.SetIndicators(missing, 2)) << "an indicator without its text";

    EXPECT_EQ(bar.GetCount(), 3);
    EXPECT_EQ(bar.GetPaneText(1), AString("The document could not be opened."));
    UINT id = 0, style = 0;
    int width = 0;
    bar.GetPaneInfo(0, id, style, width);
    EXPECT_EQ(id, ID_SEPARATOR);
    EXPECT_TRUE(style & SBPS_STRETCH);
    EXPECT_TRUE(bar.SetPaneText(0, "Ready"));
    EXPECT_EQ(bar.GetPaneText(0), AString("Ready"));
    EXPECT_FALSE(bar.SetPaneText(7, "nowhere"));

    // Pane 2 becomes a 20 pixel owner-drawn swatch.
    bar.SetPaneInfo(2, 0xF102, SBPS_OWNERDRAW, 20);
    frame->RecalcLayout();
    pump();
    RECT barRect{}, frameClient{};
    ::GetWindowRect(bar.m_hWnd, &barRect);
    frame->GetClientRect(&frameClient);
    CRect clientOnScreen(frameClient);
    frame->ClientToScreen(&clientOnScreen);
    EXPECT_EQ(barRect.bottom, clientOnScreen.bottom) << "the bar lies along the frame's bottom";
    EXPECT_EQ(barRect.right - barRect.left, clientOnScreen.Width());
    RECT swatch{}, message{};
    bar.GetItemRect(2, &swatch);
    bar.GetItemRect(0, &message);
    EXPECT_NEAR(swatch.right - swatch.left, 20, 3) << "20 pixels, less the bar's border";
    EXPECT_GT(message.right - message.left, 200) << "the message pane takes what is left";
    ::UpdateWindow(bar.GetStatusBarCtrl());
    ASSERT_FALSE(bar.drawn.empty());
    // The last entry is checked rather than the count, since the pane may be painted more than
    // once.
    EXPECT_EQ(bar.drawn.back(), 2u);
    EXPECT_EQ(bar.data.back(), ULONG_PTR{0xF102});
    CBitmap* surface = windowSurface(bar.GetStatusBarCtrl());
    ASSERT_NE(surface, nullptr);
    // The middle of the pane is sampled to stay clear of its border.
    EXPECT_EQ(surface->GetPixel((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2),
              RGB(255, 0, 0));
    frame->DestroyWindow();
    pump();
}

} // namespace
