/*
 * Loads command profiles on request and rewrites the recent entries in the menus after each load.
 * run() loads either a recent profile by its index or a file picked in a dialog. The rewriting
 * does not happen there: listenMessage() hears the application's profile message and calls
 * showRecentProfiles(), so loads started elsewhere are covered too. install() must come first for
 * that, and remove() ends it.
 */
#include "AProfileCommands.h"

#include "framework/CCommonDialogs.h"
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/menu/CMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/CCmdTarget.h"
#include "vxutil/AFilePath.h"
#include "win/WinPath.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

using namespace design_commands;

namespace
{

namespace fs = std::filesystem;

// The application's channel for window-wide news and its "profile loaded" message.
constexpr unsigned kChannelWindows = 12;
constexpr unsigned kMsgProfileLoaded = 1007;
// How deep menus nest at most (the profile reader's limit is lower).
constexpr int kMaxMenuDepth = 16;

std::string profileFolder()
{
    AFilePath folder = AFilePath::GetExecutableDir();
    folder.Append(AUPCFile::m_strFolder);
    return folder.hostPath();
}

// The recent entries of `menu` and its sub-menus: named ones get "&<n> <name>", the others go.
void writeRecentEntries(HMENU menu, AUPCMRUListManager& recent, int depth)
{
    // A null or dead handle is skipped here, so showRecentProfiles() can pass on whatever handles
    // it collected. The depth limit bounds the recursion.
    if (!menu || !::IsMenu(menu) || depth > kMaxMenuDepth)
        return;
    // From the last item: taking one out leaves the positions before it as they were.
    for (int position = ::GetMenuItemCount(menu) - 1; position >= 0; --position) {
        if (HMENU sub = ::GetSubMenu(menu, position)) {
            writeRecentEntries(sub, recent, depth + 1);
            continue;
        }
        const UINT id = ::GetMenuItemID(menu, position);
        // Items outside the four recent ids stay untouched. The id gives the place in the recent
        // list: 0x8123 is index 1 and reads "&2 <name>", with the digit as its access key.
        if (id < kFileRecentProfile1 || id >= kFileRecentProfile1 + kRecentProfiles)
            continue;
        const int index = static_cast<int>(id - kFileRecentProfile1);
        const AString name = recent.getName(index);
        if (name.IsEmpty()) {
            ::DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
            continue;
        }
        // Without a GUI manager the entry stays in the menu with its old text.
        AToolGUIManager* manager = AToolGUIManager::getInstance();
        const std::string text = "&" + std::to_string(index + 1) + " " + name.str();
        if (manager)
            manager->setMenuItemName(CMenu::FromHandle(menu), position, AString(text.c_str()));
    }
}

} // namespace

bool AProfileCommands::isCommand(UINT id)
{
    return id == kFileCommandProfile ||
           (id >= kFileRecentProfile1 && id < kFileRecentProfile1 + kRecentProfiles);
}

bool AProfileCommands::run(UINT id)
{
    AUPCFile* profile = AUPCFile::getInstance();
    if (!profile)
        return false;
    if (id != kFileCommandProfile) {
        const int index = static_cast<int>(id - kFileRecentProfile1);
        // A recent slot without a name is refused before a load is tried.
        return !profile->getMRUListMgr().getName(index).IsEmpty() && profile->loadProfile(index) != 0;
    }
    // The profiles of the program's folder; one from elsewhere is not taken (a profile is loaded
    // by its name in that folder).
    const std::string folder = profileFolder();
    AApplication* app = AApplication::getApp();
    CFileDialog dialog(TRUE, "upc", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                       "Command profiles (*.upc)|*.upc||", app ? app->m_pMainWnd : nullptr);
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_ofn.lpstrTitle = "Command Profile";
    if (dialog.DoModal() != IDOK)
        return false;
    const fs::path chosen = vxHostPath(dialog.GetPathName().str());
    std::error_code ec;
    // The folders are compared as places on disk, not as text, so another spelling or a symbolic
    // link to the same folder passes. If the comparison itself fails it gives false, and the file
    // is treated as lying elsewhere.
    if (!fs::equivalent(chosen.parent_path(), folder, ec)) {
        const std::string text = "Command profiles are loaded from the folder " + folder + ".\n" +
                                 chosen.filename().string() + " is not there: copy it there first.";
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
        return false;
    }
    // Only the file name goes on, which is why the folder had to be checked above.
    return profile->loadProfile(AString(chosen.filename().string().c_str())) != 0;
}

void AProfileCommands::update(UINT id, CCmdUI& state)
{
    if (id == kFileCommandProfile) {
        state.Enable(TRUE);
        return;
    }
    AUPCFile* profile = AUPCFile::getExistingInstance();
    // Without a profile instance, or with an empty slot, the recent entry is greyed.
    const bool named =
        profile && !profile->getMRUListMgr().getName(static_cast<int>(id - kFileRecentProfile1)).IsEmpty();
    state.Enable(named ? TRUE : FALSE);
}

void AProfileCommands::showRecentProfiles()
{
    AUPCFile* profile = AUPCFile::getExistingInstance();
    if (!profile)
        return;
    // A set, because the frame may show one of the profile's own menus; each handle is then
    // written once.
    std::set<HMENU> menus{profile->getMainMenu(), profile->getDocumentMenu()};
    if (AApplication* app = AApplication::getApp())
        if (auto* frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd); frame && frame->IsWindow())
            menus.insert(frame->GetMenuHandle());
    for (HMENU menu : menus)
        writeRecentEntries(menu, profile->getMRUListMgr(), 0);
}

void AProfileCommands::install(AApplication& app, Log log)
{
    // Detaches from an application installed before, so that a second install does not leave two
    // registrations.
    remove();
    m_app = &app;
    m_log = std::move(log);
    m_app->attachListener(kChannelWindows, this);
}

void AProfileCommands::remove()
{
    if (m_app)
        m_app->detachListener(kChannelWindows, this);
    // Null marks the listener as detached, so a repeated remove() does nothing.
    m_app = nullptr;
}

long AProfileCommands::listenMessage(unsigned, unsigned message, long)
{
    if (message != kMsgProfileLoaded)
        return 0;
    // The message also goes out when a drawing window becomes active: only a load counts.
    AUPCFile* profile = AUPCFile::getExistingInstance();
    // The load count tells a real load from a mere activation: with m_loads at 2, a count of 3 is
    // handled once and later messages with 3 are ignored.
    if (!profile || profile->getLoadCount() == m_loads)
        return 0;
    // Noted before the menus are written and the log is called, so a repeat of the message
    // meanwhile does nothing.
    m_loads = profile->getLoadCount();
    showRecentProfiles();
    if (m_log)
        m_log("command profile " + profile->getMRUListMgr().getCurrentName().str());
    return 0;
}
