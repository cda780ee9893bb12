/*
 * Carries the dialog's fields to the controls and back. The check box goes through DoDataExchange,
 * while the two choice buttons are set in OnInitDialog and read in OnOK; clicks in between only
 * enable or disable the check box.
 */
#include "tavion/ui/APostScriptDialog.h"

#include "ui/controls/ControlDefs.h"
#include "ui/window/WinWindow.h"

APostScriptDialog::APostScriptDialog(CWnd* parent) : CDialog(IDD_POSTSCRIPT_OPTIONS, parent) {}

void APostScriptDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, IDC_PS_PARSE_FOR_DISPLAY, parseForDisplay);
}

void APostScriptDialog::enableDisplayOption(bool on)
{
    if (CWnd* box = GetDlgItem(IDC_PS_PARSE_FOR_DISPLAY))
        box->EnableWindow(on && !displayOptionLocked ? TRUE : FALSE);
}

BOOL APostScriptDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_PS_PLACE, place ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PS_PARSE, place ? BST_UNCHECKED : BST_CHECKED);
    enableDisplayOption(place != 0);
    return TRUE;
}

BOOL APostScriptDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_PS_PLACE) {
            // A disabled check box keeps its tick, so switching the choice back and forth loses
            // nothing.
            enableDisplayOption(true);
            return CDialog::OnCommand(wParam, lParam);
        }
        if (LOWORD(wParam) == IDC_PS_PARSE) {
            enableDisplayOption(false);
            return CDialog::OnCommand(wParam, lParam);
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

void APostScriptDialog::OnOK()
{
    // Read before the base class ends the dialog, while the buttons still exist.
    place = IsDlgButtonChecked(IDC_PS_PLACE) == BST_CHECKED ? 1 : 0;
    CDialog::OnOK();
}
