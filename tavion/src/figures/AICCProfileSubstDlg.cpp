/*
 * Asks the user what replaces a colour item's missing input profile. A static initialiser hands
 * run to AColorMgr; run shows the dialog modally and copies its members into the caller's answer.
 * OnInitDialog fills the list from the folder for the item's category, and DoDataExchange moves
 * the choice, the selected name and the check box between controls and members.
 */
#include "tavion/figures/AICCProfileSubstDlg.h"

#include "color/Orbecka.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AShellServices.h"
#include "ui/controls/ControlDefs.h"
#include "win/WinFile.h"

#include <sys/stat.h>

IMPLEMENT_DYNAMIC(AICCProfileSubstDlg, CDialog)

namespace
{

// The colour manager asks this dialog from the moment the library is loaded.
const bool s_installed = [] {
    AColorMgr::setSubstDialog(&AICCProfileSubstDlg::run);
    return true;
}();

// The application's profile folder of a kind (1 RGB, 2 CMYK, 3 grey); empty for any other.
AFilePath profileFolder(int category)
{
    // Stands in when the shell services give no manager; it is built once, on the first call.
    static const ACMSManager defaults;
    const ACMSManager* settings = AShellServices::get().getCMSManager();
    if (!settings)
        settings = &defaults;
    switch (category) {
    case 1:
        return settings->getRGBProfileFolder();
    case 2:
        return settings->getCMYKProfileFolder();
    case 3:
        return settings->getGrayscaleProfileFolder();
    default:
        return AFilePath();
    }
}

} // namespace

AICCProfileSubstDlg::AICCProfileSubstDlg(AColorItem* item, const AString& missing, BOOL applyToAll,
                                         CWnd* parent)
    : CDialog(IDD_ICCPROFILE_SUBST, parent), m_applyToAll(applyToAll), m_missingProfile(missing), m_item(item)
{
    (void)s_installed;
}

void AICCProfileSubstDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_SUBST_MISSING, m_missingProfile);
    DDX_Radio(dx, IDC_SUBST_DEFAULT, m_choice);
    DDX_LBString(dx, IDC_SUBST_LIST, m_selectedProfile);
    // The check box works on a local 0 or 1, and writing it back leaves m_applyToAll as 0 or 1 in
    // either direction of the exchange.
    int apply = m_applyToAll ? 1 : 0;
    DDX_Check(dx, IDC_SUBST_APPLYALL, apply);
    m_applyToAll = apply;
}

BOOL AICCProfileSubstDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SendDlgItemMessage(IDC_SUBST_LIST, LB_RESETCONTENT);
    // Without an item the category is 0, which has no folder, so the list stays empty.
    const int category = m_item ? m_item->getInputProfileCategory() : 0;
    const AFilePath folder = profileFolder(category);
    if (category >= 1 && category <= 3 && !folder.IsEmpty()) {
        AFilePath pattern(folder);
        pattern.Append("*.*");
        CFileFind find;
        BOOL more = find.FindFile(pattern.c_str());
        while (more) {
            // FindNextFile must run before the entry is read: it loads the entry and tells whether
            // another follows, so the last one is still handled when more turns false.
            more = find.FindNextFile();
            if (find.IsDirectory())
                continue;
            AFilePath path(folder);
            path.Append(find.GetFileName().c_str());
            // Only regular files are opened: a FIFO or a device in the folder would block.
            struct stat info {
            };
            if (::stat(path.hostPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            if (ValidateProfileType(path, category))
                SendDlgItemMessage(IDC_SUBST_LIST, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(find.GetFileName().c_str()));
        }
    }
    return TRUE;
}

void AICCProfileSubstDlg::run(const AColorItem* item, const AString& missing, AColorMgr::ASubstAnswer& answer)
{
    AICCProfileSubstDlg dialog(const_cast<AColorItem*>(item), missing, FALSE);
    // DoModal's result is not looked at; the members are copied however the dialog ended.
    dialog.DoModal();
    answer.applyToAll = dialog.m_applyToAll ? 1 : 0;
    answer.choice = dialog.m_choice;
    answer.selectedProfile = dialog.m_selectedProfile;
}
