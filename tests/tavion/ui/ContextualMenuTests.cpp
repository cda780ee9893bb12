// The tools' right-click menu: its list keeps tools and separators in order (indexes outside the
// list append or are ignored); popped up, it shows an owner-drawn icon entry per tool and answers
// the first tool of the command the user picked, null for a cancel and when the command is posted
// to the main window instead. The view's context menu takes the command profile's menu for the
// selection and starts the picked tool at the drawing point it was opened at.
#include "ToolFixture.h"

#include "framework/CFrameWnd.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/ADocView.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/AUPCFile.h"
#include "tavion/ui/AUPCParser.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace tooltest;

namespace
{

void pumpAll()
{
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

class ContextualMenuTest : public ToolFixture
{
  protected:
    // Tool D answers to tool A's command: a menu holding both picks A, the first.
    void prepare() override { g_specs[3].command = g_specs[0].command; }
    void SetUp() override
    {
        ToolFixture::SetUp();
        scope.emplace(agent);
    }
    void TearDown() override
    {
        scope.reset();
        AUPCFile::deleteInstance();
        AContextualMenu::m_bInsidePopup = 0;
        AContextualMenu::m_ptPosition = AFPoint(0, 0);
        ToolFixture::TearDown();
    }

    AScriptedAgent agent;
    std::optional<AUserAgentScope> scope;
};

TEST_F(ContextualMenuTest, IndexesOutsideTheListAppendOrAreIgnored)
{
    AContextualMenu menu;
    EXPECT_EQ(menu.getDefaultItem(), 0);
    menu.addItem(tool('A'));
    menu.addItem(tool('B'), 7);  // past the end: appended
    menu.addItem(tool('C'), -4); // negative: appended
    menu.addSeparator(1);        // inside: inserted
    menu.addSeparator(40);       // past the end: appended, no phantom entries
    menu.addItem(nullptr, 0);    // no tool: nothing
    ASSERT_EQ(menu.countItems(), 5);
    EXPECT_EQ(menu.getTool(0), tool('A'));
    EXPECT_TRUE(menu.isSeparator(1));
    EXPECT_EQ(menu.getTool(2), tool('B'));
    EXPECT_EQ(menu.getTool(3), tool('C'));
    EXPECT_TRUE(menu.isSeparator(4));
    menu.setItem(9, tool('D'));
    menu.setItem(-1, tool('D'));
    menu.deleteItem(5);
    menu.deleteItem(-1);
    EXPECT_EQ(menu.countItems(), 5);
    EXPECT_EQ(menu.getTool(5), nullptr);
    EXPECT_TRUE(menu.isSeparator(-1));
    EXPECT_FALSE(menu.isTool(5));
    EXPECT_EQ(menu.findTool(tool('C')), 3);
    EXPECT_EQ(menu.findTool(tool('C'), 4), -1);
    EXPECT_EQ(menu.findTool(tool('A'), 9), -1);
    menu.setItem(0, tool('D'));
    menu.deleteItem(1);
    EXPECT_EQ(menu.getTool(0), tool('D'));
    EXPECT_EQ(menu.getTool(1), tool('B'));
}

TEST_F(ContextualMenuTest, APickAnswersTheFirstToolOfItsCommand)
{
    AContextualMenu menu;
    menu.addItem(tool('C'));
    menu.addSeparator();
    menu.addItem(tool('A'));
    menu.addItem(tool('D'));
    agent.answerMenu(g_specs[0].command);
    EXPECT_EQ(menu.popup(CPoint(20, 30), 0), tool('A'));
    EXPECT_EQ(AContextualMenu::m_pTrackingMenu, nullptr);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].kind, AUserPrompt::Kind::Menu);
    EXPECT_EQ(agent.prompts()[0].choices.size(), 4u);
    // An empty menu is tracked too and answers nothing.
    AContextualMenu empty;
    agent.answerMenu(g_specs[0].command);
    EXPECT_EQ(empty.popup(CPoint(20, 30), 0), nullptr);
    // No engine tool was started by the pick itself.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "A.onToolStart"), 0);
}

TEST_F(ContextualMenuTest, EntriesAreOwnerDrawnIconItemsAndACancelAnswersNull)
{
    AContextualMenu menu;
    menu.addItem(tool('C'));
    menu.addSeparator();
    menu.addItem(tool('A'));
    struct Seen {
        UINT type = 0;
        uint32_t kind = 0, command = 0, icon = 0;
        std::string text;
    };
    std::vector<Seen> seen;
    bool tracking = false;
    agent.answerMenuWithInput([&](AWindowRef) {
        CMenu* shown = AContextualMenu::m_pTrackingMenu;
        tracking = shown != nullptr && dynamic_cast<CIconMenu*>(shown) != nullptr;
        for (int i = 0; shown && i < GetMenuItemCount(shown->GetSafeHmenu()); ++i) {
            MENUITEMINFO info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_DATA;
            GetMenuItemInfo(shown->GetSafeHmenu(), static_cast<UINT>(i), TRUE, &info);
            Seen entry;
            entry.type = info.fType;
            if (const auto* item = reinterpret_cast<const CIconMenuItem*>(info.dwItemData)) {
                entry.kind = item->getKind();
                entry.command = item->getCommandID();
                entry.icon = item->getIconID();
                entry.text = item->getText().c_str();
            }
            seen.push_back(entry);
        }
        AInput::keyDown(VK_ESCAPE);
        AInput::keyUp(VK_ESCAPE);
    });
    EXPECT_EQ(menu.popup(CPoint(5, 5), 0), nullptr);
    EXPECT_TRUE(tracking);
    EXPECT_EQ(AContextualMenu::m_pTrackingMenu, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].type & MF_OWNERDRAW);
    EXPECT_EQ(seen[0].kind, 1u);
    EXPECT_EQ(seen[0].command, g_specs[2].command);
    EXPECT_EQ(seen[0].icon, tool('C')->GetIconID());
    EXPECT_EQ(seen[0].text, tool('C')->GetMenuCaption()->c_str());
    EXPECT_TRUE(seen[1].type & MF_SEPARATOR);
    EXPECT_TRUE(seen[2].type & MF_OWNERDRAW);
    EXPECT_EQ(seen[2].command, g_specs[0].command);
    // The script's cancel answers null as well.
    agent.answerMenu(0);
    EXPECT_EQ(menu.popup(CPoint(5, 5), 0), nullptr);
}

TEST_F(ContextualMenuTest, APostedCommandAnswersNullAndReachesTheMainWindow)
{
    AContextualMenu menu;
    menu.addItem(tool('C'));
    g_calls.clear();
    agent.answerMenu(g_specs[2].command);
    EXPECT_EQ(menu.popup(CPoint(5, 5), 1), nullptr);
    pumpAll();
    // The main window routed the command to the tool engine, which started the tool.
    EXPECT_EQ(engine->getCurTool(), tool('C'));
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "C.onToolStart"), g_calls.end());
}

class ViewContextMenu : public ContextualMenuTest
{
  protected:
    void SetUp() override
    {
        ContextualMenuTest::SetUp();
        frame = new CFrameWnd; // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, "drawing", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200)));
        window = new ADocView(doc.get()); // deletes itself with its window
        ASSERT_TRUE(window->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame->m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST))));
    }
    void TearDown() override
    {
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        ContextualMenuTest::TearDown();
    }
    void readProfile(const std::string& text)
    {
        FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        AUPCParser parser(in);
        ASSERT_EQ(AUPCFile::getInstance()->readObject(parser), 1);
        std::fclose(in);
    }
    // The context menu asked for at a client point of the view.
    void contextMenuAt(int x, int y)
    {
        CPoint screen(x, y);
        window->ClientToScreen(&screen);
        window->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window->m_hWnd),
                            MAKELPARAM(screen.x, screen.y));
    }

    CFrameWnd* frame = nullptr;
    ADocView* window = nullptr;
};

TEST_F(ViewContextMenu, ThePickedToolStartsAtTheDrawingPointTheMenuWasOpenedAt)
{
    readProfile("(((ACT_FROMTOOL, \"TestToolC\", 0) (ACT_FROMTOOL, \"TestToolF\", 0))"
                " ((\"Universal Tools\", ((MENUITEM, \"TestToolF\", \"\")))"
                "  (\"No Selection Tools\", ((MENUITEM, \"TestToolC\", \"\")))) ()())");
    const AFPoint expected = window->clientToDrawing(CPoint(30, 40));
    // While the menu shows, the class-wide state tells where it was opened.
    int inside = 0;
    AFPoint openedAt(-1, -1);
    agent.answerMenuWithInput([&](AWindowRef) {
        inside = AContextualMenu::m_bInsidePopup;
        openedAt = AContextualMenu::m_ptPosition;
        AInput::keyDown(VK_ESCAPE);
        AInput::keyUp(VK_ESCAPE);
    });
    g_calls.clear();
    contextMenuAt(30, 40);
    EXPECT_EQ(inside, 1);
    EXPECT_DOUBLE_EQ(openedAt.x, expected.x);
    EXPECT_DOUBLE_EQ(openedAt.y, expected.y);
    EXPECT_EQ(AContextualMenu::m_bInsidePopup, 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    // Universal, a separator, then the tools for no selection.
    EXPECT_EQ(agent.prompts()[0].choices.size(), 3u);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "C.onToolStart"), 0); // cancelled

    agent.answerMenu(g_specs[2].command);
    contextMenuAt(30, 40);
    EXPECT_EQ(engine->getCurTool(), tool('C'));
    EXPECT_DOUBLE_EQ(tool('C')->lastStartPoint.x, expected.x);
    EXPECT_DOUBLE_EQ(tool('C')->lastStartPoint.y, expected.y);
}

TEST_F(ViewContextMenu, WithoutAProfileNoMenuShows)
{
    ATool* before = engine->getCurTool();
    contextMenuAt(30, 40);
    EXPECT_TRUE(agent.prompts().empty());
    EXPECT_EQ(engine->getCurTool(), before);
}

} // namespace
