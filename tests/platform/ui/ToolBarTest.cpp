// The tool bar control: images from a bitmap strip, check buttons and check groups driven by
// clicks, disabled buttons, rows wrapped to the width.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "ui/controls/ToolBar.h"
#include "ui/window/ADisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Fixture of a recording parent window and one tool bar of six buttons at indexes 0 to 5: a plain
// button, a separator, a check button, a check group of two and a disabled button. The tests click
// through the input layer and read the results back from the message log and the bar's own
// messages.
class ToolBars : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        registerRecordingClasses();
        m_parent = CreateWindowEx(0, kRecordingPlain, "bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400,
                                  200, nullptr, nullptr, nullptr, nullptr);
        // A strip of three 16 × 15 images: red, green, blue squares on the face colour.
        m_strip.CreateBitmap(48, 15, 1, 24);
        const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
        // x / 16 picks the image and x % 16 the column in it, which leaves a square of 10 × 9
        // pixels inside a grey border. For x = 20 that is image 1, column 4: green in rows 3 to
        // 11.
        for (int x = 0; x < 48; ++x)
            for (int y = 0; y < 15; ++y)
                m_strip.SetPixel(x, y,
                                 (x % 16 >= 3 && x % 16 < 13 && y >= 3 && y < 12) ? colours[x / 16]
                                                                                  : RGB(192, 192, 192));
        m_bar = CreateWindowEx(0, TOOLBARCLASSNAME, "", WS_CHILD | WS_VISIBLE | TBSTYLE_WRAPABLE, 0, 0, 380,
                               60, m_parent, reinterpret_cast<HMENU>(99), nullptr, nullptr);
        // The structure size goes first, because the bar needs it to read the array that
        // TB_ADDBUTTONS passes.
        SendMessage(m_bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        // With a null instance the second field carries the bitmap itself instead of a resource
        // id. The answer 0 below is the index of the first image added.
        TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(&m_strip)};
        EXPECT_EQ(SendMessage(m_bar, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&add)), 0);
        // Image, command, state, style. 103 starts checked, so its group has a checked member from
        // the start, and 104 lacks TBSTATE_ENABLED, so it starts disabled.
        const TBBUTTON buttons[] = {
            {0, 100, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
            {0, 0, 0, TBSTYLE_SEP, {}, 0, 0},
            {1, 101, TBSTATE_ENABLED, TBSTYLE_CHECK, {}, 0, 0},
            {2, 102, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, 0},
            {0, 103, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECKGROUP, {}, 0, 0},
            {1, 104, 0, TBSTYLE_BUTTON, {}, 0, 0},
        };
        EXPECT_TRUE(SendMessage(m_bar, TB_ADDBUTTONS, 6, reinterpret_cast<LPARAM>(buttons)));
        pumpWaiting();
        // Drops what creating the windows has logged, so that a test sees just its own messages.
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        DestroyWindow(m_parent);
        pumpWaiting();
        AInput::reset();
    }
    // Item rectangles are in the bar's client coordinates while the input takes screen
    // coordinates, hence the conversion. A failed ASSERT here leaves this helper but not the
    // calling test.
    void clickButton(int index)
    {
        RECT r{};
        ASSERT_TRUE(
            SendMessage(m_bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(m_bar, &p);
        AInput::click(AInput::Button::left, p.x, p.y);
        // Screen point (0, 0) lies outside the parent at (40, 40), so the pointer does not rest on
        // a button between clicks.
        AInput::mouseMove(0, 0);
        pumpWaiting();
    }
    // Takes the commands out of the log, so each call reports those sent since the last one. The
    // whole wParam is kept: a notification code in its high word would fail the comparisons.
    std::vector<WPARAM> commands()
    {
        std::vector<WPARAM> out;
        for (const Logged& e : MessageLog::instance().take({WM_COMMAND}))
            out.push_back(e.wParam);
        return out;
    }

    HWND m_parent = nullptr;
    HWND m_bar = nullptr;
    CBitmap m_strip;
};

TEST_F(ToolBars, ClicksCheckAndSendCommands)
{
    // The steps build on each other, so their order matters: from {0, 0, 1}, button 2 sets 101,
    // button 3 moves the group's check from 103 to 102, and button 2 again clears 101.
    struct Step {
        int index;
        std::vector<WPARAM> sent;
        std::vector<LRESULT> checked; // commands 101..103
    };
    const Step steps[] = {
        {0, {100}, {0, 0, 1}}, {2, {101}, {1, 0, 1}}, {3, {102}, {1, 1, 0}},
        {2, {101}, {0, 1, 0}}, {5, {}, {0, 1, 0}}, // disabled
        {1, {}, {0, 1, 0}},                        // a separator
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        clickButton(step.index);
        EXPECT_EQ(commands(), step.sent);
        std::vector<LRESULT> checked;
        for (WPARAM command : {101, 102, 103})
            checked.push_back(SendMessage(m_bar, TB_ISBUTTONCHECKED, command, 0));
        EXPECT_EQ(checked, step.checked);
    }
    // The separator counts as an index, so 103 is at 4.
    EXPECT_EQ(SendMessage(m_bar, TB_COMMANDTOINDEX, 103, 0), 4);
    EXPECT_TRUE(SendMessage(m_bar, TB_ENABLEBUTTON, 104, TRUE));
    EXPECT_EQ(SendMessage(m_bar, TB_ISBUTTONENABLED, 104, 0), 1);
    EXPECT_FALSE(SendMessage(m_bar, TB_ENABLEBUTTON, 999, TRUE));
    clickButton(5);
    EXPECT_EQ(commands(), std::vector<WPARAM>{104});
}

TEST_F(ToolBars, ButtonsShowTheirImagesAndWrap)
{
    EXPECT_EQ(SendMessage(m_bar, TB_GETROWS, 0, 0), 1);
    RECT first{}, last{};
    SendMessage(m_bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessage(m_bar, TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&last));
    EXPECT_EQ(first.top, last.top);
    // Narrower than the buttons: they wrap to more rows.
    MoveWindow(m_bar, 0, 0, 60, 100, TRUE);
    EXPECT_GT(SendMessage(m_bar, TB_GETROWS, 0, 0), 1);
    SendMessage(m_bar, TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&last));
    // `first` still holds the place measured in the single row, before the bar was narrowed.
    EXPECT_GT(last.top, first.top);
    // Back to the full width before the item rectangle is read for the pixel check.
    MoveWindow(m_bar, 0, 0, 380, 60, TRUE);
    UpdateWindow(m_bar);
    CBitmap shot;
    ASSERT_EQ(composeWindow(m_parent, &shot), 1);
    RECT frame{}, item{};
    GetWindowRect(m_parent, &frame);
    SendMessage(m_bar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    // The shot starts at the corner of the parent's window rectangle, not of its client area, so
    // the centre goes to screen coordinates and the frame's corner is taken off. Button 2 uses
    // image 1, whose middle is green.
    ClientToScreen(m_bar, &centre);
    EXPECT_EQ(shot.GetPixel(centre.x - frame.left, centre.y - frame.top), RGB(0, 160, 0));
    const std::string path = std::string(VX_BINARY_DIR) + "/ui-toolbar.png";
    EXPECT_EQ(WriteWindowPNG(m_parent, path.c_str()), 1);
}

} // namespace
