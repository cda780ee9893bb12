/*
 * Implements the frame windows: the plain frame around a view, the MDI frame with its client and
 * document frames, the mini frame around a floating bar, and the control bars with their saved
 * state. RecalcLayout cuts the bars off the client rectangle and gives what is left to the pane.
 * Docking and floating change the side, row and offset kept in the bar and then lay the frame out
 * again. Commands go from the active view to the frame and on to the application, with the active
 * document frame asked first under MDI. Frames delete themselves when their window is gone.
 */
#include "framework/CFrameWnd.h"

#include "framework/CDocTemplate.h"
#include "framework/CDockContext.h"
#include "framework/CDocument.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "gdi/GdiTypes.h"
#include "ui/menu/CMenu.h"
#include "ui/menu/WinAccel.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CPaintDC.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace
{

const char kFrameClass[] = "VxFrameWnd";
const char kViewClass[] = "VxView";

void registerClasses()
{
    // Runs once per process however many frames and bars ask, so each creator may call it freely.
    // The background brushes use the Win32 form of a system colour index plus one, which keeps
    // index 0 distinct from a null brush.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS frame{};
        frame.lpfnWndProc = &::DefWindowProc;
        frame.lpszClassName = kFrameClass;
        frame.style = CS_DBLCLKS;
        frame.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
        RegisterClass(&frame);
        WNDCLASS view{};
        view.lpfnWndProc = &::DefWindowProc;
        view.lpszClassName = kViewClass;
        view.style = CS_DBLCLKS;
        view.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
        RegisterClass(&view);
    });
}

std::mutex g_acceleratorLock;

CFrameWnd::AcceleratorTranslator& acceleratorTranslator()
{
    // Built on first use, so it can be set from another file's static initialiser. The reference
    // is used only while g_acceleratorLock is held.
    static CFrameWnd::AcceleratorTranslator translator;
    return translator;
}

bool isKeyMessage(UINT message)
{
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

// The side a bar takes in the layout: its dock side, else the alignment of its style.
UINT layoutSide(const CControlBar* bar)
{
    if (bar->GetDockBarID())
        return bar->GetDockBarID();
    // Only a bar without a dock id is judged by its style. The bits are tested in the order top,
    // bottom, left, right, so the first one set wins; with none set the result is 0, which matches
    // no side in RecalcLayout, and the bar is not placed.
    DWORD style = bar->GetBarStyle();
    if (style & CBRS_ALIGN_TOP)
        return AFX_IDW_DOCKBAR_TOP;
    if (style & CBRS_ALIGN_BOTTOM)
        return AFX_IDW_DOCKBAR_BOTTOM;
    if (style & CBRS_ALIGN_LEFT)
        return AFX_IDW_DOCKBAR_LEFT;
    if (style & CBRS_ALIGN_RIGHT)
        return AFX_IDW_DOCKBAR_RIGHT;
    return 0;
}

// The window rectangle of a window in its parent's client coordinates.
CRect rectInParent(HWND window)
{
    CRect rect;
    ::GetWindowRect(window, &rect);
    HWND parent = ::GetParent(window);
    // GetParent returns the owner for a popup window, so WS_CHILD is tested as well. A window that
    // is not a child keeps its screen rectangle.
    if (parent && (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD)) {
        POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        ::ScreenToClient(parent, &corners[0]);
        ::ScreenToClient(parent, &corners[1]);
        rect = CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    }
    return rect;
}

// Every view below a window, parents before children.
void collectViews(HWND window, std::vector<CView*>& views)
{
    // The search goes on below a view too, so nested views are found. InitialUpdateFrame makes the
    // first entry active when no view is, so the order of this walk matters.
    for (HWND child : windowChildren(window)) {
        if (auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(child)))
            views.push_back(view);
        collectViews(child, views);
    }
}

} // namespace

// The MDI client: the MDI frame's pane, parent of the document frames. It keeps which child is
// active and whether the children are maximised.
class CMDIClient : public CWnd
{
  public:
    explicit CMDIClient(CMDIFrameWnd* frame) : m_frame(frame) {}

    // Null while no document frame is active. It changes only in activate() and childGone(), which
    // also tell the frames and the menu about the change.
    HWND m_active = nullptr;
    BOOL m_maximized = FALSE;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The MDI messages are answered here and end here. WM_SIZE refits a maximised child and
        // then still goes on to CWnd like the remaining messages.
        switch (message) {
        case WM_MDIACTIVATE:
            activate(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_MDIGETACTIVE:
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = m_active ? m_maximized : FALSE;
            return reinterpret_cast<LRESULT>(m_active);
        case WM_MDIMAXIMIZE:
            maximize(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_MDIRESTORE:
            restore(reinterpret_cast<HWND>(wParam));
            m_maximized = FALSE;
            return 0;
        case WM_MDINEXT: {
            std::vector<HWND> children = documentFrames();
            // The list is topmost first, so back() is the frame at the bottom. Raising it each
            // time visits them all: with A, B, C from the top, repeated messages activate C, then
            // B, then A.
            if (children.size() > 1)
                activate(children.back());
            return 0;
        }
        case WM_MDICASCADE:
            cascade();
            return TRUE;
        case WM_MDITILE:
            tile(static_cast<UINT>(wParam));
            return TRUE;
        case WM_MDIDESTROY:
            ::DestroyWindow(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_MDISETMENU: {
            // A null handle in either parameter leaves that menu as it is. The answer is the frame
            // menu from before the change, so a caller can put it back.
            HMENU old = m_frame->m_hMenuCurrent;
            if (wParam)
                m_frame->m_hMenuCurrent = reinterpret_cast<HMENU>(wParam);
            if (lParam)
                m_frame->m_hMenuWindow = reinterpret_cast<HMENU>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_SIZE:
            if (m_active && m_maximized)
                fitMaximized(m_active);
            break;
        default:
            break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    // The client is made with new in CMDIFrameWnd::OnCreateClient and ends itself with its window,
    // so m_hWndMDIClient is a handle to test and not an object to delete.
    void PostNcDestroy() override { delete this; }

    // The document frames, topmost first.
    std::vector<HWND> documentFrames() const
    {
        std::vector<HWND> frames;
        for (HWND child : windowChildren(m_hWnd))
            if (dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child)))
                frames.push_back(child);
        return frames;
    }

    void activate(HWND child)
    {
        auto* next = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child));
        if (!next || ::GetParent(child) != m_hWnd || child == m_active)
            return;
        HWND old = m_active;
        // The maximised state is handed over before m_active changes. restore() gives the old
        // frame its own rectangle back and maximize() stores the new frame's, so each returns to
        // its own place later.
        if (old && m_maximized) {
            restore(old);
            maximize(child);
        }
        m_active = child;
        ::BringWindowToTop(child);
        // The active frame's caption is drawn active.
        if (old && ::IsWindow(old))
            ::SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        ::SendMessage(child, WM_NCACTIVATE, TRUE, 0);
        // Both frames get the same pair, the old frame in wParam and the new one in lParam, and
        // OnMDIActivate compares lParam with its own handle to know its part. m_active already
        // names the new frame, so MDIGetActive gives it from inside these handlers. The old window
        // is tested again because the messages before may have ended it.
        if (old && ::IsWindow(old))
            ::SendMessage(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old),
                          reinterpret_cast<LPARAM>(child));
        ::SendMessage(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    }

    // A document frame is going: the next one becomes active, or the frame's own menu returns.
    void childGone(HWND child)
    {
        if (child != m_active)
            return;
        // Cleared before a successor is chosen, so activate() sees no old frame and sends nothing
        // to the one being destroyed. That one is still a child of the client at this point, which
        // is why the loop has to skip it.
        m_active = nullptr;
        for (HWND other : documentFrames()) {
            if (other != child) {
                activate(other);
                return;
            }
        }
        m_maximized = FALSE;
        // The last document frame is gone. A null window menu means "unchanged" to WM_MDISETMENU,
        // so only the frame's own menu is put back.
        m_frame->MDISetMenu(m_frame->m_hMenuDefault, nullptr);
        m_frame->OnUpdateFrameTitle(TRUE);
    }

    void fitMaximized(HWND child)
    {
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        // The child is made larger than the client so that its border and caption fall outside.
        // With a client of 800 × 600 and insets of 4, 24, 4 and 4, it goes to (-4, -24) with a
        // size of 808 × 628, and its own client area is exactly 800 × 600.
        RECT insets = nonClientInsets(static_cast<DWORD>(GetWindowLongPtr(child, GWL_STYLE)),
                                      static_cast<DWORD>(GetWindowLongPtr(child, GWL_EXSTYLE)));
        ::MoveWindow(child, -insets.left, -insets.top, client.Width() + insets.left + insets.right,
                     client.Height() + insets.top + insets.bottom, TRUE);
    }

    void maximize(HWND child)
    {
        auto* frame = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child));
        if (!frame)
            return;
        // The rectangle is stored only on the way from normal to maximised. Maximising twice would
        // otherwise store the maximised rectangle, and restore() would have no normal place to go
        // back to.
        if (!frame->m_bMaximized)
            frame->m_rectRestore = rectInParent(child);
        frame->m_bMaximized = TRUE;
        m_maximized = TRUE;
        ::SetWindowLongPtr(child, GWL_STYLE, GetWindowLongPtr(child, GWL_STYLE) | WS_MAXIMIZE);
        fitMaximized(child);
    }

    // A document frame made with WS_MAXIMIZE opens maximised, over the place it was given.
    void childCreated(HWND child)
    {
        if (GetWindowLongPtr(child, GWL_STYLE) & WS_MAXIMIZE)
            maximize(child);
    }

    void restore(HWND child)
    {
        auto* frame = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child));
        if (!frame || !frame->m_bMaximized)
            return;
        // m_maximized is not touched here, because activate() restores one frame only to maximise
        // the next. The callers that end the maximised state, WM_MDIRESTORE and restoreAll(),
        // clear it themselves.
        frame->m_bMaximized = FALSE;
        ::SetWindowLongPtr(child, GWL_STYLE,
                           GetWindowLongPtr(child, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_MAXIMIZE));
        const CRect& r = frame->m_rectRestore;
        ::MoveWindow(child, r.left, r.top, r.Width(), r.Height(), TRUE);
    }

    void restoreAll()
    {
        for (HWND child : documentFrames())
            restore(child);
        m_maximized = FALSE;
    }

    // Bottom-most first, each a caption's height further in, three quarters of the client's size.
    void cascade()
    {
        // Frames are restored first, so none keeps its maximised flag and style at its new place.
        // With a client of 800 × 600 and a caption inset of 24, the frames are 600 × 450 and start
        // at 0, 24, 48 and so on; the topmost comes last and lies furthest in.
        restoreAll();
        std::vector<HWND> frames = documentFrames();
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        int width = client.Width() * 3 / 4;
        int height = client.Height() * 3 / 4;
        int i = 0;
        for (auto it = frames.rbegin(); it != frames.rend(); ++it, ++i) {
            RECT insets = nonClientInsets(static_cast<DWORD>(GetWindowLongPtr(*it, GWL_STYLE)), 0);
            int step = insets.top > 0 ? static_cast<int>(insets.top) : 20;
            ::MoveWindow(*it, i * step, i * step, width, height, TRUE);
        }
    }

    // MDITILE_HORIZONTAL: one frame above the other; MDITILE_VERTICAL: side by side. Topmost first.
    void tile(UINT how)
    {
        restoreAll();
        std::vector<HWND> frames = documentFrames();
        if (frames.empty())
            return;
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        int count = static_cast<int>(frames.size());
        bool rows = (how & MDITILE_HORIZONTAL) != 0;
        int length = rows ? client.Height() : client.Width();
        for (int i = 0; i < count; ++i) {
            // Both edges come from the same formula, so neighbours share an edge and rounding
            // leaves no gap. Three frames in 100 pixels cover 0 to 33, 33 to 66 and 66 to 100.
            int from = length * i / count;
            int to = length * (i + 1) / count;
            if (rows)
                ::MoveWindow(frames[static_cast<std::size_t>(i)], 0, from, client.Width(), to - from, TRUE);
            else
                ::MoveWindow(frames[static_cast<std::size_t>(i)], from, 0, to - from, client.Height(), TRUE);
        }
    }

  private:
    CMDIFrameWnd* m_frame;
};

// Control bars.

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_WM_PAINT()
END_MESSAGE_MAP()

CControlBar::CControlBar() = default;

CControlBar::~CControlBar()
{
    // The dock context goes first, since its destructor still asks the bar for its window in order
    // to give back the mouse capture.
    m_pDockContext.reset();
    // Its mini frame goes with it.
    if (CFrameWnd* mini = m_pFloatFrame) {
        // Both links are cut before the mini frame is destroyed, so its PostNcDestroy finds no bar
        // to write to.
        m_pFloatFrame = nullptr;
        if (auto* miniFrame = dynamic_cast<CMiniFrameWnd*>(mini))
            miniFrame->m_pBar = nullptr;
        if (mini->IsWindow())
            mini->DestroyWindow();
    }
    if (m_pDockSite)
        m_pDockSite->RemoveControlBar(this);
}

void CControlBar::EnableDocking(DWORD sides)
{
    // A context in the middle of a drag is kept even when all sides are withdrawn, because its own
    // methods may be running. With no side allowed, sideAt() finds none and that drag can only
    // float the bar.
    m_dwDockStyle = sides & CBRS_ALIGN_ANY;
    if (m_dwDockStyle && !m_pDockContext)
        m_pDockContext = std::make_unique<CDockContext>(this);
    else if (!m_dwDockStyle && m_pDockContext && !m_pDockContext->IsDragging())
        m_pDockContext.reset();
}

CRect CControlBar::GetGripperRect() const
{
    // An empty rectangle stands for "no gripper": OnPaint then leaves the drawing to the default
    // procedure, and a press is not taken as the start of a drag. A floating bar has none because
    // the caption of its mini frame is used to drag it.
    if (!(m_dwStyle & CBRS_GRIPPER) || !m_nDockBarID || IsFloating() || !IsWindow())
        return CRect();
    CRect client;
    GetClientRect(&client);
    if (IsHorz())
        client.right = std::min<LONG>(client.right, kGripperSize);
    else
        client.bottom = std::min<LONG>(client.bottom, kGripperSize);
    return client;
}

void CControlBar::DrawGripper(CDC* dc) const
{
    const CRect grip = GetGripperRect();
    if (!dc || grip.IsRectEmpty())
        return;
    // Two raised ridges across the bar.
    const COLORREF light = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = gdi::GetSysColor(COLOR_BTNSHADOW);
    for (int ridge = 0; ridge < 2; ++ridge) {
        // The ridges start at 2 and 5, each one light pixel followed by one dark one, so on a
        // horizontal bar they fill x from 2 to 4 and from 5 to 7.
        const int at = 2 + ridge * 3;
        if (IsHorz()) {
            const LONG top = grip.top + 2, bottom = grip.bottom - 2;
            if (bottom <= top)
                return;
            dc->FillSolidRect(ARect(at, top, at + 1, bottom), light);
            dc->FillSolidRect(ARect(at + 1, top, at + 2, bottom), dark);
        } else {
            const LONG left = grip.left + 2, right = grip.right - 2;
            if (right <= left)
                return;
            dc->FillSolidRect(ARect(left, at, right, at + 1), light);
            dc->FillSolidRect(ARect(left, at + 1, right, at + 2), dark);
        }
    }
}

void CControlBar::OnPaint()
{
    if (GetGripperRect().IsRectEmpty()) {
        // Nothing of the bar's own to draw: a bar whose window is a control (a tool bar) paints
        // through the control.
        Default();
        return;
    }
    CPaintDC dc(this);
    DrawGripper(&dc);
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (CDockContext* dock = m_pDockContext.get()) {
        // Mouse messages carry client coordinates, while the dock context works in screen
        // coordinates. During capture the pointer may be left of or above the bar, so the signed
        // GET_X_LPARAM and GET_Y_LPARAM are needed.
        auto screenPoint = [this, lParam] {
            CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            ClientToScreen(&point);
            return point;
        };
        if (dock->IsDragging()) {
            switch (message) {
            case WM_MOUSEMOVE:
                dock->Move(screenPoint());
                return 0;
            case WM_LBUTTONUP:
                dock->Drop(screenPoint());
                return 0;
            case WM_CAPTURECHANGED:
                // lParam is the window that gains the capture. When endDrag() releases it, the
                // state is already idle and this branch is not reached, so only a loss from
                // elsewhere cancels. Like WM_CANCELMODE, the message still goes on to CWnd.
                if (reinterpret_cast<HWND>(lParam) != m_hWnd)
                    dock->CancelDrag();
                break;
            case WM_CANCELMODE:
                dock->CancelDrag();
                break;
            default:
                break;
            }
        } else if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) &&
                   GetGripperRect().PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))) {
            dock->StartDrag(screenPoint());
            return 0;
        }
        // Posted by the mini frame on a double click on its caption. It is handled here, in the
        // bar's own message, because docking destroys the mini frame.
        if (message == CDockContext::toggleMessage()) {
            dock->ToggleDocking();
            return 0;
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CControlBar::CreateBar(CWnd* parent, DWORD style, UINT id, SIZE defaultSize)
{
    registerClasses();
    if (!parent || !parent->IsWindow())
        return FALSE;
    // The argument mixes bar bits with window bits. The low 16 bits and the gripper flag are kept
    // as the bar's style; of the rest only WS_VISIBLE is used, for the window.
    m_dwStyle = style & (0xFFFF | CBRS_GRIPPER);
    m_nDockBarID = 0;
    m_pFloatFrame = nullptr;
    m_sizeDefault = CSize(defaultSize.cx, defaultSize.cy);
    // The window starts with no size. A frame parent takes the bar into its list below, and its
    // next RecalcLayout gives the bar its place.
    if (!CreateEx(0, kFrameClass, nullptr, WS_CHILD | (style & WS_VISIBLE), 0, 0, 0, 0, parent->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id))))
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->AddControlBar(this);
    return TRUE;
}

BOOL CControlBar::IsVisible() const
{
    // Reads the bar's own WS_VISIBLE bit and not that of its parents. A bar in a frame not yet
    // shown therefore counts as visible and gets its room in the layout.
    return IsWindow() && (GetStyle() & WS_VISIBLE) != 0;
}

CSize CControlBar::CalcFixedLayout(BOOL, BOOL horz)
{
    // The default size describes the bar lying horizontally; standing it is turned.
    return horz ? m_sizeDefault : CSize(m_sizeDefault.cy, m_sizeDefault.cx);
}

void CControlBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler)
{
    if (m_pItems)
        m_pItems->updateAll(target, disableIfNoHandler, nullptr);
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    // A hidden bar is skipped, so its items are brought up to date at the first idle message after
    // it is shown.
    if (IsVisible() && m_pDockSite)
        OnUpdateCmdUI(m_pDockSite, static_cast<BOOL>(wParam != 0));
    return 0;
}

// Dock state.

IMPLEMENT_DYNAMIC(CDockState, CObject)

namespace
{

AString barSection(LPCSTR profile, int index)
{
    AString section;
    section.Format("%s-Bar%d", profile, index);
    return section;
}

AString summarySection(LPCSTR profile)
{
    AString section;
    section.Format("%s-Summary", profile);
    return section;
}

bool validDockBar(UINT id)
{
    // Accepts 0 for a bar that is not docked and otherwise the ids from AFX_IDW_DOCKBAR_TOP to
    // AFX_IDW_DOCKBAR_FLOAT, so these ids have to stay one unbroken range.
    return id == 0 || (id >= AFX_IDW_DOCKBAR_TOP && id <= AFX_IDW_DOCKBAR_FLOAT);
}

} // namespace

void CDockState::SaveState(LPCSTR profileName) const
{
    CWinApp* app = AfxGetApp();
    if (!app || !profileName)
        return;
    AString summary = summarySection(profileName);
    int old = static_cast<int>(app->GetProfileInt(summary.c_str(), "Bars", 0));
    int count = static_cast<int>(m_arrBarInfo.size());
    // Sections left from a longer list are removed by writing a null key. If five bars were saved
    // before and three are now, sections 3 and 4 go; sections 0 to 2 are overwritten below.
    for (int i = count; i < old; ++i)
        app->WriteProfileString(barSection(profileName, i).c_str(), nullptr, nullptr);
    app->WriteProfileInt(summary.c_str(), "Bars", count);
    for (int i = 0; i < count; ++i) {
        const CControlBarInfo& info = m_arrBarInfo[static_cast<std::size_t>(i)];
        AString section = barSection(profileName, i);
        app->WriteProfileInt(section.c_str(), "BarID", static_cast<int>(info.m_nBarID));
        app->WriteProfileInt(section.c_str(), "Visible", info.m_bVisible ? 1 : 0);
        app->WriteProfileInt(section.c_str(), "Horz", info.m_bHorz ? 1 : 0);
        app->WriteProfileInt(section.c_str(), "Floating", info.m_bFloating ? 1 : 0);
        app->WriteProfileInt(section.c_str(), "XPos", info.m_pointPos.x);
        app->WriteProfileInt(section.c_str(), "YPos", info.m_pointPos.y);
        app->WriteProfileInt(section.c_str(), "MRUWidth", info.m_nMRUWidth);
        app->WriteProfileInt(section.c_str(), "Docking", static_cast<int>(info.m_nDockBarID));
        app->WriteProfileInt(section.c_str(), "Index", info.m_nIndex);
        app->WriteProfileInt(section.c_str(), "Row", info.m_nRow);
    }
}

BOOL CDockState::LoadState(LPCSTR profileName)
{
    Clear();
    CWinApp* app = AfxGetApp();
    if (!app || !profileName)
        return FALSE;
    // The default of -1 tells "never saved" from a saved state with no bars, which loads as an
    // empty list and succeeds. The upper bound keeps a damaged count from driving the loop below.
    int count = static_cast<int>(app->GetProfileInt(summarySection(profileName).c_str(), "Bars", -1));
    if (count < 0 || count > 256)
        return FALSE;
    // Records are collected aside and moved in only when every one has passed, so a single bad
    // record leaves the state empty instead of half filled.
    std::vector<CControlBarInfo> records;
    for (int i = 0; i < count; ++i) {
        AString section = barSection(profileName, i);
        CControlBarInfo info;
        info.m_nBarID = app->GetProfileInt(section.c_str(), "BarID", 0);
        info.m_bVisible = app->GetProfileInt(section.c_str(), "Visible", 1) != 0;
        info.m_bHorz = app->GetProfileInt(section.c_str(), "Horz", 1) != 0;
        info.m_bFloating = app->GetProfileInt(section.c_str(), "Floating", 0) != 0;
        info.m_pointPos.x = static_cast<LONG>(app->GetProfileInt(section.c_str(), "XPos", 0));
        info.m_pointPos.y = static_cast<LONG>(app->GetProfileInt(section.c_str(), "YPos", 0));
        info.m_nMRUWidth = static_cast<int>(app->GetProfileInt(section.c_str(), "MRUWidth", 0x7FFF));
        info.m_nDockBarID = app->GetProfileInt(section.c_str(), "Docking", 0);
        info.m_nIndex = static_cast<int>(app->GetProfileInt(section.c_str(), "Index", 0));
        // A missing row becomes -1, which passes the check below and makes SetDockState give the
        // bar a row of its own.
        info.m_nRow = static_cast<int>(app->GetProfileInt(section.c_str(), "Row", static_cast<UINT>(-1)));
        // A record without a bar or with an unknown side is damage, not a state to apply.
        if (info.m_nBarID == 0 || !validDockBar(info.m_nDockBarID) || info.m_nIndex < 0 ||
            info.m_nIndex > 256 || info.m_nRow < -1 || info.m_nRow > 256)
            return FALSE;
        records.push_back(info);
    }
    m_arrBarInfo = std::move(records);
    return TRUE;
}

// Frames.

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

const RECT CFrameWnd::rectDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
ON_COMMAND_EX(ID_VIEW_TOOLBAR, OnBarCheck)
ON_COMMAND_EX(ID_VIEW_STATUS_BAR, OnBarCheck)
ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateControlBarMenu)
ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd()
{
    // Bars can outlive the frame. Without this their destructors would call RemoveControlBar on a
    // frame that is gone.
    for (CControlBar* bar : m_listControlBars)
        bar->m_pDockSite = nullptr;
}

LPCSTR CFrameWnd::windowClass()
{
    registerClasses();
    return kFrameClass;
}

void CFrameWnd::setAcceleratorTranslator(AcceleratorTranslator translator)
{
    std::lock_guard<std::mutex> lock(g_acceleratorLock);
    acceleratorTranslator() = std::move(translator);
}

BOOL CFrameWnd::translateAccelerator(HWND window, HACCEL table, MSG* message)
{
    AcceleratorTranslator translator;
    {
        std::lock_guard<std::mutex> lock(g_acceleratorLock);
        // Copied under the lock and called outside it, so a translator may itself call
        // setAcceleratorTranslator without a deadlock, and a slow one does not hold up other
        // threads.
        translator = acceleratorTranslator();
    }
    if (!table)
        return FALSE;
    if (translator)
        return translator(window, table, message);
    return ::TranslateAccelerator(window, table, message);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& create)
{
    if (!create.lpszClass)
        create.lpszClass = windowClass();
    return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCSTR,
                       DWORD exStyle, CCreateContext* context)
{
    registerClasses();
    m_strTitle = title;
    // FWS_ADDTOTITLE is a flag of the framework and not a window style, so it is kept as a member
    // and taken out before the window is made.
    m_bAddToTitle = (style & FWS_ADDTOTITLE) != 0;
    style &= ~FWS_ADDTOTITLE;
    int x = rect.left;
    int y = rect.top;
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // CW_USEDEFAULT in `left` alone selects the default place and size. rectDefault has 0 for
    // right and bottom, so the width and height computed above would be meaningless for it.
    if (rect.left == CW_USEDEFAULT) {
        x = y = CW_USEDEFAULT;
        width = height = CW_USEDEFAULT;
    }
    return CreateEx(exStyle, className, title, style, x, y, width, height, parent ? parent->m_hWnd : nullptr,
                    nullptr, context);
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    AString strings;
    AStringTable::loadString(resourceId, strings);
    if (strings.IsEmpty() && context && context->m_pNewDocTemplate)
        strings = context->m_pNewDocTemplate->m_strDocStrings;
    // The title is the part before the first newline: "Editor\nText\n..." gives "Editor", and a
    // string without a newline is used whole. The template's strings serve only when the resource
    // gives none.
    int newline = strings.Find('\n');
    AString title = newline < 0 ? strings : strings.Left(newline);
    return Create(nullptr, title.c_str(), style, rectDefault, parent, nullptr, 0, context);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT create)
{
    if (Default() == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(create ? create->lpCreateParams : nullptr);
    // The context belongs to the caller of Create and is needed only while the client is made, so
    // the member is cleared again at once, on failure as well.
    m_pCreateContext = context;
    BOOL ok = OnCreateClient(create, context);
    m_pCreateContext = nullptr;
    // Returning -1 from WM_CREATE makes Windows end the window, so the creating call fails too. A
    // frame thus never stays open without its client.
    if (!ok)
        return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (context && context->m_pNewViewClass)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    if (!context || !context->m_pNewViewClass)
        return nullptr;
    CObject* made = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(made);
    if (!view) {
        delete made;
        return nullptr;
    }
    registerClasses();
    CWndLifeWatch watch(view);
    if (!view->CreateEx(0, kViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), context)) {
        // A view whose window was made and then ended has deleted itself; one that never had a
        // window is deleted here.
        if (!watch.gone())
            delete view;
        return nullptr;
    }
    return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    CView* old = m_pViewActive;
    if (old == view)
        return;
    // Stored before either view is told, so a handler that asks the frame finds the new view. The
    // old view hears of its loss before the new one hears of its gain.
    m_pViewActive = view;
    if (notify) {
        if (old)
            old->OnActivateView(FALSE, view, old);
        if (view)
            view->OnActivateView(TRUE, view, old);
    }
}

CDocument* CFrameWnd::GetActiveDocument()
{
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible)
{
    std::vector<CView*> views;
    collectViews(m_hWnd, views);
    // Activated without notice, because the views have not had OnInitialUpdate yet. The notice
    // follows below, once each view is initialised and the frame is shown; with makeVisible FALSE
    // it is left out.
    if (!m_pViewActive && !views.empty())
        SetActiveView(views.front(), FALSE);
    for (CView* view : views)
        view->OnInitialUpdate();
    if (makeVisible) {
        ActivateFrame();
        if (m_pViewActive)
            m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
    }
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int command)
{
    ShowWindow(command == -1 ? SW_SHOW : command);
    ::BringWindowToTop(m_hWnd);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    if (!IsWindow())
        return;
    CDocument* document = GetActiveDocument();
    // With document "Report" and frame title "Editor" the caption is "Report - Editor". An empty
    // frame title leaves the document's name alone, without the dash.
    if (addToTitle && m_bAddToTitle && document) {
        AString text;
        if (m_strTitle.IsEmpty())
            text = document->GetTitle();
        else
            text.Format("%s - %s", document->GetTitle().c_str(), m_strTitle.c_str());
        SetWindowText(text.c_str());
    } else {
        SetWindowText(m_strTitle.c_str());
    }
}

BOOL CFrameWnd::routeCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo, bool withApp)
{
    // The view comes first, then this frame's own handlers, then the application; the first to
    // handle the command ends the search. CMDIFrameWnd passes withApp as false for its child, so
    // the application is asked once, at the end of the MDI frame's own route.
    if (CView* view = GetActiveView())
        if (view->OnCmdMsg(id, code, extra, handlerInfo))
            return TRUE;
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    if (withApp)
        if (CWinApp* app = AfxGetApp())
            return app->OnCmdMsg(id, code, extra, handlerInfo);
    return FALSE;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    return routeCommand(id, code, extra, handlerInfo, true);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* message)
{
    if (isKeyMessage(message->message) && m_hAccelTable)
        return translateAccelerator(m_hWnd, m_hAccelTable, message);
    return FALSE;
}

void CFrameWnd::PostNcDestroy()
{
    delete this;
}

void CFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Cancelling any save keeps the program open, since nothing has been closed by then.
        if (!app->SaveAllModified())
            return;
        app->CloseAllDocuments(FALSE);
        if (IsWindow())
            DestroyWindow();
        return;
    }
    CDocument* document = GetActiveDocument();
    // For a frame that is not the document's last this answers TRUE without a question; otherwise
    // the user is asked about unsaved changes and may keep the frame open.
    if (document && !document->CanCloseFrame(this))
        return;
    if (document && document->m_bAutoDelete) {
        // Its last frame: closing the document destroys this frame with it.
        bool onlyFrame = true;
        // One view in another frame is enough to keep the document. OnCloseDocument may only run
        // when all views are here, because it destroys every frame that shows the document. After
        // that call this frame is gone, hence the immediate return.
        for (CView* view : document->views())
            if (view->GetParentFrame() != this)
                onlyFrame = false;
        if (onlyFrame) {
            document->OnCloseDocument();
            return;
        }
        // The document stays open in its other frames: it tidies up before this one goes, as it
        // does for each frame when it closes.
        document->PreCloseFrame(this);
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy()
{
    // Floating bars live in mini frames owned by this frame; they go with it.
    for (CControlBar* bar : m_listControlBars) {
        if (CFrameWnd* mini = bar->m_pFloatFrame) {
            // The links go first so that the mini frame's PostNcDestroy does not change the bar.
            // The bar's window is then moved back to this frame, as it would otherwise be
            // destroyed as a child of the mini frame.
            bar->m_pFloatFrame = nullptr;
            if (auto* miniFrame = dynamic_cast<CMiniFrameWnd*>(mini))
                miniFrame->m_pBar = nullptr;
            if (mini->IsWindow()) {
                // The bar is the frame's: it goes back before the mini frame ends.
                ::SetParent(bar->m_hWnd, m_hWnd);
                mini->DestroyWindow();
            }
        }
    }
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Cleared before the quit message is posted, so later code that asks for the main window
        // does not get one that is being destroyed.
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    Default();
}

void CFrameWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* old)
{
    CWnd::OnSetFocus(old);
    if (m_pViewActive && m_pViewActive->IsWindow())
        m_pViewActive->SetFocus();
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    // Floating bars are not below the frame in the window tree: they are reached from here.
    for (CControlBar* bar : m_listControlBars)
        if (bar->IsFloating() && bar->IsWindow())
            bar->SendMessage(WM_IDLEUPDATECMDUI, wParam, 0);
    return 0;
}

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(static_cast<std::uintptr_t>(lParam)))
        return 0; // the system menu
    UpdateMenuItems(reinterpret_cast<HMENU>(wParam));
    return 0;
}

void CFrameWnd::UpdateMenuItems(HMENU menu)
{
    std::unique_ptr<ACommandItems> items = ACommandItems::fromMenu(menu);
    if (items)
        items->updateAll(this, m_bAutoMenuEnable, CMenu::FromHandle(menu));
}

BOOL CFrameWnd::OnBarCheck(UINT id)
{
    // Without a bar of this id the result is FALSE and the command goes on to other handlers.
    // OnUpdateControlBarMenu does the same through ContinueRouting.
    CControlBar* bar = GetControlBar(id);
    if (!bar)
        return FALSE;
    ShowControlBar(bar, !bar->IsVisible(), FALSE);
    return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* cmdUI)
{
    CControlBar* bar = GetControlBar(cmdUI->m_nID);
    if (!bar) {
        cmdUI->ContinueRouting();
        return;
    }
    cmdUI->SetCheck(bar->IsVisible() ? 1 : 0);
}

// Bars and layout.

void CFrameWnd::AddControlBar(CControlBar* bar)
{
    // Adding a bar again is harmless, and both docking and floating rely on that by calling this
    // for bars already listed. A new bar goes to the end, and the list order decides between bars
    // at equal offsets.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end())
        m_listControlBars.push_back(bar);
    bar->m_pDockSite = this;
}

void CFrameWnd::RemoveControlBar(CControlBar* bar)
{
    m_listControlBars.erase(std::remove(m_listControlBars.begin(), m_listControlBars.end(), bar),
                            m_listControlBars.end());
    if (bar->m_pDockSite == this)
        bar->m_pDockSite = nullptr;
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const
{
    // Searches the list and not the child windows, so a floating bar, whose window is below its
    // mini frame, is found as well. Of several bars with the same id the first listed is taken.
    for (CControlBar* bar : m_listControlBars)
        if (bar->IsWindow() && static_cast<UINT>(bar->GetDlgCtrlID()) == id)
            return bar;
    return nullptr;
}

namespace
{

int sideIndex(UINT side)
{
    // The result indexes m_dockAreas. The -1 covers both 0 and AFX_IDW_DOCKBAR_FLOAT, so code that
    // may hold such an id has to test it before indexing.
    switch (side) {
    case AFX_IDW_DOCKBAR_TOP:
        return 0;
    case AFX_IDW_DOCKBAR_BOTTOM:
        return 1;
    case AFX_IDW_DOCKBAR_LEFT:
        return 2;
    case AFX_IDW_DOCKBAR_RIGHT:
        return 3;
    default:
        return -1;
    }
}

bool isHorizontalSide(UINT side)
{
    return side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
}

bool isDockSide(UINT side)
{
    return sideIndex(side) >= 0;
}

// The rectangle `depth` to `depth + thick` from the side's edge of `rest`, `from` to `from + length`
// along it.
CRect sideRect(UINT side, const CRect& rest, int depth, int thick, int from, int length)
{
    // Depth counts inwards from the outer edge on each side. In a rest of 400 × 300 at the origin,
    // the bottom side with depth 20, thick 30, from 50 and length 100 gives x 50 to 150 and y 250
    // to 280.
    switch (side) {
    case AFX_IDW_DOCKBAR_TOP:
        return CRect(rest.left + from, rest.top + depth, rest.left + from + length, rest.top + depth + thick);
    case AFX_IDW_DOCKBAR_BOTTOM:
        return CRect(rest.left + from, rest.bottom - depth - thick, rest.left + from + length,
                     rest.bottom - depth);
    case AFX_IDW_DOCKBAR_LEFT:
        return CRect(rest.left + depth, rest.top + from, rest.left + depth + thick, rest.top + from + length);
    default:
        return CRect(rest.right - depth - thick, rest.top + from, rest.right - depth,
                     rest.top + from + length);
    }
}

} // namespace

void CFrameWnd::RecalcLayout(BOOL)
{
    // Moving bars and the pane sends size messages that can lead back here. The flag ends such a
    // nested call at once, as the outer one is still placing windows.
    if (m_bInRecalcLayout || !IsWindow())
        return;
    m_bInRecalcLayout = TRUE;
    CRect rest;
    GetClientRect(&rest);
    static const UINT kSides[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                                  AFX_IDW_DOCKBAR_RIGHT};
    // Each side takes its part from what the sides before left over. Top and bottom bars therefore
    // run the full width, and left and right ones only the height between them. Within a side,
    // bars that do not dock lie outside the docked rows.
    for (UINT side : kSides) {
        // The bars that do not dock: each along the whole side.
        for (CControlBar* bar : m_listControlBars) {
            if (bar->GetDockBarID() || !bar->IsVisible() || layoutSide(bar) != side)
                continue;
            bool horz = side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
            CSize size = bar->CalcFixedLayout(TRUE, horz);
            CRect place = rest;
            switch (side) {
            case AFX_IDW_DOCKBAR_TOP:
                // The min and max keep `rest` from turning inside out in a small window: a bar 30
                // high in a client 20 high gets 20 and leaves a rest of height 0. The other sides
                // are limited in the same way.
                place.bottom = std::min(rest.bottom, rest.top + size.cy);
                rest.top = place.bottom;
                break;
            case AFX_IDW_DOCKBAR_BOTTOM:
                place.top = std::max(rest.top, rest.bottom - size.cy);
                rest.bottom = place.top;
                break;
            case AFX_IDW_DOCKBAR_LEFT:
                place.right = std::min(rest.right, rest.left + size.cx);
                rest.left = place.right;
                break;
            default:
                place.left = std::max(rest.left, rest.right - size.cx);
                rest.right = place.left;
                break;
            }
            bar->MoveWindow(place.left, place.top, place.Width(), place.Height());
        }
        layoutDockedRows(side, rest);
    }
    if (HWND pane = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST)))
        ::MoveWindow(pane, rest.left, rest.top, rest.Width(), rest.Height(), TRUE);
    m_bInRecalcLayout = FALSE;
}

void CFrameWnd::layoutDockedRows(UINT side, CRect& rest)
{
    DockArea& area = m_dockAreas[sideIndex(side)];
    // The area is rebuilt on each layout. DockControlBar with a rectangle reads the row spans to
    // find the row under the pointer, and GetDockArea gives the rectangle to the drag, so both
    // describe the layout last made.
    area.rows.clear();
    const bool horz = isHorizontalSide(side);
    const int span = std::max<LONG>(horz ? rest.Width() : rest.Height(), 0);
    // The visible bars docked here by row, each row in the order of the offsets (then of the list).
    std::map<int, std::vector<CControlBar*>> rows;
    // Hidden bars take no room here, but they keep their row number and offset, so they return to
    // their place when shown.
    for (CControlBar* bar : m_listControlBars)
        if (bar->GetDockBarID() == side && bar->IsVisible())
            rows[bar->m_nDockRow].push_back(bar);
    struct Placed {
        CControlBar* bar;
        int from;
        int length;
        int thick;
    };
    int depth = 0;
    for (auto& [row, bars] : rows) {
        std::stable_sort(bars.begin(), bars.end(), [](const CControlBar* a, const CControlBar* b) {
            return a->m_nDockOffset < b->m_nDockOffset;
        });
        const int rowFrom = depth;
        std::vector<Placed> line;
        auto flush = [&] {
            if (line.empty())
                return;
            // Bars on one line keep their own thickness, and the thickest sets the distance to the
            // next line. `rest` does not change until all rows are placed, so `depth` can be
            // counted from the same edge throughout.
            int thick = 0;
            for (const Placed& p : line)
                thick = std::max(thick, p.thick);
            // A bar alone on its line spans the whole side.
            if (line.size() == 1) {
                line.front().from = 0;
                line.front().length = span;
            }
            for (const Placed& p : line) {
                const CRect place = sideRect(side, rest, depth, p.thick, p.from, p.length);
                p.bar->MoveWindow(place.left, place.top, place.Width(), place.Height());
            }
            depth += thick;
            line.clear();
        };
        int cursor = 0;
        for (CControlBar* bar : bars) {
            const CSize size = bar->CalcFixedLayout(FALSE, horz);
            const int length = horz ? size.cx : size.cy;
            const int thick = horz ? size.cy : size.cx;
            // A bar never starts before the end of the one before it. In a side 300 long, A at
            // offset 0 with length 120 and B at offset 100 with length 100 give A 0 to 120 and B
            // 120 to 220. A third bar at offset 250 with length 100 would end at 350, so it wraps
            // and, alone on its line, spans all 300.
            int from = std::max(bar->m_nDockOffset, cursor);
            if (!line.empty() && from + length > span) {
                flush(); // wraps to a new line of the row
                cursor = 0;
                from = 0;
            }
            // Slides back towards the start to stay inside the side, not over the bar before it.
            from = std::max(cursor, std::min(from, span - length));
            line.push_back(Placed{bar, from, length, thick});
            cursor = from + length;
        }
        flush();
        // The span runs over all lines the row wrapped into, so dropping a bar on any of them
        // finds the same row.
        area.rows.push_back(DockRowSpan{row, rowFrom, depth});
    }
    // The area: the rows, or a line where the first row would be.
    area.rect = sideRect(side, rest, 0, std::max(depth, 1), 0, span);
    switch (side) {
    case AFX_IDW_DOCKBAR_TOP:
        // Only now does the side give up its room, so the sides laid out after it and the pane
        // start beyond the docked rows.
        rest.top = std::min(rest.bottom, rest.top + depth);
        break;
    case AFX_IDW_DOCKBAR_BOTTOM:
        rest.bottom = std::max(rest.top, rest.bottom - depth);
        break;
    case AFX_IDW_DOCKBAR_LEFT:
        rest.left = std::min(rest.right, rest.left + depth);
        break;
    default:
        rest.right = std::max(rest.left, rest.right - depth);
        break;
    }
}

CRect CFrameWnd::GetDockArea(UINT dockBarId) const
{
    const int index = sideIndex(dockBarId);
    if (index < 0 || !IsWindow())
        return CRect();
    // Kept in client coordinates, so the stored rectangle stays right when the frame moves without
    // a new layout. It is turned into screen coordinates on request, as the drag needs.
    CRect area = m_dockAreas[index].rect;
    ClientToScreen(&area);
    return area;
}

void CFrameWnd::compactRows(UINT side)
{
    // Renumbers the rows from 0 without gaps and keeps their order and sharing: bars in rows -1,
    // 2, 2 and 5 end in 0, 1, 1 and 2. This lets callers ask for a row before the first or leave a
    // hole behind. Hidden bars count too.
    std::map<int, int> renumber;
    for (CControlBar* bar : m_listControlBars)
        if (bar->GetDockBarID() == side)
            renumber[bar->m_nDockRow] = 0;
    int next = 0;
    for (auto& [row, number] : renumber)
        number = next++;
    for (CControlBar* bar : m_listControlBars)
        if (bar->GetDockBarID() == side)
            bar->m_nDockRow = renumber[bar->m_nDockRow];
}

void CFrameWnd::placeDocked(CControlBar* bar, UINT side, int row, int offset)
{
    // A floating bar is moved back to this frame before its mini frame is destroyed, or its window
    // would end with it. Both links are cut first, so the mini frame's PostNcDestroy does not
    // reset the docking state written below.
    if (CFrameWnd* mini = bar->m_pFloatFrame) {
        bar->m_pFloatFrame = nullptr;
        ::SetParent(bar->m_hWnd, m_hWnd);
        if (auto* miniFrame = dynamic_cast<CMiniFrameWnd*>(mini))
            miniFrame->m_pBar = nullptr;
        mini->DestroyWindow();
    }
    const UINT oldSide = bar->m_nDockBarID;
    AddControlBar(bar);
    bar->m_dwStyle = (bar->m_dwStyle & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | vxAlignOfDockSide(side);
    bar->m_nDockBarID = side;
    bar->m_nDockRow = row;
    // A drop left of or above the side's start gives a negative offset, which becomes 0.
    bar->m_nDockOffset = std::max(offset, 0);
    // Last in the list: among bars at the same offset it comes after them.
    m_listControlBars.erase(std::remove(m_listControlBars.begin(), m_listControlBars.end(), bar),
                            m_listControlBars.end());
    m_listControlBars.push_back(bar);
    // The side the bar left may now have an empty row. On the new side, compacting also turns a
    // row of -1 or one past the last into a proper number before the layout uses it.
    if (isDockSide(oldSide) && oldSide != side)
        compactRows(oldSide);
    compactRows(side);
    RecalcLayout();
    bar->Invalidate();
}

namespace
{

// The side to dock on: the one asked, or the first both allow.
UINT dockSideFor(UINT asked, DWORD allowed)
{
    // Asking for 0 means "anywhere" and takes the first allowed side in the order below. The
    // result 0 means that docking is not possible, and the callers then leave the bar as it is.
    if (asked == 0) {
        static const UINT kOrder[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                                      AFX_IDW_DOCKBAR_RIGHT};
        for (UINT side : kOrder)
            if (allowed & vxAlignOfDockSide(side))
                return side;
    }
    return (allowed & vxAlignOfDockSide(asked)) ? asked : 0;
}

} // namespace

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, int index)
{
    if (!bar || !bar->IsWindow())
        return;
    dockBarId = dockSideFor(dockBarId, bar->m_dwDockStyle & m_dwDockStyle);
    if (!dockBarId)
        return; // neither may dock there
    // Out of its row first, then a row of its own at `index` (the rows from there move inwards).
    const UINT oldSide = bar->m_nDockBarID;
    // The bar is taken off its side before rows are counted, so moving within one side does not
    // count its own old row. placeDocked then sees no old side and does not compact it again.
    bar->m_nDockBarID = 0;
    if (isDockSide(oldSide))
        compactRows(oldSide);
    compactRows(dockBarId);
    int rows = 0;
    for (CControlBar* other : m_listControlBars)
        if (other->GetDockBarID() == dockBarId)
            rows = std::max(rows, other->m_nDockRow + 1);
    // With rows 0, 1 and 2, index 1 moves the last two to 2 and 3 and puts the bar in the free row
    // 1. An index of -1 or 7 gives row 3, after all others.
    const int row = index < 0 || index > rows ? rows : index;
    for (CControlBar* other : m_listControlBars)
        if (other->GetDockBarID() == dockBarId && other->m_nDockRow >= row)
            ++other->m_nDockRow;
    placeDocked(bar, dockBarId, row, 0);
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT screenRect)
{
    if (!screenRect) {
        DockControlBar(bar, dockBarId, -1);
        return;
    }
    if (!bar || !bar->IsWindow())
        return;
    dockBarId = dockSideFor(dockBarId, bar->m_dwDockStyle & m_dwDockStyle);
    if (!dockBarId)
        return;
    const DockArea& area = m_dockAreas[sideIndex(dockBarId)];
    CRect rect(*screenRect);
    ScreenToClient(&rect);
    const bool horz = isHorizontalSide(dockBarId);
    // The middle line of the dropped rectangle decides the row, measured inwards from the outer
    // edge of the side. The offset along the side comes from the rectangle's left or top edge
    // instead.
    const int middle = horz ? (rect.top + rect.bottom) / 2 : (rect.left + rect.right) / 2;
    int depth = 0;
    switch (dockBarId) {
    case AFX_IDW_DOCKBAR_TOP:
        depth = middle - area.rect.top;
        break;
    case AFX_IDW_DOCKBAR_BOTTOM:
        depth = area.rect.bottom - middle;
        break;
    case AFX_IDW_DOCKBAR_LEFT:
        depth = middle - area.rect.left;
        break;
    default:
        depth = area.rect.right - middle;
        break;
    }
    const int offset = horz ? rect.left - area.rect.left : rect.top - area.rect.top;
    // The row its middle lies in; before the first: a new outermost one; past the last: a new
    // innermost one.
    int row;
    if (area.rows.empty() || depth < 0) {
        // One less than the first row may be -1; placeDocked compacts the rows afterwards, so the
        // bar gets number 0 and the others move inwards.
        row = area.rows.empty() ? 0 : area.rows.front().row - 1;
    } else {
        row = area.rows.back().row + 1;
        // With rows spanning 0 to 26 and 26 to 52, a depth of 30 finds the second one and the bar
        // shares it. The upper bound is exclusive, so 26 belongs to the second row, and 52 or more
        // keeps the row after the last.
        for (const DockRowSpan& span : area.rows)
            if (depth >= span.from && depth < span.to) {
                row = span.row;
                break;
            }
    }
    placeDocked(bar, dockBarId, row, offset);
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style)
{
    if (!bar || !bar->IsWindow())
        return;
    AddControlBar(bar);
    const UINT oldSide = bar->m_nDockBarID;
    if (isDockSide(oldSide)) {
        // Where it was docked, to dock it back there.
        bar->m_nMRUDockID = oldSide;
        bar->m_nMRUDockRow = bar->m_nDockRow;
        bar->m_nMRUDockOffset = bar->m_nDockOffset;
        // Records whether the bar had the row to itself. ToggleDocking later opens a row of its
        // own again in that case and otherwise joins the one at the remembered number. It is
        // judged before compactRows changes the numbers.
        bar->m_bMRURowAlone = true;
        for (CControlBar* other : m_listControlBars)
            if (other != bar && other->GetDockBarID() == oldSide && other->m_nDockRow == bar->m_nDockRow)
                bar->m_bMRURowAlone = false;
    }
    bar->m_dwStyle = (bar->m_dwStyle & ~CBRS_ALIGN_ANY) | CBRS_FLOATING | (style & CBRS_ALIGN_ANY);
    bar->m_nDockBarID = AFX_IDW_DOCKBAR_FLOAT;
    if (isDockSide(oldSide))
        compactRows(oldSide);
    CMiniFrameWnd* mini = dynamic_cast<CMiniFrameWnd*>(bar->m_pFloatFrame);
    // A bar that already floats keeps its mini frame and is only moved to the new point. The
    // remembered docking place stays as it was, because the old side is then AFX_IDW_DOCKBAR_FLOAT
    // and not a dock side.
    if (!mini) {
        mini = new CMiniFrameWnd;
        // The caption shows the bar's name.
        char name[128] = {};
        bar->GetWindowText(name, sizeof name);
        mini->m_pBar = bar; // before the window exists: the display asks it how it is dragged
        if (!mini->CreateEx(WS_EX_TOOLWINDOW, windowClass(), name, WS_POPUP | WS_CAPTION, point.x, point.y,
                            10, 10, m_hWnd, nullptr)) {
            delete mini;
            bar->m_nDockBarID = 0;
            return;
        }
        bar->m_pFloatFrame = mini;
        ::SetParent(bar->m_hWnd, mini->m_hWnd);
    }
    // The window is made with a token size of 10 × 10, and this call fits it to the bar and its
    // caption. Only then is its size read, so that the move to `point` keeps it.
    mini->RecalcLayout();
    CRect rect;
    mini->GetWindowRect(&rect);
    mini->MoveWindow(point.x, point.y, rect.Width(), rect.Height());
    // The bar's own visible bit decides, so floating a hidden bar leaves no empty caption on the
    // screen. SW_SHOWNA keeps the activation where it is.
    mini->ShowWindow(bar->IsVisible() ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL)
{
    if (!bar || !bar->IsWindow())
        return;
    bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    // The mini frame is shown and hidden together with its bar. A docked bar has none, and the
    // layout below closes or opens its room.
    if (CFrameWnd* mini = bar->m_pFloatFrame)
        mini->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

void CFrameWnd::GetDockState(CDockState& state) const
{
    state.Clear();
    std::vector<std::pair<UINT, int>> counts;
    for (CControlBar* bar : m_listControlBars) {
        if (!bar->IsWindow())
            continue;
        CControlBarInfo info;
        info.m_nBarID = static_cast<UINT>(bar->GetDlgCtrlID());
        info.m_bVisible = bar->IsVisible();
        info.m_bFloating = bar->IsFloating();
        info.m_bHorz = bar->IsHorz();
        info.m_nDockBarID = bar->m_nDockBarID;
        info.m_nMRUWidth = bar->m_nMRUWidth;
        if (bar->m_pFloatFrame) {
            CRect rect;
            bar->m_pFloatFrame->GetWindowRect(&rect);
            // m_pointPos has two meanings: the screen position of the mini frame for a floating
            // bar, and the offset along the side, in x or y, for a docked one. SetDockState reads
            // it back in the same way.
            info.m_pointPos = rect.TopLeft();
        } else {
            if (isDockSide(bar->m_nDockBarID)) {
                info.m_nRow = bar->m_nDockRow;
                info.m_pointPos = isHorizontalSide(bar->m_nDockBarID) ? CPoint(bar->m_nDockOffset, 0)
                                                                      : CPoint(0, bar->m_nDockOffset);
            }
            // The index is the number of bars listed earlier with the same dock id. SetDockState
            // sorts by it within a row, which brings back the order of bars at equal offsets.
            int index = 0;
            for (CControlBar* other : m_listControlBars) {
                if (other == bar)
                    break;
                if (other->m_nDockBarID == bar->m_nDockBarID)
                    ++index;
            }
            info.m_nIndex = index;
        }
        info.m_pBar = bar;
        state.m_arrBarInfo.push_back(info);
    }
}

void CFrameWnd::SetDockState(const CDockState& state)
{
    std::vector<CControlBarInfo> records = state.m_arrBarInfo;
    // Docked bars in their order on each side, so each takes its place at the end.
    std::stable_sort(records.begin(), records.end(), [](const CControlBarInfo& a, const CControlBarInfo& b) {
        // Records without a row hold -1 and come first. Since placeDocked moves each bar to the
        // end of the list, applying the records in this order rebuilds the saved list order within
        // a row.
        return a.m_nRow != b.m_nRow ? a.m_nRow < b.m_nRow : a.m_nIndex < b.m_nIndex;
    });
    for (const CControlBarInfo& info : records) {
        CControlBar* bar = GetControlBar(info.m_nBarID);
        if (!bar)
            continue; // a bar that no longer exists
        bar->m_nMRUWidth = info.m_nMRUWidth;
        // Visibility is set before the bar is placed, because FloatControlBar shows or hides the
        // mini frame by it and the layout skips hidden bars.
        bar->ShowWindow(info.m_bVisible ? SW_SHOWNA : SW_HIDE);
        if (info.m_bFloating)
            FloatControlBar(bar, info.m_pointPos, info.m_bHorz ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
        else if (info.m_nDockBarID && info.m_nRow < 0)
            DockControlBar(bar, info.m_nDockBarID, -1); // a record without a row: a row of its own
        else if (info.m_nDockBarID && dockSideFor(info.m_nDockBarID, bar->m_dwDockStyle & m_dwDockStyle))
            placeDocked(bar, info.m_nDockBarID, info.m_nRow,
                        isHorizontalSide(info.m_nDockBarID) ? info.m_pointPos.x : info.m_pointPos.y);
    }
    RecalcLayout();
}

void CFrameWnd::SaveBarState(LPCSTR profileName) const
{
    CDockState state;
    GetDockState(state);
    state.SaveState(profileName);
}

void CFrameWnd::LoadBarState(LPCSTR profileName)
{
    CDockState state;
    // A missing or damaged profile leaves the bars exactly as they are, since LoadState then
    // reports FALSE.
    if (state.LoadState(profileName))
        SetDockState(state);
}

// Mini frames.

BEGIN_MESSAGE_MAP(CMiniFrameWnd, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

void CMiniFrameWnd::RecalcLayout(BOOL)
{
    // Works from the inside out: the bar states its size, the frame around it follows, and the
    // top-left corner stays where it is. During creation the bar is known but not yet linked or
    // moved in, so FloatControlBar calls this again itself.
    if (!IsWindow() || !m_pBar || !m_pBar->IsWindow())
        return;
    CSize size = m_pBar->CalcFixedLayout(FALSE, m_pBar->IsHorz());
    CRect rect(0, 0, size.cx, size.cy);
    AdjustWindowRectEx(&rect, GetStyle(), FALSE, GetExStyle());
    CRect now;
    GetWindowRect(&now);
    MoveWindow(now.left, now.top, rect.Width(), rect.Height());
    m_pBar->MoveWindow(0, 0, size.cx, size.cy);
}

LRESULT CMiniFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CDockContext* dock = m_pBar ? m_pBar->m_pDockContext.get() : nullptr;
    if (message == desktopDragQueryMessage())
        return dock ? 1 : 0;
    if (dock && wParam == static_cast<WPARAM>(HTCAPTION)) {
        if (message == WM_NCLBUTTONDOWN) {
            // Non-client mouse messages already carry screen coordinates, so no conversion is
            // needed as in the bar's own WindowProc. Returning 0 keeps the default caption
            // handling from starting a window move of its own.
            dock->StartDrag(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            return 0;
        }
        if (message == WM_NCLBUTTONDBLCLK) {
            // Docking ends this window: the bar does it from a message of its own.
            ::PostMessage(m_pBar->m_hWnd, CDockContext::toggleMessage(), 0, 0);
            return 0;
        }
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

void CMiniFrameWnd::PostNcDestroy()
{
    // Reached with a bar only when the mini frame ends from outside. Docking and the destructors
    // clear m_pBar first, so here the bar's state is still "floating" and has to be reset.
    if (m_pBar && m_pBar->m_pFloatFrame == this) {
        m_pBar->m_pFloatFrame = nullptr;
        m_pBar->m_nDockBarID = 0;
    }
    CFrameWnd::PostNcDestroy();
}

void CMiniFrameWnd::OnClose()
{
    // Closing a floating bar hides it.
    if (m_pBar && m_pBar->GetDockingFrame())
        m_pBar->GetDockingFrame()->ShowControlBar(m_pBar, FALSE, FALSE);
    else
        ShowWindow(SW_HIDE);
}

// MDI frames.

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
ON_COMMAND_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnWindowCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnUpdateMDIWindowCmd)
END_MESSAGE_MAP()

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*)
{
    auto* client = new CMDIClient(this);
    // The client takes the id AFX_IDW_PANE_FIRST, so the inherited RecalcLayout sizes it just as
    // it sizes the view of a plain frame.
    if (!client->CreateEx(0, windowClass(), "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)))) {
        delete client;
        return FALSE;
    }
    m_hWndMDIClient = client->m_hWnd;
    m_hMenuCurrent = m_hMenuDefault;
    return TRUE;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const
{
    if (maximized)
        *maximized = FALSE;
    if (!m_hWndMDIClient || !::IsWindow(m_hWndMDIClient))
        return nullptr;
    // `maximized` is set to FALSE before the early return above, so a caller can read it even when
    // there is no client or active frame.
    BOOL max = FALSE;
    auto active = reinterpret_cast<HWND>(
        ::SendMessage(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&max)));
    if (maximized)
        *maximized = max;
    return dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(active));
}

CDocument* CMDIFrameWnd::GetActiveDocument()
{
    // With a document frame active its document counts, which is how the main caption and closing
    // follow the active child.
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

void CMDIFrameWnd::MDIActivate(CWnd* child)
{
    if (child && m_hWndMDIClient)
        ::SendMessage(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDIMaximize(CWnd* child)
{
    if (child && m_hWndMDIClient)
        ::SendMessage(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDIRestore(CWnd* child)
{
    if (child && m_hWndMDIClient)
        ::SendMessage(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDICascade()
{
    if (m_hWndMDIClient)
        ::SendMessage(m_hWndMDIClient, WM_MDICASCADE, 0, 0);
}

void CMDIFrameWnd::MDITile(int how)
{
    if (m_hWndMDIClient)
        ::SendMessage(m_hWndMDIClient, WM_MDITILE, static_cast<WPARAM>(how), 0);
}

HMENU CMDIFrameWnd::MDISetMenu(HMENU frameMenu, HMENU windowMenu)
{
    if (!m_hWndMDIClient)
        return nullptr;
    // Goes through the client, which keeps a menu when its handle is null. Without a client
    // nothing changes and null is returned.
    return reinterpret_cast<HMENU>(::SendMessage(m_hWndMDIClient, WM_MDISETMENU,
                                                 reinterpret_cast<WPARAM>(frameMenu),
                                                 reinterpret_cast<LPARAM>(windowMenu)));
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The active document frame first: its view, its document, itself; then this frame and the
    // application.
    if (CMDIChildWnd* child = MDIGetActive())
        if (child->routeCommand(id, code, extra, handlerInfo, false))
            return TRUE;
    return routeCommand(id, code, extra, handlerInfo, true);
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* message)
{
    if (isKeyMessage(message->message)) {
        CMDIChildWnd* child = MDIGetActive();
        // The child's accelerators are tried before this frame's own. The target window is the MDI
        // frame, so the resulting command starts at its OnCmdMsg, which asks the active child
        // first.
        if (child && child->m_hAccelShared && translateAccelerator(m_hWnd, child->m_hAccelShared, message))
            return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(message);
}

void CMDIFrameWnd::RecalcLayout(BOOL notify)
{
    CFrameWnd::RecalcLayout(notify);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    if (!IsWindow())
        return;
    CDocument* document = GetActiveDocument();
    if (addToTitle && m_bAddToTitle && document) {
        AString text;
        // The order is the reverse of a plain frame's: title "Editor" and document "Report" give
        // "Editor - Report".
        text.Format("%s - %s", m_strTitle.c_str(), document->GetTitle().c_str());
        SetWindowText(text.c_str());
    } else {
        SetWindowText(m_strTitle.c_str());
    }
}

void CMDIFrameWnd::OnWindowCommand(UINT id)
{
    switch (id) {
    case ID_WINDOW_CASCADE:
        MDICascade();
        break;
    case ID_WINDOW_TILE_HORZ:
        MDITile(MDITILE_HORIZONTAL);
        break;
    case ID_WINDOW_TILE_VERT:
        MDITile(MDITILE_VERTICAL);
        break;
    default:
        break; // arranging icons: no minimised frames here
    }
}

void CMDIFrameWnd::OnUpdateMDIWindowCmd(CCmdUI* cmdUI)
{
    cmdUI->Enable(MDIGetActive() != nullptr);
}

// MDI document frames.

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(WM_MDIACTIVATE, OnMDIActivate)
END_MESSAGE_MAP()

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    auto* frame = dynamic_cast<CMDIFrameWnd*>(parent ? parent : AfxGetMainWnd());
    if (!frame || !frame->m_hWndMDIClient)
        return FALSE;
    if (context && context->m_pNewDocTemplate)
        if (auto* multi = dynamic_cast<CMultiDocTemplate*>(context->m_pNewDocTemplate)) {
            // Copied into the frame before its window exists, so both are in place when the first
            // activation asks for the menu or a key is translated.
            m_hMenuShared = multi->m_hMenuShared;
            m_hAccelShared = multi->m_hAccelTable;
        }
    AString strings;
    AStringTable::loadString(resourceId, strings);
    if (strings.IsEmpty() && context && context->m_pNewDocTemplate)
        strings = context->m_pNewDocTemplate->m_strDocStrings;
    int newline = strings.Find('\n');
    m_strTitle = newline < 0 ? strings : strings.Left(newline);
    m_bAddToTitle = (style & FWS_ADDTOTITLE) != 0;
    // A new frame starts a caption's height below and right of the frames already there.
    CRect client;
    ::GetClientRect(frame->m_hWndMDIClient, &client);
    std::size_t count = windowChildren(frame->m_hWndMDIClient).size();
    // The frame has to be a child of the client, so WS_POPUP goes out and WS_CHILD in. It starts
    // hidden; ActivateFrame shows it later.
    DWORD windowStyle = (style & ~(FWS_ADDTOTITLE | WS_VISIBLE | WS_POPUP)) | WS_CHILD | WS_CLIPSIBLINGS;
    RECT insets = nonClientInsets(windowStyle, 0);
    int step = insets.top > 0 ? static_cast<int>(insets.top) : 20;
    // The ninth place falls back on the first. With a step of 24, three frames already open give
    // an offset of 72 both ways, and eight give 0 again.
    int offset = static_cast<int>(count % 8) * step;
    int width = std::max<LONG>(client.Width() * 3 / 4, 100);
    int height = std::max<LONG>(client.Height() * 3 / 4, 80);
    if (!CreateEx(0, windowClass(), m_strTitle.c_str(), windowStyle, offset, offset, width, height,
                  frame->m_hWndMDIClient, nullptr, context))
        return FALSE;
    // The client is told only after creation has succeeded, since maximising needs the finished
    // window to read its normal rectangle.
    if (auto* client = dynamic_cast<CMDIClient*>(CWnd::FromHandlePermanent(frame->m_hWndMDIClient)))
        client->childCreated(m_hWnd);
    return TRUE;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const
{
    // The client lies between the two frames, so the MDI frame is two levels up. Without a window,
    // or with another kind of grandparent, the result is null, which the callers test.
    HWND client = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    HWND frame = client ? ::GetParent(client) : nullptr;
    return dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandlePermanent(frame));
}

void CMDIChildWnd::MDIActivate()
{
    if (CMDIFrameWnd* frame = GetMDIFrame())
        frame->MDIActivate(this);
}

void CMDIChildWnd::MDIMaximize()
{
    if (CMDIFrameWnd* frame = GetMDIFrame())
        frame->MDIMaximize(this);
}

void CMDIChildWnd::MDIRestore()
{
    if (CMDIFrameWnd* frame = GetMDIFrame())
        frame->MDIRestore(this);
}

void CMDIChildWnd::ActivateFrame(int command)
{
    CMDIFrameWnd* frame = GetMDIFrame();
    // Asked before this frame becomes active, so it tells how the frames stood until now.
    // Maximising again after activate() has already done it is harmless, because the normal
    // rectangle is stored only once.
    BOOL maximized = FALSE;
    if (frame)
        frame->MDIGetActive(&maximized);
    ShowWindow(command == -1 ? SW_SHOW : command);
    MDIActivate();
    // While the frames are maximised a new one comes maximised too.
    if (maximized || command == SW_MAXIMIZE || command == SW_SHOWMAXIMIZED)
        MDIMaximize();
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    if (!IsWindow())
        return;
    CDocument* document = GetActiveDocument();
    if (addToTitle && m_bAddToTitle && document) {
        // ":n" numbers the frames of a document shown in several.
        std::vector<CFrameWnd*> frames;
        for (CView* view : document->views())
            if (CFrameWnd* frame = view->GetParentFrame())
                if (std::find(frames.begin(), frames.end(), frame) == frames.end())
                    frames.push_back(frame);
        AString text = document->GetTitle();
        if (frames.size() > 1) {
            // Frames are numbered by the order of their first view in the document: of two frames
            // showing "Report", the captions are "Report:1" and "Report:2". A single frame has no
            // number.
            auto at = std::find(frames.begin(), frames.end(), this);
            AString suffix;
            suffix.Format(":%d", static_cast<int>(at - frames.begin()) + 1);
            text = AString((text.str() + suffix.str()).c_str());
        }
        SetWindowText(text.c_str());
    } else {
        SetWindowText(m_strTitle.c_str());
    }
    // The main caption names the active document, so it is refreshed with the child's.
    if (CMDIFrameWnd* frame = GetMDIFrame())
        frame->OnUpdateFrameTitle(TRUE);
}

void CMDIChildWnd::OnUpdateFrameMenu(BOOL activate)
{
    CMDIFrameWnd* frame = GetMDIFrame();
    // The frame losing activation does nothing, since the one gaining it sets the menu. A template
    // without a menu of its own falls back on the MDI frame's default.
    if (!frame || !activate)
        return;
    frame->MDISetMenu(m_hMenuShared ? m_hMenuShared : frame->m_hMenuDefault, frame->GetWindowMenuPopup());
}

BOOL CMDIChildWnd::PreTranslateMessage(MSG*)
{
    // The MDI frame translates the shared accelerators of the active frame.
    return FALSE;
}

LRESULT CMDIChildWnd::OnMDIActivate(WPARAM, LPARAM lParam)
{
    // lParam names the frame becoming active, and this message reaches both the old and the new
    // one. The view hears of it in both cases, but only the new frame refreshes the main caption.
    BOOL activate = reinterpret_cast<HWND>(lParam) == m_hWnd;
    OnUpdateFrameMenu(activate);
    if (m_pViewActive)
        m_pViewActive->OnActivateView(activate, activate ? m_pViewActive : nullptr,
                                      activate ? nullptr : m_pViewActive);
    if (activate)
        if (CMDIFrameWnd* frame = GetMDIFrame())
            frame->OnUpdateFrameTitle(TRUE);
    return 0;
}

void CMDIChildWnd::OnClose()
{
    CFrameWnd::OnClose();
}

void CMDIChildWnd::OnDestroy()
{
    // The client has to choose a successor while this window still exists and its parents can be
    // found. The base handler then deals with the floating bars and the default processing.
    CMDIFrameWnd* frame = GetMDIFrame();
    if (frame && frame->m_hWndMDIClient)
        if (auto* client = dynamic_cast<CMDIClient*>(CWnd::FromHandlePermanent(frame->m_hWndMDIClient)))
            client->childGone(m_hWnd);
    CFrameWnd::OnDestroy();
}
