// The dialog that asks which installed ICC profile replaces a colour item's missing input
// profile (template 10390): "Use default" or one profile of the item's kind from the list, and
// whether the answer holds for every further missing profile of that kind. It has no Cancel
// button: Escape leaves the members as they started ("Use default", not for all).
#pragma once

#include "framework/CDialog.h"
#include "tavion/model/AColorMgr.h"
#include "vxutil/AString.h"

class AColorItem;

inline constexpr UINT IDD_ICCPROFILE_SUBST = 10390;
inline constexpr int IDC_SUBST_DEFAULT = 1058;
inline constexpr int IDC_SUBST_SELECT = 1059;
inline constexpr int IDC_SUBST_APPLYALL = 1060;
inline constexpr int IDC_SUBST_LIST = 1061;
inline constexpr int IDC_SUBST_MISSING = 1062;

class AICCProfileSubstDlg : public CDialog
{
    DECLARE_DYNAMIC(AICCProfileSubstDlg)

  public:
    AICCProfileSubstDlg(AColorItem* item, const AString& missing, BOOL applyToAll, CWnd* parent = nullptr);

    BOOL m_applyToAll;
    AString m_selectedProfile;
    AString m_missingProfile;
    int m_choice = 0;
    AColorItem* m_item;

    void DoDataExchange(CDataExchange* dx) override;
    // Fills the list with the installed profiles of the item's kind, then the controls.
    BOOL OnInitDialog() override;

    // Runs the dialog modally and gives its answer (the colour manager's dialog hook).
    static void run(const AColorItem* item, const AString& missing, AColorMgr::ASubstAnswer& answer);
};
