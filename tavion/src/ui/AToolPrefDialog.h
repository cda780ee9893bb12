// The preference dialog of a tool (template 1004, "Preference"): the tool's preference page shown
// in the frame control 1093, with OK, Cancel and Reset. OK takes the page's fields and closes only
// when every field reads and checks; the tool then applies the page. Reset puts the page's
// defaults into its fields. The dialog owns the page.
#pragma once

#include "framework/CDialog.h"

#include <memory>

class APreferenceDialog;
class ATool;

inline constexpr UINT kToolPrefDialogTemplate = 1004;
inline constexpr int kToolPrefFrame = 1093;
inline constexpr int kToolPrefReset = 3;

class AToolPrefDialog : public CDialog
{
    DECLARE_DYNAMIC(AToolPrefDialog)

  public:
    explicit AToolPrefDialog(ATool* tool, CWnd* parent = nullptr);
    ~AToolPrefDialog() override;
    AToolPrefDialog(const AToolPrefDialog&) = delete;
    AToolPrefDialog& operator=(const AToolPrefDialog&) = delete;

    ATool* getTool() const { return m_tool; }
    // The page the tool made for this dialog (null before the dialog is shown or when the tool
    // has none).
    APreferenceDialog* getPage() const { return m_page.get(); }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void OnReset();

    ATool* m_tool;
    std::unique_ptr<APreferenceDialog> m_page;
};
