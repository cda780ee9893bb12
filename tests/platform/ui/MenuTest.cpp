// Menus: building and editing by position and by command, resources, stale handles; tracked
// pop-ups answered by the scripted agent or driven by keys, mnemonics, WM_MENUCHAR and the mouse;
// owner-drawn items; menu bars.

#include "WindowTestSupport.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "ui/menu/CMenu.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// Runs menu loops against a window whose procedure logs the messages it receives, then compares
// the returned command, the logged messages and sampled pixels with what the menu resource or the
// test's own items call for. The fixture creates that window and installs a scripted agent, which
// answers a prompt with a command id or runs a callback that queues input for the loop. Tracking
// returns when the menu has ended, so a test must queue its answers before the call and read the
// log after it. Log and input state outlive a single test: SetUp empties both, and TearDown resets
// the input again.
constexpr char kModule[] = "uitest";

// The owner of tracked menus: records, measures and draws owner-drawn items (red, 120 × 20) and
// answers WM_MENUCHAR for 'q' with "execute position 1".
LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before it is answered, so a test sees the message whichever branch handles it.
    MessageLog::instance().add(Logged{window, message, wParam, lParam});
    switch (message) {
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemWidth = 120;
        measure->itemHeight = 20;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // The handle may have no CDC behind it; the item then stays unpainted but is still
        // reported as handled.
        if (CDC* dc = dcFromHandle(draw->hDC))
            dc->FillSolidRect(
                ARect{draw->rcItem.left, draw->rcItem.top, draw->rcItem.right, draw->rcItem.bottom},
                (draw->itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(255, 0, 0));
        return TRUE;
    }
    case WM_MENUCHAR:
        // The low word holds the character typed, the high word the kind of menu. The answer packs
        // a zero-based position in its low word and the action in its high word, so in the File
        // menu 'q' executes "Open...", command 101. Any other character gets 0, which tells the
        // menu to ignore it.
        if (LOWORD(wParam) == 'q')
            return MAKELONG(1, MNC_EXECUTE);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

const char kOwner[] = "TestMenuOwner";

// Owns what the tests share: an active, focused owner window, the menu loaded from the resource,
// and the agent that answers while the test runs.
class Menus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        static std::once_flag once;
        // SetUp runs again for each test, but a window class stays registered for the process, so
        // it is registered once.
        std::call_once(once, [] {
            WNDCLASS c{};
            c.lpfnWndProc = &ownerProcedure;
            c.lpszClassName = kOwner;
            RegisterClass(&c);
        });
        m_owner = CreateWindowEx(0, kOwner, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
        SetActiveWindow(m_owner);
        SetFocus(m_owner);
        // Creation, activation and focus produce messages of their own. They are dispatched and
        // then dropped from the log, so a test starts counting from nothing.
        pumpWaiting();
        MessageLog::instance().take();
    }
    void TearDown() override
    {
        // Null when the test loaded no menu or destroyed it itself. Destroying the bar destroys
        // its sub-menus too, so handles from GetSubMenu need no cleanup.
        if (m_menu)
            DestroyMenu(m_menu);
        DestroyWindow(m_owner);
        pumpWaiting();
        AInput::reset();
    }
    // Keeps the whole bar in m_menu for TearDown and returns its first sub-menu, which the bar
    // still owns. m_menu holds one handle, so a second call in the same test would lose the first
    // menu.
    HMENU loadFileMenu()
    {
        m_menu = LoadMenu(kModule, 400);
        return GetSubMenu(m_menu, 0);
    }
    // Queues both halves of a key stroke; nothing reacts until a message loop takes them.
    static void press(UINT key)
    {
        AInput::keyDown(key);
        AInput::keyUp(key);
    }

    HWND m_owner = nullptr;
    HMENU m_menu = nullptr;
    AScriptedAgent m_agent;
    // Declared after m_agent, so it is built after the agent and destroyed before it; the
    // installed agent never outlives its scope.
    AUserAgentScope m_scope{m_agent};
};

std::string itemText(HMENU menu, UINT item, UINT flags)
{
    // Zeroed first, so a lookup that fails yields an empty string, which the cases for missing
    // items rely on. Text beyond 63 characters would be cut off.
    char buffer[64] = {};
    GetMenuString(menu, item, buffer, sizeof buffer, flags);
    return buffer;
}

TEST_F(Menus, ResourceMenusHaveTheirItemsAndStates)
{
    HMENU file = loadFileMenu();
    ASSERT_NE(m_menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(m_menu), 2);
    EXPECT_EQ(GetMenuItemCount(file), 5);
    EXPECT_EQ(GetMenuItemID(m_menu, 0), static_cast<UINT>(-1)); // a sub-menu
    struct Case {
        HMENU menu;
        UINT item;
        UINT flags;
        // The value GetMenuState should return. For a sub-menu the flags are in the low byte and
        // its item count in the next one: "&Recent" with two items gives MF_POPUP | 0x200. A
        // missing item gives -1, that is all bits set.
        UINT state;
        const char* text;
    };
    HMENU edit = GetSubMenu(m_menu, 1);
    const Case cases[] = {
        {file, 0, MF_BYPOSITION, 0, "&New\tCtrl+N"},
        {file, 2, MF_BYPOSITION, MF_SEPARATOR, ""},
        {file, 3, MF_BYPOSITION, MF_POPUP | (2u << 8), "&Recent"},
        {file, 102, MF_BYCOMMAND, MF_GRAYED, "E&xit"},
        {m_menu, 111, MF_BYCOMMAND, 0, "&2 two.vxd"}, // found in the sub-menus
        {edit, 200, MF_BYCOMMAND, MF_CHECKED, "&Undo"},
        {file, 999, MF_BYCOMMAND, static_cast<UINT>(-1), ""},
        {file, 9, MF_BYPOSITION, static_cast<UINT>(-1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetMenuState(c.menu, c.item, c.flags), c.state);
        EXPECT_EQ(itemText(c.menu, c.item, c.flags), c.text);
    }
    std::string error;
    // A failed load returns null and explains itself through the optional error string, naming
    // both the module and the menu number.
    EXPECT_EQ(LoadMenu(kModule, 499, &error), nullptr);
    EXPECT_EQ(error, "module \"uitest\" has no menu 499");
    EXPECT_EQ(LoadMenu("nomodule", 400, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(Menus, EditingByPositionAndByCommand)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    EXPECT_TRUE(menu.AppendMenu(MF_STRING, 10, "ten"));
    EXPECT_TRUE(menu.AppendMenu(MF_SEPARATOR));
    EXPECT_TRUE(menu.AppendMenu(MF_STRING, 30, "thirty"));
    EXPECT_TRUE(menu.InsertMenu(30, MF_BYCOMMAND, 20, "twenty"));
    EXPECT_TRUE(menu.InsertMenu(0, MF_BYPOSITION, 5, "five"));
    EXPECT_TRUE(menu.InsertMenu(static_cast<UINT>(-1), MF_BYPOSITION, 40, "forty"));
    EXPECT_FALSE(menu.InsertMenu(77, MF_BYCOMMAND, 1, "nowhere"));
    // Traced: the appends give 10, 0, 30; inserting before command 30 gives 10, 0, 20, 30;
    // position 0 puts 5 in front; position -1 appends 40. The refused insert before the unknown
    // command 77 leaves no trace. The separator reports id 0.
    const UINT ids[] = {5, 10, 0, 20, 30, 40};
    ASSERT_EQ(menu.GetMenuItemCount(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(menu.GetMenuItemID(i), ids[i]) << i;

    // Enabling and checking answer the previous state.
    EXPECT_EQ(menu.EnableMenuItem(20, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // Position 3 is command 20, the item just grayed, so the previous state answered here is
    // MF_GRAYED. This also shows that both ways of addressing reach the same item.
    EXPECT_EQ(menu.EnableMenuItem(3, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(menu.EnableMenuItem(99, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));
    EXPECT_EQ(menu.CheckMenuItem(10, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItem(10, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    // Checks 30 and clears the other items of the group from 20 to 40.
    EXPECT_TRUE(menu.CheckMenuRadioItem(20, 40, 30, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuState(30, MF_BYCOMMAND), MF_CHECKED);

    // Owner-drawn items keep their data; modifying keeps the default mark.
    EXPECT_TRUE(menu.ModifyMenu(10, MF_BYCOMMAND | MF_OWNERDRAW, 11, ULONG_PTR{0xABCD}));
    MENUITEMINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
    // TRUE looks up by position. ModifyMenu replaced the item in place, so it is still at position
    // 1 although its id changed from 10 to 11.
    ASSERT_TRUE(menu.GetMenuItemInfo(1, &info, TRUE));
    EXPECT_EQ(info.fType, MFT_OWNERDRAW);
    EXPECT_EQ(info.wID, 11u);
    EXPECT_EQ(info.dwItemData, 0xABCDu);
    char text[8] = {};
    // The structure is used again with another mask. The buffer and its size must be set before
    // the call, because cch is read as the capacity and overwritten with the length.
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    ASSERT_TRUE(menu.GetMenuItemInfo(30, &info, FALSE));
    EXPECT_STREQ(text, "thirty");
    // The length leaves out the terminating null: 8 went in as the capacity, 6 comes back for
    // "thirty".
    EXPECT_EQ(info.cch, 6u);

    // A removed sub-menu lives on; a deleted one is destroyed.
    HMENU kept = CreatePopupMenu();
    HMENU gone = CreatePopupMenu();
    EXPECT_TRUE(menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(kept), "kept"));
    EXPECT_TRUE(menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(gone), "gone"));
    // The menu had six items, so "kept" sits at 6 and "gone" at 7. Removing the first moves the
    // second down to 6, which is why both calls use the same position.
    EXPECT_TRUE(menu.RemoveMenu(6, MF_BYPOSITION));
    EXPECT_TRUE(menu.DeleteMenu(6, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    EXPECT_FALSE(IsMenu(gone));
    // After RemoveMenu no parent owns this menu, so the test has to destroy it. The handle is then
    // dead, and appending it as a sub-menu must fail.
    EXPECT_TRUE(DestroyMenu(kept));
    EXPECT_FALSE(menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(kept), "stale"));
}

TEST_F(Menus, ASecondDestroyIsRefusedHarmlessly)
{
    // A sub-menu goes with its parent; destroying it (or the parent) again is refused.
    HMENU file = loadFileMenu();
    HMENU recent = GetSubMenu(file, 3);
    ASSERT_TRUE(IsMenu(recent));
    EXPECT_TRUE(DestroyMenu(m_menu));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(recent));
    EXPECT_FALSE(DestroyMenu(recent));
    EXPECT_FALSE(DestroyMenu(m_menu));
    // Queries on a dead handle answer with their failure values, -1 and null, instead of reaching
    // into the destroyed menu.
    EXPECT_EQ(GetMenuItemCount(m_menu), -1);
    EXPECT_EQ(GetSubMenu(m_menu, 0), nullptr);
    // Already destroyed above; cleared so that TearDown does not try again.
    m_menu = nullptr;

    // An object whose menu was destroyed through its handle destroys nothing else later.
    auto menu = std::make_unique<CMenu>();
    ASSERT_TRUE(menu->CreatePopupMenu());
    // Copied out because the object is gone by the time the handle is asked about again.
    HMENU handle = menu->m_hMenu;
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), menu.get());
    EXPECT_TRUE(DestroyMenu(handle));
    // Runs the destructor on an object whose menu no longer exists. Afterwards the handle must no
    // longer map to the object, and FromHandle must not make a new wrapper for it.
    menu.reset();
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), nullptr);
    EXPECT_FALSE(DestroyMenu(handle));
    EXPECT_EQ(CMenu::FromHandle(handle), nullptr);
}

// The agent chooses a command without any input being played. With TPM_RETURNCMD the call returns
// the command; without it the call returns TRUE and the command arrives as a posted WM_COMMAND.
TEST_F(Menus, ATrackedMenuReturnsTheScriptedCommand)
{
    HMENU file = loadFileMenu();
    struct Case {
        const char* name;
        UINT flags;
        int scripted; // -1: no answer in the script
        BOOL result;
        // The command expected in WM_COMMAND, or 0 when none may be posted.
        UINT posted;
    };
    const Case cases[] = {
        {"returned", TPM_RETURNCMD | TPM_RIGHTBUTTON, 101, 101, 0},
        {"in a sub-menu", TPM_RETURNCMD, 111, 111, 0},
        {"posted", TPM_RIGHTBUTTON, 100, TRUE, 100},
        {"cancelled", TPM_RETURNCMD, 0, 0, 0},
        {"grayed item refused", TPM_RETURNCMD, 102, 0, 0},
        {"unknown command refused", TPM_RETURNCMD, 4242, 0, 0},
        {"unscripted", TPM_RETURNCMD, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the answers and recorded prompts of the previous case, so the count of one prompt
        // below belongs to this case.
        m_agent.clear();
        if (c.scripted >= 0)
            m_agent.answerMenu(static_cast<unsigned>(c.scripted));
        EXPECT_EQ(TrackPopupMenuEx(file, c.flags, 120, 90, m_owner, nullptr), c.result);
        const auto prompts = m_agent.prompts();
        // One prompt covers the menu together with its sub-menus, even when the scripted command
        // 111 lies in "Recent".
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].kind, AUserPrompt::Kind::Menu);
        // The agent sees the texts without their mnemonic ampersands, a separator as "-", and the
        // shortcut still behind its tab.
        EXPECT_EQ(prompts[0].choices,
                  (std::vector<std::string>{"New\tCtrl+N", "Open...", "-", "Recent", "Exit"}));
        const auto log = [&] {
            // WM_COMMAND is posted, not sent, so it reaches the owner's procedure and the log only
            // once the queue is pumped.
            pumpWaiting();
            return MessageLog::instance().take(
                {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MENUSELECT, WM_EXITMENULOOP, WM_COMMAND});
        }();
        // A fatal check, because the lines below index the first four entries.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[0].message, WM_ENTERMENULOOP);
        EXPECT_EQ(log[1].message, WM_INITMENUPOPUP);
        EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(file));
        EXPECT_EQ(log[2].message, WM_MENUSELECT);
        // Flags of 0xFFFF with item 0 are how WM_MENUSELECT reports that the menu has closed.
        EXPECT_EQ(log[2].wParam, MAKEWPARAM(0, 0xFFFF));
        EXPECT_EQ(log[3].message, WM_EXITMENULOOP);
        EXPECT_EQ(log.size(), c.posted ? 5u : 4u);
        if (c.posted) {
            EXPECT_EQ(log[4].wParam, MAKEWPARAM(static_cast<WORD>(c.posted), 0));
        }
    }
    // No owner, no menu: nothing shows.
    EXPECT_FALSE(TrackPopupMenuEx(file, TPM_RETURNCMD, 0, 0, nullptr, nullptr));
    // A handle that was valid once must be refused like a missing one, even with a proper owner.
    HMENU stale = CreatePopupMenu();
    DestroyMenu(stale);
    EXPECT_FALSE(TrackPopupMenuEx(stale, TPM_RETURNCMD, 0, 0, m_owner, nullptr));
}

TEST_F(Menus, KeysAndMnemonicsDriveTheMenu)
{
    HMENU file = loadFileMenu();
    // Exactly one of the two fields is set in a step; a key of 0 means the character counts.
    struct Step {
        UINT key;           // a key pressed, or 0
        char32_t charTyped; // else a character typed
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        BOOL result;
    };
    // Traced on New, Open..., separator, Recent, Exit: the first Down selects New (100), the
    // second Open... (101), the third skips the separator and lands on Recent. Right opens it with
    // 110 selected, so one more Down reaches 111. After Left, Up skips the separator again, back
    // to 101. Up with nothing selected wraps to Exit, which is grayed, so Enter yields no command.
    const Case cases[] = {
        {"down enter", {{VK_DOWN, 0}, {VK_RETURN, 0}}, 100},
        {"down down enter", {{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}, 101},
        {"separator skipped, right into the sub-menu",
         {{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RIGHT, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}},
         111},
        {"left closes the sub-menu",
         {{VK_DOWN, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RIGHT, 0}, {VK_LEFT, 0}, {VK_UP, 0}, {VK_RETURN, 0}},
         101},
        {"up wraps to a grayed item", {{VK_UP, 0}, {VK_RETURN, 0}}, 0},
        {"escape", {{VK_ESCAPE, 0}}, 0},
        {"mnemonic", {{0, U'o'}}, 101},
        {"mnemonic upper case", {{0, U'N'}}, 100},
        {"mnemonic into a sub-menu", {{0, U'r'}, {0, U'1'}}, 110},
        {"WM_MENUCHAR executes", {{0, U'q'}}, 101},
        {"WM_MENUCHAR ignores, input runs out", {{0, U'w'}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        // Queues the whole sequence in one go while TrackPopupMenuEx is running. Capturing the
        // case by reference works because the callback runs inside that call.
        m_agent.answerMenuWithInput([&](HWND) {
            for (const Step& step : c.steps) {
                if (step.key)
                    press(step.key);
                else
                    AInput::character(step.charTyped);
            }
        });
        MessageLog::instance().take();
        EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 120, 90, m_owner, nullptr), c.result);
        const auto chars = MessageLog::instance().take({WM_MENUCHAR});
        // Only characters matching no mnemonic are passed to the owner, so 'q' and 'w' give
        // exactly one WM_MENUCHAR and the other cases none. Its wParam pairs the character with
        // MF_POPUP, and its lParam names the menu that was open.
        if (c.steps.back().charTyped == U'q' || c.steps.back().charTyped == U'w') {
            ASSERT_EQ(chars.size(), 1u);
            EXPECT_EQ(chars[0].wParam, MAKEWPARAM(static_cast<WORD>(c.steps.back().charTyped), MF_POPUP));
            EXPECT_EQ(chars[0].lParam, reinterpret_cast<LPARAM>(file));
        } else {
            EXPECT_TRUE(chars.empty());
        }
    }
}

TEST_F(Menus, TheMouseOpensSubMenusAndPicks)
{
    HMENU file = loadFileMenu();
    HMENU recent = GetSubMenu(file, 3);
    struct Case {
        const char* name;
        bool intoSubMenu;
        bool outside;
        BOOL result;
    };
    const Case cases[] = {
        {"click an item", false, false, 101},
        {"hover a sub-menu and click in it", true, false, 111},
        {"click outside", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_agent.clear();
        MessageLog::instance().take();
        // An ASSERT in here leaves the callback, not the test; the result check after tracking
        // still runs.
        m_agent.answerMenuWithInput([&](HWND) {
            RECT r{};
            if (c.outside) {
                // The popup opens at (120, 90), so (5, 5) lies outside it and the click cancels.
                AInput::click(AInput::Button::left, 5, 5);
                return;
            }
            if (!c.intoSubMenu) {
                // Item rectangles are in screen coordinates, the same as the input functions take.
                // They can be asked for here because the menu is already showing.
                ASSERT_TRUE(GetMenuItemRect(nullptr, file, 1, &r));
                AInput::mouseMove(r.left + 5, r.top + 2);
                AInput::click(AInput::Button::left, r.left + 5, r.top + 2);
                return;
            }
            ASSERT_TRUE(GetMenuItemRect(nullptr, file, 3, &r));
            // Moves without clicking. The sub-menu has no rectangle until the loop has handled
            // this move, so the click must wait for the second callback.
            AInput::mouseMove(r.left + 5, r.top + 2);
        });
        // Asked again once the move has opened the sub-menu.
        if (c.intoSubMenu)
            m_agent.answerMenuWithInput([&](HWND) {
                RECT r{};
                ASSERT_TRUE(GetMenuItemRect(nullptr, recent, 1, &r));
                AInput::mouseMove(r.left + 5, r.top + 2);
                AInput::click(AInput::Button::left, r.left + 5, r.top + 2);
            });
        EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 120, 90, m_owner, nullptr), c.result);
        if (c.intoSubMenu) {
            const auto init = MessageLog::instance().take({WM_INITMENUPOPUP});
            ASSERT_EQ(init.size(), 2u);
            EXPECT_EQ(init[1].wParam, reinterpret_cast<WPARAM>(recent));
            // The low word is the sub-menu's position in its parent, 3 for Recent; the high word 0
            // says it is not a window menu.
            EXPECT_EQ(init[1].lParam, MAKELPARAM(3, 0));
        }
    }
}

TEST_F(Menus, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_OWNERDRAW, 7, ULONG_PTR{77});
    menu.AppendMenu(MF_STRING, 8, "&Plain text");
    m_agent.answerMenuWithInput([&](HWND window) {
        RECT frame{}, item{};
        GetWindowRect(window, &frame);
        ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 0, &item));
        // The height is exactly what the owner measured, but the width is a minimum, since the
        // popup may be wider than this item needs.
        EXPECT_EQ(item.bottom - item.top, 20);
        EXPECT_GE(item.right - item.left, 120);
        CBitmap shot;
        ASSERT_EQ(composeWindow(window, &shot), 1);
        // The item is in screen coordinates and the picture starts at the window's corner, so the
        // frame's origin is subtracted. Red, not blue, is expected because no key has selected the
        // item yet.
        EXPECT_EQ(shot.GetPixel(item.left - frame.left + 10, item.top - frame.top + 10), RGB(255, 0, 0));
        const auto dir = std::filesystem::path(VX_BINARY_DIR);
        EXPECT_EQ(WriteWindowPNG(window, (dir / "ui-menu-ownerdraw.png").c_str()), 1);
        press(VK_ESCAPE);
    });
    EXPECT_EQ(menu.TrackPopupMenuEx(TPM_RETURNCMD, 30, 30, CWnd::FromHandle(m_owner), nullptr), 0);
    const auto log = MessageLog::instance().take({WM_MEASUREITEM, WM_DRAWITEM});
    // Measuring must come before drawing, as the popup's size depends on it. More draws may
    // follow, hence the lower bound.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].message, WM_MEASUREITEM);
    EXPECT_EQ(log[1].message, WM_DRAWITEM);
    // CWnd::FromHandle may have made a temporary wrapper for the fixture's window; the map is
    // emptied before that window is destroyed.
    CWnd::DeleteTempMap();
}

// A menu object that measures its owner-drawn items as 90 × 24 and draws them green, remembering
// the items it was asked about.
class AGreenMenu : public CMenu
{
  public:
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override
    {
        // Recorded so a test can tell which items were asked about and how often.
        measured.push_back(measure->itemID);
        measure->itemWidth = 90;
        measure->itemHeight = 24;
    }
    void DrawItem(LPDRAWITEMSTRUCT draw) override
    {
        drawn.push_back(draw->itemID);
        data = draw->itemData;
        if (CDC* dc = dcFromHandle(draw->hDC))
            dc->FillSolidRect(
                ARect{draw->rcItem.left, draw->rcItem.top, draw->rcItem.right, draw->rcItem.bottom},
                RGB(0, 160, 0));
    }
    std::vector<UINT> measured;
    std::vector<UINT> drawn;
    // Item data of the latest draw, to show that the value given to AppendMenu reaches DrawItem.
    ULONG_PTR data = 0;
};

TEST_F(Menus, AWindowWithoutHandlersHandsOwnerDrawnItemsToTheMenuObject)
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS c{};
        // The default procedure is used directly, so nothing in the window answers WM_MEASUREITEM
        // or WM_DRAWITEM and the default handling has to find the menu object. This window's
        // messages do not go through ownerProcedure either, so the test reads the object's own
        // records.
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "TestMenuObjectOwner";
        RegisterClass(&c);
    });
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "TestMenuObjectOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                               300, 200, nullptr, nullptr));
    AGreenMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // A plain item comes first, so the owner-drawn one is at position 1 and the test can show that
    // the plain one is not measured through the object.
    menu.AppendMenu(MF_STRING, 8, "&Plain");
    menu.AppendMenu(MF_OWNERDRAW, 9, ULONG_PTR{99});
    m_agent.answerMenuWithInput([&](HWND window) {
        RECT frame{}, item{};
        GetWindowRect(window, &frame);
        ASSERT_TRUE(GetMenuItemRect(nullptr, menu, 1, &item));
        EXPECT_EQ(item.bottom - item.top, 24);
        CBitmap shot;
        ASSERT_EQ(composeWindow(window, &shot), 1);
        EXPECT_EQ(shot.GetPixel(item.left - frame.left + 5, item.top - frame.top + 5), RGB(0, 160, 0));
        press(VK_ESCAPE);
    });
    EXPECT_EQ(menu.TrackPopupMenuEx(TPM_RETURNCMD, 70, 70, &owner, nullptr), 0);
    // Measured once and for item 9 alone. Draws can repeat, so below only the first one is
    // checked.
    EXPECT_EQ(menu.measured, std::vector<UINT>{9});
    ASSERT_FALSE(menu.drawn.empty());
    EXPECT_EQ(menu.drawn[0], 9u);
    EXPECT_EQ(menu.data, ULONG_PTR{99});

    // A menu handle without a menu object: nobody draws, nothing breaks.
    HMENU bare = CreatePopupMenu();
    // Created through the plain function, so no CMenu stands behind the handle to receive the
    // measure and draw requests.
    AppendMenu(bare, MF_OWNERDRAW, 10, ULONG_PTR{0});
    m_agent.answerMenuWithInput([&](HWND) { press(VK_ESCAPE); });
    EXPECT_EQ(TrackPopupMenuEx(bare, TPM_RETURNCMD, 70, 70, owner.m_hWnd, nullptr), 0);
    DestroyMenu(bare);
    owner.DestroyWindow();
    pumpWaiting();
}

TEST_F(Menus, APopupIsDrawnAsAWindow)
{
    HMENU file = loadFileMenu();
    CheckMenuItem(file, 101, MF_CHECKED);
    // Filled by the first callback and read by the second, which is handed the sub-menu's window
    // and could not otherwise reach the parent popup.
    HWND first = nullptr;
    m_agent.answerMenuWithInput([&](HWND window) {
        first = window;
        // Three Downs reach Recent at position 3, since the separator is skipped; Right then opens
        // it, and the agent is asked again.
        press(VK_DOWN);
        press(VK_DOWN);
        press(VK_DOWN);
        press(VK_RIGHT);
    });
    m_agent.answerMenuWithInput([&](HWND innermost) {
        HWND window = first;
        EXPECT_NE(innermost, window);
        const auto dir = std::filesystem::path(VX_BINARY_DIR);
        EXPECT_EQ(WriteWindowPNG(window, (dir / "ui-menu-popup.png").c_str()), 1);
        EXPECT_EQ(WriteWindowPNG(innermost, (dir / "ui-menu-submenu.png").c_str()), 1);
        CBitmap shot;
        ASSERT_EQ(composeWindow(window, &shot), 1);
        RECT frame{}, item{};
        GetWindowRect(window, &frame);
        ASSERT_TRUE(GetMenuItemRect(nullptr, file, 3, &item));
        // The selected item is drawn in the highlight colour.
        EXPECT_EQ(shot.GetPixel(item.left - frame.left + 4, item.top - frame.top + 2),
                  gdi::GetSysColor(COLOR_HIGHLIGHT));
        // One Escape closes the sub-menu, the next the popup itself, so two are needed to end the
        // tracking with 0.
        press(VK_ESCAPE);
        press(VK_ESCAPE);
    });
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 120, 90, m_owner, nullptr), 0);
}

TEST_F(Menus, MenuBarsLayOutHitTestDrawAndTrack)
{
    // The returned sub-menu is not needed; the bar itself, in m_menu, is what gets laid out.
    loadFileMenu();
    const RECT bar{0, 0, 400, GetSystemMetrics(SM_CYMENU)};
    const std::vector<RECT> rects = ui::layoutMenuBar(m_menu, bar);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[1].left, rects[0].right);
    EXPECT_EQ(ui::menuBarHeight(m_menu, 400), GetSystemMetrics(SM_CYMENU));
    // Too narrow for both: the second wraps to a second row.
    EXPECT_EQ(ui::menuBarHeight(m_menu, rects[0].right + 2), 2 * GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(ui::menuBarHitTest(m_menu, bar, POINT{rects[1].left + 1, 3}), 1);
    // The two items end well before the right edge, so a point there belongs to the bar but to no
    // item.
    EXPECT_EQ(ui::menuBarHitTest(m_menu, bar, POINT{399, 3}), -1);

    CBitmap bitmap;
    bitmap.CreateBitmap(400, bar.bottom, 1, 24);
    // Declared after the bitmap and therefore destroyed first, while the bitmap selected into it
    // still exists.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    // The last argument is the highlighted item, here Edit. The two pixels below compare it with
    // the empty part of the bar.
    ui::drawMenuBar(&dc, m_menu, bar, 1);
    EXPECT_EQ(dc.GetPixel(rects[1].left + 1, 1), gdi::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(dc.GetPixel(rects[1].right + 5, 1), gdi::GetSysColor(COLOR_MENU));
    const auto dir = std::filesystem::path(VX_BINARY_DIR);
    EXPECT_EQ(dc.WritePNG((dir / "ui-menu-bar.png").c_str()), 1);

    // Tracking: File opens, Right moves to Edit, Down Down Enter picks Paste.
    const RECT barScreen{54, 73, 454, 73 + bar.bottom};
    // Right leaves File for Edit, where the first Down selects 200 and the second 201, so Enter
    // yields 201.
    m_agent.answerMenuWithInput([&](HWND) {
        press(VK_RIGHT);
        press(VK_DOWN);
        press(VK_DOWN);
        press(VK_RETURN);
    });
    MessageLog::instance().take();
    // Tracking starts with item 0 open. The command is both returned and posted, so the queue is
    // pumped before the log is read.
    EXPECT_EQ(ui::trackMenuBar(m_owner, m_menu, barScreen, 0), 201u);
    pumpWaiting();
    const auto log = MessageLog::instance().take({WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND});
    // One WM_INITMENU for the bar, a WM_INITMENUPOPUP for File and another for Edit, then
    // WM_COMMAND.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].message, WM_INITMENU);
    EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(GetSubMenu(m_menu, 0)));
    EXPECT_EQ(log[2].wParam, reinterpret_cast<WPARAM>(GetSubMenu(m_menu, 1)));
    EXPECT_EQ(log[3].message, WM_COMMAND);
    EXPECT_EQ(log[3].wParam, MAKEWPARAM(201, 0));
    // Moving from one bar item to the next does not prompt the agent again.
    EXPECT_EQ(m_agent.prompts().size(), 1u);

    // The pointer over another bar item moves there too; a click outside ends it.
    m_agent.answerMenuWithInput([&](HWND) {
        // The layout was made for a bar at (0, 0), so its rectangles are offset by the bar's
        // screen origin to find the point over Edit.
        AInput::mouseMove(barScreen.left + rects[1].left + 3, barScreen.top + 3);
        AInput::click(AInput::Button::left, 5, 500);
    });
    EXPECT_EQ(ui::trackMenuBar(m_owner, m_menu, barScreen, 0), 0u);
    const auto popups = MessageLog::instance().take({WM_INITMENUPOPUP});
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].wParam, reinterpret_cast<WPARAM>(GetSubMenu(m_menu, 1)));
}

TEST_F(Menus, TimersRunInsideTheMenuLoop)
{
    HMENU file = loadFileMenu();
    AManualClock clock(0);
    // Must be in place before SetTimer, so that the timer is measured by the manual clock.
    // Declared after the clock, the scope also ends before it.
    AClockScope scope(clock);
    SetTimer(m_owner, 5, 10, nullptr);
    MessageLog::instance().take();
    // Time passes while the menu shows: the owner's timer ticks in the menu's loop.
    m_agent.answerMenuWithInput([&](HWND) { clock.advance(35); });
    // Asked after the loop has run with the advanced time, so the due timer messages are handled
    // before Escape ends the menu.
    m_agent.answerMenuWithInput([](HWND) { press(VK_ESCAPE); });
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 0, 0, m_owner, nullptr), 0);
    // A 10 ms timer started at 0 is due at 10, 20 and 30 within the 35 ms advanced, so three ticks
    // are expected and none may be merged.
    EXPECT_EQ(MessageLog::instance().take({WM_TIMER}).size(), 3u);
    // Stopped while the manual clock is still in force.
    KillTimer(m_owner, 5);
}

} // namespace

namespace
{

TEST_F(Menus, ItemBitmapsTakeThePlaceOfTheCheckMark)
{
    HMENU file = loadFileMenu();
    CBitmap checked, unchecked;
    checked.CreateBitmap(6, 6, 1, 24);
    unchecked.CreateBitmap(6, 6, 1, 24);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Solid colours, red for checked and blue for unchecked, so one pixel tells which
            // bitmap was drawn.
            checked.SetPixel(x, y, RGB(255, 0, 0));
            unchecked.SetPixel(x, y, RGB(0, 0, 255));
        }
    CMenu* menu = CMenu::FromHandle(file);
    // The unchecked bitmap is passed before the checked one. Swapping them would exchange the
    // colours expected below.
    ASSERT_TRUE(menu->SetMenuItemBitmaps(0, MF_BYPOSITION, &unchecked, &checked));
    // An HBITMAP here is the address of the CBitmap object, hence the cast. The object must
    // therefore stay alive while the menu is shown.
    ASSERT_TRUE(SetMenuItemBitmaps(file, 101, MF_BYCOMMAND, nullptr, reinterpret_cast<HBITMAP>(&checked)));
    EXPECT_FALSE(SetMenuItemBitmaps(file, 999, MF_BYCOMMAND, nullptr, nullptr));
    // Only command 101, at position 1, is checked. The item at position 0 stays unchecked and
    // should show its blue bitmap.
    CheckMenuItem(file, 101, MF_CHECKED);
    MENUITEMINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_CHECKMARKS;
    ASSERT_TRUE(GetMenuItemInfo(file, 0, TRUE, &info));
    EXPECT_EQ(info.hbmpChecked, reinterpret_cast<HBITMAP>(&checked));
    EXPECT_EQ(info.hbmpUnchecked, reinterpret_cast<HBITMAP>(&unchecked));

    m_agent.answerMenuWithInput([&](HWND window) {
        CBitmap shot;
        ASSERT_EQ(composeWindow(window, &shot), 1);
        RECT frame{}, first{}, second{};
        GetWindowRect(window, &frame);
        ASSERT_TRUE(GetMenuItemRect(nullptr, file, 0, &first));
        ASSERT_TRUE(GetMenuItemRect(nullptr, file, 1, &second));
        // The check column (18 wide) of each item shows its bitmap for its state.
        const int x = first.left - frame.left + 9;
        // Sampled halfway down the item and 9 pixels in, the middle of the 18 wide column, where a
        // centred 6 × 6 bitmap covers the point.
        EXPECT_EQ(shot.GetPixel(x, (first.top + first.bottom) / 2 - frame.top), RGB(0, 0, 255));
        EXPECT_EQ(shot.GetPixel(x, (second.top + second.bottom) / 2 - frame.top), RGB(255, 0, 0));
        press(VK_ESCAPE);
    });
    EXPECT_EQ(TrackPopupMenuEx(file, TPM_RETURNCMD, 120, 90, m_owner, nullptr), 0);
}

TEST_F(Menus, DrawMenuBarRepaintsTheWindow)
{
    EXPECT_FALSE(DrawMenuBar(nullptr));
    pumpWaiting();
    // Pending paint from showing the window would make the final check pass by itself. The update
    // region is cleared and confirmed empty first, so the region found later comes from
    // DrawMenuBar.
    ValidateRect(m_owner, nullptr);
    RECT dirty{};
    EXPECT_FALSE(GetUpdateRect(m_owner, &dirty, FALSE));
    EXPECT_TRUE(DrawMenuBar(m_owner));
    EXPECT_TRUE(GetUpdateRect(m_owner, &dirty, FALSE));
}

} // namespace
