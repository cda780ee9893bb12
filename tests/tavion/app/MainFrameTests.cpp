// The design application's main frame: the stored window position, closing, the purge timer.
#include "framework/CWinApp.h"
#include "support/AppHost.h"
#include "tavion/app/APCMainFrame.h"

#include <gtest/gtest.h>

namespace
{

WINDOWPLACEMENT marker()
{
    WINDOWPLACEMENT p{};
    p.length = 7;
    p.flags = 99;
    return p;
}

TEST(MainFrameWindowPos, ParsesExactlyTenFields)
{
    struct Case {
        const char* text;
        int ok;
        RECT normal;
        LONG minX;
    };
    const Case cases[] = {
        {"0,1,-1,-1,-1,-1,22,22,822,622", 1, {22, 22, 822, 622}, -1},
        {"2,3,-5,-6,-7,-8,-100,-50,300,200", 1, {-100, -50, 300, 200}, -5},
        {"0,1,-1,-1,-1,-1,22,22,822", 0, {}, 0}, // nine fields
        {"window at the top left", 0, {}, 0},
        {"", 0, {}, 0},
        {nullptr, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        WINDOWPLACEMENT p = marker();
        EXPECT_EQ(APCMainFrame::parseWindowPos(c.text, &p), c.ok);
        if (!c.ok) {
            EXPECT_EQ(p.length, 7u);
            EXPECT_EQ(p.flags, 99u);
            continue;
        }
        EXPECT_EQ(p.length, 44u);
        EXPECT_EQ(p.ptMinPosition.x, c.minX);
        EXPECT_EQ(p.rcNormalPosition.left, c.normal.left);
        EXPECT_EQ(p.rcNormalPosition.top, c.normal.top);
        EXPECT_EQ(p.rcNormalPosition.right, c.normal.right);
        EXPECT_EQ(p.rcNormalPosition.bottom, c.normal.bottom);
        // Formatting gives the same text back.
        EXPECT_STREQ(APCMainFrame::formatWindowPos(p).c_str(), c.text);
    }
}

class MainFrameTest : public vxtest::AppHost
{
  public:
    // The frame keeps its values in the application's profile: an application with a key.
    void SetUp() override
    {
        freshRegistry();
        startApp("Vexto Tests", "Design");
        openDocument();
    }
    void TearDown() override
    {
        app->m_pszProfileName = nullptr;
        AppHost::TearDown();
    }
};

TEST_F(MainFrameTest, PlacementRoundTripAndCloseStoresFlagsZero)
{
    auto* frame = new APCMainFrame; // deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, "design", WS_OVERLAPPEDWINDOW, CRect(30, 40, 630, 440)));
    // The framework's application profile, as the host sets it up.
    app->SetRegistryKey("Vexto Tests");
    app->m_pszProfileName = "Design";
    ASSERT_EQ(AfxGetApp(), app.get());
    WINDOWPLACEMENT stored{};
    ASSERT_EQ(APCMainFrame::parseWindowPos("5,1,-1,-1,-1,-1,1,2,3,4", &stored), 1);
    frame->writeWindowPlacement(&stored);
    WINDOWPLACEMENT read = marker();
    EXPECT_EQ(frame->readWindowPlacement(&read), 1);
    EXPECT_EQ(read.flags, 5u);
    EXPECT_EQ(read.rcNormalPosition.right, 3);

    // The purge timer with no document in view, and while a modal loop disables the frame,
    // does nothing.
    ADocView::SetActiveView(nullptr);
    frame->purgeReferenceTables();
    frame->EnableWindow(FALSE);
    frame->purgeReferenceTables();
    frame->EnableWindow(TRUE);

    frame->SendMessage(WM_CLOSE);
    WINDOWPLACEMENT closed = marker();
    ASSERT_EQ(APCMainFrame::parseWindowPos(app->GetProfileString("General", "WindowPos").c_str(), &closed),
              1);
    EXPECT_EQ(closed.flags, 0u);
    EXPECT_EQ(closed.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(closed.rcNormalPosition.left, 30);
    EXPECT_EQ(closed.rcNormalPosition.top, 40);
    EXPECT_EQ(closed.rcNormalPosition.right, 630);
    EXPECT_EQ(closed.rcNormalPosition.bottom, 440);
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace
