// Frames: the windows that hold a view and control bars, MDI frames and their children.
//
// A frame lays out its control bars along its four sides (top, bottom, left, right, in that
// order) and gives the rest to its pane (the child with id AFX_IDW_PANE_FIRST: the view, or the
// MDI client). On each side the bars that do not dock come first, each along the whole side with
// the thickness its CalcFixedLayout asks for; then come the rows of the docked bars (columns on
// the left and right), outermost first. A docked bar keeps its row and its offset along the row;
// the bars of a row stand in the order of their offsets without overlapping, a bar that would
// pass the row's end wraps to a new line of it, and a bar alone on its line spans the whole side.
// Bars dock on the sides the frame and the bar both allow, or float in a mini frame of their own;
// the docking of every bar (side, row, offset, floating place) is a CDockState that is saved to
// and loaded from the profile.
//
// A bar that may dock has a dock context (CDockContext.h): pressing its gripper (CBRS_GRIPPER),
// or the caption of its mini frame while it floats, and dragging shows the rectangle it would take
// and docks it on the side it is dropped over, or floats it elsewhere.
//
// Commands go to the active view (and its document), then the frame, then the application; an MDI
// frame first hands them to its active child frame. When the queue runs empty the application
// sends WM_IDLEUPDATECMDUI down the main window, and each bar updates its items through CCmdUI;
// WM_INITMENUPOPUP updates a menu's items the same way (menus are opaque handles here, resolved
// through ACommandItems).
#pragma once

#include "framework/ACommandItems.h"
#include "framework/FrameworkDefs.h"
#include "ui/window/CWnd.h"
#include "vxutil/AString.h"

#include <functional>
#include <memory>
#include <vector>

class CDC;
class CDockContext;
class CDocument;
class CFrameWnd;
class CView;
struct CCreateContext;

// The base of tool bars, status bars and dialog bars.
class CControlBar : public CWnd
{
    DECLARE_DYNAMIC(CControlBar)

  public:
    CControlBar();
    ~CControlBar() override;

    // Makes the bar a child of `parent` (a frame, which adds it to its bars).
    BOOL CreateBar(CWnd* parent, DWORD style, UINT id, SIZE defaultSize);

    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD style) { m_dwStyle = style; }
    // The sides it may dock on (CBRS_ALIGN_*); 0: it does not dock. A bar that docks gets a dock
    // context, which drags it.
    void EnableDocking(DWORD sides);
    DWORD GetEnabledAlignment() const { return m_dwDockStyle; }
    BOOL IsFloating() const { return m_nDockBarID == AFX_IDW_DOCKBAR_FLOAT; }
    BOOL IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }
    BOOL IsVisible() const;
    // The side it is docked on (AFX_IDW_DOCKBAR_*), AFX_IDW_DOCKBAR_FLOAT, or 0.
    UINT GetDockBarID() const { return m_nDockBarID; }
    // Docked: its row on its side (0 the outermost) and its offset along the row.
    int GetDockRow() const { return m_nDockRow; }
    int GetDockOffset() const { return m_nDockOffset; }
    CFrameWnd* GetDockingFrame() const { return m_pDockSite; }
    // The mini frame it floats in, or null.
    CFrameWnd* GetFloatingFrame() const { return m_pFloatFrame; }
    // The gripper's rectangle in client coordinates: empty unless docked with CBRS_GRIPPER.
    CRect GetGripperRect() const;
    static constexpr int kGripperSize = 8;

    // The bar's size: its thickness across the side it is docked on, stretched along it.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
    // Updates the bar's items through `target`; the base updates m_pItems when set.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler);

    int m_nMRUWidth = 0x7FFF;
    ACommandItems* m_pItems = nullptr;            // the bar's buttons or panes, set by the derived bar
    std::unique_ptr<CDockContext> m_pDockContext; // while docking is enabled

    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void PostNcDestroy() override {}
    // Drags the bar by its gripper (and ends a drag) through its dock context, then the message map.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  protected:
    // Draws the gripper (when the bar has one now) in the face colour's light and shadow; bars that
    // paint themselves call it after their painting.
    void DrawGripper(CDC* dc) const;

    friend class CFrameWnd;
    friend class CMiniFrameWnd;
    friend class CDockContext;
    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
    UINT m_nDockBarID = 0;
    int m_nDockRow = 0;
    int m_nDockOffset = 0;
    // Where it was docked last (side 0: never), for docking it back.
    UINT m_nMRUDockID = 0;
    int m_nMRUDockRow = 0;
    int m_nMRUDockOffset = 0;
    bool m_bMRURowAlone = true; // it had its row to itself
    CSize m_sizeDefault;
    CFrameWnd* m_pDockSite = nullptr;
    CFrameWnd* m_pFloatFrame = nullptr;
};

// The docking of one bar.
struct CControlBarInfo {
    UINT m_nBarID = 0;
    BOOL m_bVisible = TRUE;
    BOOL m_bFloating = FALSE;
    BOOL m_bHorz = TRUE;
    CPoint m_pointPos; // floating: the mini frame's screen position; docked: its offset along its row
                       // (x on the top and bottom, y on the left and right)
    UINT m_nDockBarID = 0;
    int m_nIndex = 0; // docked: the bar's place on its side
    int m_nRow = -1;  // docked: its row on its side; -1: a row of its own after the others
    int m_nMRUWidth = 0x7FFF;
    CControlBar* m_pBar = nullptr; // filled when applied
};

// The docking of all bars of a frame, kept in the profile under "<prefix>-Summary" and
// "<prefix>-Bar<n>" sections.
class CDockState : public CObject
{
    DECLARE_DYNAMIC(CDockState)

  public:
    std::vector<CControlBarInfo> m_arrBarInfo;

    void SaveState(LPCSTR profileName) const;
    // FALSE (and no records) when the profile holds no state or a broken one.
    BOOL LoadState(LPCSTR profileName);
    void Clear() { m_arrBarInfo.clear(); }
};

class CFrameWnd : public CWnd
{
    DECLARE_DYNCREATE(CFrameWnd)

  public:
    CFrameWnd() = default;
    ~CFrameWnd() override;

    AString m_strTitle;
    BOOL m_bAutoMenuEnable = TRUE;
    HMENU m_hMenuDefault = nullptr; // the frame's own menu (opaque; the menu layer makes it)
    HACCEL m_hAccelTable = nullptr;

    // The frame class registered by the framework.
    static LPCSTR windowClass();

    BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menuName = nullptr,
                DWORD exStyle = 0, CCreateContext* context = nullptr);
    // Creates the frame with the title of string resource `resourceId` (its first line).
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);

    // Views.
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    virtual BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context);
    void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    virtual void ActivateFrame(int command = -1);
    // The menu the frame shows now (opaque).
    virtual HMENU GetMenuHandle() const { return m_hMenuDefault; }
    // Shows `menu` (null: no menu) in place of the one shown now.
    virtual void SetMenuHandle(HMENU menu) { m_hMenuDefault = menu; }

    // Layout and bars.
    virtual void RecalcLayout(BOOL notify = TRUE);
    void EnableDocking(DWORD sides) { m_dwDockStyle = sides & CBRS_ALIGN_ANY; }
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);
    CControlBar* GetControlBar(UINT id) const;
    // Docks on side `dockBarId` (AFX_IDW_DOCKBAR_*; 0: the first side both allow) in a row of its
    // own: the row at `index` (the rows from there move inwards), or after the others.
    void DockControlBar(CControlBar* bar, UINT dockBarId = 0, int index = -1);
    // Docks where `screenRect` asks: in the row its middle lies in (a new outermost row when it lies
    // beyond the side's edge, a new innermost one when it lies inside all rows), at its offset
    // along the side. Null: as the call above at the end.
    void DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT screenRect);
    // The part of the frame a side's rows take (screen coordinates); a side without rows answers a
    // line one pixel thick where its first row would be.
    CRect GetDockArea(UINT dockBarId) const;
    // Floats the bar in a mini frame at the screen point.
    void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = CBRS_ALIGN_TOP);
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
    void GetDockState(CDockState& state) const;
    // Applies `state`'s records of the bars that exist; bars of no record stay as they are.
    void SetDockState(const CDockState& state);
    void SaveBarState(LPCSTR profileName) const;
    void LoadBarState(LPCSTR profileName);

    // Updates the items of a menu (opaque handle) through the command routing.
    void UpdateMenuItems(HMENU menu);
    // How key messages are matched against an accelerator table: by default the window layer's
    // TranslateAccelerator (WM_COMMAND to the frame); a translator set here replaces it, null
    // restores the default. TRUE when the message became a command.
    using AcceleratorTranslator = std::function<BOOL(HWND, HACCEL, MSG*)>;
    static void setAcceleratorTranslator(AcceleratorTranslator translator);
    static BOOL translateAccelerator(HWND window, HACCEL table, MSG* message);

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    void PostNcDestroy() override;

    int OnCreate(LPCREATESTRUCT create);
    void OnClose();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    // Shows or hides the bar whose id is the command's; FALSE when there is no such bar.
    BOOL OnBarCheck(UINT id);
    void OnUpdateControlBarMenu(CCmdUI* cmdUI);

    static const RECT rectDefault;
    static constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

    DECLARE_MESSAGE_MAP()

    // Routing through the active view (and its document) and this frame, and the application
    // when `withApp`.
    BOOL routeCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo, bool withApp);

  protected:
    CCreateContext* m_pCreateContext = nullptr; // during creation
    CView* m_pViewActive = nullptr;
    DWORD m_dwDockStyle = 0;
    std::vector<CControlBar*> m_listControlBars; // in docking order within each side
    BOOL m_bInRecalcLayout = FALSE;
    // Each side's dock area at the last layout (client coordinates) and the depth from the side's
    // edge at which each of its rows starts and ends.
    struct DockRowSpan {
        int row;
        int from;
        int to;
    };
    struct DockArea {
        CRect rect;
        std::vector<DockRowSpan> rows;
    };
    DockArea m_dockAreas[4];

  private:
    friend class CDockContext;
    // Takes the bar out of its mini frame (when it floats) and docks it on `side` with the row and
    // offset given (rows are compacted afterwards).
    void placeDocked(CControlBar* bar, UINT side, int row, int offset);
    void compactRows(UINT side);
    // Lays out one side's docked rows in `rest`, which loses what they take.
    void layoutDockedRows(UINT side, CRect& rest);

  protected:
    BOOL m_bAddToTitle = FALSE;
};

// The small frame a floating control bar lives in.
class CMiniFrameWnd : public CFrameWnd
{
    DECLARE_DYNCREATE(CMiniFrameWnd)

  public:
    CControlBar* m_pBar = nullptr;
    void RecalcLayout(BOOL notify = TRUE) override;
    // Its caption drags the bar through the bar's dock context (so the desktop does not move it);
    // a double click on the caption docks the bar back where it was.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The bar goes with the mini frame (it is its child) and no longer floats.
    void PostNcDestroy() override;
    void OnClose();

    DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd;

// The main frame of an MDI application: its pane is the MDI client, whose children are the
// document frames (CMDIChildWnd).
class CMDIFrameWnd : public CFrameWnd
{
    DECLARE_DYNCREATE(CMDIFrameWnd)

  public:
    HWND m_hWndMDIClient = nullptr;

    BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context) override;
    CDocument* GetActiveDocument() override;
    HMENU GetMenuHandle() const override { return m_hMenuCurrent; }
    // The frame's menu now (null: none) until the next child frame activation or MDISetMenu.
    void SetMenuHandle(HMENU menu) override { m_hMenuCurrent = menu; }

    void MDIActivate(CWnd* child);
    CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
    void MDIMaximize(CWnd* child);
    void MDIRestore(CWnd* child);
    void MDICascade();
    void MDITile(int how = MDITILE_HORIZONTAL);
    // Shows `frameMenu` (null: keeps the current one) with `windowMenu` as its window list;
    // returns the menu shown before.
    HMENU MDISetMenu(HMENU frameMenu, HMENU windowMenu);
    HMENU GetWindowMenuPopup() const { return m_hMenuWindow; }

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;

    void OnWindowCommand(UINT id);
    void OnUpdateMDIWindowCmd(CCmdUI* cmdUI);

    DECLARE_MESSAGE_MAP()

  private:
    friend class CMDIClient;
    HMENU m_hMenuCurrent = nullptr;
    HMENU m_hMenuWindow = nullptr;
};

// A document frame inside an MDI frame.
class CMDIChildWnd : public CFrameWnd
{
    DECLARE_DYNCREATE(CMDIChildWnd)

  public:
    // The template's shared menu and accelerators, shown by the MDI frame while this child is active.
    HMENU m_hMenuShared = nullptr;
    HACCEL m_hAccelShared = nullptr;

    BOOL LoadFrame(UINT resourceId, DWORD style = WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const;
    void MDIActivate();
    void MDIMaximize();
    void MDIRestore();
    void ActivateFrame(int command = -1) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    virtual void OnUpdateFrameMenu(BOOL activate);
    BOOL PreTranslateMessage(MSG* message) override;

    void OnClose();
    void OnDestroy();
    LRESULT OnMDIActivate(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

  private:
    friend class CMDIClient;
    friend class CMDIFrameWnd;
    BOOL m_bMaximized = FALSE;
    CRect m_rectRestore;
};
