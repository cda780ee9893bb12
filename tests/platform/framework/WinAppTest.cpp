// The application object: the current application, the message loop with idle work, the
// profile over the registry, the recent-file list and message boxes.
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Exercises the application object through its lifetime: which instance is current, what it stores
// in its profile, how it prompts and how its loop runs. Inner scopes end one application before
// the next check, because construction and destruction decide what AfxGetApp returns. The profile
// tests share a fixture that switches the registry to memory, and the loop test compares one
// global log to which windows and application both write.
CWinApp* libraryApp(); // from the test's library

namespace
{

class ProfileFixture : public ::testing::Test
{
  protected:
    void SetUp() override { ARegistry::useMemoryHive(); }
};

TEST(WinAppCurrent, TheProgramsApplicationIsCurrentBeforeALibrarysOwn)
{
    // The library's object was made when it loaded, before this program made any: it is current
    // only while the program has none.
    ASSERT_NE(libraryApp(), nullptr);
    EXPECT_EQ(AfxGetApp(), libraryApp());
    {
        CWinApp host("Host");
        EXPECT_EQ(AfxGetApp(), &host);
        {
            // A later application object does not take the first one's place either.
            CWinApp second("Second");
            EXPECT_EQ(AfxGetApp(), &host);
            EXPECT_EQ(CWinApp::current(), &host);
        }
        // Destroying the second application must leave the first one current.
        EXPECT_EQ(AfxGetApp(), &host);
        CWnd main;
        ASSERT_TRUE(main.Create(20, 20));
        host.m_pMainWnd = &main;
        EXPECT_EQ(AfxGetMainWnd(), &main);
        // Cleared by hand because the window, declared after the application, is destroyed before
        // it.
        host.m_pMainWnd = nullptr;
    }
    EXPECT_EQ(AfxGetApp(), libraryApp());
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_STREQ(libraryApp()->m_pszAppName, "Library");
}

TEST_F(ProfileFixture, ProfileValuesRoundTripAndFallBack)
{
    CWinApp app("Profile Test");
    // Without a registry key there is no profile: defaults, and writes fail.
    EXPECT_EQ(app.GetAppRegistryKey(), nullptr);
    EXPECT_EQ(app.GetProfileInt("General", "Count", 7), 7u);
    EXPECT_FALSE(app.WriteProfileInt("General", "Count", 3));
    EXPECT_STREQ(app.GetProfileString("General", "Name", "none").c_str(), "none");

    app.SetRegistryKey("Vexto Tests");
    EXPECT_STREQ(app.m_pszProfileName, "Profile Test");
    // Only one of value and text counts for a case, chosen by isInt.
    struct Case {
        const char* entry;
        bool isInt;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {"Count", true, 3, nullptr},
        {"Negative", true, -5, nullptr},
        {"Name", false, 0, "Vexto"},
        {"Empty", false, 0, ""},
        {"Long", false, 0, "a longer text with spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        if (c.isInt) {
            EXPECT_TRUE(app.WriteProfileInt("General", c.entry, c.value));
            // The profile returns an unsigned number, so the cast is what brings -5 back. The
            // default 99 equals no case value, so a lost entry cannot pass.
            EXPECT_EQ(static_cast<int>(app.GetProfileInt("General", c.entry, 99)), c.value);
            // An integer is not a string.
            EXPECT_STREQ(app.GetProfileString("General", c.entry, "dflt").c_str(), "dflt");
        } else {
            EXPECT_TRUE(app.WriteProfileString("General", c.entry, c.text));
            // For the empty text this also proves that a stored empty string differs from a
            // missing entry, which would give the default.
            EXPECT_STREQ(app.GetProfileString("General", c.entry, "dflt").c_str(), c.text);
            EXPECT_EQ(app.GetProfileInt("General", c.entry, 99), 99u);
        }
    }
    // The values live under Software\<key>\<application>\<section>.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Vexto Tests\\Profile Test\\General", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // A null data buffer asks for type and size alone; "Vexto" takes 5 characters plus the zero,
    // hence 6.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u); // with its terminating zero
    // Must be closed here, or the count of open handles at the end of the test would not be zero.
    RegCloseKey(key);

    // A null value deletes the entry, a null entry the section.
    EXPECT_TRUE(app.WriteProfileString("General", "Name", nullptr));
    EXPECT_STREQ(app.GetProfileString("General", "Name", "gone").c_str(), "gone");
    EXPECT_TRUE(app.WriteProfileString("General", nullptr, nullptr));
    // Count was stored as 3, so getting the default 42 shows that the whole section went.
    EXPECT_EQ(app.GetProfileInt("General", "Count", 42), 42u);
    EXPECT_EQ(ARegistry::openHandleCount(), 0u);
}

TEST_F(ProfileFixture, RecentFilesNewestFirstWithoutDuplicatesAndKept)
{
    {
        CWinApp app("Recent");
        app.SetRegistryKey("Vexto Tests");
        // Comes after SetRegistryKey because the list is read from the profile, which needs the
        // key.
        app.LoadStdProfileSettings(3);
        ASSERT_NE(app.m_pRecentFileList, nullptr);
        // With room for three, the fourth path matches the first despite its case and gives ONE,
        // three, two; adding four then pushes two off the end.
        for (const char* path : {"/a/one.vx", "/a/two.vx", "/a/three.vx", "/A/ONE.VX", "/a/four.vx"})
            app.AddToRecentFileList(path);
        const CRecentFileList& list = *app.m_pRecentFileList;
        ASSERT_EQ(list.GetSize(), 3);
        EXPECT_STREQ(list[0].c_str(), "/a/four.vx");
        EXPECT_STREQ(list[1].c_str(), "/A/ONE.VX"); // moved up, not listed twice
        EXPECT_STREQ(list[2].c_str(), "/a/three.vx");
        // Stores the list in the profile, where the next application object finds it.
        app.ExitInstance();
    }
    CWinApp again("Recent");
    again.SetRegistryKey("Vexto Tests");
    again.LoadStdProfileSettings(3);
    // Profile entries count from 1 while list indexes count from 0, so File1 is list[0].
    EXPECT_STREQ(again.GetProfileString("Recent File List", "File1").c_str(), "/a/four.vx");
    EXPECT_STREQ((*again.m_pRecentFileList)[2].c_str(), "/a/three.vx");
    // An entry that no longer opens leaves the list.
    EXPECT_TRUE(again.OnCmdMsg(ID_FILE_MRU_FILE1 + 1, CN_COMMAND, nullptr, nullptr));
    // Index 1 held /A/ONE.VX; with it removed, three moves up from index 2.
    EXPECT_STREQ((*again.m_pRecentFileList)[1].c_str(), "/a/three.vx");
}

TEST(WinAppMessageBox, GoesToTheUserAgentWithTheApplicationsName)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The one scripted answer goes to the first box; the second box returns IDOK without one.
    agent.answerMessageBox(IDNO);
    {
        CWinApp app("Caption App");
        EXPECT_EQ(AfxMessageBox("Continue?", MB_YESNO | MB_ICONQUESTION), IDNO);
        // A framework prompt by its string id.
        EXPECT_EQ(AfxMessageBox(0xF101), IDOK);
    }
    auto prompts = agent.prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Continue?");
    EXPECT_EQ(prompts[0].caption, "Caption App");
    EXPECT_EQ(prompts[1].text, "The document could not be opened.");
}

// The loop: pre-translation up the parent chain, idle counts, idle updates of the windows.
const UINT kPoke = WM_APP + 1;
// Shared by the windows and the application so that the order of calls across objects can be
// compared; each pass of the test clears it.
std::vector<std::string> g_log;

class LoggingWnd : public CWnd
{
  public:
    LoggingWnd(const char* name, bool swallow) : m_name(name), m_swallow(swallow) {}
    // Logs only the poke, so unrelated messages leave no trace. Returning TRUE ends the message
    // here: it is neither passed further up the chain nor dispatched.
    BOOL PreTranslateMessage(MSG* message) override
    {
        if (message->message == kPoke)
            g_log.push_back(m_name + ".pre");
        return m_swallow && message->message == kPoke;
    }
    LRESULT OnPoke(WPARAM, LPARAM)
    {
        g_log.push_back(m_name + ".poke");
        return 0;
    }
    LRESULT OnIdleUpdate(WPARAM, LPARAM)
    {
        g_log.push_back(m_name + ".idle");
        return 0;
    }
    std::string m_name;
    bool m_swallow;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LoggingWnd, CWnd)
ON_MESSAGE(kPoke, OnPoke)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

class LoopApp : public CWinApp
{
  public:
    LoopApp() : CWinApp("Loop") {}
    HWND m_target = nullptr;
    int m_rounds = 0;
    // Logs before calling the base, whose count 0 sends the idle updates, so "idle0" precedes the
    // windows' lines. Acting only at count 1 makes each idle phase act once, and the base's result
    // still decides whether idling goes on.
    BOOL OnIdle(LONG count) override
    {
        g_log.push_back("idle" + std::to_string(count));
        BOOL more = CWinApp::OnIdle(count);
        if (count == 1) {
            // The first idle phase posts one more message; the second ends the loop.
            if (++m_rounds == 1)
                ::PostMessage(m_target, kPoke, 0, 0);
            else
                PostQuitMessage(5);
        }
        return more;
    }
};

// Each pass has two rounds of poke and idle. Without swallowing that is 3 + 4 lines twice, 14 in
// all; when the parent swallows, "child.poke" drops out and 12 remain.
TEST(WinAppRun, PreTranslatesUpTheChainAndIdlesWithCounts)
{
    for (bool parentSwallows : {false, true}) {
        SCOPED_TRACE(parentSwallows);
        g_log.clear();
        LoopApp app;
        LoggingWnd parent("parent", parentSwallows);
        LoggingWnd child("child", false);
        ASSERT_TRUE(
            parent.CreateEx(0, CFrameWnd::windowClass(), "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
        // For a child window the menu argument carries its control id, here 1.
        ASSERT_TRUE(child.CreateEx(0, CFrameWnd::windowClass(), "", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1))));
        // The idle updates start from the main window and go down to its child, so the parent logs
        // first.
        app.m_pMainWnd = &parent;
        app.m_target = child.m_hWnd;
        ::PostMessage(child.m_hWnd, kPoke, 0, 0);
        // Run returns the code given to PostQuitMessage, so 5 shows that the loop ended through
        // the second idle phase.
        EXPECT_EQ(app.Run(), 5);
        std::vector<std::string> poke =
            parentSwallows ? std::vector<std::string>{"child.pre", "parent.pre"}
                           : std::vector<std::string>{"child.pre", "parent.pre", "child.poke"};
        std::vector<std::string> expected = poke;
        for (const char* line : {"idle0", "parent.idle", "child.idle", "idle1"})
            expected.push_back(line);
        // The poke posted from the first idle phase restarts the idle count at 0, so the same
        // sequence repeats.
        expected.insert(expected.end(), poke.begin(), poke.end());
        for (const char* line : {"idle0", "parent.idle", "child.idle", "idle1"})
            expected.push_back(line);
        EXPECT_EQ(g_log, expected);
        app.m_pMainWnd = nullptr;
    }
}

} // namespace
