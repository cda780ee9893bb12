// Loading a profile and putting what it builds into the application: menus, accelerator tables,
// the main frame, its document frames and the document template.
#include "tavion/app/AApplication.h"
#include "tavion/app/APCChildFrame.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/AUPCFile.h"
#include "tavion/ui/CIconMenu.h"

#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CView.h"
#include "ui/AMessageBox.h"
#include "ui/menu/WinMenu.h"
#include "vxutil/AStringTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace
{
const AStringTable
    s_loadStrings("Tavion.upcload",
                  {{10514, "The profile you are loading is currently being used, reload anyway?"},
                   {10515, "The profile you are using is corrupted. Try  running Clear Preferences."},
                   {10516, "This profile is corrupted. Try using another one"},
                   {10517, "The profile \"%s\" cannot be opened."}});

constexpr unsigned kChannelWindows = 12;
constexpr unsigned kMsgProfileLoaded = 1007;

AFilePath profileFolder()
{
    AFilePath folder = AFilePath::GetExecutableDir();
    folder.Append(AUPCFile::m_strFolder);
    return folder;
}

// The file of that name in the profile folder, found without regard to case; empty when there
// is none. Only plain names are looked up: no separators, no "." or "..".
std::string findProfile(const AString& name)
{
    if (name.IsEmpty() || name == "." || name == ".." || std::strchr(name.c_str(), '/') ||
        std::strchr(name.c_str(), '\\'))
        return {};
    const std::string folder = profileFolder().hostPath();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        if (name.CompareNoCase(entry->d_name) == 0) {
            found = folder + "/" + entry->d_name;
            // An exact match wins over one that differs in case.
            if (name == entry->d_name)
                break;
        }
    }
    closedir(dir);
    return found;
}

// Opens a regular file for reading without following a link and without blocking on a pipe.
FILE* openProfile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "r");
    if (!file)
        ::close(fd);
    return file;
}

bool lastIsSeparator(HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    return count > 0 && (GetMenuState(menu, static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR);
}

// The frame's menu bar shows the menu it holds now.
void redrawMenuBar(CWnd* frame)
{
    DrawMenuBar(frame->GetSafeHwnd());
}

UINT menuId(HMENU menu)
{
    return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(menu));
}
} // namespace

// Building menus.

int AUPCFile::appendMenuItems(CIconMenu* owner, HMENU menu, const AUPCMenuItemList& items,
                              const char* accelTableName, int topLevel, int depth)
{
    AToolEngine* engine = toolEngine();
    const AUPCAccelTable* table = getAccelTableFromName(accelTableName ? accelTableName : "IDR_MAINFRAME");
    if (!table)
        table = getAccelTableFromName("IDR_MAINFRAME");
    // The shortcut of a command after a tab, when the table gives it one.
    auto withShortcut = [table](AString text, const char* commandName) {
        if (table)
            for (const auto& a : table->getAccels()) {
                const auto* accel = static_cast<const AUPCAccel*>(a.get());
                if (std::strcmp(accel->getCommandName(), commandName) == 0) {
                    text += "\t";
                    text += hotKeyText(*accel);
                    break;
                }
            }
        return text;
    };
    for (const auto& element : items) {
        if (const auto* word = dynamic_cast<const AUPCReserved*>(element.get())) {
            if (word->is(AUPCWord::separator) && GetMenuItemCount(menu) > 0 && !lastIsSeparator(menu))
                AppendMenu(menu, MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
        } else if (const auto* item = dynamic_cast<const AUPCMenuCommandItem*>(element.get())) {
            const AUPCCommand* command = getCommandFromName(item->getCommandName());
            if (!command)
                continue;
            if (command->isTool()) {
                ATool* tool = engine ? engine->getToolByName(command->getName()) : nullptr;
                if (!tool)
                    continue;
                AString text = item->getCaption();
                if (text.IsEmpty())
                    text = *tool->GetMenuCaption();
                text = withShortcut(text, item->getCommandName());
                owner->mAppendMenu(menu, MF_OWNERDRAW, tool->GetCommandID(),
                                   new CIconMenuItem(1, text, tool->GetCommandID(), tool->GetIconID()));
            } else if (command->isMainApp()) {
                const AString text = withShortcut(item->getCaption(), item->getCommandName());
                owner->mAppendMenu(menu, MF_OWNERDRAW, command->getID(),
                                   new CIconMenuItem(0, text, command->getID(), command->getIconID()));
            }
        } else if (const auto* popup = dynamic_cast<const AUPCMenuPopupItem*>(element.get())) {
            if (depth >= AUPCParser::maxNesting)
                continue;
            HMENU sub = CreatePopupMenu();
            if (!sub)
                continue;
            appendMenuItems(owner, sub, popup->getItems(), accelTableName, 0, depth + 1);
            if (topLevel)
                AppendMenu(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), popup->getCaption());
            else
                owner->mAppendMenu(menu, MF_POPUP | MF_OWNERDRAW, menuId(sub),
                                   new CIconMenuItem(0, popup->getCaption(), 0, 0));
        }
    }
    if (lastIsSeparator(menu))
        RemoveMenu(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), MF_BYPOSITION);
    return 1;
}

HMENU AUPCFile::createMenu(AToolGUIManager*, const char* menuName, const char* accelTableName, int topLevel)
{
    const AUPCMenu* source = getMenuFromName(menuName);
    if (!source)
        return nullptr;
    auto menu = std::make_unique<CIconMenu>();
    if (!(topLevel ? menu->CreateMenu() : menu->CreatePopupMenu()))
        return nullptr;
    appendMenuItems(menu.get(), menu->GetSafeHmenu(), source->getItems(), accelTableName, topLevel, 0);
    const HMENU handle = menu->GetSafeHmenu();
    addResource(menu.release()); // the profile owns the menu and its items from here
    return handle;
}

// Loading.

void AUPCFile::destroyBuilt(HMENU mainMenu, HMENU documentMenu, HACCEL table, HMENU oleMenu, HACCEL oleTable,
                            std::vector<CObject*>& resources)
{
    // A handle destroyed before (the frame destroys the menu it showed) is refused harmlessly.
    if (mainMenu)
        DestroyMenu(mainMenu);
    if (documentMenu)
        DestroyMenu(documentMenu);
    if (oleMenu)
        DestroyMenu(oleMenu);
    if (table)
        DestroyAcceleratorTable(table);
    if (oleTable)
        DestroyAcceleratorTable(oleTable);
    std::vector<CObject*> owned;
    owned.swap(resources);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        delete *it;
}

int AUPCFile::loadProfile()
{
    AString name = m_mru.getCurrentProfile();
    if (name.IsEmpty())
        name = m_strDefaultUPC;
    return loadProfile(name);
}

int AUPCFile::loadProfile(int index)
{
    const AString name = m_mru.getName(index);
    if (name.IsEmpty())
        return 0;
    return loadProfile(name);
}

int AUPCFile::loadProfile(const AString& requested)
{
    // 1. The file in the profile folder, else the default profile.
    AString name = requested;
    std::string path = findProfile(name);
    if (path.empty()) {
        name = m_strDefaultUPC;
        path = findProfile(name);
    }
    if (path.empty()) {
        AString text;
        text.Format(AStringTable::getString(10517).c_str(),
                    requested.IsEmpty() ? m_strDefaultUPC : requested.c_str());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
        return 0;
    }
    // 2. Reloading the profile in use is asked first.
    if (m_loadCount > 0 && m_mru.getCurrentName().CompareNoCase(name) == 0 &&
        AfxMessageBox(AStringTable::getString(10514).c_str(), MB_YESNO) == IDNO)
        return 1;
    // 3. and 4. Read into a fresh profile: the working one stays until the new one is in place.
    FILE* file = openProfile(path);
    if (!file) {
        m_active = 0;
        AString text;
        text.Format(AStringTable::getString(10517).c_str(), name.c_str());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
        return 0;
    }
    AUPCFile fresh;
    int read;
    {
        AUPCParser parser(file);
        read = fresh.readObject(parser);
        std::fclose(file);
    }
    if (!read) {
        if (m_loadCount == 0)
            AfxMessageBox(AStringTable::getString(10515).c_str(), MB_OK | MB_ICONSTOP);
        else
            AfxMessageBox(AStringTable::getString(10516).c_str(), MB_OK);
        return 0;
    }
    // 5. The tool palette manager.
    AToolGUIManager* manager = AToolGUIManager::getInstance();
    if (!manager)
        return 0;
    // 6. Menus and tables, each required.
    const HMENU oleMenu = fresh.createMenu(manager, "IDR_OLECNTR", "IDR_MAINFRAME", 1);
    const HACCEL oleTable = oleMenu ? fresh.createAccelTable("IDR_OLECNTR") : nullptr;
    const HMENU mainMenu =
        oleTable ? fresh.createMenu(manager, "IDR_MAINFRAME", "IDR_MAINFRAME", 1) : nullptr;
    const HMENU documentMenu =
        mainMenu ? fresh.createMenu(manager, "IDR_APPTYPE", "IDR_MAINFRAME", 1) : nullptr;
    const HACCEL mainTable = documentMenu ? fresh.createAccelTable("IDR_MAINFRAME") : nullptr;
    fresh.m_oleMenu = oleMenu;
    fresh.m_oleAccelTable = oleTable;
    fresh.m_mainMenu = mainMenu;
    fresh.m_documentMenu = documentMenu;
    fresh.m_accelTable = mainTable;
    if (!mainTable)
        return 0; // the fresh profile destroys what it built
    // 7. The main frame and the document template.
    AApplication* app = AApplication::getApp();
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    CDocTemplate* docTemplate = app && app->m_pDocManager && !app->m_pDocManager->templates().empty()
                                    ? app->m_pDocManager->templates().front().get()
                                    : nullptr;
    if (!frame || !docTemplate)
        return 0;
    // 8. Tool items get their shortcuts, every menu its mnemonics.
    manager->updateMenu(mainMenu, mainTable);
    manager->updateMenu(documentMenu, mainTable);
    manager->updateMenu(oleMenu, oleTable);
    // 12. and 13. The palettes: the new ones are built beside the working ones, which go only
    // once the new ones stand.
    const int oldPalettes = manager->getNumberOfToolPalettes();
    // The new palettes read the choices they show as they are made: the working ones store
    // theirs first (palettes of both builds share their ids).
    for (int i = 0; i < oldPalettes; ++i)
        if (AToolPalette* palette = manager->getToolPaletteByIndex(i); palette && palette->getPrefs())
            palette->getPrefs()->store();
    if (!fresh.createToolbars(manager)) {
        while (manager->getNumberOfToolPalettes() > oldPalettes) {
            AToolPalette* palette = manager->getToolPaletteByIndex(manager->getNumberOfToolPalettes() - 1);
            manager->removeToolPalette(palette);
            delete palette;
        }
        return 0;
    }
    for (int i = oldPalettes - 1; i >= 0; --i) {
        AToolPalette* palette = manager->getToolPaletteByIndex(i);
        manager->removeToolPalette(palette);
        delete palette;
    }
    // 8. to 11. Into the frame, the template and every document frame.
    CMDIChildWnd* active = frame->MDIGetActive();
    const HMENU shown = active ? documentMenu : mainMenu;
    const HMENU previous = frame->MDISetMenu(shown, frame->GetWindowMenuPopup());
    if (previous && previous != shown && previous != m_mainMenu && previous != m_documentMenu)
        DestroyMenu(previous);
    frame->m_hMenuDefault = mainMenu;
    frame->m_hAccelTable = mainTable;
    if (auto* multi = dynamic_cast<CMultiDocTemplate*>(docTemplate)) {
        multi->m_hMenuShared = documentMenu;
        multi->m_hAccelTable = mainTable;
    }
    docTemplate->m_hMenuInPlace = oleMenu;
    docTemplate->m_hAccelInPlace = oleTable;
    docTemplate->m_hMenuEmbedding = documentMenu;
    docTemplate->m_hAccelEmbedding = mainTable;
    docTemplate->m_hMenuInPlaceServer = documentMenu;
    docTemplate->m_hAccelInPlaceServer = mainTable;
    for (const auto& each : app->m_pDocManager->templates()) {
        for (CDocument* document : each->documents()) {
            for (CView* view : document->views()) {
                if (auto* child = dynamic_cast<APCChildFrame*>(view->GetParentFrame())) {
                    child->updateMenu(documentMenu);
                    child->m_hAccelShared = mainTable;
                }
            }
        }
    }
    redrawMenuBar(frame);
    // The new profile takes the place of the old one, which goes with what it built.
    m_commands.swap(fresh.m_commands);
    m_menus.swap(fresh.m_menus);
    m_accelTables.swap(fresh.m_accelTables);
    m_toolbars.swap(fresh.m_toolbars);
    m_resources.swap(fresh.m_resources);
    std::swap(m_mainMenu, fresh.m_mainMenu);
    std::swap(m_documentMenu, fresh.m_documentMenu);
    std::swap(m_accelTable, fresh.m_accelTable);
    std::swap(m_oleMenu, fresh.m_oleMenu);
    std::swap(m_oleAccelTable, fresh.m_oleAccelTable);
    m_active = 1;
    // 13. The count of loads and the recent list.
    ++m_loadCount;
    m_mru.addName(name);
    // 14.
    app->broadcastMessage(kChannelWindows, kMsgProfileLoaded, 0);
    return 1;
}

void AUPCFile::updateMenuAccel(HMENU mainMenu, HMENU documentMenu, HACCEL table)
{
    AApplication* app = AApplication::getApp();
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (!frame)
        return;
    frame->m_hMenuDefault = mainMenu;
    frame->m_hAccelTable = table;
    if (frame->MDIGetActive()) {
        frame->MDISetMenu(documentMenu, nullptr);
        CDocTemplate* docTemplate = app->m_pDocManager && !app->m_pDocManager->templates().empty()
                                        ? app->m_pDocManager->templates().front().get()
                                        : nullptr;
        if (auto* multi = dynamic_cast<CMultiDocTemplate*>(docTemplate)) {
            multi->m_hMenuShared = documentMenu;
            multi->m_hAccelTable = table;
        }
    } else {
        frame->MDISetMenu(mainMenu, nullptr);
    }
    redrawMenuBar(frame);
}
