// An MDI application end to end: two documents in child frames, command routing (view, document,
// child frame, main frame, application), menu items and bar buttons updated through CCmdUI, the
// layout of docked and floating bars and their state in the profile, maximised, cascaded and
// tiled children, the frames' menus, and a two-page print to PDF.
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "ui/window/ADisplay.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

namespace
{

// Commands: each is handled by every target from the named one up to the application.
constexpr UINT ID_T_VIEW = 40001;
constexpr UINT ID_T_DOC = 40002;
constexpr UINT ID_T_CHILD = 40003;
constexpr UINT ID_T_MAIN = 40004;
constexpr UINT ID_T_APP = 40005;
constexpr UINT ID_T_NONE = 40006;
constexpr UINT ID_T_CHECK = 40007; // the view checks it while its document's text is "checked"

std::vector<std::string> g_log;

class RouteDoc : public CDocument
{
    DECLARE_DYNCREATE(RouteDoc)

  public:
    void OnCommandId(UINT id)
    {
        g_log.push_back("doc " + std::string(GetTitle().c_str()) + " " + std::to_string(id));
    }
    void PreCloseFrame(CFrameWnd*) override
    {
        g_log.push_back("pre-close " + std::string(GetTitle().c_str()));
    }
    bool m_checked = false;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RouteDoc, CDocument)
BEGIN_MESSAGE_MAP(RouteDoc, CDocument)
ON_COMMAND_RANGE(ID_T_VIEW, ID_T_DOC, OnCommandId)
END_MESSAGE_MAP()

class RouteView : public CView
{
    DECLARE_DYNCREATE(RouteView)

  public:
    RouteDoc* doc() const { return static_cast<RouteDoc*>(GetDocument()); }
    void OnCommandId(UINT id)
    {
        g_log.push_back("view " + std::string(doc()->GetTitle().c_str()) + " " + std::to_string(id));
    }
    void OnUpdateCheck(CCmdUI* cmdUI) { cmdUI->SetCheck(doc()->m_checked ? 1 : 0); }
    // Two pages; each a frame around the printable area and a block whose place tells the page.
    BOOL OnPreparePrinting(CPrintInfo* info) override
    {
        if (!m_endAt)
            info->SetMaxPage(2);
        return DoPreparePrinting(info);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        m_printedPages.push_back(info->m_nCurPage);
        m_drawRects.push_back(info->m_rectDraw);
        m_caps = {dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(PHYSICALWIDTH),
                  dc->GetDeviceCaps(PHYSICALOFFSETX), dc->GetDeviceCaps(PHYSICALOFFSETY)};
        // The view places its drawing itself, as a view that centres its tile does.
        dc->SetViewportOrg(10, 10);
        int size = 100 * static_cast<int>(info->m_nCurPage);
        dc->Rectangle(0, 0, size, size);
        if (m_endAt == info->m_nCurPage)
            info->SetMaxPage(info->m_nCurPage); // the last sheet: printing stops after it
    }
    std::array<int, 4> m_caps{};
    UINT m_endAt = 0;
    void OnDraw(CDC*) override {}
    std::vector<UINT> m_printedPages;
    std::vector<CRect> m_drawRects;
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RouteView, CView)
BEGIN_MESSAGE_MAP(RouteView, CView)
ON_COMMAND_RANGE(ID_T_VIEW, ID_T_VIEW, OnCommandId)
ON_UPDATE_COMMAND_UI(ID_T_CHECK, OnUpdateCheck)
END_MESSAGE_MAP()

class RouteChild : public CMDIChildWnd
{
    DECLARE_DYNCREATE(RouteChild)

  public:
    void OnCommandId(UINT id) { g_log.push_back("child " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RouteChild, CMDIChildWnd)
BEGIN_MESSAGE_MAP(RouteChild, CMDIChildWnd)
ON_COMMAND_RANGE(ID_T_VIEW, ID_T_CHILD, OnCommandId)
END_MESSAGE_MAP()

class RouteMain : public CMDIFrameWnd
{
  public:
    void OnCommandId(UINT id) { g_log.push_back("main " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RouteMain, CMDIFrameWnd)
ON_COMMAND_RANGE(ID_T_VIEW, ID_T_MAIN, OnCommandId)
END_MESSAGE_MAP()

class RouteApp : public CWinApp
{
  public:
    RouteApp() : CWinApp("Route") {}
    void OnCommandId(UINT id) { g_log.push_back("app " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RouteApp, CWinApp)
ON_COMMAND_RANGE(ID_T_VIEW, ID_T_APP, OnCommandId)
END_MESSAGE_MAP()

// Menu items and bar buttons as the framework sees them.
struct Item {
    UINT id;
    BOOL enabled = TRUE;
    int check = 0;
};

class ItemList : public ACommandItems
{
  public:
    explicit ItemList(std::vector<Item>& items) : m_items(items) {}
    UINT itemCount() const override { return static_cast<UINT>(m_items.size()); }
    UINT itemId(UINT index) const override { return m_items[index].id; }
    void enableItem(UINT index, BOOL enable) override { m_items[index].enabled = enable; }
    void checkItem(UINT index, int check) override { m_items[index].check = check; }
    void setItemText(UINT, LPCSTR) override {}

  private:
    std::vector<Item>& m_items;
};

class TestBar : public CControlBar
{
  public:
    std::vector<Item> m_buttons;
    ItemList m_list{m_buttons};
    TestBar() { m_pItems = &m_list; }
    // The mini frame the bar floats in, or null.
    CFrameWnd* floatFrame() const { return m_pFloatFrame; }
};

const HMENU kMainMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(0x5000));
const HMENU kDocMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(0x5001));

class MdiFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        g_log.clear();
        m_app.SetRegistryKey("Vexto Tests");
        m_template = new CMultiDocTemplate(0, RUNTIME_CLASS(RouteDoc), RUNTIME_CLASS(RouteChild),
                                           RUNTIME_CLASS(RouteView));
        m_template->m_strDocStrings = "\nRoute\nRoute\n\n.rt";
        m_template->m_hMenuShared = kDocMenu;
        m_app.AddDocTemplate(m_template);
        ACommandItems::setMenuResolver([this](HMENU menu) -> std::unique_ptr<ACommandItems> {
            if (menu != kDocMenu)
                return nullptr;
            return std::make_unique<ItemList>(m_menuItems);
        });
        makeFrame();
    }
    void makeFrame()
    {
        m_frame = new RouteMain;
        m_frame->m_hMenuDefault = kMainMenu;
        ASSERT_TRUE(m_frame->Create(nullptr, "Route", WS_OVERLAPPEDWINDOW | CFrameWnd::FWS_ADDTOTITLE,
                                    CRect(0, 0, 800, 600)));
        m_app.m_pMainWnd = m_frame;
        m_frame->EnableDocking(CBRS_ALIGN_ANY);
        for (TestBar* bar : {&m_toolBar, &m_statusBar, &m_palette}) {
            bar->m_buttons.clear();
            if (bar->IsWindow())
                bar->DestroyWindow();
        }
        ASSERT_TRUE(m_toolBar.CreateBar(m_frame, WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR, CSize(300, 28)));
        ASSERT_TRUE(
            m_statusBar.CreateBar(m_frame, WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR, CSize(300, 20)));
        ASSERT_TRUE(m_palette.CreateBar(m_frame, WS_VISIBLE | CBRS_TOP, 0xE802, CSize(120, 30)));
        m_toolBar.EnableDocking(CBRS_ALIGN_ANY);
        m_palette.EnableDocking(CBRS_ALIGN_ANY);
        m_frame->DockControlBar(&m_toolBar);
        m_frame->DockControlBar(&m_palette, AFX_IDW_DOCKBAR_LEFT);
        m_toolBar.m_buttons = {{ID_T_VIEW}, {ID_T_CHECK}, {ID_T_NONE}};
        m_palette.m_buttons = {{ID_T_CHECK}};
        m_statusBar.m_buttons = {{ID_T_APP}, {ID_T_NONE}};
    }
    void TearDown() override
    {
        ACommandItems::setMenuResolver(nullptr);
        if (m_app.m_pMainWnd) {
            m_app.CloseAllDocuments(TRUE);
            m_frame->DestroyWindow();
        }
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    CRect rectIn(HWND window, HWND parent)
    {
        CRect rect;
        ::GetWindowRect(window, &rect);
        POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        ::ScreenToClient(parent, &corners[0]);
        ::ScreenToClient(parent, &corners[1]);
        return CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    }

    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    RouteApp m_app;
    CMultiDocTemplate* m_template = nullptr;
    RouteMain* m_frame = nullptr;
    TestBar m_toolBar;
    TestBar m_statusBar;
    TestBar m_palette;
    std::vector<Item> m_menuItems;
    vxtest::TempFolder m_folder{"framework-mdi"};
};

TEST_F(MdiFrameTest, TwoDocumentsRouteCommandsToTheActiveViewFirst)
{
    m_app.OnFileNew();
    m_app.OnFileNew();
    ASSERT_EQ(m_app.GetOpenDocumentCount(), 2);
    CMDIChildWnd* active = m_frame->MDIGetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_STREQ(active->GetActiveDocument()->GetTitle().c_str(), "Route2");
    EXPECT_EQ(m_frame->GetMenuHandle(), kDocMenu); // the template's menu while a document is active

    struct Case {
        UINT id;
        const char* handledBy;
    };
    const Case cases[] = {
        {ID_T_VIEW, "view Route2 40001"}, {ID_T_DOC, "doc Route2 40002"}, {ID_T_CHILD, "child 40003"},
        {ID_T_MAIN, "main 40004"},        {ID_T_APP, "app 40005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        g_log.clear();
        m_frame->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(g_log, std::vector<std::string>{c.handledBy});
    }
    g_log.clear();
    m_frame->SendMessage(WM_COMMAND, ID_T_NONE, 0);
    EXPECT_TRUE(g_log.empty());

    // The other frame made active: its view takes the command.
    CDocument* first = m_template->documents().front();
    CFrameWnd* firstFrame = first->views().front()->GetParentFrame();
    m_frame->MDIActivate(firstFrame);
    EXPECT_EQ(m_frame->MDIGetActive(), firstFrame);
    g_log.clear();
    m_frame->SendMessage(WM_COMMAND, ID_T_VIEW, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"view Route1 40001"});
    char caption[64] = {};
    m_frame->GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Route - Route1");

    // Closing every document brings the frame's own menu back.
    m_app.CloseAllDocuments(FALSE);
    EXPECT_EQ(m_frame->MDIGetActive(), nullptr);
    EXPECT_EQ(m_frame->GetMenuHandle(), kMainMenu);
}

TEST_F(MdiFrameTest, ClosingAFrameLetsItsDocumentTidyUpFirstWhetherOrNotOthersRemain)
{
    m_app.OnFileNew();
    ASSERT_EQ(m_app.GetOpenDocumentCount(), 1);
    CDocument* document = m_template->documents().front();
    CFrameWnd* first = document->views().front()->GetParentFrame();
    CFrameWnd* second = m_template->CreateNewFrame(document, first);
    ASSERT_NE(second, nullptr);
    m_template->InitialUpdateFrame(second, document);
    ASSERT_EQ(document->views().size(), 2u);

    // One of two frames: the document stays, and is told before the frame goes.
    g_log.clear();
    second->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"pre-close Route1"});
    ASSERT_EQ(m_app.GetOpenDocumentCount(), 1);
    EXPECT_EQ(document->views().size(), 1u);

    // The last frame closes the document, which is told as well.
    g_log.clear();
    first->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"pre-close Route1"});
    EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
}

TEST_F(MdiFrameTest, MenuItemsAndBarButtonsUpdateThroughTheRouting)
{
    m_app.OnFileNew();
    auto* doc = static_cast<RouteDoc*>(m_template->documents().front());
    doc->m_checked = true;
    m_menuItems = {{ID_T_VIEW}, {0}, {ID_T_CHECK}, {ID_T_NONE}, {ID_WINDOW_CASCADE}, {ID_T_APP}};
    m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(kDocMenu), 0);
    struct Expect {
        BOOL enabled;
        int check;
    };
    const Expect menu[] = {{TRUE, 0}, {TRUE, 0}, {TRUE, 1}, {FALSE, 0}, {TRUE, 0}, {TRUE, 0}};
    for (std::size_t i = 0; i < m_menuItems.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_menuItems[i].enabled, menu[i].enabled);
        EXPECT_EQ(m_menuItems[i].check, menu[i].check);
    }

    // The idle update reaches the docked, the plain and the floating bars.
    m_frame->FloatControlBar(&m_palette, CPoint(500, 300));
    m_app.OnIdle(0);
    EXPECT_EQ(m_toolBar.m_buttons[0].enabled, TRUE);
    EXPECT_EQ(m_toolBar.m_buttons[1].check, 1);
    EXPECT_EQ(m_toolBar.m_buttons[2].enabled, FALSE);
    EXPECT_EQ(m_statusBar.m_buttons[0].enabled, TRUE);
    EXPECT_EQ(m_statusBar.m_buttons[1].enabled, FALSE);
    EXPECT_EQ(m_palette.m_buttons[0].check, 1);

    doc->m_checked = false;
    m_app.OnIdle(0);
    EXPECT_EQ(m_toolBar.m_buttons[1].check, 0);
    EXPECT_EQ(m_palette.m_buttons[0].check, 0);

    // Without a document the view's items lose their handler.
    m_app.CloseAllDocuments(FALSE);
    m_app.OnIdle(0);
    EXPECT_EQ(m_toolBar.m_buttons[0].enabled, TRUE); // the main frame still takes ID_T_VIEW
    EXPECT_EQ(m_palette.m_buttons[0].enabled, FALSE);
    // A bar's own show command and its check mark.
    m_menuItems = {{ID_VIEW_STATUS_BAR}};
    m_frame->UpdateMenuItems(kDocMenu);
    EXPECT_EQ(m_menuItems[0].check, 1);
    m_frame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR, 0);
    EXPECT_FALSE(m_statusBar.IsVisible());
    m_frame->UpdateMenuItems(kDocMenu);
    EXPECT_EQ(m_menuItems[0].check, 0);
}

TEST_F(MdiFrameTest, BarsTakeTheirSidesAndTheirStateComesBackFromTheProfile)
{
    CRect client;
    m_frame->GetClientRect(&client);
    // Top bar 28 high, bottom bar 20 high, the left bar standing (30 wide), the rest to the client.
    EXPECT_EQ(rectIn(m_toolBar.m_hWnd, m_frame->m_hWnd), CRect(0, 0, client.right, 28));
    EXPECT_EQ(rectIn(m_statusBar.m_hWnd, m_frame->m_hWnd),
              CRect(0, client.bottom - 20, client.right, client.bottom));
    EXPECT_EQ(rectIn(m_palette.m_hWnd, m_frame->m_hWnd), CRect(0, 28, 30, client.bottom - 20));
    // The MDI client fills the pane left over.
    EXPECT_EQ(rectIn(m_frame->m_hWndMDIClient, m_frame->m_hWnd),
              CRect(30, 28, client.right, client.bottom - 20));
    // A picture of the frame with two documents, for looking at.
    m_app.OnFileNew();
    m_app.OnFileNew();
    m_frame->ShowWindow(SW_SHOW);
    m_frame->UpdateWindow();
    EXPECT_EQ(WriteWindowPNG(m_frame->m_hWnd, VX_BINARY_DIR "/framework-mdi.png"), 1);
    m_app.CloseAllDocuments(FALSE);

    // Rearranged: the tool bar to the right, the palette floating, the status bar hidden.
    m_frame->DockControlBar(&m_toolBar, AFX_IDW_DOCKBAR_RIGHT);
    m_frame->FloatControlBar(&m_palette, CPoint(420, 310), CBRS_ALIGN_TOP);
    m_frame->ShowControlBar(&m_statusBar, FALSE, FALSE);
    EXPECT_EQ(rectIn(m_frame->m_hWndMDIClient, m_frame->m_hWnd),
              CRect(0, 0, client.right - 28, client.bottom));
    CFrameWnd* mini = m_palette.floatFrame();
    ASSERT_NE(mini, nullptr);
    CRect miniRect;
    mini->GetWindowRect(&miniRect);
    EXPECT_EQ(miniRect.TopLeft(), CPoint(420, 310));
    CRect paletteClient;
    mini->GetClientRect(&paletteClient);
    EXPECT_EQ(paletteClient, CRect(0, 0, 120, 30));
    m_frame->SaveBarState("ControlBarInfo");
    EXPECT_EQ(m_app.GetProfileInt("ControlBarInfo-Summary", "Bars", 0), 3u);

    // A new frame in the default arrangement takes the saved state.
    m_frame->DestroyWindow();
    EXPECT_EQ(m_app.m_pMainWnd, nullptr);
    makeFrame();
    EXPECT_EQ(m_toolBar.GetDockBarID(), AFX_IDW_DOCKBAR_TOP);
    m_frame->LoadBarState("ControlBarInfo");
    EXPECT_EQ(m_toolBar.GetDockBarID(), AFX_IDW_DOCKBAR_RIGHT);
    EXPECT_FALSE(m_toolBar.IsHorz());
    EXPECT_TRUE(m_palette.IsFloating());
    ASSERT_NE(m_palette.floatFrame(), nullptr);
    m_palette.floatFrame()->GetWindowRect(&miniRect);
    EXPECT_EQ(miniRect.TopLeft(), CPoint(420, 310));
    EXPECT_FALSE(m_statusBar.IsVisible());
    EXPECT_EQ(rectIn(m_frame->m_hWndMDIClient, m_frame->m_hWnd),
              CRect(0, 0, client.right - 28, client.bottom));

    // A damaged state is refused whole and changes nothing.
    m_app.WriteProfileInt("ControlBarInfo-Bar1", "Docking", 12345);
    CDockState state;
    EXPECT_FALSE(state.LoadState("ControlBarInfo"));
    EXPECT_TRUE(state.m_arrBarInfo.empty());
    m_app.WriteProfileInt("ControlBarInfo-Summary", "Bars", -3);
    EXPECT_FALSE(state.LoadState("ControlBarInfo"));
    EXPECT_FALSE(state.LoadState("NoSuchPrefix"));
}

TEST_F(MdiFrameTest, MaximisedCascadedAndTiledChildren)
{
    m_app.OnFileNew();
    CMDIChildWnd* first = m_frame->MDIGetActive();
    ASSERT_NE(first, nullptr);
    CRect clientArea;
    ::GetClientRect(m_frame->m_hWndMDIClient, &clientArea);
    CRect before = rectIn(first->m_hWnd, m_frame->m_hWndMDIClient);
    first->MDIMaximize();
    BOOL maximized = FALSE;
    EXPECT_EQ(m_frame->MDIGetActive(&maximized), first);
    EXPECT_TRUE(maximized);
    // The child's client area covers the MDI client; its frame lies outside.
    CRect childClient;
    first->GetClientRect(&childClient);
    EXPECT_EQ(childClient.Width(), clientArea.Width());
    EXPECT_EQ(childClient.Height(), clientArea.Height());

    // A new child comes maximised; the one before is restored to where it was.
    m_app.OnFileNew();
    CMDIChildWnd* second = m_frame->MDIGetActive(&maximized);
    ASSERT_NE(second, first);
    EXPECT_TRUE(maximized);
    EXPECT_TRUE(::IsZoomed(second->m_hWnd));
    EXPECT_FALSE(::IsZoomed(first->m_hWnd));
    EXPECT_EQ(rectIn(first->m_hWnd, m_frame->m_hWndMDIClient), before);

    m_frame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_HORZ, 0);
    EXPECT_FALSE(::IsZoomed(second->m_hWnd));
    int half = clientArea.Height() / 2;
    EXPECT_EQ(rectIn(second->m_hWnd, m_frame->m_hWndMDIClient), CRect(0, 0, clientArea.Width(), half));
    EXPECT_EQ(rectIn(first->m_hWnd, m_frame->m_hWndMDIClient),
              CRect(0, half, clientArea.Width(), clientArea.Height()));
    m_frame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT, 0);
    EXPECT_EQ(rectIn(second->m_hWnd, m_frame->m_hWndMDIClient),
              CRect(0, 0, clientArea.Width() / 2, clientArea.Height()));

    m_frame->SendMessage(WM_COMMAND, ID_WINDOW_CASCADE, 0);
    CRect back = rectIn(first->m_hWnd, m_frame->m_hWndMDIClient);
    CRect front = rectIn(second->m_hWnd, m_frame->m_hWndMDIClient);
    EXPECT_EQ(back.TopLeft(), CPoint(0, 0));
    EXPECT_GT(front.left, 0);
    EXPECT_EQ(front.left, front.top);
    EXPECT_EQ(front.Width(), clientArea.Width() * 3 / 4);

    // The frame's menu follows the active child; a menu set by hand is reported back.
    EXPECT_EQ(m_frame->MDISetMenu(kMainMenu, nullptr), kDocMenu);
    EXPECT_EQ(m_frame->GetMenuHandle(), kMainMenu);
    m_frame->MDIActivate(first);
    EXPECT_EQ(m_frame->GetMenuHandle(), kDocMenu);
    ::SendMessage(m_frame->m_hWndMDIClient, WM_MDINEXT, 0, 0);
    EXPECT_EQ(m_frame->MDIGetActive(), second);
}

// A document frame that asks to open maximised, as drawing windows do.
class MaximisedChild : public CMDIChildWnd
{
  public:
    BOOL PreCreateWindow(CREATESTRUCT& create) override
    {
        create.style |= WS_MAXIMIZE;
        return CMDIChildWnd::PreCreateWindow(create);
    }
};

TEST_F(MdiFrameTest, ChildMadeWithMaximizeStyleOpensMaximised)
{
    CRect clientArea;
    ::GetClientRect(m_frame->m_hWndMDIClient, &clientArea);
    auto* child = new MaximisedChild;
    ASSERT_TRUE(child->LoadFrame(0, WS_OVERLAPPEDWINDOW, m_frame, nullptr));
    // Maximised by the client as it was made, before any activation.
    EXPECT_TRUE(::IsZoomed(child->m_hWnd));
    CRect childClient;
    child->GetClientRect(&childClient);
    EXPECT_EQ(childClient.Width(), clientArea.Width());
    EXPECT_EQ(childClient.Height(), clientArea.Height());
    child->ActivateFrame();
    BOOL maximized = FALSE;
    EXPECT_EQ(m_frame->MDIGetActive(&maximized), child);
    EXPECT_TRUE(maximized);

    // Restored, it takes the place a new frame is given and loses the style.
    child->MDIRestore();
    EXPECT_FALSE(::IsZoomed(child->m_hWnd));
    const CRect restored = rectIn(child->m_hWnd, m_frame->m_hWndMDIClient);
    EXPECT_EQ(restored.TopLeft(), CPoint(0, 0));
    EXPECT_EQ(restored.Width(), clientArea.Width() * 3 / 4);

    // A frame without the style opens as it was placed.
    auto* plain = new CMDIChildWnd;
    ASSERT_TRUE(plain->LoadFrame(0, WS_OVERLAPPEDWINDOW, m_frame, nullptr));
    EXPECT_FALSE(::IsZoomed(plain->m_hWnd));
    plain->DestroyWindow();
    child->DestroyWindow();
}

const HACCEL kDocAccelerators = reinterpret_cast<HACCEL>(static_cast<std::uintptr_t>(0x6001));

TEST_F(MdiFrameTest, TheActiveFramesAcceleratorsBecomeCommandsBeforeDispatch)
{
    m_template->m_hAccelTable = kDocAccelerators;
    m_app.OnFileNew();
    // The menu layer's translation, standing in: K in the document's table is ID_T_VIEW.
    CFrameWnd::setAcceleratorTranslator([](HWND window, HACCEL table, MSG* message) -> BOOL {
        if (table != kDocAccelerators || message->message != WM_KEYDOWN || message->wParam != 'K')
            return FALSE;
        ::SendMessage(window, WM_COMMAND, ID_T_VIEW, 0);
        return TRUE;
    });
    CView* view = m_frame->MDIGetActive()->GetActiveView();
    ASSERT_NE(view, nullptr);
    struct Case {
        UINT message;
        WPARAM key;
        BOOL translated;
    };
    const Case cases[] = {{WM_KEYDOWN, 'K', TRUE}, {WM_KEYDOWN, 'J', FALSE}, {WM_CHAR, 'K', FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        g_log.clear();
        MSG message{view->m_hWnd, c.message, c.key, 1, 0, {0, 0}};
        EXPECT_EQ(m_app.PreTranslateMessage(&message), c.translated);
        EXPECT_EQ(g_log.size(), c.translated ? 1u : 0u);
        if (c.translated) {
            EXPECT_EQ(g_log[0], "view Route1 40001");
        }
    }
    CFrameWnd::setAcceleratorTranslator(nullptr);
}

// Pages as Ghostscript's bounding-box device sees them: one box per page, in points.
std::vector<std::array<int, 4>> pdfBoxes(const std::string& path)
{
    std::string command = "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + path + "' 2>&1";
    std::vector<std::array<int, 4>> boxes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return boxes;
    char line[256];
    std::regex pattern(R"(%%BoundingBox: (-?\d+) (-?\d+) (-?\d+) (-?\d+))");
    while (fgets(line, sizeof(line), pipe)) {
        std::cmatch match;
        if (std::regex_search(line, match, pattern))
            boxes.push_back(
                {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])});
    }
    pclose(pipe);
    return boxes;
}

TEST_F(MdiFrameTest, PrintsTwoPagesOfTheActiveViewOntoThePrinterChosenInThePrintDialog)
{
    m_app.OnFileNew();
    auto* view = static_cast<RouteView*>(m_frame->MDIGetActive()->GetActiveView());
    ASSERT_NE(view, nullptr);
    APrinterSetup printer;
    printer.name = "Office";
    printer.outputPath = m_folder.file("two-pages.pdf");
    printer.paperWidthInches = 8.5;
    printer.paperHeightInches = 11;
    printer.dpi = 144;
    printer.offsetX = 36; // a quarter inch
    printer.offsetY = 72; // half an inch
    printer.printableWidth = 1152;
    printer.printableHeight = 1440;
    APrinterSetup wide;
    wide.name = "Wide";
    wide.outputPath = m_folder.file("wide.pdf");
    wide.paperWidthInches = 17;
    wide.paperHeightInches = 11;
    wide.dpi = 100;
    APrinterSetup::setPrinters({wide, printer}, 1);

    // The print command reaches the active view through the routing; the print dialog shows the
    // default printer and OK prints on it.
    vxtest::answerPrintDialog(m_agent);
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(m_agent.prompts()[0].kind, AUserPrompt::Kind::Dialog);
    EXPECT_EQ(m_agent.prompts()[0].text, "Print");
    EXPECT_EQ(view->m_printedPages, (std::vector<UINT>{1, 2}));
    ASSERT_EQ(view->m_drawRects.size(), 2u);
    EXPECT_EQ(view->m_drawRects[0], CRect(0, 0, 1152, 1440));
    ASSERT_TRUE(std::filesystem::exists(printer.outputPath));
    // The printer's own answers: printable width, paper width, offsets (device pixels).
    EXPECT_EQ(view->m_caps, (std::array<int, 4>{1152, 1224, 36, 72}));

    auto boxes = pdfBoxes(printer.outputPath);
    ASSERT_EQ(boxes.size(), 2u);
    // Page n's block is 100 n device pixels (50 n points) wide, 10 pixels (5 points) from the
    // printable corner, which is 18 points in and 36 points down from the paper's top left corner
    // (792 points high).
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const auto& box = boxes[static_cast<std::size_t>(page - 1)];
        EXPECT_NEAR(box[0], 18 + 5, 1);
        EXPECT_NEAR(box[3], 792 - 36 - 5, 1);
        EXPECT_NEAR(box[2], 18 + 5 + 50 * page, 1);
        EXPECT_NEAR(box[1], 792 - 36 - 5 - 50 * page, 1);
    }

    // Cancel prints nothing and says nothing more.
    m_agent.clear();
    view->m_printedPages.clear();
    std::filesystem::remove(printer.outputPath);
    m_agent.answerDialogCancel();
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    EXPECT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_TRUE(view->m_printedPages.empty());
    EXPECT_FALSE(std::filesystem::exists(printer.outputPath));

    // Another printer chosen: its paper and resolution reach the printer context, its file is
    // written, and it becomes the default.
    m_agent.clear();
    vxtest::answerPrintDialog(m_agent, "Wide");
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_EQ(view->m_printedPages, (std::vector<UINT>{1, 2}));
    EXPECT_EQ(view->m_caps, (std::array<int, 4>{1700, 1700, 0, 0}));
    EXPECT_EQ(view->m_drawRects.back(), CRect(0, 0, 1700, 1100));
    EXPECT_TRUE(std::filesystem::exists(wide.outputPath));
    EXPECT_FALSE(std::filesystem::exists(printer.outputPath));
    EXPECT_EQ(APrinterSetup::current().name, "Wide");

    // A page range with collated copies: the range twice over.
    m_agent.clear();
    view->m_printedPages.clear();
    m_agent.answerDialog([](HWND d) {
        SendDlgItemMessage(d, kPrintPrinterList, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("Office"));
        CheckRadioButton(d, kPrintAllPages, kPrintPageRange, kPrintPageRange);
        SetDlgItemInt(d, kPrintFromPage, 2, FALSE);
        SetDlgItemInt(d, kPrintToPage, 2, FALSE);
        SetDlgItemInt(d, kPrintCopies, 2, FALSE);
        CheckDlgButton(d, kPrintCollate, BST_CHECKED);
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_EQ(view->m_printedPages, (std::vector<UINT>{2, 2}));
    EXPECT_EQ(pdfBoxes(printer.outputPath).size(), 2u);

    // A view that finds its last sheet while printing ends the job there.
    m_agent.clear();
    view->m_endAt = 3;
    view->m_printedPages.clear();
    vxtest::answerPrintDialog(m_agent, "Office");
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    EXPECT_EQ(view->m_printedPages, (std::vector<UINT>{1, 2, 3}));
    EXPECT_EQ(pdfBoxes(printer.outputPath).size(), 3u);

    // The direct print command prints on the default printer without asking.
    m_agent.clear();
    view->m_endAt = 0;
    view->m_printedPages.clear();
    std::filesystem::remove(printer.outputPath);
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT, 0);
    EXPECT_TRUE(m_agent.prompts().empty());
    EXPECT_EQ(view->m_printedPages, (std::vector<UINT>{1, 2}));
    EXPECT_TRUE(std::filesystem::exists(printer.outputPath));

    // Without a configured printer the dialog refuses OK, the user is told, and nothing prints.
    m_agent.clear();
    view->m_printedPages.clear();
    APrinterSetup::setCurrent(APrinterSetup{});
    vxtest::answerPrintDialog(m_agent);
    m_agent.answerMessageBox(IDOK);
    m_agent.answerDialogCancel();
    m_frame->SendMessage(WM_COMMAND, ID_FILE_PRINT, 0);
    ASSERT_EQ(m_agent.prompts().size(), 3u);
    EXPECT_EQ(m_agent.prompts()[1].text, "No printer is set up to print on.");
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_TRUE(view->m_printedPages.empty());
}

} // namespace
