/*
 * Gaining the focus closes the input method and losing it reopens it, both through SteImeOpenClose
 * on the root window, with one static flag carrying the state between the two calls.
 */
#include "tavion/ui/ANumEdit.h"

#include "ui/window/WinImm.h"
#include "ui/window/WinWindow.h"

IMPLEMENT_DYNAMIC(ANumEdit, CEdit)

BEGIN_MESSAGE_MAP(ANumEdit, CEdit)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

bool ANumEdit::s_imeClosedHere = false;

void ANumEdit::SteImeOpenClose(HWND window, int open)
{
    HIMC context = ImmGetContext(window);
    if (!context)
        return;
    if (!open) {
        if (ImmGetOpenStatus(context)) {
            ImmSetOpenStatus(context, FALSE);
            // Set only after really closing one, so an input method the user had closed stays
            // closed later.
            s_imeClosedHere = true;
        }
    } else if (s_imeClosedHere) {
        ImmSetOpenStatus(context, TRUE);
        s_imeClosedHere = false;
        COMPOSITIONFORM form{CFS_DEFAULT, {0, 0}, {0, 0, 0, 0}};
        ImmSetCompositionWindow(context, &form);
    }
    ImmReleaseContext(window, context);
}

void ANumEdit::OnSetFocus(CWnd*)
{
    Default();
    if (HWND top = GetAncestor(m_hWnd, GA_ROOT))
        SteImeOpenClose(top, 0);
}

void ANumEdit::OnKillFocus(CWnd*)
{
    Default();
    if (HWND top = GetAncestor(m_hWnd, GA_ROOT))
        SteImeOpenClose(top, 1);
}
