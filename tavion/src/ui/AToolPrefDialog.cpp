/*
 * Hosts the preference page made by a tool inside a dialog and moves its fields in and out.
 * OnInitDialog asks the tool for the page and makes it a child window over the frame control.
 * OnCommand turns a click on Reset into OnReset, while OnOK reads the fields through UpdateData
 * before it ends the dialog.
 */
#include "tavion/ui/AToolPrefDialog.h"

#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinWindow.h"

IMPLEMENT_DYNAMIC(AToolPrefDialog, CDialog)

AToolPrefDialog::AToolPrefDialog(ATool* tool, CWnd* parent)
    : CDialog(kToolPrefDialogTemplate, parent), m_tool(tool)
{
}

AToolPrefDialog::~AToolPrefDialog()
{
    // The window must go while the page object still exists, since m_page frees the object right
    // after this body.
    if (m_page && m_page->m_hWnd && ::IsWindow(m_page->m_hWnd))
        m_page->DestroyWindow();
}

BOOL AToolPrefDialog::OnInitDialog()
{
    const BOOL result = CDialog::OnInitDialog();
    RECT frame{0, 0, 0, 0};
    // Both corners go from screen to client coordinates: a frame at (110,140)-(410,340) with the
    // client origin at (100,100) gives (10,40)-(310,240), a page of 300 by 200.
    if (HWND control = ::GetDlgItem(m_hWnd, kToolPrefFrame)) {
        ::GetWindowRect(control, &frame);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&frame.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&frame.right));
    }
    if (m_tool && !m_page)
        m_page.reset(m_tool->CreatePreferenceDialog(this));
    if (m_page && m_page->CreateChildPage(this)) {
        m_page->SetWindowPos(nullptr, frame.left, frame.top, frame.right - frame.left,
                             frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
        m_page->ShowWindow(SW_SHOW);
    }
    return result;
}

void AToolPrefDialog::OnOK()
{
    // A field that does not read or check keeps the dialog open with that field focused.
    if (m_page && m_page->m_hWnd && !m_page->UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void AToolPrefDialog::OnReset()
{
    if (!m_page)
        return;
    m_page->reset();
    if (m_page->m_hWnd)
        m_page->UpdateData(FALSE);
}

BOOL AToolPrefDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kToolPrefReset && HIWORD(wParam) == BN_CLICKED) {
        OnReset();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
