// The main frame's owner-drawn menu support: mnemonics of icon-menu entries, the measuring of
// entries in the menu bar and in the contextual menu being tracked, sub-menu captions; the click
// discarded while a readout page keeps the input; the low-memory warning; the find-and-replace
// message.
#include "FrameFixture.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/AFrameBarServices.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/window/WinInput.h"
#include "win/WinMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// An icon menu that records the entries it is asked to measure.
class RecordingMenu : public CIconMenu
{
  public:
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override
    {
        measured.push_back(measure->itemID);
        measure->itemWidth = 77;
        measure->itemHeight = 21;
    }
    std::vector<UINT> measured;
};

// The installed services, except for the readout palette's answer.
class RefusingReadout : public AFrameBarServices
{
  public:
    explicit RefusingReadout(bool mayLose) : m_mayLose(mayLose) {}
    APCStatusBar* createStatusBar(CFrameWnd* frame) override { return m_real->createStatusBar(frame); }
    void destroyStatusBar(APCStatusBar* bar) override { m_real->destroyStatusBar(bar); }
    ARulerBar* createRuler(CFrameWnd* frame, int horizontal, UINT id) override
    {
        return m_real->createRuler(frame, horizontal, id);
    }
    void destroyRuler(ARulerBar* ruler) override { m_real->destroyRuler(ruler); }
    bool activeWindowMayLoseInput(HWND active) override
    {
        asked.push_back(active);
        return m_mayLose;
    }
    std::vector<HWND> asked;

  private:
    AFrameBarServices* m_real = &AFrameBarServices::get();
    bool m_mayLose;
};

UINT_PTR menuId(HMENU menu)
{
    return reinterpret_cast<UINT_PTR>(menu);
}

class MainFrameMenus : public frametest::FrameFixture
{
  protected:
    void TearDown() override
    {
        AContextualMenu::m_bInsidePopup = 0;
        AContextualMenu::m_pTrackingMenu = nullptr;
        FrameFixture::TearDown();
    }
    // A pop-up: a separator, a plain "&Open" (10), owner-drawn "Cu&t<tab>Ctrl+X" (11) and
    // "&Paste" (12), a plain "&Xtra" (13).
    void fillEdit(CIconMenu& menu)
    {
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 10, "&Open");
        menu.mAppendMenu(menu, MF_OWNERDRAW, 11, new CIconMenuItem(0, AString("Cu&t\tCtrl+X"), 11, 0));
        menu.mAppendMenu(menu, MF_OWNERDRAW, 12, new CIconMenuItem(0, AString("&Paste"), 12, 0));
        menu.AppendMenu(MF_STRING, 13, "&Xtra");
    }
    LRESULT measure(UINT itemId, MEASUREITEMSTRUCT* out)
    {
        *out = MEASUREITEMSTRUCT{ODT_MENU, 0, itemId, 1, 2, 0};
        return main->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(out));
    }
};

TEST_F(MainFrameMenus, MnemonicsOfOwnerDrawnEntriesChooseThem)
{
    CIconMenu edit;
    fillEdit(edit);
    struct Case {
        char32_t typed;
        UINT flags;
        LRESULT answer;
    };
    const Case cases[] = {
        {U't', MF_POPUP, MAKELPARAM(2, MNC_EXECUTE)}, // lower case finds "Cu&t"
        {U'T', MF_POPUP, MAKELPARAM(2, MNC_EXECUTE)},
        {U'p', MF_POPUP, MAKELPARAM(3, MNC_EXECUTE)},
        {U'o', MF_POPUP, 0}, // only on a plain entry: not the frame's
        {U'x', MF_POPUP, 0}, // "X" of the shortcut text is no mnemonic, "&Xtra" is plain
        {U'q', MF_POPUP, 0},
        {U't', 0, 0}, // not a pop-up: the default processing, which finds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.typed));
        EXPECT_EQ(main->SendMessage(WM_MENUCHAR,
                                    MAKEWPARAM(static_cast<WORD>(c.typed), static_cast<WORD>(c.flags)),
                                    reinterpret_cast<LPARAM>(edit.GetSafeHmenu())),
                  c.answer);
    }

    // As the user types it into the tracked menu.
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMenuWithInput([](HWND) { AInput::character(U'p'); });
    EXPECT_EQ(edit.TrackPopupMenuEx(TPM_RETURNCMD, 100, 100, main, nullptr), 12);
}

TEST_F(MainFrameMenus, EntriesAreMeasuredByTheMenuThatHoldsThem)
{
    // The menu bar: a recording icon menu whose pop-up (no menu object of its own) holds the
    // owner-drawn entry 21, and a second pop-up with a menu object of its own holding 31.
    RecordingMenu bar;
    ASSERT_TRUE(bar.CreateMenu());
    HMENU file = ::CreatePopupMenu();
    bar.mAppendMenu(file, MF_OWNERDRAW, 21, new CIconMenuItem(0, AString("&New"), 21, 0));
    bar.AppendMenu(MF_POPUP, menuId(file), "&File");
    RecordingMenu view;
    ASSERT_TRUE(view.CreatePopupMenu());
    view.mAppendMenu(view, MF_OWNERDRAW, 31, new CIconMenuItem(0, AString("&Zoom"), 31, 0));
    bar.AppendMenu(MF_POPUP, menuId(view.GetSafeHmenu()), "&View");
    main->MDISetMenu(bar, nullptr);

    MEASUREITEMSTRUCT m{};
    EXPECT_TRUE(measure(21, &m));
    EXPECT_EQ(bar.measured, std::vector<UINT>{21});
    EXPECT_EQ(m.itemWidth, 77u);
    EXPECT_TRUE(measure(31, &m));
    EXPECT_EQ(view.measured, std::vector<UINT>{31});
    EXPECT_EQ(bar.measured.size(), 1u);

    // An id no menu holds is left as it was; a sub-menu's handle is a sub-menu caption.
    measure(99, &m);
    EXPECT_EQ(m.itemWidth, 1u);
    EXPECT_EQ(m.itemHeight, 2u);
    measure(static_cast<UINT>(menuId(file)), &m);
    EXPECT_EQ(m.itemWidth, 120u);
    EXPECT_EQ(m.itemHeight, 20u);

    // While the contextual menu is tracked, its menu is searched instead of the bar.
    RecordingMenu context;
    ASSERT_TRUE(context.CreatePopupMenu());
    context.mAppendMenu(context, MF_OWNERDRAW, 21, new CIconMenuItem(0, AString("&Cut"), 21, 0));
    AContextualMenu::m_pTrackingMenu = &context;
    AContextualMenu::m_bInsidePopup = 1;
    measure(21, &m);
    EXPECT_EQ(context.measured, std::vector<UINT>{21});
    EXPECT_EQ(bar.measured.size(), 1u);
    // Shown through the frame, every owner-drawn entry of the tracked menu is measured.
    context.measured.clear();
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMenu(0);
    context.TrackPopupMenuEx(TPM_RETURNCMD, 50, 50, main, nullptr);
    EXPECT_EQ(context.measured, std::vector<UINT>{21});
    AContextualMenu::m_bInsidePopup = 0;
    measure(21, &m);
    EXPECT_EQ(bar.measured.size(), 2u);

    // Other owner-drawn controls are not the frame's.
    MEASUREITEMSTRUCT list{ODT_LISTBOX, 5, 21, 1, 2, 0};
    main->SendMessage(WM_MEASUREITEM, 5, reinterpret_cast<LPARAM>(&list));
    EXPECT_EQ(list.itemWidth, 1u);
    EXPECT_EQ(bar.measured.size(), 2u);
}

TEST_F(MainFrameMenus, ClickIsDiscardedWhileTheActiveReadoutKeepsTheInput)
{
    CWnd palette;
    ASSERT_TRUE(
        palette.CreateEx(0, "VxView", "readout", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, nullptr));
    for (bool mayLose : {false, true}) {
        SCOPED_TRACE(mayLose);
        RefusingReadout services(mayLose);
        AFrameBarServices& real = AFrameBarServices::get();
        AFrameBarServices::install(&services);
        ::SetActiveWindow(palette.m_hWnd);
        const LRESULT answer =
            main->SendMessage(WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(main->m_hWnd),
                              MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(WM_LBUTTONDOWN)));
        AFrameBarServices::install(&real);
        EXPECT_EQ(services.asked, std::vector<HWND>{palette.m_hWnd});
        if (mayLose)
            EXPECT_NE(answer, MA_NOACTIVATEANDEAT);
        else
            EXPECT_EQ(answer, MA_NOACTIVATEANDEAT);
    }
    // With no readout palette the window lets the input go.
    EXPECT_TRUE(AFrameBarServices::get().activeWindowMayLoseInput(palette.m_hWnd));
    palette.DestroyWindow();
}

TEST_F(MainFrameMenus, LowMemoryWarnsAndFindReplaceIsAnsweredWithZero)
{
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
    agent.answerMessageBox(IDOK);
    main->SendMessage(0x0041 /* WM_COMPACTING */, 0x8000, 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(
        agent.prompts().at(0).text,
        "The application is stalled because of insufficient system memory ! \nPlease save the document and "
        "close some applications you are not working on.  ");
    EXPECT_EQ(main->SendMessage(RegisterWindowMessage("commdlg_FindReplace"), 1, 2), 0);
}

} // namespace
