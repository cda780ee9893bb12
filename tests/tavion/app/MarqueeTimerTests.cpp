// The bitmap marquee animation on the application's main window: the application layer's host
// sets timer 0xB001 there with its own routine, the tick draws into the active view every 400 ms
// of the manual clock, and stopping the animation kills the timer.
#include "framework/CFrameWnd.h"
#include "linux/AClock.h"
#include "support/AppHost.h"
#include "tavion/figures/ABitmap.h"
#include "tevral/HTOMarquee.h"
#include "tevral/HTOPath.h"
#include "tevral/tagPathSegment.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

HTOMarquee* squareMarquee()
{
    auto* path = new HTOPath(4, 5, 1);
    path->setStartPoint({1, 1});
    const AFPoint points[] = {{6, 1}, {6, 6}, {1, 6}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        tagPathSegment segment;
        segment.end = points[i];
        path->appendSegmentData(i, segment, 0);
    }
    auto* marquee = new HTOMarquee();
    marquee->startBuild();
    marquee->appendHTOPath(path);
    marquee->endBuild();
    return marquee;
}

class MarqueeTimer : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        ASSERT_TRUE(m_frame->Create(nullptr, "views", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400)));
        m_view = new ADocView(doc.get());
        ASSERT_TRUE(m_view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, m_frame->m_hWnd,
                                     reinterpret_cast<HMENU>(uintptr_t(100))));
        m_view->OnInitialUpdate();
        ADocView::SetActiveView(m_view);
    }
    void TearDown() override
    {
        ADocView::SetActiveView(view.get());
        m_view->DestroyWindow(); // the view deletes itself with its window
        m_frame->DestroyWindow();
        AppHost::TearDown();
    }
    // Runs what the queue holds; the timer messages of the main window that came.
    int pump()
    {
        int ticks = 0;
        MSG message{};
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_TIMER && message.wParam == ABitmap::kMarqueeTimerId &&
                message.hwnd == AfxGetMainWnd()->GetSafeHwnd())
                ++ticks;
            DispatchMessage(&message);
        }
        return ticks;
    }
    CFrameWnd* m_frame = new CFrameWnd; // deletes itself with its window
    ADocView* m_view = nullptr;
};

} // namespace

TEST_F(MarqueeTimer, TicksEvery400MillisecondsOnTheMainWindowUntilStopped)
{
    AManualClock clock;
    AClockScope scope(clock);
    auto bitmap = std::make_unique<ABitmap>();
    ASSERT_TRUE(bitmap->createBitmap(8, 8, 72, 72, 24, 1, 4, 0, nullptr));
    bitmap->resetMarquee(squareMarquee());
    bitmap->AnimateMarquee(1);
    ASSERT_EQ(ABitmap::getAnimatedBitmap(), bitmap.get());
    const int start = ABitmap::getMarqueeFrame();

    clock.advance(399);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(ABitmap::getMarqueeFrame(), start);
    clock.advance(1);
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(ABitmap::getMarqueeFrame(), (start + 1) & 0xFF) << "the tick drew into the active view";
    clock.advance(400);
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(ABitmap::getMarqueeFrame(), (start + 2) & 0xFF);

    bitmap->AnimateMarquee(0);
    EXPECT_EQ(ABitmap::getAnimatedBitmap(), nullptr);
    clock.advance(2000);
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(ABitmap::getMarqueeFrame(), (start + 2) & 0xFF);
}
