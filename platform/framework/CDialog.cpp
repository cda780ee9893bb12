/*
 * Makes dialogs from resource templates and moves values between their controls and C++ variables.
 * Create and DoModal both get a template copy through loadTemplate and hand it to CreateIndirect,
 * which ties the new window to the object; WM_INITDIALOG then leads to OnInitDialog and the first
 * UpdateData. UpdateData builds a CDataExchange and passes it to DoDataExchange, where each DDX_
 * call prepares its control before reading or writing it. A bad value ends in Fail, whose
 * exception is caught in UpdateData, so OnOK leaves the dialog open. Resource lookups take the
 * first module in the search order that has the id.
 */
#include "framework/CDialog.h"

#include "framework/CWinApp.h"
#include "ui/controls/ControlDefs.h"
#include "ui/resources/AResources.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "vxutil/AStringTable.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

std::vector<std::string> searchOrder()
{
    return ui::AResourceSet::modules();
}

// "%1" and "%2" of a prompt replaced.
AString formatPrompt(UINT id, const std::string& first, const std::string& second = {})
{
    std::string text = AfxLoadResourceString(id).c_str();
    // Only the first occurrence of each key is replaced, and "%1" goes before "%2". With "1" and
    // "10", a text "%1 to %2" becomes "1 to %2" and then "1 to 10".
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%1", first}, {"%2", second}}) {
        const auto at = text.find(key);
        if (at != std::string::npos)
            text.replace(at, key.size(), value);
    }
    return AString(text.c_str());
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::string controlText(HWND control)
{
    const int length = GetWindowTextLength(control);
    // One extra character leaves room for the terminating NUL, and the resize below drops it
    // again. For "42" the length is 2, the buffer holds 3, and the string ends with the 2
    // characters copied. Negative results count as 0.
    std::string out(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    out.resize(static_cast<std::size_t>(std::max(GetWindowText(control, out.data(), length + 1), 0)));
    return out;
}

// The bounds are those of T, so the final cast cannot lose anything: for UINT, "-1" falls below
// the minimum 0 and is refused. Fail throws, which leaves value unchanged on bad text.
template <class T>
void exchangeInteger(CDataExchange* dx, int id, T& value, long long minimum, long long maximum)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        SetWindowText(control, std::to_string(value).c_str());
        return;
    }
    long long parsed = 0;
    const std::string text = trimmed(controlText(control));
    if (!vxnum::parseInt(text, parsed) || parsed < minimum || parsed > maximum) {
        AfxMessageBox(AFX_IDP_PARSE_INT, MB_ICONEXCLAMATION, AFX_IDP_PARSE_INT);
        dx->Fail();
    }
    value = static_cast<T>(parsed);
}

// With %g, a float 0.1 widened to double and shown with 6 digits reads "0.1", not 0.10000000149.
// The buffer is ample for the 15 or 6 digits the callers ask for, plus sign, point and exponent.
std::string formatReal(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

template <class T> void exchangeReal(CDataExchange* dx, int id, T& value, int digits)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        SetWindowText(control, formatReal(static_cast<double>(value), digits).c_str());
        return;
    }
    double parsed = 0;
    // Infinity and NaN are refused even if they parse. The size test applies the FLT_MAX limit to
    // float only: 1e39 is a valid double but would not fit the cast to float.
    if (!vxnum::parseDouble(trimmed(controlText(control)), parsed) || !std::isfinite(parsed) ||
        (sizeof(T) == sizeof(float) && std::fabs(parsed) > FLT_MAX)) {
        AfxMessageBox(AFX_IDP_PARSE_REAL, MB_ICONEXCLAMATION, AFX_IDP_PARSE_REAL);
        dx->Fail();
    }
    value = static_cast<T>(parsed);
}

void failRange(CDataExchange* dx, UINT prompt, const std::string& minimum, const std::string& maximum)
{
    if (!dx->m_bSaveAndValidate)
        return; // values put into controls are not checked
    AfxMessageBox(formatPrompt(prompt, minimum, maximum).c_str(), MB_ICONEXCLAMATION, prompt);
    dx->Fail();
}

// The index of a list's or combo's entry whose text starts with `value` (ignoring case), or -1.
int findPrefix(HWND control, UINT findMessage, const AString& value)
{
    // A start index of -1 makes the search begin at the first entry.
    return static_cast<int>(
        SendMessage(control, findMessage, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str())));
}

} // namespace

// The result points at the resource set's own template, not at a copy; loadTemplate copies it
// before use. The error text is written only when no module has the id.
const ui::ADialogTemplate* AfxFindDialogTemplate(UINT id, std::string* error)
{
    for (const std::string& module : searchOrder())
        if (const ui::AResourceSet* set = ui::AResourceSet::find(module))
            if (const ui::ADialogTemplate* found = set->dialog(static_cast<int>(id)))
                return found;
    if (error)
        *error = "no loaded module has dialog " + std::to_string(id);
    return nullptr;
}

// A registered string table wins over a module's string with the same id. If neither has it, the
// result is whatever the failed loadString left in text.
AString AfxLoadResourceString(UINT id)
{
    AString text;
    if (AStringTable::loadString(id, text))
        return text;
    for (const std::string& module : searchOrder())
        if (const ui::AResourceSet* set = ui::AResourceSet::find(module))
            if (const std::string* found = set->string(id))
                return AString(found->c_str());
    return text;
}

HCURSOR AfxLoadCursorResource(UINT id)
{
    for (const std::string& module : searchOrder())
        if (HCURSOR cursor = ::LoadResourceCursor(module.c_str(), id))
            return cursor;
    return nullptr;
}

// ---- Data exchange ----

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

// The id is remembered only once the control is found. A missing control throws directly instead
// of going through Fail, so the focus does not move.
HWND CDataExchange::PrepareCtrl(int id)
{
    HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!control) {
        AfxMessageBox(("The dialog has no control " + std::to_string(id) + ".").c_str(), MB_ICONERROR);
        throw CUserException();
    }
    m_idLastControl = id;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND control = PrepareCtrl(id);
    // Must come after PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail()
{
    // The focus moves only when values are being taken from the controls; id 0 means that no
    // control was prepared yet. The exception is thrown in either case.
    if (m_bSaveAndValidate && m_pDlgWnd && m_idLastControl)
        if (HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl)) {
            HWND dialog = m_pDlgWnd->m_hWnd;
            // A dialog can itself sit inside another dialog, so the focus is set through the
            // outermost window when that is a dialog, else through this one.
            HWND top = GetAncestor(dialog, GA_ROOT);
            SetDialogFocus(top && IsDialogWindow(top) ? top : dialog, control);
            if (m_bEditLastControl)
                ::SendMessage(control, EM_SETSEL, 0, -1);
        }
    throw CUserException();
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    exchangeInteger(dx, id, value, INT_MIN, INT_MAX);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    exchangeInteger(dx, id, value, 0, UINT_MAX);
}

void DDX_Text(CDataExchange* dx, int id, long& value)
{
    exchangeInteger(dx, id, value, LONG_MIN, LONG_MAX);
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    exchangeReal(dx, id, value, DBL_DIG);
}

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    exchangeReal(dx, id, value, FLT_DIG);
}

void DDX_Text(CDataExchange* dx, int id, AString& value)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = AString(controlText(control).c_str());
    else
        SetWindowText(control, value.c_str());
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
    else
        SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value < 0 || value > 2 ? 0 : value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    HWND first = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    // The group: this button and the following siblings up to the next WS_GROUP.
    std::vector<HWND> siblings = windowChildren(GetParent(first));
    // The walk goes forward from the first button, so the buttons that follow it in the group must
    // come after it in the list.
    std::reverse(siblings.begin(), siblings.end());
    auto at = std::find(siblings.begin(), siblings.end(), first);
    for (auto it = at; it != siblings.end(); ++it) {
        // The first button may carry WS_GROUP itself, hence the test for it != at.
        if (it != at && (GetWindowLongPtr(*it, GWL_STYLE) & WS_GROUP))
            break;
        const LRESULT code = SendMessage(*it, WM_GETDLGCODE, 0, 0);
        // Other controls inside the group do not use up an index: for radio, label, radio the
        // buttons are 0 and 1.
        if (!(code & DLGC_RADIOBUTTON))
            continue;
        if (dx->m_bSaveAndValidate) {
            if (SendMessage(*it, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            // Every button of the group is set, so a value of -1 or one past the last button
            // clears them all.
            SendMessage(*it, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_LBString(CDataExchange* dx, int id, AString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        const auto index = static_cast<int>(SendMessage(control, LB_GETCURSEL, 0, 0));
        // Cleared first, so that value ends up empty when nothing is selected.
        value = AString();
        if (index >= 0) {
            const auto length =
                static_cast<int>(SendMessage(control, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
            if (length >= 0) {
                std::string text(static_cast<std::size_t>(length) + 1, '\0');
                SendMessage(control, LB_GETTEXT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(text.data()));
                text.resize(std::strlen(text.c_str()));
                value = AString(text.c_str());
            }
        }
    } else {
        // An empty value would be a prefix of any entry, so it is turned into -1, which clears the
        // selection. Because prefixes match, loading "Ar" may select "Arial", and the next save
        // then stores "Arial".
        const int index = value.IsEmpty() ? -1 : findPrefix(control, LB_FINDSTRING, value);
        SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// Both bounds are allowed: with 1 and 10, 10 passes and 11 is refused. Call it right after the
// DDX_ call of the same control, since Fail focuses the control last prepared.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    if (value < minimum || value > maximum)
        failRange(dx, AFX_IDP_PARSE_INT_RANGE, std::to_string(minimum), std::to_string(maximum));
}

// ---- CDialog ----

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), m_templateId(templateId) {}

// The derived parts of the object are already gone here, so virtual calls made while the window is
// destroyed reach no override below CDialog.
CDialog::~CDialog()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

bool CDialog::loadTemplate()
{
    // Looked up once, so changes a derived class makes to m_template survive into later DoModal
    // calls. Create clears the flag to force a new lookup for its id.
    if (m_haveTemplate)
        return true;
    std::string error;
    const ui::ADialogTemplate* found = AfxFindDialogTemplate(m_templateId, &error);
    if (!found) {
        AfxMessageBox(("The dialog cannot be shown: " + error + ".").c_str(), MB_ICONERROR);
        return false;
    }
    m_template = *found;
    m_haveTemplate = true;
    return true;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_templateId = templateId;
    m_haveTemplate = false;
    if (!loadTemplate())
        return FALSE;
    return CreateIndirect(&m_template, parent);
}

BOOL CDialog::CreateIndirect(const ui::ADialogTemplate* dialogTemplate, CWnd* parent)
{
    if (m_hWnd || !dialogTemplate)
        return FALSE;
    m_pParentWnd = parent;
    m_initialised = false;
    // CreateDialogIndirectParam sends WM_INITDIALOG before it returns. The object must be attached
    // by then, or HandleInitDialog would not run. The hook is removed straight afterwards so that
    // it does not catch windows made later.
    SetWindowCreationHook([this](HWND made) { SubclassWindow(made); });
    HWND made = CreateDialogIndirectParam(dialogTemplate, parent ? parent->m_hWnd : nullptr, nullptr, 0);
    SetWindowCreationHook(nullptr);
    if (!made) {
        // The hook may have attached the object before creation failed; without Detach, m_hWnd
        // would block the next attempt.
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd || !loadTemplate())
        return -1;
    ui::ADialogTemplate hidden = m_template;
    // The style is changed in a copy, so the dialog is made hidden while m_template keeps its
    // WS_VISIBLE.
    hidden.style &= ~WS_VISIBLE;
    CWnd* parent = m_pParentWnd;
    if (!parent)
        if (CWinApp* app = AfxGetApp())
            parent = app->m_pMainWnd;
    m_modal = true;
    if (!CreateIndirect(&hidden, parent)) {
        m_modal = false;
        return -1;
    }
    // Kept in a local because the window can be destroyed during the loop, and m_hWnd cannot be
    // relied on afterwards.
    const HWND self = m_hWnd;
    const INT_PTR result =
        RunModalDialog(self, [self](MSG* message) { return CWnd::WalkPreTranslateTree(self, message); });
    if (::IsWindow(self))
        ::DestroyWindow(self);
    m_modal = false;
    return result;
}

void CDialog::EndDialog(int result)
{
    if (m_hWnd)
        ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    m_initialised = true;
    // The result answers WM_INITDIALOG: TRUE lets the dialog set the initial focus, and an
    // override that sets the focus itself returns FALSE.
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

// Members are written one by one as DoDataExchange runs, so those taken before a failing control
// keep their new values although FALSE is returned. Other exception types pass through to the
// caller.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    if (!m_hWnd)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::BeginModalState()
{
    EnableWindow(FALSE);
}

void CDialog::EndModalState()
{
    EnableWindow(TRUE);
}

// TRUE means that the message was used up as dialog navigation and must not be dispatched again.
// Messages outside the keyboard range are left alone.
BOOL CDialog::PreTranslateMessage(MSG* message)
{
    if (!m_hWnd || !message)
        return FALSE;
    // Keys of a control in the dialog: the dialog's navigation.
    if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST)
        return ::IsDialogMessage(m_hWnd, message);
    return FALSE;
}

void CDialog::MapDialogRect(LPRECT rect) const
{
    ::MapDialogRect(m_hWnd, rect);
}

void CDialog::SetDlgItemText(int id, LPCSTR text)
{
    ::SetDlgItemText(m_hWnd, id, text);
}

int CDialog::GetDlgItemText(int id, AString& out) const
{
    out = AString(::GetDlgItemString(m_hWnd, id).c_str());
    return out.GetLength();
}

// isSigned decides how the bits are shown: 4294967295 appears as -1 when it is TRUE.
void CDialog::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    ::SetDlgItemInt(m_hWnd, id, value, isSigned);
}

// A result of 0 can be a real 0 or a failed conversion; only ok tells them apart. With isSigned,
// cast the result to int to get a negative number back.
UINT CDialog::GetDlgItemInt(int id, BOOL* ok, BOOL isSigned) const
{
    return ::GetDlgItemInt(m_hWnd, id, ok, isSigned);
}

void CDialog::CheckDlgButton(int id, UINT check)
{
    ::CheckDlgButton(m_hWnd, id, check);
}

UINT CDialog::IsDlgButtonChecked(int id) const
{
    return ::IsDlgButtonChecked(m_hWnd, id);
}

void CDialog::CheckRadioButton(int first, int last, int check)
{
    ::CheckRadioButton(m_hWnd, first, last, check);
}

LRESULT CDialog::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
}
