// The frame's status bar: a control bar holding a status bar control whose panes come from an
// indicator table of string resources. Pane 0 of a table starting with ID_SEPARATOR stretches over
// the width the other panes leave; the others are as wide as their resource text. Owner-drawn
// panes (SBPS_OWNERDRAW) are drawn by DrawItem, with the pane's index as itemID.
#pragma once

#include "framework/CFrameWnd.h"
#include "ui/controls/StatusBar.h"
#include "ui/menu/WinMenu.h"

#include <vector>

inline constexpr UINT ID_SEPARATOR = 0;

class CStatusBar : public CControlBar
{
    DECLARE_DYNAMIC(CStatusBar)

  public:
    CStatusBar() = default;

    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // One pane per entry: its text is the string of the id (none for ID_SEPARATOR), from the
    // program's string tables or the resource modules; FALSE when a text is missing.
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    // `width` in pixels; SBPS_STRETCH makes the pane take the width left over.
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    UINT GetPaneStyle(int index) const;
    AString GetPaneText(int index) const;
    BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
    // The pane's rectangle in the bar's client coordinates.
    void GetItemRect(int index, LPRECT rect) const;
    // The status bar control inside the bar.
    HWND GetStatusBarCtrl() const { return m_control; }

    virtual void DrawItem(LPDRAWITEMSTRUCT) {}

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnSize(UINT type, int cx, int cy);

    DECLARE_MESSAGE_MAP()

  private:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;
        AString text;
    };
    bool valid(int index) const { return index >= 0 && index < GetCount(); }
    // Sends the panes' edges and texts to the control.
    void updateControl();
    void sendText(int index);

    std::vector<Pane> m_panes;
    HWND m_control = nullptr;
};
