// The readout palettes: the tool readout following the tool engine (regular tools bring their
// pages, a stackable tool leaves them, suspension greys the palette, a page-list change replaces
// only the changed pages), the collapse box and caption double click through the input interface,
// keys passed to the owner, the fill/stroke readout with and without its tools, and readouts that
// outlive the engine's clean-up.
#include "ToolFixture.h"

#include "gdi/CBitmap.h"
#include "gdi/GdiSystem.h"
#include "support/TempFolder.h"
#include "tavion/ui/AObjReadout.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/AToolReadout.h"
#include "ui/controls/TabCtrl.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tooltest;

namespace readouttest
{

// The fill and pen tools the fill/stroke readout hosts.
class ABrushTool : public ATool
{
    VX_DECLARE_CLASSNAME(ABrushTool)
  public:
    ABrushTool()
    {
        SetCommandID(0xC201);
        addPage(new APropertyPage(this, 502u, 0, 311u), 0);
    }
    int starts = 0;
    int ends = 0;
    int onToolStart() override
    {
        ++starts;
        return 1;
    }
    int onToolEnd() override
    {
        ++ends;
        return 1;
    }
};
VX_IMPLEMENT_CLASSNAME(ABrushTool)

class APenTool : public ABrushTool
{
    VX_DECLARE_CLASSNAME(APenTool)
  public:
    APenTool()
    {
        SetCommandID(0xC202);
        addPage(new APropertyPage(this, 502u, 0, 0), 0);
    }
};
VX_IMPLEMENT_CLASSNAME(APenTool)

} // namespace readouttest

namespace
{

void pump()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

// A window that records the keys offered to it.
class Owner : public CWnd
{
  public:
    std::vector<UINT> offered;
    BOOL PreTranslateMessage(MSG* message) override
    {
        if (message->message == WM_KEYDOWN)
            offered.push_back(static_cast<UINT>(message->wParam));
        return FALSE;
    }
};

class Readouts : public ToolFixture
{
  protected:
    // The program folder holds no plug-ins: the engine's tools are the fixture's and the test's
    // alone, whatever plug-ins were built beside the test program.
    void prepare() override
    {
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_program.path().string());
    }
    void SetUp() override
    {
        ToolFixture::SetUp();
        AInput::reset();
        // A has two pages (the first with an icon), C one.
        pageA0 = new APropertyPage(tool('A'), 502u, 0, 311u);
        pageA1 = new APropertyPage(tool('A'), 502u, 0, 0);
        pageC0 = new APropertyPage(tool('C'), 502u, 0, 0);
        tool('A')->addPage(pageA0, 0);
        tool('A')->addPage(pageA1, 0);
        tool('C')->addPage(pageC0, 0);
    }
    void TearDown() override
    {
        readout.reset();
        pump();
        AInput::reset();
        ToolFixture::TearDown();
        vxSetProgramFolder(m_previousProgramFolder);
    }
    void makeReadout()
    {
        readout = std::make_unique<AToolReadout>(nullptr);
        ASSERT_EQ(readout->CreateReadout(nullptr), 1);
        readout->ShowWindow(SW_SHOWNA);
        pump();
    }
    std::vector<CPropertyPage*> pages() const
    {
        std::vector<CPropertyPage*> out;
        for (int i = 0; i < readout->GetPageCount(); ++i)
            out.push_back(readout->GetPage(i));
        return out;
    }
    HWND tabControl() const { return reinterpret_cast<HWND>(readout->SendMessage(PSM_GETTABCONTROL, 0, 0)); }
    void start(char letter) { engine->onToolCommand(tool(letter)->GetCommandID()); }
    POINT screenPoint(int windowX, int windowY) const
    {
        RECT r{};
        ::GetWindowRect(readout->m_hWnd, &r);
        return POINT{r.left + windowX, r.top + windowY};
    }
    int windowHeight() const
    {
        RECT r{};
        ::GetWindowRect(readout->m_hWnd, &r);
        return r.bottom - r.top;
    }

    APropertyPage* pageA0 = nullptr;
    APropertyPage* pageA1 = nullptr;
    APropertyPage* pageC0 = nullptr;
    std::unique_ptr<AToolReadout> readout;
    vxtest::TempFolder m_program{"readout-program"};
    std::string m_previousProgramFolder;
};

} // namespace

TEST_F(Readouts, TheToolReadoutFollowsRegularToolsAndKeepsThemUnderAStackableOne)
{
    makeReadout();
    EXPECT_EQ(pages(), std::vector<CPropertyPage*>{readout->getPlaceholder()});
    EXPECT_EQ(readout->getShownTool(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(tabControl())); // no tool: the content is hidden
    EXPECT_STREQ(readout->getPlaceholder()->GetCaption().c_str(), "Layoutdeck");

    start('A');
    EXPECT_EQ(readout->getShownTool(), tool('A'));
    EXPECT_EQ(pages(), (std::vector<CPropertyPage*>{pageA0, pageA1}));
    EXPECT_EQ(readout->GetActivePage(), pageA0);
    EXPECT_TRUE(::IsWindowVisible(tabControl()));
    EXPECT_EQ(readout->getIconCount(), 1);
    TCITEM item{};
    item.mask = TCIF_IMAGE;
    ::SendMessage(tabControl(), TCM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, 0);

    // A stackable tool over it: A's pages stay, the palette greys while A is suspended.
    start('B');
    EXPECT_EQ(readout->getShownTool(), tool('A'));
    EXPECT_EQ(pages(), (std::vector<CPropertyPage*>{pageA0, pageA1}));
    EXPECT_FALSE(::IsWindowEnabled(readout->m_hWnd));
    tool('B')->notifyEnd(nullptr);
    EXPECT_TRUE(::IsWindowEnabled(readout->m_hWnd));

    // Another regular tool: A's pages go back (their windows with them), C's come.
    const HWND oldWindow = pageA0->m_hWnd;
    start('C');
    EXPECT_EQ(readout->getShownTool(), tool('C'));
    EXPECT_EQ(pages(), std::vector<CPropertyPage*>{pageC0});
    EXPECT_FALSE(::IsWindow(oldWindow));
    EXPECT_EQ(pageA0->m_hWnd, nullptr);
    EXPECT_EQ(readout->getIconCount(), 0);

    // A regular tool without pages: nothing shown, the content stays hidden.
    tool('C')->notifyEnd(tool('F'));
    EXPECT_EQ(readout->getShownTool(), tool('F'));
    EXPECT_TRUE(pages().empty());
    EXPECT_FALSE(::IsWindowVisible(tabControl()));
    // The shown tool ends: the placeholder again.
    tool('F')->notifyEnd(nullptr);
    if (engine->getCurTool() == nullptr) {
        EXPECT_EQ(pages(), std::vector<CPropertyPage*>{readout->getPlaceholder()});
        EXPECT_EQ(readout->getShownTool(), nullptr);
        EXPECT_FALSE(::IsWindowVisible(tabControl()));
    }
}

TEST_F(Readouts, APageListChangeReplacesOnlyThePagesAfterTheSharedOnes)
{
    makeReadout();
    start('A');
    readout->SetActivePage(pageA1);
    const HWND kept = pageA0->m_hWnd;
    ASSERT_NE(kept, nullptr);
    const HWND replaced = pageA1->m_hWnd;
    auto* pageA2 = new APropertyPage(tool('A'), 502u, 0, 311u);
    tool('A')->removePage(pageA1, 0);
    tool('A')->addPage(pageA2, 1); // channel 9, 1001
    EXPECT_EQ(pages(), (std::vector<CPropertyPage*>{pageA0, pageA2}));
    EXPECT_EQ(pageA0->m_hWnd, kept); // not made again
    EXPECT_FALSE(::IsWindow(replaced));
    EXPECT_EQ(readout->GetActivePage(), pageA0); // the tool's initial page
    EXPECT_EQ(readout->getIconCount(), 2);
    delete pageA1;
    // A change of another tool's list changes nothing here.
    tool('C')->resyncPages();
    EXPECT_EQ(pages(), (std::vector<CPropertyPage*>{pageA0, pageA2}));
    // Channel 9: 1005 shows a page of the tool readout, 1006 a page of any readout.
    app->broadcastMessage(kChannelReadouts, kReadoutChangeToolPage, reinterpret_cast<long>(pageA2));
    EXPECT_EQ(readout->GetActivePage(), pageA2);
    app->broadcastMessage(kChannelReadouts, kReadoutChangePage, reinterpret_cast<long>(pageA0));
    EXPECT_EQ(readout->GetActivePage(), pageA0);
    EXPECT_EQ(readout->ChangePage(7), 0);
    EXPECT_EQ(readout->ChangePage(pageC0), 0);
}

TEST_F(Readouts, TheCollapseBoxAndACaptionDoubleClickRollTheWindowUpAndDown)
{
    vxtest::TempFolder folder;
    makeReadout();
    start('A');
    const int expanded = windowHeight();
    EXPECT_EQ(readout->getExpandedHeight(), expanded);
    EXPECT_EQ(readout->GetCollapsedHeight(), 21);
    RECT box{};
    readout->GetCollapseBoxRect(&box);
    // The box sits in the caption, left of the close button's place.
    EXPECT_GT(box.left, 0);
    EXPECT_LT(box.bottom, 18);
    CBitmap shown;
    ASSERT_EQ(composeWindow(readout->m_hWnd, &shown), 1);
    EXPECT_EQ(WriteWindowPNG(readout->m_hWnd, folder.file("readout.png").c_str()), 1);
    const COLORREF text = gdi::GetSysColor(COLOR_BTNTEXT);
    EXPECT_EQ(shown.GetPixel(box.left + 2, box.top + 1), text); // the bar
    EXPECT_EQ(shown.GetPixel(box.left + 2, box.top + 2), text);
    EXPECT_EQ(shown.GetPixel(box.left + 2, box.bottom - 3), gdi::GetSysColor(COLOR_BTNFACE));

    // A press on the box rolls the window up to its caption.
    const POINT boxAt = screenPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    AInput::click(AInput::Button::left, boxAt.x, boxAt.y);
    pump();
    EXPECT_EQ(windowHeight(), readout->GetCollapsedHeight());
    EXPECT_EQ(readout->IsCollapsed(), 1);
    CBitmap collapsed;
    ASSERT_EQ(composeWindow(readout->m_hWnd, &collapsed), 1);
    EXPECT_EQ(collapsed.GetPixel(box.left + 2, box.bottom - 3), text); // a window outline
    // A double click anywhere on the caption brings it down again.
    const POINT caption = screenPoint(20, 8);
    AInput::click(AInput::Button::left, caption.x, caption.y);
    AInput::click(AInput::Button::left, caption.x, caption.y);
    pump();
    EXPECT_EQ(windowHeight(), expanded);
    EXPECT_EQ(readout->IsCollapsed(), 0);
    // Closing hides it; showing it again shows the same pages.
    readout->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(readout->m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(readout->m_hWnd));
    readout->ShowWndFullSize();
    EXPECT_TRUE(::IsWindowVisible(readout->m_hWnd));
    EXPECT_EQ(pages(), (std::vector<CPropertyPage*>{pageA0, pageA1}));
}

TEST_F(Readouts, ShortcutKeysGoToTheOwnerButPageAndEditKeysStay)
{
    Owner owner;
    ASSERT_TRUE(owner.CreateEx(0, "VxView", "owner", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    readout = std::make_unique<AToolReadout>(&owner);
    ASSERT_EQ(readout->CreateReadout(&owner), 1);
    auto keyDown = [&](UINT key, std::vector<UINT> held) {
        for (UINT h : held)
            AInput::keyDown(h);
        MSG message{readout->m_hWnd, WM_KEYDOWN, key, 0, 0, {0, 0}};
        readout->PreTranslateMessage(&message);
        for (UINT h : held)
            AInput::keyUp(h);
        pump();
    };
    keyDown(VK_F1, {});
    keyDown(VK_F1 + 1, {});
    keyDown('S', {VK_CONTROL});
    keyDown('C', {VK_CONTROL});
    keyDown(VK_TAB, {VK_CONTROL});
    keyDown(VK_INSERT, {VK_CONTROL});
    keyDown('A', {});
    keyDown('X', {VK_MENU});
    EXPECT_EQ(owner.offered, (std::vector<UINT>{VK_F1 + 1, 'S', 'X'}));
    readout.reset();
    owner.DestroyWindow();
}

TEST_F(Readouts, AReadoutDestroyedAfterTheEnginesCleanUpTouchesNoTool)
{
    makeReadout();
    start('A');
    ASSERT_EQ(readout->getShownTool(), tool('A'));
    engine->cleanup(); // deletes the tools and their pages
    EXPECT_EQ(readout->getShownTool(), nullptr);
    EXPECT_EQ(pages(), std::vector<CPropertyPage*>{readout->getPlaceholder()});
    readout->RefreshActivePage();
    readout.reset(); // clean under the address sanitizer
    engine->initialize();
}

TEST_F(Readouts, TheFillStrokeReadoutHostsItsToolsOrShowsAnEmptyPage)
{
    {
        AObjReadout alone(nullptr);
        ASSERT_EQ(alone.GetPageCount(), 1);
        EXPECT_EQ(alone.GetPage(0), alone.getPlaceholder());
        EXPECT_STREQ(alone.getPlaceholder()->GetCaption().c_str(), "Fill/Stroke Editor");
        ASSERT_EQ(alone.CreateReadout(nullptr), 1);
    }
    auto* brush = new readouttest::ABrushTool;
    auto* pen = new readouttest::APenTool;
    engine->addTool(brush);
    engine->addTool(pen);
    {
        AObjReadout both(nullptr);
        EXPECT_EQ(both.getPlaceholder(), nullptr);
        ASSERT_EQ(both.GetPageCount(), 3);
        EXPECT_EQ(both.GetPage(0), brush->getPage(0));
        EXPECT_EQ(both.GetPage(2), pen->getPage(1));
        EXPECT_EQ(brush->getPage(0)->m_psp.dwFlags & PSP_USEHICON, PSP_USEHICON);
        EXPECT_EQ(brush->starts, 1);
        EXPECT_EQ(pen->starts, 1);
        ASSERT_EQ(both.CreateReadout(nullptr), 1);
    }
    EXPECT_EQ(brush->ends, 1);
    EXPECT_EQ(pen->ends, 1);
    // Outliving the engine's clean-up: the tools are ended then, and never reached later.
    auto obj = std::make_unique<AObjReadout>(nullptr);
    ASSERT_EQ(obj->CreateReadout(nullptr), 1);
    engine->cleanup();
    EXPECT_EQ(obj->GetPageCount(), 0);
    obj.reset();
    engine->initialize();
}
