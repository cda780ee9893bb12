// The command profile of the running application: the commands, menus, accelerator tables and
// toolbars read from a ".upc" file of the "Profiles" folder, and the menus and accelerator tables
// built from them. One instance (getInstance / deleteInstance).
#pragma once

#include "tavion/ui/AUPCItem.h"
#include "tavion/ui/AUPCMRUListManager.h"
#include "ui/menu/WinAccel.h"
#include "ui/window/WindowDefs.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class AContextualMenu;
class ASelection;
class AToolEngine;
class AToolGUIManager;
class AToolPalette;
class CFrameWnd;
class CObject;

class AUPCFile : public AUPCItem
{
  public:
    // The folder of the profiles beside the program, and the profile used when none is named.
    static const char* const m_strFolder;
    static const char* const m_strDefaultUPC;

    static AUPCFile* getInstance();
    // The instance when one was made, else null (nothing is made).
    static AUPCFile* getExistingInstance() { return s_instance; }
    static void deleteInstance();
    // With on non-zero the application's start makes the tool palette manager and loads the
    // profile (a failed load fails the start); its end frees both. Off by default: a host turns it
    // on once its main frame and document template are registered before the start.
    static void enableStartup(int on);

    // A persistent profile reads and writes its recent list in the preferences.
    explicit AUPCFile(int persistent = 0);
    // Destroys the menus and tables of the last load and every resource.
    ~AUPCFile() override;
    AUPCFile(const AUPCFile&) = delete;
    AUPCFile& operator=(const AUPCFile&) = delete;

    // Reads "(" commands menus acceltables toolbars ")". The lists are read into fresh ones and
    // take the place of the current ones only when the whole profile reads; on an error the box
    // is shown, 0 is returned and the profile stays as it was.
    int readObject(AUPCParser& parser) override;
    // Empties the four lists and deletes every resource.
    void cleanUp() override;

    int isActive() const { return m_active; }
    void activate(int active) { m_active = active; }

    const AUPCCommandList& getCommandList() const { return m_commands; }
    const AUPCMenuList& getMenuList() const { return m_menus; }
    const AUPCAccelTableList& getAccelTableList() const { return m_accelTables; }
    const AUPCToolbarList& getToolbarList() const { return m_toolbars; }
    AUPCMRUListManager& getMRUListMgr() { return m_mru; }
    HACCEL getDefaultAccelerator() const { return m_accelTable; }
    HMENU getMainMenu() const { return m_mainMenu; }
    HMENU getDocumentMenu() const { return m_documentMenu; }

    // The first element of that name (exact comparison), or null.
    const AUPCMenu* getMenuFromName(const char* name) const;
    const AUPCAccelTable* getAccelTableFromName(const char* name) const;
    const AUPCCommand* getCommandFromName(const char* name) const;

    // Loads the profile that the recent list marks current, else "default.upc".
    int loadProfile();
    // Loads the recent profile at that index; 0 when that entry is empty.
    int loadProfile(int index);
    // Loads a profile by file name (looked up in the profile folder without regard to case).
    // Returns 1 when it is in place, 0 when the load failed (the working menus stay).
    int loadProfile(const AString& name);

    // A new menu from the named profile menu, owned by the profile as a resource; null when there
    // is no such menu. Shortcut texts come from the table accelTableName (else "IDR_MAINFRAME").
    HMENU createMenu(AToolGUIManager* manager, const char* menuName, const char* accelTableName,
                     int topLevel);
    // A new accelerator table from the named profile table (the caller owns it); null when there
    // is no such table. Sets the shortcut texts of the table's accelerators.
    HACCEL createAccelTable(const char* name);
    // Every toolbar as a tool palette of the manager on the main frame (ids from 59424 up): 0 when
    // a palette's window cannot be made (that palette is removed) or there is no frame.
    int createToolbars(AToolGUIManager* manager);
    // The contextual menu of a selection (the caller owns it).
    AContextualMenu* createContextualMenu(const ASelection* selection);

    // The shortcut text of the command's accelerator in "IDR_MAINFRAME"; non-zero when there is
    // one with a text. text is left alone when there is none.
    int getToolHotKeyString(const char* commandName, AString& text) const;
    int getToolHotKeyString(unsigned commandId, AString& text) const;

    // Resources the profile owns (menus it built): added, taken out without deleting.
    void addResource(CObject* resource);
    void removeResource(CObject* resource);
    int getResourceCount() const { return static_cast<int>(m_resources.size()); }

    // Puts a menu and accelerator table into the main frame (and the active document type).
    void updateMenuAccel(HMENU mainMenu, HMENU documentMenu, HACCEL table);

    // How many profiles this instance loaded (in this run of the application).
    int getLoadCount() const { return m_loadCount; }

    // Key codes and texts of accelerators.
    // The key code of a key text: a VK_ name when isVirtual, else the key of its first character
    // on the US keyboard (letters in either case give the capital's key; 0 for others).
    static uint16_t keyCodeFromText(const char* text, bool isVirtual);
    // The display name of a virtual-key code ("Delete", "PgUp", "F5", ...).
    static AString keyDisplayName(unsigned code);
    // "Ctrl+", "Alt+", "Shift+" (in this order) and the key's name.
    static AString hotKeyText(const AUPCAccel& accel);

  private:
    // The tool engine of the running application, or null.
    static AToolEngine* toolEngine();
    // Destroys the menus and tables that an earlier load put in place.
    void destroyBuilt(HMENU mainMenu, HMENU documentMenu, HACCEL table, HMENU oleMenu, HACCEL oleTable,
                      std::vector<CObject*>& resources);
    // A palette for the toolbar, or null: no buttons, a pop-out of one button (handed back through
    // handBack), or a window that was not made (*failed set).
    AToolPalette* realiseToolbar(AToolGUIManager* manager, CFrameWnd* frame, class APaletteDocking& docking,
                                 const AUPCToolbar& toolbar, int popOut, void* handBack, int* failed);
    int appendMenuItems(class CIconMenu* owner, HMENU menu, const AUPCMenuItemList& items,
                        const char* accelTableName, int topLevel, int depth);

    int m_active = 0;
    int m_loadCount = 0;
    AUPCCommandList m_commands;
    AUPCMenuList m_menus;
    AUPCAccelTableList m_accelTables;
    AUPCToolbarList m_toolbars;
    AUPCMRUListManager m_mru;
    std::vector<CObject*> m_resources; // owned
    HMENU m_mainMenu = nullptr;
    HMENU m_documentMenu = nullptr;
    HACCEL m_accelTable = nullptr;
    HMENU m_oleMenu = nullptr;
    HACCEL m_oleAccelTable = nullptr;

    static AUPCFile* s_instance;
    static int s_nextPaletteId;
};
