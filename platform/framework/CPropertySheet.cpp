/*
 * Runs a tabbed dialog: a sheet window with a tab control and one child dialog per page, created
 * when the page is first activated. createSheet makes an empty dialog and attaches to it, and
 * OnInitDialog then sizes it to the largest page, adds the tabs, opens the start page and, if
 * modal, adds the buttons. Changes by tab, key or call go through activate(), which keeps
 * m_active, the selected tab and the visible page in step. Sheet and pages do not own each other;
 * they hold plain pointers, which both destructors clear.
 */
#include "framework/CPropertySheet.h"

#include "framework/CWinApp.h"
#include "ui/resources/AResources.h"
#include "win/WinLibrary.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Pixels of dialog units at the sheet's 8-point base units.
int unitsX(int units)
{
    // Four horizontal units make one base width: 100 units at a base width of 6 are 150 pixels.
    // Vertically it is eight units to one base height.
    return units * LOWORD(static_cast<std::uintptr_t>(DialogBaseUnitsForFont(8))) / 4;
}

int unitsY(int units)
{
    return units * HIWORD(static_cast<std::uintptr_t>(DialogBaseUnitsForFont(8))) / 8;
}

UINT templateIdOf(LPCSTR name)
{
    if (!name)
        return 0;
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    // Has to be tested before the name is read as text, since such a value is a number and not an
    // address.
    if (value < 0x10000)
        return static_cast<UINT>(value); // MAKEINTRESOURCE
    // Accepts "#130" and "130" alike. Text that is not wholly a number, or is above 0xFFFF, gives
    // 0.
    const char* digits = name[0] == '#' ? name + 1 : name;
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, 10);
    return (end && *end == '\0' && end != digits && id <= 0xFFFF) ? static_cast<UINT>(id) : 0;
}

bool isKeyDown(int key)
{
    // The high bit of the key state means down, which makes the returned SHORT negative.
    return GetKeyState(key) < 0;
}

} // namespace

// ---- CPropertyPage ----

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_captionId(captionId) {}

CPropertyPage::CPropertyPage(LPCSTR templateName, UINT captionId)
    : CDialog(templateIdOf(templateName)), m_captionId(captionId)
{
}

CPropertyPage::~CPropertyPage()
{
    // A page may go before its sheet, which must then drop its pointer and its tab.
    if (m_sheet)
        m_sheet->RemovePage(this);
}

const ui::ADialogTemplate* CPropertyPage::findTemplate(std::string* error) const
{
    // A page from a library looks in that library's resources first. When the module or the dialog
    // is not found there, the general search decides and fills `error`.
    if (m_psp.hInstance) {
        const std::string module = vxLibraryResourceModule(m_psp.hInstance);
        if (const ui::AResourceSet* set = module.empty() ? nullptr : ui::AResourceSet::find(module))
            if (const ui::ADialogTemplate* found = set->dialog(static_cast<int>(m_templateId)))
                return found;
    }
    return AfxFindDialogTemplate(m_templateId, error);
}

BOOL CPropertyPage::CreatePage(CPropertySheet* sheet)
{
    return CreateChildPage(sheet);
}

BOOL CPropertyPage::CreateChildPage(CWnd* parent)
{
    if (m_hWnd)
        return TRUE;
    // The template is looked up once and kept, so creating the page's window again later does not
    // search for it.
    if (!m_haveTemplate) {
        std::string error;
        const ui::ADialogTemplate* found = findTemplate(&error);
        if (!found) {
            AfxMessageBox(("The page cannot be shown: " + error + ".").c_str(), MB_ICONERROR);
            return FALSE;
        }
        m_template = *found;
        m_haveTemplate = true;
    }
    // A copy is changed, so m_template keeps what was loaded. The page becomes a borderless child,
    // and it starts invisible because activate() shows it only after OnSetActive has agreed.
    ui::ADialogTemplate page = m_template;
    page.style = (page.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                 WS_VISIBLE | WS_DISABLED)) |
                 WS_CHILD | DS_CONTROL;
    page.exStyle &= ~(WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW);
    page.x = page.y = 0;
    // Makes the coming OnSetActive skip its UpdateData once.
    m_firstSetActive = true;
    return CreateIndirect(&page, parent);
}

BOOL CPropertyPage::OnInitDialog()
{
    return CDialog::OnInitDialog();
}

// On later activations the controls are filled from the members again, which other pages' code may
// have changed meanwhile. Returning FALSE from an override keeps the page from being shown.
BOOL CPropertyPage::OnSetActive()
{
    if (m_firstSetActive)
        m_firstSetActive = false; // OnInitDialog has just filled the controls
    else
        UpdateData(FALSE);
    return TRUE;
}

// Moves the controls into the members. When validation fails this is FALSE, and the callers keep
// the page active.
BOOL CPropertyPage::OnKillActive()
{
    return UpdateData(TRUE);
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

// Goes through OnOK, so a page that overrides only OnOK stores its data on Apply as well.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    m_modified = FALSE;
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed)
{
    m_modified = changed;
}

// The explicit title wins, then the string resource, then the template's caption. The tabs are
// labelled before the pages are created, so the template may have to be looked up just for this.
AString CPropertyPage::GetCaption() const
{
    if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle)
        return AString(m_psp.pszTitle);
    if (m_captionId) {
        AString text = AfxLoadResourceString(m_captionId);
        if (!text.IsEmpty())
            return text;
    }
    if (m_haveTemplate)
        return AString(m_template.caption.c_str());
    if (const ui::ADialogTemplate* found = findTemplate())
        return AString(found->caption.c_str());
    return AString();
}

BOOL CPropertyPage::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// ---- CPropertySheet ----

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_caption(AfxLoadResourceString(captionId))
{
    m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_caption(caption ? caption : "")
{
    m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    // A page destroyed later would otherwise call RemovePage on a sheet that is gone.
    for (CPropertyPage* page : m_pages)
        page->m_sheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // A null page, or one already in the sheet, is ignored.
    if (!page || GetPageIndex(page) >= 0)
        return;
    m_pages.push_back(page);
    page->m_sheet = this;
    // Without a window it is enough to be in the list: OnInitDialog makes the tabs from it.
    if (!m_hWnd)
        return;
    const int index = GetPageCount() - 1;
    m_tab.InsertItem(index, page->GetCaption().c_str());
    // Opens the new page if none is active; otherwise the selection stays on the current one.
    if (m_active < 0)
        activate(index, false);
    else
        m_tab.SetCurSel(m_active);
}

void CPropertySheet::RemovePage(CPropertyPage* page)
{
    RemovePage(GetPageIndex(page));
}

void CPropertySheet::RemovePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPage* page = m_pages[static_cast<std::size_t>(index)];
    const bool wasActive = index == m_active;
    m_pages.erase(m_pages.begin() + index);
    page->m_sheet = nullptr;
    // Keeps m_active on the same page: with page 2 active, removing page 1 makes it 1. If the
    // active page itself goes, -1 means that activate() has no old page to ask or hide.
    if (m_active > index)
        --m_active;
    else if (wasActive)
        m_active = -1;
    if (m_hWnd) {
        m_tab.DeleteItem(index);
        if (page->m_hWnd)
            page->DestroyWindow();
        if (wasActive && !m_pages.empty()) {
            // The neighbour that took the removed page's place, else the one before it.
            const int next = std::min(index, GetPageCount() - 1);
            // The neighbour may refuse in OnSetActive or fail to be created; then the pages are
            // tried in order until one opens.
            if (!activate(next, false))
                for (int i = 0; i < GetPageCount() && m_active < 0; ++i)
                    activate(i, false);
        }
        if (m_active >= 0)
            m_tab.SetCurSel(m_active);
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const
{
    auto at = std::find(m_pages.begin(), m_pages.end(), page);
    return at == m_pages.end() ? -1 : static_cast<int>(at - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    // Until the window exists, the start page stands for the active one; SetActivePage sets it in
    // the same way.
    if (!m_hWnd)
        return GetPage(static_cast<int>(m_psh.nStartPage));
    return GetPage(m_active);
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return activate(index, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page)
{
    return SetActivePage(GetPageIndex(page));
}

void CPropertySheet::SetTitle(LPCSTR title, UINT)
{
    m_caption = AString(title ? title : "");
    if (m_hWnd)
        SetWindowText(m_caption.c_str());
}

void CPropertySheet::placePage(CPropertyPage* page)
{
    ::SetWindowPos(page->m_hWnd, nullptr, m_pageArea.left, m_pageArea.top, m_pageArea.right - m_pageArea.left,
                   m_pageArea.bottom - m_pageArea.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Pages without a window yet get the area from activate() when they are created.
void CPropertySheet::SetPageArea(const RECT& area)
{
    m_pageArea = area;
    for (CPropertyPage* page : m_pages)
        if (page->m_hWnd)
            placePage(page);
}

// Switches to the page at `index`, or leaves everything on the current page and returns FALSE.
// `askActive` is false when the old page has already agreed or need not be asked.
BOOL CPropertySheet::activate(int index, bool askActive)
{
    if (index < 0 || index >= GetPageCount() || !m_hWnd)
        return FALSE;
    if (index == m_active)
        return TRUE;
    CPropertyPage* old = GetPage(m_active);
    if (askActive && old && old->m_hWnd && !old->OnKillActive()) {
        // The tab control may already show the new tab, so each refusal puts its selection back.
        m_tab.SetCurSel(m_active);
        return FALSE;
    }
    CPropertyPage* page = m_pages[static_cast<std::size_t>(index)];
    if (!page->m_hWnd) {
        if (!page->CreatePage(this)) {
            m_tab.SetCurSel(m_active);
            return FALSE;
        }
        placePage(page);
    }
    // OnSetActive is the page's own code and can add or remove pages, so the index is checked
    // again before it is stored.
    if (!page->OnSetActive() || GetPageIndex(page) != index) {
        m_tab.SetCurSel(m_active);
        return FALSE;
    }
    // The old page is hidden only now, so that a refusal above leaves it in view.
    if (old && old->m_hWnd)
        old->ShowWindow(SW_HIDE);
    m_active = index;
    m_tab.SetCurSel(index);
    page->ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CPropertySheet::createSheet(CWnd* parent, DWORD style, DWORD exStyle, bool modal)
{
    if (m_hWnd)
        return FALSE;
    if (!parent)
        if (CWinApp* app = AfxGetApp())
            parent = app->m_pMainWnd;
    m_pParentWnd = parent;
    m_modal = modal;
    m_active = -1;
    ui::ADialogTemplate sheet;
    sheet.caption = m_caption.c_str();
    sheet.style = style | DS_SETFONT;
    sheet.exStyle = exStyle;
    // A provisional size; OnInitDialog works out the real one.
    sheet.cx = 100;
    sheet.cy = 50;
    // Attaches this object while the window is being created, because WM_INITDIALOG is sent before
    // CreateDialogIndirectParam returns and must reach the message map. The hook is removed
    // straight after, so windows made later are not attached to the sheet.
    SetWindowCreationHook([this](HWND made) { SubclassWindow(made); });
    HWND made = CreateDialogIndirectParam(&sheet, parent ? parent->m_hWnd : nullptr, nullptr, 0);
    SetWindowCreationHook(nullptr);
    if (!made) {
        // The hook may have attached a window whose creation then failed; its handle must not stay
        // in the object.
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CPropertySheet::OnInitDialog()
{
    // The page area: the largest page template, or a small empty area for a sheet without pages.
    int pageWidth = unitsX(100);
    int pageHeight = unitsY(50);
    if (!m_pages.empty()) {
        pageWidth = pageHeight = 0;
        for (CPropertyPage* page : m_pages) {
            // Measured from the templates, so pages need not be created to find the largest.
            const ui::ADialogTemplate* t = page->m_haveTemplate ? &page->m_template : page->findTemplate();
            if (t) {
                pageWidth = std::max(pageWidth, unitsX(t->cx));
                pageHeight = std::max(pageHeight, unitsY(t->cy));
            }
        }
    }
    const int margin = unitsX(4);
    RECT tabRect{0, 0, pageWidth, pageHeight};
    // The size is a placeholder: the tab control has to exist before AdjustRect can say how large
    // it must be.
    if (!m_tab.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{margin, margin, margin + 10, margin + 10},
                      this, AFX_IDC_TAB_CONTROL))
        return FALSE;
    // With TRUE this turns the wanted page area into the size of the whole control, tabs included.
    // The call with FALSE further down goes the other way and finds where the pages lie inside the
    // placed control.
    m_tab.AdjustRect(TRUE, &tabRect);
    const int tabWidth = tabRect.right - tabRect.left;
    const int tabHeight = tabRect.bottom - tabRect.top;
    m_tab.MoveWindow(margin, margin, tabWidth, tabHeight, FALSE);
    RECT area{margin, margin, margin + tabWidth, margin + tabHeight};
    m_tab.AdjustRect(FALSE, &area);
    m_pageArea = area;
    for (CPropertyPage* page : m_pages)
        m_tab.InsertItem(m_tab.GetItemCount(), page->GetCaption().c_str());

    // The first page before the buttons, so the tab order runs tab, page, buttons.
    if (!m_pages.empty()) {
        // A start page outside the list falls back to the first.
        const int start =
            static_cast<int>(m_psh.nStartPage) < GetPageCount() ? static_cast<int>(m_psh.nStartPage) : 0;
        if (!activate(start, false))
            for (int i = 0; i < GetPageCount() && m_active < 0; ++i)
                activate(i, false);
    }

    int clientWidth = margin + tabWidth + margin;
    int clientHeight = margin + tabHeight + margin;
    if (m_modal) {
        struct Button {
            UINT id;
            const char* text;
            DWORD style;
        };
        std::vector<Button> buttons = {{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", BS_PUSHBUTTON}};
        if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
            buttons.push_back({ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON});
        const int width = unitsX(50);
        const int height = unitsY(14);
        const int gap = unitsX(4);
        const int top = margin + tabHeight + unitsY(4);
        // Aligns the row to the right; the last `+ gap` takes back the gap counted after the final
        // button. With a client width of 400, margin and gap 6 and three buttons of 75, x is 157
        // and the row ends at 394.
        int x = clientWidth - margin - static_cast<int>(buttons.size()) * (width + gap) + gap;
        for (const Button& b : buttons) {
            ::CreateWindowEx(0, WC_BUTTON, b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, x, top,
                             width, height, m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(b.id)), nullptr, nullptr);
            x += width + gap;
        }
        // Apply starts disabled. On a sheet made without it the lookup finds nothing.
        if (HWND apply = ::GetDlgItem(m_hWnd, static_cast<int>(ID_APPLY_NOW)))
            ::EnableWindow(apply, FALSE);
        clientHeight = top + height + margin;
    }
    RECT frame{0, 0, clientWidth, clientHeight};
    // The sizes so far are for the client area; the caption and borders are added here.
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The sheet is centred on the parent's top-level window if that is visible, otherwise on the
    // screen.
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (m_pParentWnd && m_pParentWnd->m_hWnd && ::IsWindowVisible(GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT)))
        ::GetWindowRect(GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT), &around);
    SetWindowPos(nullptr, around.left + (around.right - around.left - width) / 2,
                 around.top + (around.bottom - around.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

INT_PTR CPropertySheet::DoModal()
{
    if (!createSheet(m_pParentWnd, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, true))
        return -1;
    // Kept apart from m_hWnd, since the window may already be gone when the loop returns; hence
    // also the IsWindow test.
    const HWND self = m_hWnd;
    const INT_PTR result =
        RunModalDialog(self, [self](MSG* message) { return CWnd::WalkPreTranslateTree(self, message); });
    if (::IsWindow(self))
        ::DestroyWindow(self);
    // The page objects outlive the window, so the sheet can be run again from a clean start.
    m_active = -1;
    return result;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle)
{
    // -1 asks for the default style. A sheet made here is not modal and so gets no buttons of its
    // own.
    if (style == static_cast<DWORD>(-1))
        style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    return createSheet(parent, style, exStyle, false);
}

void CPropertySheet::EndDialog(int result)
{
    if (m_hWnd)
        ::EndDialog(m_hWnd, result);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* message)
{
    if (!m_hWnd || !message)
        return FALSE;
    if (message->message == WM_KEYDOWN && isKeyDown(VK_CONTROL) && GetPageCount() > 0) {
        const auto key = static_cast<UINT>(message->wParam);
        int step = 0;
        if (key == VK_TAB)
            step = isKeyDown(VK_SHIFT) ? -1 : 1;
        else if (key == VK_NEXT)
            step = 1;
        else if (key == VK_PRIOR)
            step = -1;
        if (step) {
            const int n = GetPageCount();
            // Wraps at both ends; adding n keeps a step back from going negative: from page 0 of
            // 3, (0 - 1 + 3) % 3 = 2. The key counts as handled even if the active page refuses to
            // leave.
            activate(((m_active < 0 ? 0 : m_active) + step + n) % n, true);
            return TRUE;
        }
    }
    // IsDialogMessage gets only keyboard messages, for Tab, Enter, Escape and the mnemonics.
    if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST)
        return ::IsDialogMessage(m_hWnd, message);
    return FALSE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == IDOK || id == IDCANCEL || id == ID_APPLY_NOW)) {
        if (id == IDCANCEL) {
            // Goes through a copy of the list, because a page's handler may add or remove pages.
            for (CPropertyPage* page : std::vector<CPropertyPage*>(m_pages))
                if (page->m_hWnd)
                    page->OnCancel();
            if (m_modal)
                EndDialog(IDCANCEL);
            return TRUE;
        }
        CPropertyPage* active = GetPage(m_active);
        // The active page's controls are stored first, and if they do not validate, nothing is
        // applied and the sheet stays open. Pages left earlier through activate() with asking, or
        // by a tab click, stored theirs then.
        if (active && active->m_hWnd && !active->OnKillActive())
            return TRUE;
        // Pages never opened have no window and are skipped. OnOK returns nothing and counts as
        // success, while a FALSE from OnApply stops at that page.
        for (CPropertyPage* page : std::vector<CPropertyPage*>(m_pages))
            if (page->m_hWnd && !(id == ID_APPLY_NOW ? page->OnApply() : (page->OnOK(), TRUE)))
                return TRUE;
        // A sheet that is not modal stays open after OK, as it does after Cancel.
        if (id == IDOK && m_modal)
            EndDialog(IDOK);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && m_tab.m_hWnd && header->hwndFrom == m_tab.m_hWnd) {
        // Sent before the tab changes; TRUE as the result makes the tab control stay where it is.
        if (header->code == TCN_SELCHANGING) {
            CPropertyPage* active = GetPage(m_active);
            *result = (active && active->m_hWnd && !active->OnKillActive()) ? TRUE : FALSE;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            // The old page agreed at TCN_SELCHANGING, so it is not asked a second time.
            activate(m_tab.GetCurSel(), false);
            *result = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PSM_GETTABCONTROL)
        return reinterpret_cast<LRESULT>(m_tab.m_hWnd);
    // The window can also be destroyed from outside; the pages' windows go with it, so none is
    // active.
    if (message == WM_NCDESTROY)
        m_active = -1;
    return CWnd::WindowProc(message, wParam, lParam);
}
