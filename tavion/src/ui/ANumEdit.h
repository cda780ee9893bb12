// The edit control of numeric fields: while it has the focus, the input method of its top-level
// window is closed, so that digits and unit letters are typed directly; losing the focus reopens
// an input method that this control closed (and only such a one).
#pragma once

#include "ui/controls/CControls.h"

class ANumEdit : public CEdit
{
    DECLARE_DYNAMIC(ANumEdit)

  public:
    // open 0: closes the window's input method when it is open and records that it did so.
    // Otherwise: reopens it only when the record says it was closed here, clears the record and
    // puts the composition window back to the default style. A window without an input context
    // is left alone.
    static void SteImeOpenClose(HWND window, int open);
    // Whether an input method closed by a numeric edit waits to be reopened (one flag for the
    // process; the user-interface thread only).
    static bool imeClosedHere() { return s_imeClosedHere; }

    void OnSetFocus(CWnd* oldWindow);
    void OnKillFocus(CWnd* newWindow);

    DECLARE_MESSAGE_MAP()

  private:
    static bool s_imeClosedHere;
};
