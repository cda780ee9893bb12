// Switching command profiles on the desktop. File > Command Profile... shows the profiles of the
// program's "Profiles" folder in a file dialog and loads the one chosen; the File menu's recent
// profile entries ("&1 default.upc", up to four, the profiles loaded last) load one of those. A
// load replaces the menus, shortcuts and tool palettes; after every load (the start's too) the
// recent entries of the new menus are written with the names of the recent list, and entries
// without a name leave the menu. The host logs "command profile <name>" after each load.
#pragma once

#include "tavion/model/AListener.h"
#include "win/WinMessage.h"

#include <functional>
#include <string>

class AApplication;
class CCmdUI;

namespace design_commands
{

inline constexpr UINT kFileCommandProfile = 0x8121;
inline constexpr UINT kFileRecentProfile1 = 0x8122; // to kFileRecentProfile1 + 3
inline constexpr int kRecentProfiles = 4;

} // namespace design_commands

class AProfileCommands : public AListener
{
  public:
    using Log = std::function<void(const std::string&)>;

    // Whether id is one of the commands above.
    static bool isCommand(UINT id);
    // Carries out the command; true when a profile was loaded.
    static bool run(UINT id);
    // Enables the command's item: a recent entry only while it names a profile.
    static void update(UINT id, CCmdUI& state);
    // Writes the recent profiles into the recent entries of the profile's menus and of the main
    // frame's menu, and takes the entries without a name out.
    static void showRecentProfiles();

    // Hears the application's profile loads (from the start on) until remove.
    void install(AApplication& app, Log log);
    void remove();
    long listenMessage(unsigned channel, unsigned message, long param) override;

  private:
    AApplication* m_app = nullptr;
    Log m_log;
    int m_loads = 0; // the profile loads heard so far
};
