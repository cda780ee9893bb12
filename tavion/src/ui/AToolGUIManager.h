// The application's keeper of tool palettes and of the tool-related texts of menus. It owns every
// AToolPalette, tells them which tool is active (messages 1005 and 1008 of the tool engine on
// channel 7), lets code outside the command profile describe a palette as a list of tools, and
// rewrites menus so that each tool's item shows its shortcut and every item has a mnemonic.
//
// The application makes one at start-up and keeps it; the last one made and not yet destroyed is
// the one getInstance returns.
#pragma once

#include "tavion/model/AListener.h"
#include "ui/menu/WinAccel.h"
#include "ui/menu/WinMenu.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <vector>

class AToolPalette;
class ATool;
class CMenu;
class CFrameWnd;

class AToolGUIManager : public ARoot, public AListener
{
  public:
    // One entry of a palette description.
    struct PALETTE_INFO {
        enum Kind { kSeparator = 0, kEnd = 1, kNothing = 2, kSubPalette = 3, kTool = 4 };
        int kind = kEnd;
        void* pointer = nullptr; // AToolPalette* (kSubPalette) or ATool* (kTool)
    };

    // Attaches to channel 7 of the application.
    AToolGUIManager();
    // Deletes every palette and detaches.
    ~AToolGUIManager() override;
    AToolGUIManager(const AToolGUIManager&) = delete;
    AToolGUIManager& operator=(const AToolGUIManager&) = delete;

    static AToolGUIManager* getInstance();

    const AString& getClassName() const override;
    int vextoSerialize(AArchive& ar) override;
    // 1005 and 1008: every palette is told the tool engine's active tool. 0.
    long listenMessage(unsigned channel, unsigned message, long param) override;

    int getNumberOfToolPalettes() const { return static_cast<int>(m_palettes.size()); }
    // Null for an index outside the palettes.
    AToolPalette* getToolPaletteByIndex(int index) const;
    // Takes the palette over (appends it).
    void addToolPalette(AToolPalette* palette);
    // Gives it back without deleting it; nothing when it is not held.
    void removeToolPalette(AToolPalette* palette);

    // ---- palette descriptions
    PALETTE_INFO getTool(const char* name) const;
    PALETTE_INFO getTool(unsigned short commandId) const;
    static PALETTE_INFO makeSeparator() { return {PALETTE_INFO::kSeparator, nullptr}; }
    static PALETTE_INFO end() { return {PALETTE_INFO::kEnd, nullptr}; }
    // A palette from the entries (up to the first kEnd, or all), created on `frame` (null: the
    // application's main frame) with nameId as its control id and, unless 0, the string nameId as
    // its name. Added to the manager and told the active tool; null when no entry is a tool or a
    // sub-palette.
    AToolPalette* makeToolPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries,
                                  CFrameWnd* frame = nullptr);
    // A pop-out palette the same way, not added: {kSubPalette, palette} with two buttons or more;
    // {kTool, tool} with exactly one (the palette is deleted); {kNothing} with none.
    PALETTE_INFO subToolPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries,
                                CFrameWnd* frame = nullptr);

    // ---- menu texts
    // With the main frame's accelerator table, or the given one: every tool item of the menu and
    // its sub-menus gets its shortcut (once), every menu its mnemonics.
    void updateMenu(CMenu* menu);
    void updateMenu(HMENU menu, HACCEL table);
    // Replaces the text of the item at that position (an icon menu's item is replaced by a copy
    // with the new text).
    void setMenuItemName(CMenu* menu, int position, const AString& text);
    // Gives a mnemonic to each item of the menu that has none.
    void setMenuMnemonics(CMenu* menu);
    // Appends a tab and the tool's shortcut from the entries to the item's text.
    void updateMenuItemName(CMenu* menu, int position, ATool* tool,
                            const std::vector<ui::AAccelerator>& entries);

    // The item's text: its menu string, else an owner-drawn item's caption; false when it has
    // neither.
    static bool menuItemText(CMenu* menu, int position, AString* text);
    // The name of a virtual key as shortcuts show it ("Delete", "PgUp", "F5", ...).
    static AString keyDisplayName(unsigned virtualKey);
    // "Ctrl+", "Alt+", "Shift+" (in this order) and the key: its display name for a virtual key,
    // else the character in upper case.
    static AString shortcutText(const ui::AAccelerator& entry);

    // ---- hiding for the print preview
    // Hides the visible palettes and returns them (by window) for showPalettes.
    std::vector<HWND> hideVisiblePalettes();
    void showPalettes(const std::vector<HWND>& palettes);

  private:
    AToolPalette* buildPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries, CFrameWnd* frame);
    void updateMenuRecursive(HMENU menu, const std::vector<ui::AAccelerator>& entries, int depth);

    std::vector<AToolPalette*> m_palettes; // owned
    bool m_attached = false;
};
