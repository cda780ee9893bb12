// The font substitution dialog (template 1003): which installed font replaces a missing one.
// The families of the font manager (vertical ones left out) and the styles of the chosen family
// ("Regular" chosen when there is one), a sample in the chosen font, and whether the choice holds
// for every further missing font. The dialog opens where it was last closed in the run.
//
// AFontPreview is the sample: a label that draws its text centred in the chosen font.
#pragma once

#include "framework/CDialog.h"
#include "ui/controls/CControls.h"
#include "vxutil/AString.h"

class AFont;

inline constexpr UINT IDD_FONT_SUBSTITUTE = 1003;
inline constexpr int IDC_FONTSUB_MISSING = 1001;
inline constexpr int IDC_FONTSUB_FAMILIES = 1002;
inline constexpr int IDC_FONTSUB_STYLES = 1003;
inline constexpr int IDC_FONTSUB_PREVIEW = 1020;
inline constexpr int IDC_FONTSUB_APPLYALL = 1041;

class AFontPreview : public CStatic
{
  public:
    AString m_family;
    AString m_style;
    AString m_sample;

    // The font it draws in: the exact style, or with none "Regular", else the family's first.
    AFont* getFont() const;
    // Paints into dc: the window colour, then the sample centred with a margin of a tenth of the
    // height on every side.
    void paint(CDC* dc);

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class AFontSubstituteDlg : public CDialog
{
  public:
    AFontSubstituteDlg(const AString& missingFamily, const AString& missingStyle, CWnd* parent = nullptr);

    AString m_family;
    AString m_style;
    AString m_missing;
    int m_applyToAll = 0;
    AFontPreview m_preview;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // A new family chosen in the list: its styles, then the sample.
    void onFamilyChanged();
    void onStyleChanged();

    // The top-left corner the next dialog opens at (-1000, -1000: none yet).
    static POINT s_lastPosition;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void fillStyles();
    void updatePreview();
};
