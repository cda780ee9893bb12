// Dialogs of the framework: a window object on a dialog made from a resource template, modal
// (DoModal) or modeless (Create), with data exchange between its controls and its members.
//
// Templates are found by id in every loaded module in name order. DoModal runs the dialog's own
// loop (owner disabled; messages go through PreTranslateMessage of the window they are for and its
// parents up to the dialog, whose PreTranslateMessage does the dialog's keyboard navigation);
// headless, the user agent is asked whenever the loop has nothing to do (WinDialog.h). OnInitDialog fills the
// controls (UpdateData(FALSE)); OnOK takes them back (UpdateData(TRUE)) and ends the dialog with IDOK only
// when that succeeds; OnCancel ends it with IDCANCEL.
//
// Data exchange: DoDataExchange calls the DDX_ functions (moving a value between a control and a
// member) and the DDV_ functions (checking a value just taken). When a value cannot be read or is
// out of range, the exchange shows a message box (through the user agent) and calls Fail, which
// gives the focus back to the control last prepared (selecting an edit's text) and throws
// CUserException; UpdateData returns FALSE and the dialog stays open.
#pragma once

#include "framework/FrameworkDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/CWnd.h"
#include "vxutil/AException.h"
#include "vxutil/AString.h"

#include <string>

// Thrown by CDataExchange::Fail once the user was told what is wrong.
class CUserException : public AUserException
{
};

// A dialog template by id (see above); null with the reason in error.
const ui::ADialogTemplate* AfxFindDialogTemplate(UINT id, std::string* error = nullptr);
// A string resource: the registered string tables, then every module.
AString AfxLoadResourceString(UINT id);
// The cursor resource `id` from the same search order as dialogs and strings; null when no
// loaded module has it.
HCURSOR AfxLoadCursorResource(UINT id);

// Framework prompts of the data exchange.
inline constexpr UINT AFX_IDP_PARSE_INT = 0xF110;
inline constexpr UINT AFX_IDP_PARSE_REAL = 0xF111;
inline constexpr UINT AFX_IDP_PARSE_INT_RANGE = 0xF112;
inline constexpr UINT AFX_IDP_PARSE_REAL_RANGE = 0xF113; // 61715
inline constexpr UINT AFX_IDP_PARSE_STRING_SIZE = 0xF114;

class CDataExchange
{
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls -> members (and checks)
    CWnd* m_pDlgWnd;

    // The control about to be exchanged (remembered for Fail); a missing control is a programming
    // error of the dialog: it is reported and the exchange fails.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Focuses the control last prepared and throws CUserException.
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

// Text of an edit (or any control's text).
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Text(CDataExchange* dx, int id, AString& value);
// Check boxes (0, 1, 2) and the index of the checked radio button of the group starting at id
// (-1: none).
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
// List and combo boxes by selected string (loading selects the first entry starting with the
// value, or none) or by index.
void DDX_LBString(CDataExchange* dx, int id, AString& value);

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)

  public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    UINT m_nIDHelp = 0;

    // Modeless: makes the dialog from the template (shown when it has WS_VISIBLE).
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const ui::ADialogTemplate* dialogTemplate, CWnd* parent);
    // Modal: IDOK, IDCANCEL, another EndDialog value, or -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // While a modal dialog of this window's runs (property pages disable themselves here).
    virtual void BeginModalState();
    virtual void EndModalState();

    BOOL PreTranslateMessage(MSG* message) override;

    void MapDialogRect(LPRECT rect) const;

    // Text and state of controls by id.
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, AString& out) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    DECLARE_MESSAGE_MAP()

  protected:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    CWnd* m_pParentWnd = nullptr;
    UINT m_templateId = 0;
    // The template the dialog is made from (a copy the derived classes may adjust).
    ui::ADialogTemplate m_template;
    bool m_haveTemplate = false;
    bool m_modal = false;
    bool m_initialised = false;

  private:
    bool loadTemplate();
};
