// Owner-drawn menus whose entries carry an icon beside their text. CIconMenu owns the data of its
// entries (CIconMenuItem); the tools' command state replaces entry texts through it. Drawing and
// measuring the entries come with the menus built from the command profile.
#pragma once

#include "ui/menu/CMenu.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class CIconMenu;

// The data of one owner-drawn entry.
class CIconMenuItem : public CObject
{
  public:
    CIconMenuItem() = default;
    CIconMenuItem(uint32_t kind, const AString& text, uint32_t commandId, uint32_t iconId);
    CIconMenuItem(const CIconMenuItem& other) { *this = other; }
    // Copies all five fields, the owner included.
    CIconMenuItem& operator=(const CIconMenuItem& other);
    static CIconMenuItem* newInstance() { return new CIconMenuItem; }

    uint32_t getKind() const { return m_kind; }
    uint32_t getCommandID() const { return m_commandId; }
    uint32_t getIconID() const { return m_iconId; }
    // The caption, with an optional tab followed by the shortcut text.
    const AString& getText() const { return m_text; }
    void setText(const AString& text) { m_text = text; }
    void setOwner(CIconMenu* owner) { m_owner = owner; }
    CIconMenu* getOwner() const { return m_owner; }

  private:
    uint32_t m_kind = 0; // 1 for an entry that stands for a tool
    uint32_t m_commandId = 0;
    uint32_t m_iconId = 0;
    AString m_text;
    CIconMenu* m_owner = nullptr; // not owned
};

class CIconMenu : public CMenu
{
  public:
    CIconMenu() = default;
    // Deletes every owned item and destroys the menu.
    ~CIconMenu() override;
    CIconMenu(const CIconMenu&) = delete;
    CIconMenu& operator=(const CIconMenu&) = delete;

    // Takes the item over and appends an entry with it as data to menu (this menu or one of its
    // sub-menus). Returns the system's result.
    BOOL mAppendMenu(HMENU menu, UINT flags, UINT id, CIconMenuItem* item);
    // Takes the item over and modifies the entry at position of this menu.
    BOOL mModifyMenu(UINT position, UINT flags, UINT id, CIconMenuItem* item);
    // Takes the item out of the list and deletes it; nothing when the menu does not hold it.
    void removeItem(CIconMenuItem* item);

    int getItemCount() const { return static_cast<int>(m_items.size()); }

    // The size of an owner-drawn entry that opens a sub-menu: 120 by 20.
    static void MeasureItemForSubMenu(MEASUREITEMSTRUCT* measure);

  private:
    void adopt(CIconMenuItem* item);

    std::vector<CIconMenuItem*> m_items; // owned
};
