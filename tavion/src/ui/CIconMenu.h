// Owner-drawn menus whose entries carry an icon beside their text. CIconMenu owns the data of its
// entries (CIconMenuItem), of its own menu and of its sub-menus; the tool GUI manager replaces entry
// texts through it. An entry shows its 16 x 15 icon in a square as high as the entry (a checked
// entry without an icon shows the check mark, bitmap 5148), a sunken frame around the icon of a
// checked entry and a raised one around a highlighted entry's, the shortcut after a tab
// right-aligned, and an embossed look when disabled.
#pragma once

#include "gdi/CDC.h"
#include "ui/menu/CMenu.h"
#include "ui/window/CGeometry.h"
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
    // The extent of the text in the menus' font (a tab counts as the gap before the shortcut).
    CSize getItemSize() const;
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
    BOOL mAppendMenu(HMENU menu, UINT flags, UINT_PTR id, CIconMenuItem* item);
    // Takes the item over and modifies the entry at position of this menu.
    BOOL mModifyMenu(UINT position, UINT flags, UINT_PTR id, CIconMenuItem* item);
    // The same in `menu`, this menu or one of its sub-menus (whose items this menu owns too).
    BOOL mModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, CIconMenuItem* item);
    // Takes the item out of the list and deletes it; nothing when the menu does not hold it.
    void removeItem(CIconMenuItem* item);

    int getItemCount() const { return static_cast<int>(m_items.size()); }
    bool holds(const CIconMenuItem* item) const;

    // The entry's text extent + 5 wide (and the icon square, which the entries draw themselves),
    // its height + 4 high but at least 20.
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    // The size of an entry whose text has this extent.
    static CSize entrySize(CSize text);

    // The size of an owner-drawn entry that opens a sub-menu: 120 by 20.
    static void MeasureItemForSubMenu(MEASUREITEMSTRUCT* measure);
    // The embossed look of a disabled entry over the rectangle: what is neither button face nor
    // highlight becomes shadow, with a highlight edge one pixel down and right.
    static void drawDisabled(CDC* dc, const RECT& rect);
    // The check mark of a checked entry without an icon.
    static constexpr unsigned kCheckMarkBitmap = 5148;

  private:
    void adopt(CIconMenuItem* item);

    std::vector<CIconMenuItem*> m_items; // owned
};
