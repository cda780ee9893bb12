/*
 * Makes the tab control's window and packs a text and an image index into the TCITEM that the
 * other InsertItem sends.
 */
#include "ui/controls/CTabCtrl.h"

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(WC_TABCONTROL, "", style, rect, parent, id);
}

int CTabCtrl::InsertItem(int index, LPCSTR text, int image)
{
    TCITEM item{};
    // With the default image of -1 only TCIF_TEXT is set, so iImage is not read.
    item.mask = TCIF_TEXT | (image >= 0 ? TCIF_IMAGE : 0u);
    item.pszText = const_cast<LPSTR>(text ? text : "");
    item.iImage = image;
    return InsertItem(index, &item);
}
