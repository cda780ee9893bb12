// The view's right button with the command profile's "Right Mouse" menu: its first item's tool
// becomes current and takes the press and release as a left click; without such a menu the right
// button keeps its default behaviour.
#include "ToolFixture.h"

#include "framework/CFrameWnd.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/ADocView.h"
#include "tavion/ui/AUPCFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace tooltest;

namespace
{

class RightMouse : public ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        frame = new CFrameWnd; // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, "drawing", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200)));
        window = new ADocView(doc.get()); // deletes itself with its window
        ASSERT_TRUE(window->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame->m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST))));
    }
    void TearDown() override
    {
        AUPCFile::deleteInstance();
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        ToolFixture::TearDown();
    }
    void readProfile(const std::string& text)
    {
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        AUPCParser parser(in);
        ASSERT_EQ(AUPCFile::getInstance()->readObject(parser), 1);
        std::fclose(in);
    }
    bool called(const std::string& call) const
    {
        return std::find(g_calls.begin(), g_calls.end(), call) != g_calls.end();
    }

    CFrameWnd* frame = nullptr;
    ADocView* window = nullptr;
};

TEST_F(RightMouse, TheRightMouseToolTakesTheRightButtonAsALeftClick)
{
    readProfile(
        "(((ACT_FROMTOOL, \"TestToolC\", 0)) ((\"Right Mouse\", ((MENUITEM, \"TestToolC\", \"\")))) ()())");
    g_calls.clear();
    window->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(engine->getCurTool(), tool('C'));
    EXPECT_TRUE(called("C.onButtonDown"));
    window->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(called("C.onButtonUp"));
}

TEST_F(RightMouse, WithoutARightMouseToolTheButtonKeepsItsDefault)
{
    ATool* before = engine->getCurTool();
    window->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(engine->getCurTool(), before);
    // A first item that names no tool of the engine.
    readProfile("(() ((\"Right Mouse\", ((MENUITEM, \"NoSuchTool\", \"\")))) ()())");
    g_calls.clear();
    window->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    window->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(engine->getCurTool(), before);
    EXPECT_FALSE(called("C.onButtonDown"));
}

} // namespace
