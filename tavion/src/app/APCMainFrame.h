// The design application's MDI main window. The host creates it and drives its start-up; the
// frame owns the status bar, keeps the remembered window position ("General"/"WindowPos"), the
// docking layout of the control bars ("ControlBarInfo") and runs the application's frame timers
// (the active tool's timer, automatic save and the purge of the active document's reference
// tables). The status bar belongs to the tool layer, above this one: the frame makes and ends it
// through AFrameBarServices.
#pragma once

#include "framework/CFrameWnd.h"
#include "vxutil/AString.h"

class APCStatusBar;

class APCMainFrame : public CMDIFrameWnd
{
    DECLARE_DYNCREATE(APCMainFrame)

  public:
    static constexpr UINT_PTR kTimerTool = 0xB000;
    static constexpr UINT_PTR kTimerAutoSave = 0xB002;
    static constexpr UINT_PTR kTimerPurge = 0xB003;
    static constexpr UINT kPurgePeriod = 900000; // 15 minutes

    APCMainFrame() = default;
    ~APCMainFrame() override;
    APCMainFrame(const APCMainFrame&) = delete;
    APCMainFrame& operator=(const APCMainFrame&) = delete;

    // The status bar, made by OnCreate (null before and when it failed).
    APCStatusBar* getStatusBar() const { return m_statusBar; }

    // The placement as stored: "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d" (flags, show command, minimised x, y,
    // maximised x, y, normal left, top, right, bottom).
    static AString formatWindowPos(const WINDOWPLACEMENT& placement);
    // Exactly ten fields fill the record (length 44) and give 1; anything else gives 0 and leaves
    // it untouched.
    static int parseWindowPos(const char* text, WINDOWPLACEMENT* placement);
    // Through the application profile: "General"/"WindowPos".
    int readWindowPlacement(WINDOWPLACEMENT* placement);
    void writeWindowPlacement(const WINDOWPLACEMENT* placement) const;
    // The frame's placement now (length 44).
    BOOL getPlacement(WINDOWPLACEMENT* placement) const;

    // The dock state of every control bar under "ControlBarInfo".
    void loadBarState();
    void saveBarState() const;
    void setTitle(const char* title);

    // Purges the active document's reference tables, unless a modal loop runs (the frame is
    // disabled) or a tool's change is open: the next period comes again.
    void purgeReferenceTables();

    // The help command. The help file, or without one "help\\help.pdf" in the program's folder,
    // is opened with the desktop's opener (the program named by $VX_OPENER, else xdg-open); the
    // requested command and data are not passed on. HELP_QUIT does nothing. When the opener
    // cannot be started or ends with a failure the framework's help failure message (0xF107) is
    // shown.
    void WinHelpA(DWORD data, UINT command);
    // The document the help command opens: the help file when it exists, else the default one.
    static AString helpDocument();
    void onHelpCommand();
    // Arrange Icons only for a minimised active child; Cascade and Tile for a restored one.
    void onUpdateWindowArrange(CCmdUI* cmdUI);
    void onUpdateWindowLayout(CCmdUI* cmdUI);
    void onUpdateKeyIndicator(CCmdUI* cmdUI);

    int OnCreate(LPCREATESTRUCT create);
    void OnClose();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    // The system runs short of memory: the user is told to save and close other programs.
    void OnCompacting(UINT cpuTime);
    void OnSize(UINT type, int cx, int cy);
    // A click on the frame while a readout palette's page keeps the input is discarded.
    int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);
    // Owner-drawn menu entries: the contextual menu being tracked, else the menu bar, is searched
    // for the entry; the menu object that holds it measures it. An entry whose id is a menu
    // handle is a sub-menu caption; an entry of another pop-up the frame tracks is measured by
    // that pop-up's menu object.
    void OnMeasureItem(int controlId, LPMEASUREITEMSTRUCT measure);
    // An owner-drawn menu entry is drawn by the icon menu that holds it (also an entry of one of
    // its sub-menus, which have no menu object of their own); other entries as the window does.
    void OnDrawItem(int controlId, LPDRAWITEMSTRUCT draw);
    // The mnemonic of an owner-drawn entry of a pop-up menu: the entry is chosen (the position in
    // the low word, MNC_EXECUTE in the high word); 0 when no owner-drawn entry has it.
    LRESULT OnMenuChar(UINT character, UINT flags, CMenu* menu);
    void OnSysColorChange();

    // A frame whose creation failed is left to its creator (who sees that it has no window);
    // otherwise the frame goes with its window.
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

  private:
    LRESULT onCompactingMessage(WPARAM wParam, LPARAM lParam);
    LRESULT onMeasureItemMessage(WPARAM wParam, LPARAM lParam);
    LRESULT onDrawItemMessage(WPARAM wParam, LPARAM lParam);
    LRESULT onMenuCharMessage(WPARAM wParam, LPARAM lParam);
    LRESULT onFindReplace(WPARAM wParam, LPARAM lParam);

    bool m_createFailed = false;
    // The application's two icons, small then big, when it has them.
    void sendIcons();

    APCStatusBar* m_statusBar = nullptr; // owned
};
