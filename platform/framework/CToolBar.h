// A tool bar that docks and floats: a control bar whose window is the tool bar control
// ("ToolbarWindow32", platform/ui/controls/ToolBar.h), so the control paints the buttons and keeps
// their states while the bar's class adds what the frame's layout needs. Messages the bar's class
// does not take go to the control.
//
// Lying horizontally the buttons run in one row; standing (docked left or right) in one column.
#pragma once

#include "framework/CFrameWnd.h"
#include "ui/controls/ToolBar.h"

class CToolBar : public CControlBar
{
    DECLARE_DYNAMIC(CToolBar)

  public:
    CToolBar() = default;

    // Creates the control as a child of `parent` (a frame, which adds the bar to its bars) with the
    // control's styles `controlStyle` (TBSTYLE_*) and the bar's `style` (WS_VISIBLE, CBRS_*).
    BOOL CreateEx(CWnd* parent, DWORD controlStyle, DWORD style, UINT id);

    int GetCount() const;
    // The index of the button with that command, -1 when none.
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    void GetItemRect(int index, LPRECT rect) const;
    // The button's TBSTATE_* bits (0 for an index outside the buttons).
    UINT GetButtonState(int index) const;
    void SetButtonState(int index, UINT state);
    // The size of one button (24 by 22 unless set).
    CSize GetButtonSize() const { return m_sizeButton; }
    void SetSizes(SIZE button, SIZE image);

    // The bar's size: one row lying, one column standing, with the borders around the buttons.
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    // length -1 with LM_HORZDOCK or LM_VERTDOCK: the fixed layout of that direction; otherwise
    // the bar as it lies now.
    virtual CSize CalcDynamicLayout(int length, DWORD mode);
    // The size the buttons take in one row (horz) or one column.
    CSize buttonsExtent(BOOL horz) const;

    static constexpr int kBorder = 2; // around the buttons, on every side

  protected:
    // Puts the buttons in one row or one column.
    void arrangeButtons(BOOL horz) const;

    CSize m_sizeButton{24, 22};
};

// CalcDynamicLayout's modes.
inline constexpr DWORD LM_STRETCH = 0x01;
inline constexpr DWORD LM_HORZ = 0x02;
inline constexpr DWORD LM_MRUWIDTH = 0x04;
inline constexpr DWORD LM_HORZDOCK = 0x08;
inline constexpr DWORD LM_VERTDOCK = 0x10;
inline constexpr DWORD LM_LENGTHY = 0x20;
inline constexpr DWORD LM_COMMIT = 0x40;
