// Tool palettes, their docking start points, the tool GUI manager and the icon menus.
#include "ToolFixture.h"

#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/APaletteDocking.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using tooltest::RecordingTool;

// ---- docking start points

struct DockCase {
    UINT side;
    CSize size;
    CPoint expected;
};

TEST(PaletteDocking, EachSideStartsAtItsCornerAndWrapsInwards)
{
    // A client area of 300 x 200 with a status bar 20 high: the docking area ends at y 180.
    APaletteDocking docking(CRect(0, 0, 300, 200), 20);
    const DockCase cases[] = {
        {AFX_IDW_DOCKBAR_TOP, CSize(120, 26), CPoint(0, 0)},
        {AFX_IDW_DOCKBAR_TOP, CSize(120, 26), CPoint(120, 0)},
        {AFX_IDW_DOCKBAR_TOP, CSize(120, 26), CPoint(0, 26)}, // would reach 360: a new row
        {AFX_IDW_DOCKBAR_TOP, CSize(400, 26), CPoint(0, 52)}, // not the first of its row: wraps
        {AFX_IDW_DOCKBAR_LEFT, CSize(28, 100), CPoint(0, 0)},
        {AFX_IDW_DOCKBAR_LEFT, CSize(28, 100), CPoint(28, 0)}, // would reach 200 > 180: new column
        {AFX_IDW_DOCKBAR_RIGHT, CSize(28, 60), CPoint(272, 0)},
        {AFX_IDW_DOCKBAR_RIGHT, CSize(28, 60), CPoint(272, 60)},
        {AFX_IDW_DOCKBAR_RIGHT, CSize(28, 70), CPoint(244, 0)},
        {AFX_IDW_DOCKBAR_BOTTOM, CSize(200, 26), CPoint(0, 154)},
        {AFX_IDW_DOCKBAR_BOTTOM, CSize(200, 26), CPoint(0, 128)},
    };
    int row = 0;
    for (const DockCase& c : cases) {
        const CPoint at = docking.place(c.side, c.size);
        EXPECT_EQ(at.x, c.expected.x) << "case " << row;
        EXPECT_EQ(at.y, c.expected.y) << "case " << row;
        ++row;
    }
}

TEST(PaletteDocking, TheFirstPaletteOfARowNeverWraps)
{
    APaletteDocking docking(CRect(10, 10, 100, 100), 0);
    EXPECT_EQ(docking.place(AFX_IDW_DOCKBAR_TOP, CSize(500, 20)), CPoint(10, 10));
    EXPECT_EQ(docking.place(AFX_IDW_DOCKBAR_LEFT, CSize(20, 500)), CPoint(10, 10));
}

// ---- icon menus

TEST(IconMenu, EntriesAreTheirTextPlusFourHighButAtLeastTwenty)
{
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 10)).cy, 20);
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 18)).cy, 22);
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 18)).cx, 45);
    MEASUREITEMSTRUCT sub{};
    CIconMenu::MeasureItemForSubMenu(&sub);
    EXPECT_EQ(sub.itemWidth, 120u);
    EXPECT_EQ(sub.itemHeight, 20u);
}

class IconMenuDrawing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(menu.CreatePopupMenu());
        // The entries draw on a window's surface, as a pop-up menu's do.
        ASSERT_TRUE(window.Create(kWidth, kHeight));
        handle = GetDC(window.m_hWnd);
        ASSERT_NE(dcFromHandle(handle), nullptr);
        dcFromHandle(handle)->FillSolidRect(ARect(0, 0, kWidth, kHeight), RGB(255, 0, 255));
    }
    void TearDown() override
    {
        if (handle)
            ReleaseDC(window.m_hWnd, handle);
        window.DestroyWindow();
    }
    COLORREF pixel(int x, int y) const { return windowSurface(window.m_hWnd)->GetPixel(x, y); }
    // Draws entry `item` with the state into row `row` (each 22 high).
    void draw(CIconMenuItem* item, UINT state, int row)
    {
        DRAWITEMSTRUCT d{};
        d.CtlType = ODT_MENU;
        d.itemID = item->getCommandID();
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = state;
        d.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
        d.hDC = handle;
        d.rcItem = RECT{0, row * 22, kWidth, row * 22 + 22};
        d.itemData = reinterpret_cast<ULONG_PTR>(item);
        menu.DrawItem(&d);
    }
    // Whether any pixel of the area differs from the colour.
    bool inkIn(int left, int top, int right, int bottom, COLORREF background) const
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (pixel(x, y) != background)
                    return true;
        return false;
    }
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 88;
    CIconMenu menu;
    CWnd window;
    HDC handle = nullptr;
};

TEST_F(IconMenuDrawing, IconsCheckMarkSunkenFrameShortcutAndEmbossedEntry)
{
    auto* copy = new CIconMenuItem(0, "&Copy\tCtrl+C", 57634, 57634);
    auto* checked = new CIconMenuItem(0, "Rulers", 100, 0);
    auto* disabled = new CIconMenuItem(0, "Paste", 57637, 57637);
    auto* selected = new CIconMenuItem(0, "Save", 57603, 57603);
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW, 57634, copy));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW | MF_CHECKED, 100, checked));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW | MF_GRAYED, 57637, disabled));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW, 57603, selected));
    draw(copy, 0, 0);
    draw(checked, ODS_CHECKED, 1);
    draw(disabled, ODS_GRAYED, 2);
    draw(selected, ODS_SELECTED, 3);
    windowSurface(window.m_hWnd)->WritePNG((::testing::TempDir() + "icon-menu.png").c_str());

    const COLORREF menuColour = gdi::GetSysColor(COLOR_MENU);
    // The copy icon is drawn in the square (22 wide), the shortcut at the right of the text area
    // (which ends 5 before the entry's end), nothing between the caption and the shortcut.
    EXPECT_TRUE(inkIn(2, 2, 20, 20, menuColour));
    EXPECT_TRUE(inkIn(kWidth - 45, 4, kWidth - 5, 18, menuColour));
    EXPECT_FALSE(inkIn(kWidth - 5, 0, kWidth, 22, menuColour));
    EXPECT_FALSE(inkIn(70, 4, kWidth - 50, 18, menuColour));
    // The checked entry without an icon: the check mark inside a sunken frame (window-frame
    // colour at the top left, highlight at the bottom right).
    EXPECT_EQ(pixel(0, 22), gdi::GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(21, 43), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(1, 23), gdi::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_TRUE(inkIn(4, 26, 18, 40, pixel(3, 25)));
    // The disabled entry: within the embossed area (1 pixel in, 3 smaller) only shadow and
    // highlight ink, no text or icon colour.
    bool shadow = false;
    for (int y = 45; y < 44 + 22 - 2; ++y)
        for (int x = 1; x < kWidth - 2; ++x) {
            const COLORREF c = pixel(x, y);
            EXPECT_NE(c, RGB(0, 0, 0)) << x << "," << y;
            shadow = shadow || c == gdi::GetSysColor(COLOR_BTNSHADOW);
        }
    EXPECT_TRUE(shadow);
    // The highlighted entry: a raised frame round the icon and the highlight behind the text.
    EXPECT_EQ(pixel(0, 66), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(21, 87), gdi::GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(kWidth - 2, 70), gdi::GetSysColor(COLOR_HIGHLIGHT));
}

TEST(IconMenuItems, RemovingAnItemTheMenuDoesNotHoldDoesNothing)
{
    CIconMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    auto* held = new CIconMenuItem(0, "Held", 1, 0);
    menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW, 1, held);
    CIconMenuItem stranger(0, "Stranger", 2, 0);
    menu.removeItem(&stranger);
    EXPECT_EQ(menu.getItemCount(), 1);
    EXPECT_EQ(held->getOwner(), &menu);
}

// ---- the tool GUI manager and the palettes

class PaletteTest : public tooltest::ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        main = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(main->Create(nullptr, "design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
        main->EnableDocking(CBRS_ALIGN_ANY);
        m_oldMain = app->m_pMainWnd;
        app->m_pMainWnd = main;
        manager = std::make_unique<AToolGUIManager>();
    }
    void TearDown() override
    {
        manager.reset();
        app->m_pMainWnd = m_oldMain;
        if (main && main->IsWindow())
            main->DestroyWindow();
        pumpAll();
        ToolFixture::TearDown();
    }
    // Runs the posted messages; the commands that reach the frame are collected.
    void pumpAll()
    {
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_COMMAND && main && message.hwnd == main->m_hWnd) {
                commands.push_back(LOWORD(message.wParam));
                continue;
            }
            DispatchMessage(&message);
        }
    }
    static LPARAM at(AToolPalette* palette, int index, int dx = 3, int dy = 3)
    {
        RECT r{};
        palette->GetItemRect(index, &r);
        return MAKELPARAM(r.left + dx, r.top + dy);
    }
    using Info = AToolGUIManager::PALETTE_INFO;
    Info toolInfo(char letter) { return manager->getTool(tool(letter)->GetCommandID()); }

    APCMainFrame* main = nullptr;
    CWnd* m_oldMain = nullptr;
    std::unique_ptr<AToolGUIManager> manager;
    std::vector<int> commands;
};

TEST_F(PaletteTest, DescriptionsSkipUnknownToolsAndSeparatorsNeverLeadTrailOrDouble)
{
    EXPECT_EQ(manager->makeToolPalette(59430, {manager->getTool("NoSuchTool"),
                                               AToolGUIManager::makeSeparator(), AToolGUIManager::end()}),
              nullptr);
    EXPECT_EQ(manager->getNumberOfToolPalettes(), 0);
    AToolPalette* palette = manager->makeToolPalette(
        59431, {AToolGUIManager::makeSeparator(), toolInfo('A'), AToolGUIManager::makeSeparator(),
                AToolGUIManager::makeSeparator(), manager->getTool("NoSuchTool"), toolInfo('B'),
                AToolGUIManager::makeSeparator(), AToolGUIManager::end(), toolInfo('C')});
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->countItems(), 3);
    EXPECT_EQ(palette->getItemKind(0), AToolPalette::eButtonItem);
    EXPECT_EQ(palette->getItemKind(1), AToolPalette::eSeparatorItem);
    EXPECT_EQ(palette->getItemID(2), tool('B')->GetCommandID());
    EXPECT_EQ(palette->GetCount(), 3);
    EXPECT_EQ(manager->getToolPaletteByIndex(0), palette);
    EXPECT_EQ(manager->getToolPaletteByIndex(1), nullptr);
    EXPECT_EQ(manager->getToolPaletteByIndex(-1), nullptr);

    // A sub-palette of one known tool is that tool.
    const Info single = manager->subToolPalette(0, {manager->getTool("NoSuchTool"), toolInfo('C')});
    EXPECT_EQ(single.kind, Info::kTool);
    EXPECT_EQ(single.pointer, tool('C'));
    EXPECT_EQ(manager->subToolPalette(0, {AToolGUIManager::makeSeparator()}).kind, Info::kNothing);
}

TEST_F(PaletteTest, PopOutHeldBrieflyPostsItsCommandAndHeldLongOpensAndAPickReimagesIt)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    ASSERT_EQ(sub.kind, Info::kSubPalette);
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub});
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->getItemKind(1), AToolPalette::ePopOutItem);
    // It shows the sub-palette's first tool, with the triangle at the bottom right.
    EXPECT_EQ(palette->getItemID(1), tool('C')->GetCommandID());
    EXPECT_EQ(palette->getItemBitmap(1)->GetPixel(15, 14), RGB(0, 0, 0));

    // Held under 500 ms and released on itself: its command, no pop-up.
    palette->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(palette, 1));
    clock.advance(400);
    pumpAll();
    EXPECT_EQ(palette->getPopup(), nullptr);
    palette->SendMessage(WM_LBUTTONUP, 0, at(palette, 1));
    pumpAll();
    EXPECT_EQ(commands, std::vector<int>{tool('C')->GetCommandID()});
    EXPECT_EQ(palette->getPopup(), nullptr);

    // Held 500 ms: the pop-up opens; released on the owner button it stays open.
    commands.clear();
    palette->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(palette, 1));
    clock.advance(500);
    pumpAll();
    AToolPalette* popup = palette->getPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isPopup());
    EXPECT_EQ(popup->getPrefs(), nullptr); // pop-up copies keep no preferences
    EXPECT_EQ(popup->countItems(), 2);
    palette->SendMessage(WM_LBUTTONUP, 0, at(palette, 1));
    pumpAll();
    EXPECT_EQ(palette->getPopup(), popup);

    // Picking D in the copy posts D's command and closes it; D becoming active re-images the
    // pop-out and checks it.
    commands.clear();
    popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(popup, 1));
    popup->SendMessage(WM_LBUTTONUP, 0, at(popup, 1));
    EXPECT_EQ(palette->getPopup(), nullptr);
    pumpAll();
    EXPECT_EQ(commands, std::vector<int>{tool('D')->GetCommandID()});
    palette->activeToolChanged(tool('D'));
    EXPECT_EQ(palette->getItemID(1), tool('D')->GetCommandID());
    EXPECT_TRUE(palette->getItemFlags(1) & AToolPalette::kFlagChecked);
    EXPECT_EQ(palette->getSelectedID(), tool('D')->GetCommandID());
    EXPECT_EQ(palette->getItemBitmap(1)->GetPixel(15, 14), RGB(0, 0, 0));
    // Another tool unchecks it through the sub-palette.
    palette->activeToolChanged(tool('A'));
    EXPECT_FALSE(palette->getItemFlags(1) & AToolPalette::kFlagChecked);
    EXPECT_TRUE(palette->getItemFlags(0) & AToolPalette::kFlagChecked);
}

TEST_F(PaletteTest, StoredChoicesComeBackAndAPaletteWithoutOneSelectsNothing)
{
    {
        AToolPalette palette;
        ASSERT_EQ(palette.create(main, 59500), 1);
        EXPECT_EQ(palette.getSelectedID(), -1);
        palette.addItem(tool('A'));
        palette.addItem(tool('B'));
        palette.activeToolChanged(tool('B'));
        EXPECT_EQ(palette.getCurrentToolIndex(), 1);
    } // stores its choice
    AToolPalette again;
    ASSERT_EQ(again.create(main, 59500), 1);
    EXPECT_EQ(again.getSelectedID(), tool('B')->GetCommandID());
    AToolPalette other;
    ASSERT_EQ(other.create(main, 59501), 1);
    EXPECT_EQ(other.getSelectedID(), -1);
}

TEST_F(PaletteTest, HidingForThePreviewHidesTheVisiblePalettesOnly)
{
    AToolPalette* shown = manager->makeToolPalette(59424, {toolInfo('A')});
    AToolPalette* hidden = manager->makeToolPalette(59425, {toolInfo('B')});
    ASSERT_TRUE(shown && hidden);
    hidden->show(0);
    const std::vector<HWND> gone = manager->hideVisiblePalettes();
    EXPECT_EQ(gone, std::vector<HWND>{shown->m_hWnd});
    EXPECT_FALSE(shown->IsVisible());
    manager->showPalettes(gone);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
}

TEST_F(PaletteTest, MnemonicsFollowTakenLettersAndSkipWideCharactersAndShortcuts)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, "&File");
    menu.AppendMenu(MF_STRING, 2, "Edit");
    menu.AppendMenu(MF_STRING, 3, "Effects");
    menu.AppendMenu(MF_STRING, 4, "\xC3\xA9t\xC3\xA9");       // "été": the t is the first ASCII letter
    menu.AppendMenu(MF_STRING, 5, "Fit\tCtrl+X");             // f and t are taken: i
    menu.AppendMenu(MF_STRING | MF_GRAYED, 6, "Fit\tCtrl+Q"); // all taken: none, not from the shortcut
    menu.AppendMenu(MF_STRING, 57616, "1 recent.vx");         // the first recent file keeps its text
    menu.AppendMenu(MF_STRING | MF_CHECKED, 7, "Options");
    manager->setMenuMnemonics(&menu);
    auto text = [&](int position) {
        AString s;
        AToolGUIManager::menuItemText(&menu, position, &s);
        return std::string(s.c_str());
    };
    EXPECT_EQ(text(0), "&File");
    EXPECT_EQ(text(1), "&Edit");
    EXPECT_EQ(text(2), "Effe&cts");
    EXPECT_EQ(text(3), "\xC3\xA9&t\xC3\xA9");
    EXPECT_EQ(text(4), "F&it\tCtrl+X");
    EXPECT_EQ(text(5), "Fit\tCtrl+Q");
    EXPECT_EQ(text(6), "1 recent.vx");
    EXPECT_EQ(text(7), "&Options");
    // A new text keeps the item's state.
    EXPECT_TRUE(menu.GetMenuState(7, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(menu.GetMenuState(6, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(PaletteTest, ToolItemsCarryTheirShortcutOnceAndIconItemsAreReplacedInTheirSubMenu)
{
    CIconMenu top;
    ASSERT_TRUE(top.CreateMenu());
    HMENU sub = CreatePopupMenu();
    top.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Tools");
    const uint16_t a = tool('A')->GetCommandID();
    top.mAppendMenu(sub, MF_OWNERDRAW, a, new CIconMenuItem(1, "Tool A", a, 0));
    HACCEL table = CreateAcceleratorTable({ui::AAccelerator{
        static_cast<uint8_t>(ui::kAccelVirtKey | ui::kAccelControl | ui::kAccelShift), 46, a}});
    manager->updateMenu(top.GetSafeHmenu(), table);
    manager->updateMenu(top.GetSafeHmenu(), table);
    AString text;
    ASSERT_TRUE(AToolGUIManager::menuItemText(CMenu::FromHandle(sub), 0, &text));
    EXPECT_STREQ(text.c_str(), "&Tool A\tCtrl+Shift+Delete");
    EXPECT_EQ(top.getItemCount(), 1); // the old item was replaced, not kept
    DestroyAcceleratorTable(table);
}

} // namespace
