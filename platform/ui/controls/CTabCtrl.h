// The window object of the tab control.
#pragma once

#include "ui/controls/TabCtrl.h"
#include "ui/window/CWnd.h"

class CTabCtrl : public CWnd
{
    DECLARE_DYNAMIC(CTabCtrl)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    // Answers the index of the new tab, or -1 on failure; `item->mask` must name the fields that
    // are filled in.
    int InsertItem(int index, TCITEM* item)
    {
        return static_cast<int>(
            SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    // A null text gives an empty label, and a negative image a tab without one.
    int InsertItem(int index, LPCSTR text, int image = -1);
    BOOL DeleteItem(int index)
    {
        return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index)));
    }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Answers the tab selected before, -1 if none. The parent gets no selection notification for
    // it, so the caller switches pages itself.
    int SetCurSel(int index)
    {
        return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index)));
    }
    BOOL GetItemRect(int index, LPRECT rect) const
    {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // Converts `rect` in place: TRUE turns a display area into the window rectangle around it,
    // FALSE a window rectangle into its display area.
    void AdjustRect(BOOL larger, LPRECT rect)
    {
        SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
    }
};
