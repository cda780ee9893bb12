// The popup menu button on an owner-drawn push button: nineteen items at most (the twentieth is
// refused with a message box), a click opens one owner-drawn menu item per held item whose mapped
// pictures are freed when the menu closes, a new choice tells the parent and the current one does
// not, deleting the current last item steps back, and the button shows its corner mark.
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "tavion/ui/APopupMenu.h"
#include "ui/controls/CControls.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{

constexpr UINT kButtonID = 300;
// Bitmaps of the core's resources (16 x 15).
constexpr UINT kPictures[] = {57600, 57601, 57603, 57607, 57634};

// A parent window that records the picker's notices.
class Parent : public CFrameWnd
{
  public:
    std::vector<std::pair<WPARAM, LPARAM>> notices;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == APopupMenu::kNotifyMessage) {
            notices.emplace_back(wParam, lParam);
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

class PopupMenuButton : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        parent = new Parent; // deletes itself with its window
        ASSERT_TRUE(parent->Create(nullptr, "page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 150)));
        // A plain owner-drawn button of the window layer, as a dialog template makes it.
        ASSERT_TRUE(CreateWindowEx(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 20, 20, 32, 26,
                                   parent->m_hWnd, reinterpret_cast<HMENU>(uintptr_t(kButtonID)), nullptr,
                                   nullptr));
        ASSERT_TRUE(picker.AttachButton(kButtonID, parent));
    }
    void TearDown() override
    {
        if (parent && parent->IsWindow())
            parent->DestroyWindow();
        AppHost::TearDown();
    }
    COLORREF pixel(int x, int y)
    {
        picker.Invalidate(FALSE);
        picker.UpdateWindow();
        const CBitmap* surface = windowSurface(picker.m_hWnd);
        return surface ? surface->GetPixel(x, y) : CLR_INVALID;
    }
    void click()
    {
        picker.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        picker.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    }

    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    Parent* parent = nullptr;
    APopupMenu picker;
};

TEST_F(PopupMenuButton, TheTwentiethItemIsRefusedWithItsBox)
{
    EXPECT_EQ(picker.getCurIndex(), -1);
    EXPECT_EQ(picker.getCurItem(), 0u);
    for (UINT i = 0; i < 19; ++i)
        EXPECT_TRUE(picker.addItem(1000 + i, 0));
    agent.answerMessageBox(IDOK);
    EXPECT_FALSE(picker.addItem(2000, 0));
    EXPECT_EQ(picker.getCount(), 19);
    EXPECT_EQ(picker.findIndex(2000), -1);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "Greater than 20!");
    EXPECT_EQ(agent.unscripted(), 0);
}

TEST_F(PopupMenuButton, AClickOffersOneItemPerHeldItemAndANewChoiceTellsTheParent)
{
    for (UINT id : {kPictures[0], kPictures[1], kPictures[2]})
        ASSERT_TRUE(picker.addItem(id, 0));
    int mappedWhileOpen = -1;
    bool pressedWhileOpen = false;
    agent.answerMenuWithInput([&](AWindowRef) {
        mappedWhileOpen = APopupMenu::mappedBitmapsAlive();
        pressedWhileOpen = picker.isPressed() != 0;
        // Escape: the menu closes without a choice.
        AInput::keyDown(VK_ESCAPE);
        AInput::keyUp(VK_ESCAPE);
    });
    click();
    ASSERT_FALSE(agent.prompts().empty());
    EXPECT_EQ(agent.prompts().back().kind, AUserPrompt::Kind::Menu);
    EXPECT_EQ(agent.prompts().back().choices.size(), 3u) << "one entry per held item, not per slot";
    EXPECT_EQ(mappedWhileOpen, 3);
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_EQ(APopupMenu::mappedBitmapsAlive(), 0) << "the pictures go with the menu";
    EXPECT_EQ(picker.isPressed(), 0);
    EXPECT_TRUE(parent->notices.empty());

    // The third item: the parent hears of it with the button's id, the index and the picture.
    agent.answerMenu(3);
    click();
    EXPECT_EQ(picker.getCurIndex(), 2);
    EXPECT_EQ(picker.getCurItem(), kPictures[2]);
    ASSERT_EQ(parent->notices.size(), 1u);
    EXPECT_EQ(parent->notices[0].first, WPARAM(kButtonID));
    EXPECT_EQ(parent->notices[0].second, LPARAM(MAKELONG(2, kPictures[2])));

    // The item that is already current: no notice.
    agent.answerMenu(3);
    click();
    EXPECT_EQ(parent->notices.size(), 1u);
    EXPECT_EQ(agent.unscripted(), 0);
}

TEST_F(PopupMenuButton, DeletingTheCurrentLastItemMakesTheOneBeforeItCurrent)
{
    for (UINT id : {kPictures[0], kPictures[1], kPictures[2]})
        ASSERT_TRUE(picker.addItem(id, 0));
    EXPECT_FALSE(picker.setCurIndex(3));
    EXPECT_FALSE(picker.setCurItem(12345));
    ASSERT_TRUE(picker.setCurItem(kPictures[2]));
    EXPECT_TRUE(picker.deleteItem(kPictures[2]));
    EXPECT_EQ(picker.getCurIndex(), 1);
    EXPECT_EQ(picker.getCurItem(), kPictures[1]);
    EXPECT_FALSE(picker.deleteItem(kPictures[2]));
    // A middle item: the later ones move down.
    ASSERT_TRUE(picker.addItem(kPictures[3], 0));
    EXPECT_TRUE(picker.deleteItem(kPictures[0]));
    EXPECT_EQ(picker.findIndex(kPictures[1]), 0);
    EXPECT_EQ(picker.findIndex(kPictures[3]), 1);
}

TEST_F(PopupMenuButton, TheButtonShowsItsPictureWithTheCornerMark)
{
    // Without items: the diagonals.
    RECT client{};
    picker.GetClientRect(&client);
    const int r = client.right - 3, b = client.bottom - 3; // inside two frames and one more pixel
    EXPECT_EQ(pixel(3, 3), RGB(0, 0, 0)) << "a diagonal";
    for (UINT id : {kPictures[0], kPictures[4]})
        ASSERT_TRUE(picker.addItem(id, 0));
    ASSERT_TRUE(picker.setCurIndex(0));
    const COLORREF face = gdi::GetSysColor(COLOR_BTNFACE);
    for (const POINT p : {POINT{r - 1, b - 1}, POINT{r - 1, b - 2}, POINT{r - 1, b - 3}, POINT{r - 2, b - 1},
                          POINT{r - 2, b - 2}, POINT{r - 3, b - 1}})
        EXPECT_EQ(pixel(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    EXPECT_EQ(pixel(r - 3, b - 2), face) << "only the six pixels of the mark";
    EXPECT_EQ(pixel(r - 4, b - 1), face);
    // The released frame: button face, then highlight at the top left.
    EXPECT_EQ(pixel(0, 0), face);
    EXPECT_EQ(pixel(1, 1), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(client.right - 1, client.bottom - 1), gdi::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(windowSurface(picker.m_hWnd)->WritePNG(VX_BINARY_DIR "/popup-menu-button.png"), 1);

    // While the menu is open the button is pressed and shows no mark.
    COLORREF cornerWhileOpen = 0;
    agent.answerMenuWithInput([&](AWindowRef) {
        const CBitmap* surface = windowSurface(picker.m_hWnd);
        cornerWhileOpen = surface ? surface->GetPixel(r - 1, b - 1) : CLR_INVALID;
        AInput::keyDown(VK_ESCAPE);
        AInput::keyUp(VK_ESCAPE);
    });
    click();
    EXPECT_NE(cornerWhileOpen, RGB(0, 0, 0));
}

} // namespace
