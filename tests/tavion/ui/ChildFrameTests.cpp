// Drawing windows: the child frame opens with both rulers, fails to open without them, and
// announces its activation on channel 12.
#include "FrameFixture.h"
#include "tavion/app/AFrameBarServices.h"
#include "tavion/model/AListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using frametest::pump;

struct Heard : AListener {
    std::vector<unsigned> messages;
    long listenMessage(unsigned, unsigned message, long) override
    {
        messages.push_back(message);
        return 0;
    }
};

// The installed bars, except that the chosen ruler cannot be made.
class FailingRulers : public AFrameBarServices
{
  public:
    explicit FailingRulers(int failHorizontal) : m_failHorizontal(failHorizontal) {}
    APCStatusBar* createStatusBar(CFrameWnd* frame) override { return m_real->createStatusBar(frame); }
    void destroyStatusBar(APCStatusBar* bar) override { m_real->destroyStatusBar(bar); }
    ARulerBar* createRuler(CFrameWnd* frame, int horizontal, UINT id) override
    {
        ++made;
        if ((horizontal != 0) == (m_failHorizontal != 0))
            return nullptr;
        return m_real->createRuler(frame, horizontal, id);
    }
    void destroyRuler(ARulerBar* ruler) override
    {
        ++destroyed;
        m_real->destroyRuler(ruler);
    }
    int made = 0;
    int destroyed = 0;

  private:
    AFrameBarServices* m_real = &AFrameBarServices::get();
    int m_failHorizontal;
};

class ChildFrameTest : public frametest::FrameFixture
{
};

TEST_F(ChildFrameTest, OpensMaximisedWithBothRulers)
{
    APCChildFrame* child = openDrawing();
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->getRulerBar(1), nullptr);
    ASSERT_NE(child->getRulerBar(0), nullptr);
    EXPECT_NE(child->getRulerBar(1), child->getRulerBar(0));
    EXPECT_EQ(child->GetControlBar(0xE804), static_cast<CControlBar*>(child->getRulerBar(1)));
    EXPECT_EQ(child->GetControlBar(0xE805), static_cast<CControlBar*>(child->getRulerBar(0)));
    EXPECT_TRUE(child->GetStyle() & WS_VISIBLE);
    BOOL maximized = FALSE;
    EXPECT_EQ(main->MDIGetActive(&maximized), child);
    EXPECT_TRUE(maximized);

    // The menu the MDI frame shows for it.
    child->updateMenu(nullptr);
    EXPECT_EQ(child->m_hMenuShared, nullptr);
}

TEST_F(ChildFrameTest, ARulerThatCannotBeMadeFailsTheWindow)
{
    for (int failHorizontal : {1, 0}) {
        SCOPED_TRACE(failHorizontal);
        FailingRulers failing(failHorizontal);
        AFrameBarServices& real = AFrameBarServices::get();
        AFrameBarServices::install(&failing);
        auto* frame = new APCChildFrame;
        const BOOL made = frame->LoadFrame(0, WS_CHILD | WS_OVERLAPPEDWINDOW, main, nullptr);
        AFrameBarServices::install(&real);
        EXPECT_FALSE(made);
        // The frame without a window is its creator's to delete.
        EXPECT_FALSE(frame->IsWindow());
        delete frame;
        EXPECT_EQ(failing.made, failHorizontal ? 1 : 2);
        // The ruler that was made went with the window.
        EXPECT_EQ(failing.destroyed, failHorizontal ? 0 : 1);
        pump();
    }
    EXPECT_EQ(main->MDIGetActive(), nullptr);
}

TEST_F(ChildFrameTest, ActivationBroadcastsOnChannel12)
{
    APCChildFrame* first = openDrawing();
    ASSERT_NE(first, nullptr);
    APCChildFrame* second = openDrawing();
    ASSERT_NE(second, nullptr);
    Heard heard;
    app->attachListener(12, &heard);
    main->MDIActivate(first);
    pump();
    app->detachListener(12, &heard);
    // The first one activated, the second deactivated: one activation message.
    EXPECT_EQ(std::count(heard.messages.begin(), heard.messages.end(), 1007u), 1);
}

} // namespace
