// Property pages of the design core: the pages a tool shows in the readout palettes and in its
// preference dialog.
//
// APropertyPage keeps its controls and its tool in step: the tool's values go into the controls
// when the page is activated; the controls' values go to the tool when the page is left, at once
// on a check box, radio button or list selection, on Enter in an edit field, when an edit field
// loses the focus, and 4 seconds (timer 1997) after the last key typed. Spin controls step their
// buddy fields in the field's unit. A page activated for a tool that does not list it refuses and
// asks its sheet (message 1125) to show the tool's initial page instead. The tool that lists a page
// owns it.
//
// APreferenceDialog is the page inside the modal AToolPrefDialog; AMultiPanelPage swaps named
// panels (pages of their own, not owned) inside one frame control.
#pragma once

#include "framework/CPropertySheet.h"
#include "ui/controls/ToolTip.h"
#include "vxutil/AMapStringToPtr.h"
#include "vxutil/AString.h"

class ADatabase;
class ARulerInfo;
class ATool;
struct NMUPDOWN;

// Channel 10 of the application's broadcaster: the active page (data: the page).
inline constexpr unsigned kChannelPropertyPages = 10;
enum EPageMessage : unsigned {
    kPageActivating = 1001,
    kPageActivated = 1002,
    kPageDeactivating = 1003,
    kPageDeactivated = 1004,
};

// Private window messages of the pages.
inline constexpr UINT kMsgPageUpdate = 0x464;  // run the delayed update; answers DoUpdate's result
inline constexpr UINT kMsgPageRefused = 0x465; // wParam: the sheet index to show instead
inline constexpr UINT kMsgPanelLeaving = 4034; // lParam: the panel that becomes current
inline constexpr UINT_PTR kPageEditTimer = 1997;
inline constexpr UINT kPageEditDelay = 4000; // ms after the last key
inline constexpr int kFirstToolTipControl = 2001;

class APropertyPage : public CPropertyPage
{
    DECLARE_DYNAMIC(APropertyPage)

  public:
    APropertyPage();
    explicit APropertyPage(ATool* tool);
    APropertyPage(ATool* tool, UINT templateId, UINT captionId = 0, UINT iconId = 0);
    APropertyPage(ATool* tool, const char* templateName, UINT captionId = 0, UINT iconId = 0);
    ~APropertyPage() override;
    APropertyPage(const APropertyPage&) = delete;
    APropertyPage& operator=(const APropertyPage&) = delete;

    ATool* getTool() const { return m_tool; }
    void setTool(ATool* tool) { m_tool = tool; }
    HICON getIcon() const { return m_icon; }
    int getModified() const { return m_modified; }
    int getEditChanged() const { return m_editChanged; }
    UINT_PTR getEditTimer() const { return m_editTimer; }
    void setReturnFocusToView(int on) { m_returnFocusToView = on; }

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    // Tool -> controls; 0 while the tool ends or is inactive.
    virtual int updatePageFromTool();
    // Controls -> tool; 0 while the tool ends or is inactive, while running, or when a field fails.
    virtual int updateToolFromPage();
    virtual void preChangeObject(unsigned type, ADatabase* db); // ATool::ETransType
    virtual void postChangeObject(const AString* name);
    virtual BOOL OnToolTipText(UINT id, NMHDR* notice, LRESULT* result);
    void postChangeObject(UINT nameId);
    void abortChangeObject();

    // The update a key, a spin or a focus change asks for: nothing when nothing was modified; the
    // typed values to the tool (0 when a field fails), else the tool's values back to the page.
    int DoUpdate();

    // Helpers for derived pages.
    void enableControl(int id, BOOL enable); // also the buddy of a spin control
    void showControl(int id, BOOL show);
    void setButtonCheck(int id, int state);
    void setButtonIcon(int id, UINT iconId);
    void addComboText(int id, UINT stringId);
    void setModifiedFlag(int modified) { m_modified = modified; }
    AString getCaption() const { return GetCaption(); }
    AString getTemplateName() const;
    // The rulers of the active view's document; null without an active view.
    static ARulerInfo* getRulerInfo();

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

  protected:
    // Fills the controls; that filling is no typing.
    BOOL OnInitDialog() override;
    // Clears the flags, the icon and the timer.
    void Init();
    // UDN_DELTAPOS of a spin control: 1 refuses the step.
    virtual LRESULT OnDeltapos(NMUPDOWN* notice, HWND spin);
    void killEditTimer();
    // Gives the keyboard focus to the active view's window.
    static void focusView();

    int m_returnFocusToView = 0;
    HICON m_icon = nullptr;
    ATool* m_tool = nullptr;
    int m_modified = 0;
    int m_editChanged = 0;
    int m_updateNesting = 0;
    CToolTipCtrl m_toolTip;
    int m_toolTipsCreated = 0;
    UINT_PTR m_editTimer = 0;

  private:
    void loadIcon(UINT iconId);
    void createToolTips();
    // While the page fills its own controls their change notices are not the user's typing.
    int m_filling = 0;
    UINT m_iconId = 0;
};

// The page shown in a tool's preference dialog: it takes its values into the tool after OK
// (apply) and puts the defaults into its fields on Reset (reset).
class APreferenceDialog : public APropertyPage
{
    DECLARE_DYNAMIC(APreferenceDialog)

  public:
    using APropertyPage::APropertyPage;

    ATool* getOwnerTool() const { return m_ownerTool; }
    void setOwnerTool(ATool* tool) { m_ownerTool = tool; }

    virtual void apply() = 0;
    virtual void reset() = 0;

    void OnOK() override {}
    void OnCancel() override {}

  protected:
    ATool* m_ownerTool = nullptr;
};

// A page that shows one of several named panels inside its frame control.
class AMultiPanelPage : public APropertyPage
{
    DECLARE_DYNAMIC(AMultiPanelPage)

  public:
    AMultiPanelPage(ATool* tool, UINT templateId, UINT captionId, UINT frameId);

    // An existing name keeps its page.
    void addPage(const char* name, APropertyPage* page);
    void removePage(const char* name);
    APropertyPage* getPage(const char* name) const;
    APropertyPage* getCurrentPage() const;
    void getCurrentPageTitle(AString& title) const { title = m_currentPanel; }
    void switchToPage(const char* name);

  protected:
    BOOL OnInitDialog() override;
    // Makes the panels (called from OnInitDialog).
    virtual void createPanels() = 0;

    UINT m_frameId;
    POINT m_frameTopLeft{0, 0};
    AMapStringToPtr m_panels;
    AString m_currentPanel;
};
