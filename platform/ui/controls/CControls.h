// Window objects of the standard controls: each makes its control class's window (Create) or
// wraps one (Attach, SubclassWindow) and sends the control's messages.
#pragma once

#include "ui/controls/ControlDefs.h"
#include "ui/window/CWnd.h"

// Keeps no state of its own: the check and the image live in the control's window, so that window
// must exist before the other methods are used.
class CButton : public CWnd
{
    DECLARE_DYNAMIC(CButton)

  public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Takes one of BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE (0 to 2).
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // The image type travels in WPARAM and the handle in LPARAM; the answer is the icon shown
    // before, null if there was none.
    HICON SetIcon(HICON icon)
    {
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON)); }
};

class CStatic : public CWnd
{
    DECLARE_DYNAMIC(CStatic)

  public:
    // The default id 0xFFFF is the platform's customary one for statics that no code looks up, so
    // many may share it; a static that must be found or that notifies needs its own.
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // STM_SETICON carries the handle in WPARAM and no image type, unlike BM_SETIMAGE of CButton.
    HICON SetIcon(HICON icon)
    {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
};

class CEdit : public CWnd
{
    DECLARE_DYNAMIC(CEdit)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    void Clear() { SendMessage(WM_CLEAR); }
};

class CListBox : public CWnd
{
    DECLARE_DYNAMIC(CListBox)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Answers the index the item got, which in a sorted list (LBS_SORT) need not be the last, or a
    // negative value on failure.
    int AddString(LPCSTR text)
    {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // An index of -1 clears the selection; the answer is then LB_ERR although nothing failed.
    int SetCurSel(int index)
    {
        return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    // No buffer size goes with the message: `out` must have room for the item's LB_GETTEXTLEN
    // characters and the closing zero.
    int GetText(int index, LPSTR out) const
    {
        return static_cast<int>(
            SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(out)));
    }
    int GetItemRect(int index, LPRECT rect) const
    {
        return static_cast<int>(
            SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
};

class CComboBox : public CWnd
{
    DECLARE_DYNAMIC(CComboBox)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCSTR text)
    {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // As in a list box, -1 clears the selection and answers CB_ERR.
    int SetCurSel(int index)
    {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
};

class CScrollBar : public CWnd
{
    DECLARE_DYNAMIC(CScrollBar)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The :: is needed in these methods, as the bare name would find the member itself. SB_CTL
    // means the bar that is this window, not one on its frame.
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    void GetScrollRange(int* minPos, int* maxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos); }
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE)
    {
        ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw);
    }
    // The global function answers a scroll position, and a position of 0 would read as FALSE; the
    // comma drops it and TRUE is returned instead.
    BOOL SetScrollInfo(LPCSCROLLINFO info, BOOL redraw = TRUE)
    {
        return ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw), TRUE;
    }
    // `info` must not be null: its fMask is overwritten with `mask` before the call, so what the
    // caller put there has no effect. The other fields go on as the caller left them.
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) const
    {
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
};

class CSpinButtonCtrl : public CWnd
{
    DECLARE_DYNAMIC(CSpinButtonCtrl)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
};
