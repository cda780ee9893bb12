// Documents, templates, the document manager, views and scroll views.
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "linux/AScriptedAgent.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

class NoteDoc : public CDocument
{
    DECLARE_DYNCREATE(NoteDoc)

  public:
    AString m_text;
    int m_deleted = 0;
    void Serialize(AArchive& archive) override
    {
        if (archive.IsStoring()) {
            archive << static_cast<uint32_t>(0x4E4F5445) << m_text;
        } else {
            uint32_t magic = 0;
            archive >> magic;
            if (magic != 0x4E4F5445)
                throw std::runtime_error("not a note");
            archive >> m_text;
        }
    }
    void DeleteContents() override
    {
        m_text.Empty();
        ++m_deleted;
    }
};
IMPLEMENT_DYNCREATE(NoteDoc, CDocument)

struct Update {
    CView* view;
    CView* sender;
    LPARAM hint;
};
std::vector<Update> g_updates;
int g_initialUpdates = 0;

class NoteView : public CView
{
    DECLARE_DYNCREATE(NoteView)

  public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override
    {
        ++g_initialUpdates;
        CView::OnInitialUpdate();
    }
    void OnUpdate(CView* sender, LPARAM hint, CObject*) override
    {
        g_updates.push_back({this, sender, hint});
    }
};
IMPLEMENT_DYNCREATE(NoteView, CView)

// A view whose window refuses to be made.
class RefusingView : public CView
{
    DECLARE_DYNCREATE(RefusingView)

  public:
    void OnDraw(CDC*) override {}
    int OnCreate(LPCREATESTRUCT) { return -1; }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RefusingView, CView)
BEGIN_MESSAGE_MAP(RefusingView, CView)
ON_WM_CREATE()
END_MESSAGE_MAP()

class DocViewTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        g_updates.clear();
        g_initialUpdates = 0;
        m_app.SetRegistryKey("Vexto Tests");
        m_app.LoadStdProfileSettings(4);
        m_template = new CMultiDocTemplate(0, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(CMDIChildWnd),
                                           RUNTIME_CLASS(NoteView));
        m_template->m_strDocStrings = "\nNote\nNote\nNotes (*.note)\n.note\nNote.Document\nNote Document";
        m_app.AddDocTemplate(m_template);
        m_frame = new CMDIFrameWnd;
        ASSERT_TRUE(m_frame->Create(nullptr, "Notes", WS_OVERLAPPEDWINDOW | CFrameWnd::FWS_ADDTOTITLE,
                                    CRect(0, 0, 800, 600)));
        m_app.m_pMainWnd = m_frame;
    }
    void TearDown() override
    {
        if (m_app.m_pMainWnd) {
            m_app.CloseAllDocuments(TRUE);
            m_frame->DestroyWindow();
        }
        // The main frame's end asked the loop to stop; take that request out of the queue.
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void writeNote(const std::string& path, const char* text)
    {
        NoteDoc doc;
        doc.m_text = text;
        ASSERT_TRUE(doc.OnSaveDocument(path.c_str()));
    }

    AScriptedAgent m_agent;
    AUserAgentScope m_scope{m_agent};
    CWinApp m_app{"Notes"};
    CMultiDocTemplate* m_template = nullptr;
    CMDIFrameWnd* m_frame = nullptr;
    vxtest::TempFolder m_folder{"framework-docview"};
};

TEST_F(DocViewTest, NewOpenAndFoundAgain)
{
    m_app.OnFileNew();
    ASSERT_EQ(m_app.GetOpenDocumentCount(), 1);
    CDocument* untitled = m_template->documents().front();
    EXPECT_STREQ(untitled->GetTitle().c_str(), "Note1");
    EXPECT_FALSE(untitled->IsModified());
    ASSERT_EQ(untitled->views().size(), 1u);
    EXPECT_EQ(g_initialUpdates, 1);

    std::string path = m_folder.file("first.note");
    writeNote(path, "hello");
    CDocument* opened = m_app.OpenDocumentFile(path.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(static_cast<NoteDoc*>(opened)->m_text.c_str(), "hello");
    EXPECT_STREQ(opened->GetTitle().c_str(), "first.note");
    EXPECT_STREQ(opened->GetPathName().c_str(), path.c_str());
    EXPECT_STREQ((*m_app.m_pRecentFileList)[0].c_str(), path.c_str());
    // The same path again finds the open document.
    EXPECT_EQ(m_app.OpenDocumentFile(path.c_str()), opened);
    EXPECT_EQ(m_app.GetOpenDocumentCount(), 2);
    // Its frame is the active one and carries its title.
    CMDIChildWnd* active = m_frame->MDIGetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetActiveDocument(), opened);
    char caption[64] = {};
    active->GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "first.note");
    m_frame->GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Notes - first.note");
}

TEST_F(DocViewTest, AClickGivesTheViewTheFocusAndADialogGivesItBack)
{
    AInput::reset();
    m_app.OnFileNew();
    m_frame->ShowWindow(SW_SHOW);
    CMDIChildWnd* child = m_frame->MDIGetActive();
    ASSERT_NE(child, nullptr);
    CView* view = child->GetActiveView();
    ASSERT_NE(view, nullptr);
    auto pump = [] {
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    };
    pump();
    // The focus elsewhere in the frame; a click in the view brings it there.
    ::SetFocus(m_frame->m_hWndMDIClient);
    ASSERT_EQ(::GetFocus(), m_frame->m_hWndMDIClient);
    CRect client;
    view->GetClientRect(&client);
    POINT inside{client.Width() / 2, client.Height() / 2};
    ::ClientToScreen(view->m_hWnd, &inside);
    ASSERT_EQ(::WindowFromPoint(inside), view->m_hWnd);
    AInput::click(AInput::Button::left, inside.x, inside.y);
    pump();
    EXPECT_EQ(::GetFocus(), view->m_hWnd);

    // A modal dialog over the frame takes the focus; when it ends, the view has it again.
    ui::ADialogTemplate t;
    t.caption = "Question";
    t.cx = 100;
    t.cy = 40;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    ui::ADialogItem ok;
    ok.className = "Button";
    ok.text = "OK";
    ok.id = IDOK;
    ok.x = 10;
    ok.y = 10;
    ok.cx = 50;
    ok.cy = 14;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    t.items = {ok};
    HWND dialog = CreateDialogIndirectParam(&t, m_frame->m_hWnd, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    HWND focusInside = nullptr;
    m_agent.answerDialog([&](HWND d) {
        focusInside = ::GetFocus();
        EndDialog(d, IDOK);
    });
    EXPECT_EQ(RunModalDialog(dialog), IDOK);
    ::DestroyWindow(dialog);
    EXPECT_NE(focusInside, view->m_hWnd);
    EXPECT_EQ(::GetActiveWindow(), m_frame->m_hWnd);
    EXPECT_EQ(::GetFocus(), view->m_hWnd);
    AInput::reset();
}

TEST_F(DocViewTest, FailedOpenAndSaveAreReportedAndLeaveNothingBehind)
{
    std::string broken = m_folder.file("broken.note");
    std::ofstream(broken) << "not a note at all";
    for (const std::string& path : {broken, m_folder.file("missing.note")}) {
        SCOPED_TRACE(path);
        m_agent.clear();
        EXPECT_EQ(m_app.OpenDocumentFile(path.c_str()), nullptr);
        EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
        EXPECT_EQ(m_frame->MDIGetActive(), nullptr);
        auto prompts = m_agent.prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, "The document could not be opened.");
    }

    // A save that cannot be written keeps the old file whole and the document modified.
    std::string path = m_folder.file("kept.note");
    writeNote(path, "old");
    auto* doc = static_cast<NoteDoc*>(m_app.OpenDocumentFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    doc->m_text = "new";
    doc->SetModifiedFlag();
    m_agent.clear();
    EXPECT_FALSE(doc->DoSave(m_folder.file("no/such/folder/x.note").c_str()));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_STREQ(doc->GetPathName().c_str(), path.c_str());
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(m_agent.prompts()[0].text, "The document could not be saved.");
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_FALSE(doc->IsModified());
    NoteDoc check;
    ASSERT_TRUE(check.OnOpenDocument(path.c_str()));
    EXPECT_STREQ(check.m_text.c_str(), "new");
}

TEST_F(DocViewTest, SavePromptsFollowTheAnswers)
{
    struct Case {
        int answer;
        std::optional<std::string> saveAs; // the path given when asked for one
        BOOL expectAllSaved;
        bool expectFile;
    };
    const Case cases[] = {
        {IDCANCEL, std::nullopt, FALSE, false},
        {IDNO, std::nullopt, TRUE, false},
        {IDYES, std::nullopt, FALSE, false}, // asked for a path, cancelled
        {IDYES, std::string("saved.note"), TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_app.OnFileNew();
        auto* doc = static_cast<NoteDoc*>(m_template->documents().back());
        std::string title = doc->GetTitle().c_str();
        doc->m_text = "draft";
        doc->SetModifiedFlag();
        m_agent.clear();
        m_agent.answerMessageBox(c.answer);
        std::string target = c.saveAs ? m_folder.file(*c.saveAs) : std::string();
        if (c.answer == IDYES)
            vxtest::answerFileDialog(m_agent, c.saveAs ? std::optional<std::string>(target) : std::nullopt);
        EXPECT_EQ(m_app.SaveAllModified(), c.expectAllSaved);
        ASSERT_GE(m_agent.prompts().size(), 1u);
        EXPECT_EQ(m_agent.prompts()[0].text, "Save changes to " + title + "?");
        EXPECT_EQ(m_agent.unscripted(), 0);
        if (c.answer == IDYES) {
            ASSERT_EQ(m_agent.prompts().size(), 2u);
            EXPECT_EQ(m_agent.prompts()[1].kind, AUserPrompt::Kind::Dialog);
            EXPECT_EQ(m_agent.prompts()[1].text, "Save As");
        }
        if (c.expectFile) {
            EXPECT_STREQ(doc->GetPathName().c_str(), target.c_str());
        }
        EXPECT_EQ(std::filesystem::exists(target), c.expectFile);
        doc->SetModifiedFlag(FALSE);
        m_app.CloseAllDocuments(FALSE);
        EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
    }
}

TEST_F(DocViewTest, OpenAndSaveAsAskInAFileDialogFilteredByTheTemplates)
{
    std::string path = m_folder.file("first.note");
    writeNote(path, "one");
    writeNote(m_folder.file("other.txt"), "not listed");

    // Open: the dialog lists the folder's notes under the templates' filter, then all files.
    std::vector<std::string> listed;
    std::vector<std::string> types;
    m_agent.clear();
    m_agent.answerDialog([&](HWND d) {
        SetDlgItemText(d, kFileNameEdit, m_folder.path().string().c_str()); // into the folder
        SendMessage(d, WM_COMMAND, IDOK, 0);
        for (LRESULT i = 0, n = SendDlgItemMessage(d, kFileList, LB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[128] = {};
            SendDlgItemMessage(d, kFileList, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
            listed.push_back(text);
        }
        for (LRESULT i = 0, n = SendDlgItemMessage(d, kFileTypeList, CB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[128] = {};
            SendDlgItemMessage(d, kFileTypeList, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
            types.push_back(text);
        }
    });
    vxtest::answerFileDialog(m_agent, std::string("first")); // the extension is the template's
    m_app.OnFileOpen();
    EXPECT_EQ(m_agent.unscripted(), 0);
    ASSERT_EQ(m_agent.prompts().size(), 2u);
    EXPECT_EQ(m_agent.prompts()[0].text, "Open");
    EXPECT_EQ(types, (std::vector<std::string>{"Notes (*.note)", "All Files (*.*)"}));
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "first.note"}));
    ASSERT_EQ(m_template->documents().size(), 1u);
    auto* doc = static_cast<NoteDoc*>(m_template->documents().front());
    EXPECT_STREQ(doc->GetPathName().c_str(), path.c_str());
    EXPECT_STREQ(doc->m_text.c_str(), "one");

    // A cancelled open opens nothing.
    m_agent.clear();
    vxtest::answerFileDialog(m_agent, std::nullopt);
    m_app.OnFileOpen();
    EXPECT_EQ(m_template->documents().size(), 1u);

    // Save As proposes the document's name and writes where the dialog says; the old file stays.
    m_agent.clear();
    std::string proposed;
    m_agent.answerDialog([&](HWND d) {
        proposed = GetDlgItemString(d, kFileNameEdit);
        SetDlgItemText(d, kFileNameEdit, "copy");
        SendMessage(d, WM_COMMAND, IDOK, 0);
    });
    doc->m_text = "two";
    doc->OnFileSaveAs();
    EXPECT_EQ(m_agent.unscripted(), 0);
    EXPECT_EQ(proposed, "first.note");
    EXPECT_STREQ(doc->GetPathName().c_str(), m_folder.file("copy.note").c_str());
    NoteDoc check;
    ASSERT_TRUE(check.OnOpenDocument(m_folder.file("copy.note").c_str()));
    EXPECT_STREQ(check.m_text.c_str(), "two");
    ASSERT_TRUE(check.OnOpenDocument(path.c_str()));
    EXPECT_STREQ(check.m_text.c_str(), "one");
}

TEST_F(DocViewTest, UpdateAllViewsSkipsTheSenderAndCarriesTheHint)
{
    m_app.OnFileNew();
    CDocument* doc = m_template->documents().front();
    // A second frame on the same document.
    CFrameWnd* second = m_template->CreateNewFrame(doc, nullptr);
    ASSERT_NE(second, nullptr);
    m_template->InitialUpdateFrame(second, doc, TRUE);
    ASSERT_EQ(doc->views().size(), 2u);
    CView* first = doc->views()[0];
    CView* other = doc->views()[1];
    char caption[64] = {};
    second->GetWindowText(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Note1:2");

    g_updates.clear();
    doc->UpdateAllViews(first, 0x1234);
    ASSERT_EQ(g_updates.size(), 1u);
    EXPECT_EQ(g_updates[0].view, other);
    EXPECT_EQ(g_updates[0].sender, first);
    EXPECT_EQ(g_updates[0].hint, 0x1234);
    g_updates.clear();
    doc->UpdateAllViews(nullptr, 7);
    EXPECT_EQ(g_updates.size(), 2u);

    // Closing one frame keeps the document; closing the last closes it without asking when unmodified.
    second->SendMessage(WM_CLOSE);
    EXPECT_EQ(doc->views().size(), 1u);
    EXPECT_EQ(m_app.GetOpenDocumentCount(), 1);
    CFrameWnd* last = first->GetParentFrame();
    ASSERT_NE(last, nullptr);
    last->SendMessage(WM_CLOSE);
    EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
    EXPECT_TRUE(m_agent.prompts().empty());
}

TEST_F(DocViewTest, AFrameWhoseViewCannotBeMadeEndsWithoutBeingTouchedAgain)
{
    // The view's window fails, so the frame's creation fails; both objects delete themselves when
    // their windows end, and neither the window layer nor the template may use them afterwards
    // (AddressSanitizer sees any such use).
    auto* refusing = new CMultiDocTemplate(0, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(CMDIChildWnd),
                                           RUNTIME_CLASS(RefusingView));
    refusing->m_strDocStrings = "\nRefused\nRefused\n\n\n\n";
    m_app.AddDocTemplate(refusing);
    NoteDoc doc;
    EXPECT_EQ(refusing->CreateNewFrame(&doc, nullptr), nullptr);
    EXPECT_TRUE(doc.views().empty());
    EXPECT_TRUE(windowChildren(m_frame->m_hWndMDIClient).empty());
}

// Scroll views.

class PlainScroll : public CScrollView
{
  public:
    void OnDraw(CDC*) override {}
};

TEST(ScrollView, ScrollCodesPackedInOneWordMoveWithinTheLimits)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, CFrameWnd::windowClass(), "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
    // A view ends with its window (it deletes itself).
    auto* made = new PlainScroll;
    PlainScroll& view = *made;
    // Sized so the client area is 200 x 100 with both bars.
    CRect outer(0, 0, 200, 100);
    AdjustWindowRectEx(&outer, WS_CHILD | WS_HSCROLL | WS_VSCROLL, FALSE, 0);
    ASSERT_TRUE(view.CreateEx(0, CFrameWnd::windowClass(), "", WS_CHILD, 0, 0, outer.Width(), outer.Height(),
                              parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST))));
    view.SetScrollSizes(MM_TEXT, CSize(1000, 800), CSize(150, 60), CSize(10, 5));
    EXPECT_EQ(view.GetScrollLimit(), CPoint(800, 700));
    EXPECT_TRUE(view.GetStyle() & WS_HSCROLL);
    EXPECT_TRUE(view.GetStyle() & WS_VSCROLL);

    auto code = [](UINT horizontal, UINT vertical) { return (horizontal & 0xFF) | ((vertical & 0xFF) << 8); };
    struct Case {
        UINT code;
        UINT pos;
        BOOL doScroll;
        BOOL result;
        CPoint after;
    };
    const Case cases[] = {
        {code(SB_LINEDOWN, 0xFF), 0, TRUE, TRUE, CPoint(10, 0)},
        {code(0xFF, SB_PAGEDOWN), 0, TRUE, TRUE, CPoint(10, 60)},
        {code(SB_PAGEDOWN, SB_LINEDOWN), 0, TRUE, TRUE, CPoint(160, 65)},
        {code(SB_LINEUP, 0xFF), 0, FALSE, TRUE, CPoint(160, 65)}, // asks only
        {code(SB_THUMBTRACK, 0xFF), 790, TRUE, TRUE, CPoint(790, 65)},
        {code(SB_PAGEDOWN, 0xFF), 0, TRUE, TRUE, CPoint(800, 65)},  // clamped at the limit
        {code(SB_LINEDOWN, 0xFF), 0, TRUE, FALSE, CPoint(800, 65)}, // at the end: no move
        {code(SB_BOTTOM, SB_BOTTOM), 0, TRUE, TRUE, CPoint(800, 700)},
        {code(SB_TOP, 0xFF), 0, TRUE, TRUE, CPoint(0, 700)},
        {code(0xFF, 0xFF), 0, TRUE, FALSE, CPoint(0, 700)},
        {code(SB_ENDSCROLL, SB_THUMBPOSITION), 3, TRUE, TRUE, CPoint(0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(view.OnScroll(c.code, c.pos, c.doScroll), c.result);
        EXPECT_EQ(view.GetScrollPosition(), c.after);
    }
    // Window bar messages carry one code each.
    view.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 8));
    view.SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(view.GetScrollPosition(), CPoint(150, 8));

    // The context is moved by the position.
    CDC* dc = dcFromHandle(::GetDC(view.m_hWnd));
    ASSERT_NE(dc, nullptr);
    view.OnPrepareDC(dc);
    EXPECT_EQ(dc->GetViewportOrg(), APoint(-150, -8));
    ::ReleaseDC(view.m_hWnd, ::GetDC(view.m_hWnd));

    // An axis that fits the window has no bar and does not move; a shrinking total pulls the
    // position back inside.
    view.SetScrollSizes(MM_TEXT, CSize(150, 400));
    EXPECT_FALSE(view.GetStyle() & WS_HSCROLL);
    EXPECT_TRUE(view.GetStyle() & WS_VSCROLL);
    CRect client;
    view.GetClientRect(&client);
    EXPECT_EQ(view.GetScrollLimit(), CPoint(0, 400 - client.Height()));
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 8));
    EXPECT_FALSE(view.OnScrollBy(CSize(30, 0)));
    EXPECT_TRUE(view.OnScrollBy(CSize(30, 1000)));
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 400 - client.Height()));
    // A larger window lowers the limit and the position with it.
    view.MoveWindow(0, 0, outer.Width(), outer.Height() + 250);
    view.GetClientRect(&client);
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 400 - client.Height()));
    view.DestroyWindow();
    parent.DestroyWindow();
}

void pumpInput()
{
    MSG m{};
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The rows (vertical bar) or columns (horizontal bar) of a composed bar that are not the track's
// plain grey: the thumb's edges.
std::vector<int> markedAlong(CBitmap& shot, POINT from, bool vertical, int length)
{
    std::vector<int> marked;
    for (int i = 0; i < length; ++i) {
        const COLORREF c = vertical ? shot.GetPixel(from.x, from.y + i) : shot.GetPixel(from.x + i, from.y);
        if (c != RGB(192, 192, 192))
            marked.push_back(i);
    }
    return marked;
}

TEST(ScrollView, BarsShowTheRangeTrackClicksPageTowardsThePointerAndTheWheelScrollsLines)
{
    AInput::reset();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, CFrameWnd::windowClass(), "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr));
    auto* made = new PlainScroll;
    PlainScroll& view = *made;
    CRect outer(0, 0, 200, 100);
    AdjustWindowRectEx(&outer, WS_CHILD | WS_HSCROLL | WS_VSCROLL, FALSE, 0);
    ASSERT_TRUE(view.CreateEx(0, CFrameWnd::windowClass(), "", WS_CHILD | WS_VISIBLE, 0, 0, outer.Width(),
                              outer.Height(), parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST))));
    view.SetScrollSizes(MM_TEXT, CSize(1000, 800), CSize(150, 60), CSize(10, 5));
    CRect client;
    view.GetClientRect(&client);
    ASSERT_EQ(client.Width(), 200);
    ASSERT_EQ(client.Height(), 100);

    // The range, the visible part and the position reach both bars.
    SCROLLINFO h{sizeof h, SIF_ALL, 0, 0, 0, 0, 0};
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(view.m_hWnd, SB_HORZ, &h));
    ASSERT_TRUE(GetScrollInfo(view.m_hWnd, SB_VERT, &v));
    EXPECT_EQ(h.nMax, 999);
    EXPECT_EQ(h.nPage, 200u);
    EXPECT_EQ(v.nMax, 799);
    EXPECT_EQ(v.nPage, 100u);
    EXPECT_EQ(v.nPos, 0);

    // The vertical bar: arrows of 16 at both ends, the track 16..84 between them.
    auto clickBar = [&](int x, int y) {
        POINT p{x, y};
        view.ClientToScreen(&p);
        AInput::click(AInput::Button::left, p.x, p.y);
        pumpInput();
    };
    clickBar(208, 70); // below the thumb: a page down
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 60));
    ASSERT_TRUE(GetScrollInfo(view.m_hWnd, SB_VERT, &v));
    EXPECT_EQ(v.nPos, 60);
    clickBar(208, 70);
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 120));
    view.ScrollToPosition(CPoint(0, 700));
    clickBar(208, 30); // above the thumb (now at the bottom): a page up
    EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 640));
    clickBar(100, 108); // the horizontal bar, right of its thumb: a page right
    EXPECT_EQ(view.GetScrollPosition(), CPoint(150, 640));

    // The thumbs are drawn where the positions put them, in proportion to the visible part.
    CBitmap shot;
    ASSERT_EQ(composeWindow(parent.m_hWnd, &shot), 1);
    POINT origin{0, 0};
    view.ClientToScreen(&origin);
    const std::vector<int> rows = markedAlong(shot, POINT{origin.x + 208, origin.y + 18}, true, 64);
    ASSERT_FALSE(rows.empty());
    // 68 pixels of track, a thumb of 8 (its least) at 640 of 700: rows 70..77.
    EXPECT_NEAR(rows.front() + 18, 70, 1);
    EXPECT_NEAR(rows.back() + 18, 77, 1);
    const std::vector<int> columns = markedAlong(shot, POINT{origin.x + 18, origin.y + 108}, false, 164);
    ASSERT_FALSE(columns.empty());
    // 168 pixels of track, a thumb of 200/1000 of it (33) at 150 of 800: columns 25..58.
    EXPECT_NEAR(columns.front() + 18, 16 + 25, 2);
    EXPECT_NEAR(columns.back() + 18, 16 + 25 + 33, 2);

    // The thumb dragged: the position follows the pointer from where the drag began.
    POINT grab{16 + 25 + 16, 108};
    view.ClientToScreen(&grab);
    AInput::mouseMove(grab.x, grab.y);
    AInput::mouseDown(AInput::Button::left, grab.x, grab.y);
    AInput::mouseMove(grab.x + 30, grab.y);
    AInput::mouseMove(grab.x + 60, grab.y);
    AInput::mouseUp(AInput::Button::left, grab.x + 60, grab.y);
    pumpInput();
    // 60 of 135 pixels of travel over 800 positions: 355 more.
    EXPECT_NEAR(view.GetScrollPosition().x, 150 + 355, 2);
    ASSERT_TRUE(GetScrollInfo(view.m_hWnd, SB_HORZ, &h));
    EXPECT_EQ(h.nPos, view.GetScrollPosition().x);

    // The wheel scrolls the focus window three lines a notch; with Shift, sideways.
    view.ScrollToPosition(CPoint(100, 100));
    view.SetFocus();
    POINT inside{50, 50};
    view.ClientToScreen(&inside);
    AInput::wheel(-1, inside.x, inside.y);
    pumpInput();
    EXPECT_EQ(view.GetScrollPosition(), CPoint(100, 115));
    AInput::wheel(2, inside.x, inside.y);
    pumpInput();
    EXPECT_EQ(view.GetScrollPosition(), CPoint(100, 85));
    AInput::keyDown(VK_SHIFT);
    AInput::wheel(-1, inside.x, inside.y);
    AInput::keyUp(VK_SHIFT);
    pumpInput();
    EXPECT_EQ(view.GetScrollPosition(), CPoint(130, 85));
    // Ctrl+wheel is left to the view's owner.
    AInput::keyDown(VK_CONTROL);
    AInput::wheel(-1, inside.x, inside.y);
    AInput::keyUp(VK_CONTROL);
    pumpInput();
    EXPECT_EQ(view.GetScrollPosition(), CPoint(130, 85));
    view.DestroyWindow();
    parent.DestroyWindow();
    AInput::reset();
}

} // namespace
