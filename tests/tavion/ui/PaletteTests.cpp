// Tool palettes, their docking start points, the tool GUI manager and the icon menus.
#include "Square.h"
#include "ToolFixture.h"

#include "framework/CDockContext.h"
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/APaletteDocking.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/controls/ToolTip.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using tooltest::RecordingTool;

// A tool standing for the undo command: the palettes add the document's undo text to its tip.
class UndoTool : public ATool
{
  public:
    // The undo tip test adds this tool to the engine and then looks it up by class name, not by
    // this ID.
    UndoTool() { SetCommandID(0xC0F0); }
    const AString& getClassName() const override
    {
        // The name is static because the method returns a reference, which must stay valid after
        // the call ends.
        static const AString name("AEditUndoTool");
        return name;
    }
};

// ---- docking start points

struct DockCase {
    // One of the AFX_IDW_DOCKBAR_ values. It picks which side's running position the size is laid
    // against.
    UINT side;
    CSize size;
    // The top-left corner that place() must return, also for the right and bottom sides, where the
    // palette's own size is subtracted from the edge.
    CPoint expected;
};

// The cases share one APaletteDocking, which remembers how far each side has been filled. Their
// order is therefore part of the test: moving or removing a case changes what the later ones on
// that side must return.
TEST(PaletteDocking, EachSideStartsAtItsCornerAndWrapsInwards)
{
    // A client area of 300 x 200 with a status bar 20 high: the docking area ends at y 180.
    APaletteDocking docking(CRect(0, 0, 300, 200), 20);
    // The sides don't influence each other: LEFT starts at (0, 0) although TOP has already used
    // three rows. On the right, x starts at 300 - 28 = 272; after two palettes of 60 a third of 70
    // would reach 190, past 180, so the column moves inwards to 272 - 28 = 244. At the bottom, y
    // starts at 180 - 26 = 154, and a second width of 200 would reach 400, so it goes to 154 - 26
    // = 128.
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
    // Counts the cases for the failure messages; it is not a docking row.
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
    // The area begins at (10, 10) instead of the origin, so the results also show that positions
    // are offset by the area's corner. With a status bar height of 0 the whole rectangle can be
    // used.
    APaletteDocking docking(CRect(10, 10, 100, 100), 0);
    // 500 is far more than the 90 available, but wrapping an empty row would gain nothing, so the
    // palette stays at the corner.
    EXPECT_EQ(docking.place(AFX_IDW_DOCKBAR_TOP, CSize(500, 20)), CPoint(10, 10));
    EXPECT_EQ(docking.place(AFX_IDW_DOCKBAR_LEFT, CSize(20, 500)), CPoint(10, 10));
}

// ---- icon menus

TEST(IconMenu, EntriesAreTheirTextPlusFourHighButAtLeastTwenty)
{
    // 10 + 4 = 14 is below the minimum, so 20 is returned; 18 + 4 = 22 is above it and is kept.
    // The width has its own margin: 40 becomes 45.
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 10)).cy, 20);
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 18)).cy, 22);
    EXPECT_EQ(CIconMenu::entrySize(CSize(40, 18)).cx, 45);
    // The structure starts zeroed, so the 120 and 20 checked below can only have been written by
    // the call.
    MEASUREITEMSTRUCT sub{};
    CIconMenu::MeasureItemForSubMenu(&sub);
    EXPECT_EQ(sub.itemWidth, 120u);
    EXPECT_EQ(sub.itemHeight, 20u);
}

// Draws owner-drawn entries straight into a window's surface, one below the other, so that tests
// can check single pixels without opening a menu.
class IconMenuDrawing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(menu.CreatePopupMenu());
        // The entries draw on a window's surface, as a pop-up menu's do.
        ASSERT_TRUE(window.Create(kWidth, kHeight));
        // The device context is held for the whole test, because every draw() goes through it, and
        // is released in TearDown.
        handle = GetDC(window.m_hWnd);
        ASSERT_NE(dcFromHandle(handle), nullptr);
        // Magenta is none of the colours the entries are expected to use. A place that an entry
        // leaves unpainted therefore counts as ink against the menu colour instead of passing as
        // background.
        dcFromHandle(handle)->FillSolidRect(ARect(0, 0, kWidth, kHeight), RGB(255, 0, 255));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT ends SetUp early, so the handle may still be null
        // here.
        if (handle)
            ReleaseDC(window.m_hWnd, handle);
        window.DestroyWindow();
    }
    // Reads the window's surface, not the device context, so the coordinates are those of the
    // whole stack of rows: row 2 begins at y 44.
    COLORREF pixel(int x, int y) const { return windowSurface(window.m_hWnd)->GetPixel(x, y); }
    // Draws entry `item` with the state into row `row` (each 22 high).
    void draw(CIconMenuItem* item, UINT state, int row)
    {
        DRAWITEMSTRUCT d{};
        d.CtlType = ODT_MENU;
        d.itemID = item->getCommandID();
        d.itemAction = ODA_DRAWENTIRE;
        // The state comes from the caller and isn't read from the menu, so a test must pass the
        // ODS_ flag that matches the MF_ flag it appended the item with.
        d.itemState = state;
        d.hwndItem = reinterpret_cast<HWND>(menu.GetSafeHmenu());
        d.hDC = handle;
        // The rectangle's right and bottom are exclusive, as usual for a RECT: row 1 covers y 22
        // to 43.
        d.rcItem = RECT{0, row * 22, kWidth, row * 22 + 22};
        // The item pointer travels in itemData, as it does for an owner-drawn menu entry.
        d.itemData = reinterpret_cast<ULONG_PTR>(item);
        menu.DrawItem(&d);
    }
    // Whether any pixel of the area differs from the colour.
    bool inkIn(int left, int top, int right, int bottom, COLORREF background) const
    {
        // The right and bottom bounds are exclusive, and an empty area gives false.
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (pixel(x, y) != background)
                    return true;
        return false;
    }
    static constexpr int kWidth = 160;
    // Four rows of 22, matching the row height used in draw().
    static constexpr int kHeight = 88;
    CIconMenu menu;
    CWnd window;
    // Stays null until SetUp has got the device context; TearDown relies on that.
    HDC handle = nullptr;
};

TEST_F(IconMenuDrawing, IconsCheckMarkSunkenFrameShortcutAndEmbossedEntry)
{
    auto* copy = new CIconMenuItem(0, "&Copy\tCtrl+C", 57634, 57634);
    // The last argument is 0 because this entry has no icon, which leaves the square free for the
    // check mark.
    auto* checked = new CIconMenuItem(0, "Rulers", 100, 0);
    auto* disabled = new CIconMenuItem(0, "Paste", 57637, 57637);
    auto* selected = new CIconMenuItem(0, "Save", 57603, 57603);
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW, 57634, copy));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW | MF_CHECKED, 100, checked));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW | MF_GRAYED, 57637, disabled));
    ASSERT_TRUE(menu.mAppendMenu(menu.GetSafeHmenu(), MF_OWNERDRAW, 57603, selected));
    // All four entries are drawn before anything is checked, each in its own row, so no later
    // drawing may spill over into an earlier row.
    draw(copy, 0, 0);
    draw(checked, ODS_CHECKED, 1);
    draw(disabled, ODS_GRAYED, 2);
    draw(selected, ODS_SELECTED, 3);
    // The picture is only for looking at; no check reads it back.
    windowSurface(window.m_hWnd)->WritePNG((::testing::TempDir() + "icon-menu.png").c_str());

    const COLORREF menuColour = gdi::GetSysColor(COLOR_MENU);
    // The copy icon is drawn in the square (22 wide), the shortcut at the right of the text area
    // (which ends 5 before the entry's end), nothing between the caption and the shortcut.
    EXPECT_TRUE(inkIn(2, 2, 20, 20, menuColour));
    // With a width of 160 this is x 115 to 154, where the shortcut must leave ink. The next check
    // covers x 155 to 159, the margin that must stay empty.
    EXPECT_TRUE(inkIn(kWidth - 45, 4, kWidth - 5, 18, menuColour));
    EXPECT_FALSE(inkIn(kWidth - 5, 0, kWidth, 22, menuColour));
    EXPECT_FALSE(inkIn(70, 4, kWidth - 50, 18, menuColour));
    // The checked entry without an icon: the check mark inside a sunken frame (window-frame
    // colour at the top left, highlight at the bottom right).
    EXPECT_EQ(pixel(0, 22), gdi::GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixel(21, 43), gdi::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(1, 23), gdi::GetSysColor(COLOR_BTNSHADOW));
    // The background is sampled just inside the frame instead of assuming the menu colour, so the
    // check finds the mark whatever colour fills the square.
    EXPECT_TRUE(inkIn(4, 26, 18, 40, pixel(3, 25)));
    // The disabled entry: within the embossed area (1 pixel in, 3 smaller) only shadow and
    // highlight ink, no text or icon colour.
    bool shadow = false;
    // Row 2 covers y 44 to 65. The loop visits y 45 to 63 and x 1 to 157, which leaves the border
    // of the entry out.
    for (int y = 45; y < 44 + 22 - 2; ++y)
        for (int x = 1; x < kWidth - 2; ++x) {
            const COLORREF c = pixel(x, y);
            EXPECT_NE(c, RGB(0, 0, 0)) << x << "," << y;
            // Black is ruled out at each pixel, while a single shadow pixel is enough to show that
            // the embossed drawing took place.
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
    // This item is on the stack and was never appended, so the menu must neither take it over nor
    // delete it.
    CIconMenuItem stranger(0, "Stranger", 2, 0);
    menu.removeItem(&stranger);
    EXPECT_EQ(menu.getItemCount(), 1);
    // The held item still names the menu as its owner, so the failed removal has not detached it.
    EXPECT_EQ(held->getOwner(), &menu);
}

// ---- the tool GUI manager and the palettes

class PaletteTest : public tooltest::ToolFixture
{
  protected:
    // The base class runs first because the application, whose main window is replaced here, comes
    // from it. The frame is made the main window before the manager is created; the restart test
    // follows the same order.
    void SetUp() override
    {
        ToolFixture::SetUp();
        main = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(main->Create(nullptr, "design", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
        main->EnableDocking(CBRS_ALIGN_ANY);
        // Kept so that TearDown can give the application its own main window back before the frame
        // is destroyed.
        m_oldMain = app->m_pMainWnd;
        app->m_pMainWnd = main;
        manager = std::make_unique<AToolGUIManager>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the manager goes while the frame still exists, and the
        // application stops pointing at the frame before the frame is destroyed.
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
        // Runs until the queue is empty, so messages posted while another is dispatched are
        // handled too. Timers that have fallen due on a test's manual clock also take effect here.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Commands for the frame are recorded and not dispatched, so picking a tool never
            // activates it. A test that needs the activation calls activeToolChanged() itself.
            if (message.message == WM_COMMAND && main && message.hwnd == main->m_hWnd) {
                commands.push_back(LOWORD(message.wParam));
                continue;
            }
            DispatchMessage(&message);
        }
    }
    // Builds the lParam of a mouse message for a point inside an item, in the palette's client
    // coordinates. The default offset of 3 keeps the point off the button's edge.
    static LPARAM at(AToolPalette* palette, int index, int dx = 3, int dy = 3)
    {
        RECT r{};
        palette->GetItemRect(index, &r);
        return MAKELPARAM(r.left + dx, r.top + dy);
    }
    using Info = AToolGUIManager::PALETTE_INFO;
    // Looks the tool up by command ID; the tests use the overload that takes a name for tools that
    // may not exist.
    Info toolInfo(char letter) { return manager->getTool(tool(letter)->GetCommandID()); }

    // A plain pointer, since the frame deletes itself when its window is destroyed; a smart
    // pointer would delete it twice.
    APCMainFrame* main = nullptr;
    CWnd* m_oldMain = nullptr;
    std::unique_ptr<AToolGUIManager> manager;
    // Grows with each pumpAll(), so a test clears it before a step whose commands it wants to
    // check alone.
    std::vector<int> commands;
};

TEST_F(PaletteTest, DescriptionsSkipUnknownToolsAndSeparatorsNeverLeadTrailOrDouble)
{
    // Once the unknown tool is skipped only a separator is left. That doesn't make a palette, so
    // the result is null and the manager's count stays at 0.
    EXPECT_EQ(manager->makeToolPalette(59430, {manager->getTool("NoSuchTool"),
                                               AToolGUIManager::makeSeparator(), AToolGUIManager::end()}),
              nullptr);
    EXPECT_EQ(manager->getNumberOfToolPalettes(), 0);
    // The first separator is dropped, A is added, and the two separators with an unknown tool
    // behind them shrink to one before B. The one after B is dropped as trailing, and end() stops
    // the reading, so C never appears. That leaves A, a separator and B.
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
    // An index out of range at either end gives null instead of an error.
    EXPECT_EQ(manager->getToolPaletteByIndex(-1), nullptr);

    // A sub-palette of one known tool is that tool.
    const Info single = manager->subToolPalette(0, {manager->getTool("NoSuchTool"), toolInfo('C')});
    EXPECT_EQ(single.kind, Info::kTool);
    EXPECT_EQ(single.pointer, tool('C'));
    EXPECT_EQ(manager->subToolPalette(0, {AToolGUIManager::makeSeparator()}).kind, Info::kNothing);
}

TEST_F(PaletteTest, PopOutHeldBrieflyPostsItsCommandAndHeldLongOpensAndAPickReimagesIt)
{
    // Time stands still unless advance() is called, so the length of a press is exact and doesn't
    // depend on how fast the test runs.
    AManualClock clock(0);
    AClockScope scope(clock);
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    ASSERT_EQ(sub.kind, Info::kSubPalette);
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub});
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->getItemKind(1), AToolPalette::ePopOutItem);
    // It shows the sub-palette's first tool, with the triangle at the bottom right.
    EXPECT_EQ(palette->getItemID(1), tool('C')->GetCommandID());
    // The image is 16 by 15, so (15, 14) is its last pixel, the corner of the triangle.
    EXPECT_EQ(palette->getItemBitmap(1)->GetPixel(15, 14), RGB(0, 0, 0));

    // Held under 500 ms and released on itself: its command, no pop-up.
    palette->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(palette, 1));
    // 400 is less than the 500 needed, so the pump that follows has no pop-up to open.
    clock.advance(400);
    pumpAll();
    EXPECT_EQ(palette->getPopup(), nullptr);
    palette->SendMessage(WM_LBUTTONUP, 0, at(palette, 1));
    // The release only posts the command. Without this pump, commands would still be empty.
    pumpAll();
    EXPECT_EQ(commands, std::vector<int>{tool('C')->GetCommandID()});
    EXPECT_EQ(palette->getPopup(), nullptr);

    // Held 500 ms: the pop-up opens; released on the owner button it stays open.
    commands.clear();
    // The hold is counted from this press: the clock goes from 400 to 900, and the 400 of the
    // first press doesn't add to it.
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
    // The copy is already gone when the release returns, before any message is pumped, so popup
    // must not be used after this point.
    EXPECT_EQ(palette->getPopup(), nullptr);
    pumpAll();
    EXPECT_EQ(commands, std::vector<int>{tool('D')->GetCommandID()});
    // The command was only collected by pumpAll(), so the change of tool is reported by hand.
    palette->activeToolChanged(tool('D'));
    EXPECT_EQ(palette->getItemID(1), tool('D')->GetCommandID());
    EXPECT_TRUE(palette->getItemFlags(1) & AToolPalette::kFlagChecked);
    EXPECT_EQ(palette->getSelectedID(), tool('D')->GetCommandID());
    // The triangle must be there again, because the item has taken on another tool's image.
    EXPECT_EQ(palette->getItemBitmap(1)->GetPixel(15, 14), RGB(0, 0, 0));
    // Another tool unchecks it through the sub-palette.
    palette->activeToolChanged(tool('A'));
    // The item's own tool is D, not A. The check mark goes because none of the sub-palette's tools
    // is the active one any more.
    EXPECT_FALSE(palette->getItemFlags(1) & AToolPalette::kFlagChecked);
    EXPECT_TRUE(palette->getItemFlags(0) & AToolPalette::kFlagChecked);
}

TEST_F(PaletteTest, StoredChoicesComeBackAndAPaletteWithoutOneSelectsNothing)
{
    {
        AToolPalette palette;
        ASSERT_EQ(palette.create(main, 59500), 1);
        // Neither a stored choice nor an item exists yet, and -1 stands for no selection.
        EXPECT_EQ(palette.getSelectedID(), -1);
        palette.addItem(tool('A'));
        palette.addItem(tool('B'));
        palette.activeToolChanged(tool('B'));
        EXPECT_EQ(palette.getCurrentToolIndex(), 1);
    } // stores its choice
    // The first palette was destroyed at the end of the block, which is what writes the choice.
    // Creating this one inside the block would find nothing stored.
    AToolPalette again;
    ASSERT_EQ(again.create(main, 59500), 1);
    // No tool has been added to this palette, so the ID can only come from the stored choice.
    EXPECT_EQ(again.getSelectedID(), tool('B')->GetCommandID());
    AToolPalette other;
    // Choices are stored per palette ID, so the one kept for 59500 must not appear under 59501.
    ASSERT_EQ(other.create(main, 59501), 1);
    EXPECT_EQ(other.getSelectedID(), -1);
}

TEST_F(PaletteTest, HidingForThePreviewHidesTheVisiblePalettesOnly)
{
    AToolPalette* shown = manager->makeToolPalette(59424, {toolInfo('A')});
    AToolPalette* hidden = manager->makeToolPalette(59425, {toolInfo('B')});
    ASSERT_TRUE(shown && hidden);
    hidden->show(0);
    // The returned handles are exactly the palettes that were hidden by this call. Handing them
    // back to showPalettes() restores those and leaves alone the one that was hidden before.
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
    // E and f are taken by the two entries above, so both e's and both f's are passed over and c
    // becomes the mnemonic.
    menu.AppendMenu(MF_STRING, 3, "Effects");
    menu.AppendMenu(MF_STRING, 4, "\xC3\xA9t\xC3\xA9");       // "été": the t is the first ASCII letter
    menu.AppendMenu(MF_STRING, 5, "Fit\tCtrl+X");             // f and t are taken: i
    menu.AppendMenu(MF_STRING | MF_GRAYED, 6, "Fit\tCtrl+Q"); // all taken: none, not from the shortcut
    menu.AppendMenu(MF_STRING, 57616, "1 recent.vx");         // the first recent file keeps its text
    menu.AppendMenu(MF_STRING | MF_CHECKED, 7, "Options");
    manager->setMenuMnemonics(&menu);
    // Reads the text through the manager's helper and copies it into a std::string, so that the
    // comparisons don't depend on the local AString.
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
    // The entry goes into the submenu, but top is the menu that holds the item object. That is why
    // getItemCount() is asked of top below.
    top.mAppendMenu(sub, MF_OWNERDRAW, a, new CIconMenuItem(1, "Tool A", a, 0));
    // Key 46 is the Delete key, which must come out by name in the text. The cast is needed
    // because the flags combine to an int, which braces won't narrow.
    HACCEL table = CreateAcceleratorTable({ui::AAccelerator{
        static_cast<uint8_t>(ui::kAccelVirtKey | ui::kAccelControl | ui::kAccelShift), 46, a}});
    manager->updateMenu(top.GetSafeHmenu(), table);
    // The second call finds a text that already ends in the shortcut and has a mnemonic, and must
    // add neither again.
    manager->updateMenu(top.GetSafeHmenu(), table);
    AString text;
    ASSERT_TRUE(AToolGUIManager::menuItemText(CMenu::FromHandle(sub), 0, &text));
    EXPECT_STREQ(text.c_str(), "&Tool A\tCtrl+Shift+Delete");
    EXPECT_EQ(top.getItemCount(), 1); // the old item was replaced, not kept
    DestroyAcceleratorTable(table);
}

TEST_F(PaletteTest, TheFrameHandsTheEntriesOfAnOpenFileMenuToTheIconMenuHoldingThem)
{
    CIconMenu bar;
    ASSERT_TRUE(bar.CreateMenu());
    HMENU file = CreatePopupMenu();
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    bar.mAppendMenu(file, MF_OWNERDRAW, 57600, new CIconMenuItem(0, "&New\tCtrl+N", 57600, 57600));
    bar.mAppendMenu(file, MF_OWNERDRAW, 57601, new CIconMenuItem(0, "&Open...", 57601, 57601));
    bar.mAppendMenu(file, MF_OWNERDRAW | MF_CHECKED, 100, new CIconMenuItem(0, "Rulers", 100, 0));
    bar.mAppendMenu(file, MF_OWNERDRAW | MF_GRAYED, 57603,
                    new CIconMenuItem(0, "&Save\tCtrl+S", 57603, 57603));
    // The menu is attached to the frame because it is the frame that gets the measuring and
    // drawing requests and has to find the icon menu behind them.
    main->SetMenuHandle(bar.GetSafeHmenu());

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    bool shown = false;
    // Runs while TrackPopupMenuEx() below is waiting for input, so the pop-up's window is on the
    // screen and can be captured.
    agent.answerMenuWithInput([&](HWND window) {
        shown = true;
        CBitmap shot;
        ASSERT_EQ(composeWindow(window, &shot), 1);
        shot.WritePNG((::testing::TempDir() + "menu.png").c_str());
        RECT frame{}, item{};
        GetWindowRect(window, &frame);
        ASSERT_TRUE(GetMenuItemRect(nullptr, file, 0, &item));
        // Measured by the icon menu: at least 20 high, with room for the icon square.
        EXPECT_GE(item.bottom - item.top, 20);
        const COLORREF menuColour = gdi::GetSysColor(COLOR_MENU);
        // The item's rectangle is in screen coordinates, while the picture starts at the window's
        // corner, so the corner is subtracted.
        const int left = item.left - frame.left;
        const int top = item.top - frame.top;
        // The icon square is as wide as the entry is high, so the height serves for both
        // directions. The search stays 2 pixels inside it.
        const int side = item.bottom - item.top;
        // Drawn by it: the icon in the square at the left.
        bool icon = false;
        for (int y = top + 2; y < top + side - 2; ++y)
            for (int x = left + 2; x < left + side - 2; ++x)
                icon = icon || shot.GetPixel(x, y) != menuColour;
        EXPECT_TRUE(icon);
        // Escape closes the menu without a choice; otherwise the tracking call would go on
        // waiting.
        AInput::keyDown(VK_ESCAPE);
        AInput::keyUp(VK_ESCAPE);
    });
    // With TPM_RETURNCMD the result is the chosen command, and 0 means that none was chosen.
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 100, 100, main->m_hWnd, nullptr), 0);
    // Without this check the test would pass even if the menu never opened, as the checks in the
    // callback wouldn't have run.
    EXPECT_TRUE(shown);
    // The frame lives until TearDown but bar ends with this function, so the frame must let go of
    // the menu first.
    main->SetMenuHandle(nullptr);
}

TEST_F(PaletteTest, ThePrintPreviewHidesTheVisiblePalettesAndShowsThemAgain)
{
    AToolPalette* shown = manager->makeToolPalette(59424, {toolInfo('A')});
    AToolPalette* hidden = manager->makeToolPalette(59425, {toolInfo('B')});
    ASSERT_TRUE(shown && hidden);
    hidden->show(0);
    // Goes through the view, which takes no list of handles: what was hidden has to be remembered
    // between the two calls.
    view->HideGUI(0);
    EXPECT_FALSE(shown->IsVisible());
    view->RestoreGUI(0);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
}

TEST_F(PaletteTest, TooltipsCarryTheUndoTextAndTheShortcut)
{
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), toolInfo('B')});
    ASSERT_NE(palette, nullptr);
    // Without a string of its own the command has no tip; the shortcut follows in parentheses,
    // a blank shown as "Space".
    AToolPalette::setShortcutSource([&](unsigned id, AString& text) {
        if (id == tool('A')->GetCommandID())
            text = " ";
        else if (id == tool('B')->GetCommandID())
            text = "Ctrl+B";
        else
            return false;
        return true;
    });
    EXPECT_STREQ(palette->getTipText(0).c_str(), "No Tips (Space)");
    EXPECT_STREQ(palette->getTipText(1).c_str(), "No Tips (Ctrl+B)");
    // The bar's tooltip asks the palette for a button's text by its command.
    TOOLTIPTEXT request{};
    // The control ID in the header is the command, not the button's index.
    request.hdr = NMHDR{nullptr, tool('B')->GetCommandID(), TTN_NEEDTEXT};
    // The text pointer starts at the structure's own buffer, as a tooltip control sets it up; the
    // palette may fill that buffer or point elsewhere.
    request.lpszText = request.szText;
    palette->SendMessage(WM_NOTIFY, tool('B')->GetCommandID(), reinterpret_cast<LPARAM>(&request));
    ASSERT_NE(request.lpszText, nullptr);
    EXPECT_STREQ(request.lpszText, "No Tips (Ctrl+B)");
    AToolPalette::setShortcutSource(nullptr);
    // Without the profile's answer the main frame's accelerator table is read.
    const uint16_t b = tool('B')->GetCommandID();
    HACCEL table =
        CreateAcceleratorTable({ui::AAccelerator{static_cast<uint8_t>(ui::kAccelVirtKey), VK_SPACE, b}});
    main->m_hAccelTable = table;
    EXPECT_STREQ(palette->getTipText(1).c_str(), "No Tips (Space)");
    // The frame drops the table before it is destroyed, so it never holds a dead handle.
    main->m_hAccelTable = nullptr;
    DestroyAcceleratorTable(table);
    // With neither a source nor a table there is no shortcut, and the parentheses go with it.
    EXPECT_STREQ(palette->getTipText(0).c_str(), "No Tips");
    EXPECT_TRUE(palette->getTipText(-1).IsEmpty());
}

TEST_F(PaletteTest, DraggingOffAPopOutOpensItAtOnceAndFarAwayClosesIt)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub});
    ASSERT_NE(palette, nullptr);
    palette->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(palette, 1));
    // Off the button before the timer fired: the pop-up opens at once.
    RECT r{};
    palette->GetItemRect(1, &r);
    // The clock never moves in this test, so only this movement can have opened the pop-up, not
    // the timer.
    palette->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right + 5, r.top + 3));
    ASSERT_NE(palette->getPopup(), nullptr);
    // Further than 15 pixels from the palette: the button is released and the pop-up closed.
    palette->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(r.right + 400, r.top + 300));
    EXPECT_EQ(palette->getPopup(), nullptr);
    EXPECT_EQ(palette->getPressedID(), -1);
    pumpAll();
    // Leaving the palette cancelled the press, so not even the pop-out's own tool was posted.
    EXPECT_TRUE(commands.empty());
}

TEST_F(PaletteTest, PressingTheBackgroundOfAPopUpTearsTheSubPaletteOff)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    ASSERT_EQ(sub.kind, Info::kSubPalette);
    // The description's pointer is the sub-palette itself. The pop-up is a copy of it, so the two
    // must be told apart: the copy closes and the source is what appears.
    auto* source = static_cast<AToolPalette*>(sub.pointer);
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub});
    ASSERT_NE(palette, nullptr);
    EXPECT_FALSE(source->IsVisible());
    palette->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(palette, 1));
    clock.advance(500);
    pumpAll();
    AToolPalette* popup = palette->getPopup();
    ASSERT_NE(popup, nullptr);
    // The copy's background: past its last button, inside its client area.
    RECT client{}, last{};
    popup->GetClientRect(&client);
    popup->GetItemRect(popup->countItems() - 1, &last);
    // The client rectangle's right and bottom are exclusive, so this is its last pixel.
    const POINT background{client.right - 1, client.bottom - 1};
    // Confirms that the point lies past the last button in at least one direction. On a button the
    // press would pick a tool instead of tearing off.
    ASSERT_FALSE(background.x < last.right && background.y < last.bottom);
    popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(background.x, background.y));
    EXPECT_EQ(palette->getPopup(), nullptr);
    EXPECT_TRUE(source->IsVisible());
    EXPECT_TRUE(source->IsFloating());
    EXPECT_EQ(source->isShown(), 1);
    pumpAll();

    // Dragged far from a copy and its owner: torn off as well (the source floats already).
    source->show(0);
    // Opens the copy directly by item index, without a press or a timer.
    palette->popupBar(1);
    popup = palette->getPopup();
    ASSERT_NE(popup, nullptr);
    // The coordinates are signed 16-bit values, so -300 survives the packing and means a point
    // left of the copy.
    popup->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-300, 400));
    EXPECT_EQ(palette->getPopup(), nullptr);
    EXPECT_TRUE(source->IsVisible());
    pumpAll();
}

TEST_F(PaletteTest, ATornOffPaletteFollowsThePointerUntilTheRelease)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    // Clears pointer and button state left over from earlier tests, which would otherwise affect
    // the drag.
    AInput::reset();
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    auto* source = static_cast<AToolPalette*>(sub.pointer);
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub});
    ASSERT_NE(palette, nullptr);
    CRect client;
    main->GetClientRect(&client);
    APaletteDocking docking(client, 20);
    palette->place(docking, "DOCKING", "LEFT", 0, 0, 1);
    palette->popupBar(1);
    AToolPalette* popup = palette->getPopup();
    ASSERT_NE(popup, nullptr);
    // A press on the copy's background, on the screen.
    RECT inside{};
    popup->GetClientRect(&inside);
    CPoint press(inside.right - 1, inside.bottom - 1);
    // The input functions take screen positions, while the background point was found in client
    // coordinates.
    popup->ClientToScreen(&press);
    AInput::mouseMove(press.x, press.y);
    AInput::mouseDown(AInput::Button::left, press.x, press.y);
    pumpAll();
    ASSERT_EQ(palette->getPopup(), nullptr);
    ASSERT_TRUE(source->IsFloating());
    ASSERT_NE(source->GetFloatingFrame(), nullptr);
    CRect floated;
    // Measured before any movement, as the starting point for the distance checked at the end.
    source->GetFloatingFrame()->GetWindowRect(&floated);
    // The press goes on as a drag of the torn-off palette: it holds the pointer, and the release
    // leaves it where the pointer took it, still floating.
    EXPECT_EQ(GetCapture(), source->m_hWnd);
    ASSERT_NE(source->m_pDockContext, nullptr);
    EXPECT_TRUE(source->m_pDockContext->IsDragging());
    // Four steps of (30, 20) add up to (120, 80), the point of the release. Pumping after each one
    // lets the drag follow the pointer instead of seeing a single jump.
    for (int step = 1; step <= 4; ++step) {
        AInput::mouseMove(press.x + 30 * step, press.y + 20 * step);
        pumpAll();
    }
    // Pressing alone made the context drag; after these moves it must be tracking as well.
    EXPECT_TRUE(source->m_pDockContext->IsTracking());
    AInput::mouseUp(AInput::Button::left, press.x + 120, press.y + 80);
    pumpAll();
    EXPECT_FALSE(source->m_pDockContext->IsDragging());
    ASSERT_TRUE(source->IsFloating());
    ASSERT_NE(source->GetFloatingFrame(), nullptr);
    CRect dropped;
    source->GetFloatingFrame()->GetWindowRect(&dropped);
    EXPECT_EQ(dropped.left - floated.left, 120);
    EXPECT_EQ(dropped.top - floated.top, 80);
    EXPECT_NE(GetCapture(), source->m_hWnd);
}

TEST_F(PaletteTest, ADoubleClickReachesTheToolWithTheKeys)
{
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A')});
    ASSERT_NE(palette, nullptr);
    // The call log is shared by the recording tools, so entries from the set-up are removed before
    // the double click.
    tooltest::g_calls.clear();
    palette->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, at(palette, 0));
    EXPECT_NE(std::find(tooltest::g_calls.begin(), tooltest::g_calls.end(), "A.onToolDblClk"),
              tooltest::g_calls.end());
}

TEST_F(PaletteTest, PlacingDocksOnTheNamedSideInOrderOrFloatsAndHidesWhenAsked)
{
    AToolPalette* first = manager->makeToolPalette(59424, {toolInfo('A'), toolInfo('B')});
    AToolPalette* second = manager->makeToolPalette(59425, {toolInfo('C')});
    AToolPalette* floating = manager->makeToolPalette(59426, {toolInfo('D')});
    AToolPalette* top = manager->makeToolPalette(59427, {toolInfo('E')});
    ASSERT_TRUE(first && second && floating && top);
    CRect client;
    main->GetClientRect(&client);
    APaletteDocking docking(client, 20);
    // VERT counts as the left side, so this palette and the next one share a column.
    EXPECT_EQ(first->place(docking, "DOCKING", "VERT", 0, 0, 1), CPoint(0, 0));
    // An empty mode still docks. The palette starts at y 48: the first one's two buttons of 22
    // plus 4. It takes its place in the column although it is hidden.
    EXPECT_EQ(second->place(docking, "", "LEFT", 0, 0, 0), CPoint(0, 2 * 22 + 4));
    // The top has its own running position, so it starts at the corner in spite of the two
    // palettes on the left.
    EXPECT_EQ(top->place(docking, "DOCKING", "TOP", 0, 0, 1), CPoint(0, 0));
    // The position returned is not the pair passed in: 10 and 30 come back as (30, 50).
    EXPECT_EQ(floating->place(docking, "FLOATING", "", 10, 30, 1), CPoint(30, 50));
    EXPECT_EQ(first->GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(second->GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(top->GetDockBarID(), static_cast<UINT>(AFX_IDW_DOCKBAR_TOP));
    EXPECT_TRUE(floating->IsFloating());
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible()); // HIDE
    EXPECT_FALSE(first->IsHorz());
    // HORZ counts as the bottom, and a side with no name falls back to the right.
    EXPECT_EQ(AToolPalette::dockSideOf("HORZ"), static_cast<UINT>(AFX_IDW_DOCKBAR_BOTTOM));
    EXPECT_EQ(AToolPalette::dockSideOf("RIGHT"), static_cast<UINT>(AFX_IDW_DOCKBAR_RIGHT));
    EXPECT_EQ(AToolPalette::dockSideOf(""), static_cast<UINT>(AFX_IDW_DOCKBAR_RIGHT));
}

TEST_F(PaletteTest, TheUndoToolsTipNamesTheStepItWouldUndo)
{
    auto* undo = new UndoTool;
    engine->addTool(undo); // the engine owns it
    // Found by class name, so the tool must have been added to the engine first.
    AToolPalette* palette = manager->makeToolPalette(59424, {manager->getTool("AEditUndoTool")});
    ASSERT_NE(palette, nullptr);
    // Nothing has been changed yet, so there is no undo text to add.
    EXPECT_STREQ(palette->getTipText(0).c_str(), "No Tips");
    ALayer* layer = addLayer();
    auto* square = new tooltest::Square(0, 0);
    layer->insertChild(square, nullptr, 0);
    // preChangeObject() below is given no object, so the square is selected beforehand.
    view->getSelection()->addSelection(square, 0, 0);
    RecordingTool* editor = tool('C');
    editor->setDirtyDB(1);
    editor->preChangeObject(0, nullptr);
    // The move lies between preChangeObject() and postChangeObject(), which together record it as
    // one undo step under the name given.
    square->onMove(1, 0);
    AString name("Move");
    editor->postChangeObject(&name, ATool::eTransEnd, ATool::eRepeatNever);
    ASSERT_STREQ(history()->getUndoString(), "Move");
    // The palette is the same one as before the change, so the tip must be put together at each
    // request and not kept from the first.
    EXPECT_STREQ(palette->getTipText(0).c_str(), "No Tips Move");
}

TEST_F(PaletteTest, APictureOfTheFrameShowsTheCheckedPopOutWithItsTriangle)
{
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D')});
    AToolPalette* palette = manager->makeToolPalette(
        59424, {toolInfo('A'), sub, AToolGUIManager::makeSeparator(), toolInfo('B')});
    ASSERT_NE(palette, nullptr);
    palette->activeToolChanged(tool('D'));
    // The palettes need their final positions before the picture is taken, since the pixels below
    // are worked out from them.
    main->RecalcLayout();
    pumpAll();
    CBitmap shot;
    ASSERT_EQ(composeWindow(main->m_hWnd, &shot), 1);
    shot.WritePNG((::testing::TempDir() + "palettes.png").c_str());
    RECT button{}, frame{};
    palette->GetItemRect(1, &button);
    CRect onScreen(button);
    palette->ClientToScreen(&onScreen);
    main->GetWindowRect(&frame);
    // The image is centred in the 24 x 22 button and pushed in by one pixel while checked: its
    // bottom-right pixel is the triangle's.
    const int x = onScreen.left - frame.left + (24 - 16) / 2 + 1;
    const int y = onScreen.top - frame.top + (22 - 15) / 2 + 1;
    EXPECT_EQ(shot.GetPixel(x + 15, y + 14), RGB(0, 0, 0));
    // The checked button is drawn sunken: shadow along its top-left edge.
    EXPECT_EQ(shot.GetPixel(onScreen.left - frame.left, onScreen.top - frame.top),
              gdi::GetSysColor(COLOR_BTNSHADOW));
    // The same corner of the unchecked button is compared, so the shadow above is shown to come
    // from the checked state.
    RECT plain{};
    palette->GetItemRect(0, &plain);
    CRect plainOnScreen(plain);
    palette->ClientToScreen(&plainOnScreen);
    EXPECT_NE(shot.GetPixel(plainOnScreen.left - frame.left, plainOnScreen.top - frame.top),
              gdi::GetSysColor(COLOR_BTNSHADOW));
}

TEST(ToolGUIStrings, TheProfileMessagesAndTheSpaceKeyHaveTheirTexts)
{
    // The texts are compared exactly, so spacing matters, including the two blanks after "Try" in
    // 10515.
    const std::pair<unsigned, const char*> texts[] = {
        {2035, "Command not valid for context menu"},
        {2036, "Submenus not supported for context menus."},
        {2061, "Space"},
        {10510, "Command %1 is not registered."},
        {10515, "The profile you are using is corrupted. Try  running Clear Preferences."},
        {10516, "This profile is corrupted. Try using another one"},
    };
    for (const auto& [id, text] : texts) {
        AString loaded;
        // Stops at the first ID that can't be loaded, and the message names it.
        ASSERT_TRUE(loaded.LoadString(id)) << id;
        EXPECT_STREQ(loaded.c_str(), text);
    }
}

TEST_F(PaletteTest, TheContextMenuListsThePalettesAndTogglesTheChosenOne)
{
    AToolPalette* first = manager->makeToolPalette(59424, {toolInfo('A')});
    AToolPalette* second = manager->makeToolPalette(59425, {toolInfo('B')});
    ASSERT_TRUE(first && second);
    first->setName("Tools");
    second->setName("More");
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The answer is set before the message is sent, because the menu opens and waits for a choice
    // inside SendMessage().
    agent.answerMenu(2); // the second palette's entry
    first->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(first->m_hWnd), MAKELPARAM(10, 10));
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible());
    // Set again for the second menu. The same entry now shows the palette it hid before.
    agent.answerMenu(2);
    first->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(first->m_hWnd), MAKELPARAM(10, 10));
    EXPECT_TRUE(second->IsVisible());
}

TEST_F(PaletteTest, APopUpCopyFloatsWithoutACaptionBelowAWidePalettesButton)
{
    AManualClock clock(0);
    AClockScope scope(clock);
    const Info sub = manager->subToolPalette(0, {toolInfo('C'), toolInfo('D'), toolInfo('E')});
    AToolPalette* palette = manager->makeToolPalette(59424, {toolInfo('A'), sub, toolInfo('B')});
    ASSERT_NE(palette, nullptr);
    // The layout must be done first: the palette's shape decides on which side of the button the
    // copy opens.
    main->RecalcLayout(); // a bar along the top: wider than tall
    palette->popupBar(1);
    AToolPalette* popup = palette->getPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->IsHorz()); // one column
    RECT button{}, copy{};
    palette->GetItemRect(1, &button);
    CRect onScreen(button);
    palette->ClientToScreen(&onScreen);
    ::GetWindowRect(::GetParent(popup->m_hWnd), &copy);
    // The copy's position is its parent frame's: flush with the button's left edge and starting
    // where the button ends.
    EXPECT_EQ(copy.left, onScreen.left);
    EXPECT_EQ(copy.top, onScreen.bottom);
    // WS_CAPTION is made of two bits, so a false result means that both are absent.
    EXPECT_FALSE(::GetWindowLongPtr(::GetParent(popup->m_hWnd), GWL_STYLE) & WS_CAPTION);
    // Closed here so that no copy is left open when TearDown destroys the manager.
    palette->closePopup();
    pumpAll();
}

TEST_F(PaletteTest, StoredChoicesSurviveARestartOfTheApplication)
{
    {
        AToolPalette palette;
        ASSERT_EQ(palette.create(main, 59600), 1);
        palette.addItem(tool('A'));
        palette.addItem(tool('B'));
        palette.activeToolChanged(tool('B'));
    } // stores its choice
    // Follows TearDown's order. Giving the application its own main window back before it stops
    // lets the test's frame live on through the restart.
    manager.reset();
    app->m_pMainWnd = m_oldMain;
    closeDocument();
    stopApp(); // the registry hive stays
    startApp();
    // The tools are new objects after the restart, so the choice can only be matched by command
    // ID.
    registerTools();
    // The pointer saved in SetUp belonged to the stopped application, so it is read again for
    // TearDown to restore.
    m_oldMain = app->m_pMainWnd;
    app->m_pMainWnd = main;
    manager = std::make_unique<AToolGUIManager>();
    AToolPalette again;
    ASSERT_EQ(again.create(main, 59600), 1);
    EXPECT_EQ(again.getSelectedID(), tool('B')->GetCommandID());
}

} // namespace
