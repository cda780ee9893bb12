// Property sheets: a dialog holding a tab control and one page (a child dialog made from its own
// template) per tab, modal (DoModal, with OK, Cancel and Apply) or modeless (Create, no buttons).
//
// Pages are not owned; their windows are made when first activated. Pages can be added and
// removed while the sheet is shown; a sheet may also have no page at all (empty tab control,
// no active page). Changing the page asks the active page first (OnKillActive; FALSE keeps it),
// then the new one (OnSetActive; FALSE refuses the change and the old page stays). Removing the
// active page shows a neighbour without asking the page that goes, and destroys the removed
// page's window. OK asks the active page to let go and then calls OnOK of every page whose window
// exists; Cancel calls their OnCancel; Apply calls their OnApply.
//
// Ctrl+Tab and Ctrl+Page Down show the next page, Ctrl+Shift+Tab and Ctrl+Page Up the previous
// one; other keys take the dialog navigation through the sheet and the active page.
#pragma once

#include "framework/CDialog.h"
#include "ui/controls/CTabCtrl.h"

#include <vector>

class CPropertySheet;

inline constexpr UINT PSM_GETTABCONTROL = 0x0474; // WM_USER + 116
inline constexpr DWORD PSP_USEHICON = 0x0002;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
inline constexpr UINT ID_APPLY_NOW = 0x3021;
inline constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020;

// What a page tells its sheet about itself.
struct AFX_PROPSHEETPAGE {
    DWORD dwFlags = 0;
    HICON hIcon = nullptr;     // with PSP_USEHICON: the tab's icon
    LPCSTR pszTitle = nullptr; // with PSP_USETITLE: the tab's text
    // The library whose resources hold the page's template (looked in first), or null.
    HINSTANCE hInstance = nullptr;
};

class CPropertyPage : public CDialog
{
    DECLARE_DYNAMIC(CPropertyPage)

  public:
    CPropertyPage() = default;
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    // A template named by its number ("123" or "#123").
    explicit CPropertyPage(LPCSTR templateName, UINT captionId = 0);
    ~CPropertyPage() override;

    AFX_PROPSHEETPAGE m_psp;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    // The sheet's OK and Cancel (nothing here; OnOK of the dialog does not apply to pages).
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnApply();
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_modified; }
    // The tab's text: the title, the caption string, or the template's caption.
    AString GetCaption() const;
    // The sheet the page belongs to, or null.
    CPropertySheet* GetSheet() const { return m_sheet; }
    // Makes the page's window as a hidden child control of `parent` (a page shown inside a dialog
    // of its own rather than a sheet).
    BOOL CreateChildPage(CWnd* parent);

    // Keys go to the sheet's navigation.
    BOOL PreTranslateMessage(MSG* message) override;

  protected:
    BOOL OnInitDialog() override;

  private:
    friend class CPropertySheet;
    // The page's template: from the library of m_psp.hInstance first, then the usual search.
    const ui::ADialogTemplate* findTemplate(std::string* error = nullptr) const;
    // Makes the page's window inside the sheet (hidden).
    BOOL CreatePage(CPropertySheet* sheet);

    UINT m_captionId = 0;
    CPropertySheet* m_sheet = nullptr;
    BOOL m_modified = FALSE;
    bool m_firstSetActive = true;
};

class CPropertySheet : public CWnd
{
    DECLARE_DYNAMIC(CPropertySheet)

  public:
    CPropertySheet() = default;
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    struct {
        DWORD dwFlags = 0;
        UINT nStartPage = 0;
    } m_psh;

    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(LPCSTR title, UINT style = 0);
    void EnableStackedTabs(BOOL stacked) { m_stackedTabs = stacked; }

    virtual INT_PTR DoModal();
    // Modeless; style -1 is a visible pop-up with caption and system menu.
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  protected:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    // Where pages go in the sheet's client area (a sheet that resizes its pages sets it); the
    // pages that have windows move there.
    void SetPageArea(const RECT& area);
    CWnd* m_pParentWnd = nullptr;

  private:
    BOOL createSheet(CWnd* parent, DWORD style, DWORD exStyle, bool modal);
    // Shows page `index`; `askActive`: the active page may refuse to go.
    BOOL activate(int index, bool askActive);
    void placePage(CPropertyPage* page);

    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    mutable CTabCtrl m_tab;
    AString m_caption;
    bool m_modal = false;
    BOOL m_stackedTabs = TRUE;
    RECT m_pageArea{0, 0, 0, 0}; // in the sheet's client coordinates
};
