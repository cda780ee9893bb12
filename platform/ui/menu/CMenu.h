// The menu object: a CObject holding a menu handle, with the menu functions as members.
//
// A CMenu made with CreateMenu, CreatePopupMenu or LoadMenu, or given a handle with Attach, is
// the handle's permanent object (FromHandlePermanent finds it) and destroys the menu when it is
// destroyed itself; Detach gives the handle up. FromHandle gives the permanent object, else a
// temporary one of the calling thread (deleted by DeleteTempMap or when the thread ends).
// Destroying a menu that is gone already (its sub-menu destroyed with its parent, or destroyed
// twice) is refused harmlessly.
//
// Owner-drawn items: a window that gets WM_MEASUREITEM or WM_DRAWITEM for a menu item hands it to
// the menu object holding the item (MeasureItem, DrawItem), which derived menus implement.
#pragma once

#include "ui/menu/WinMenu.h"
#include "ui/window/CObject.h"

class CBitmap;
class CWnd;

class CMenu : public CObject
{
    DECLARE_DYNCREATE(CMenu)

  public:
    HMENU m_hMenu = nullptr;

    CMenu() = default;
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }

    static CMenu* FromHandle(HMENU menu);
    static CMenu* FromHandlePermanent(HMENU menu);
    static void DeleteTempMap();
    BOOL Attach(HMENU menu);
    HMENU Detach();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    // From the menu resource `id` of a module.
    BOOL LoadMenu(const char* module, UINT id);
    BOOL DestroyMenu();

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    BOOL AppendMenu(UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData);
    BOOL RemoveMenu(UINT position, UINT flags);
    BOOL DeleteMenu(UINT position, UINT flags);
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuString(UINT item, LPSTR out, int size, UINT flags) const;
    BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFO info, BOOL byPosition = FALSE);
    BOOL SetMenuItemInfo(UINT item, LPCMENUITEMINFO info, BOOL byPosition = FALSE);
    // The pictures shown in place of the check mark (not owned; see ::SetMenuItemBitmaps).
    BOOL SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked);
    // The sub-menu's object (FromHandle), or null.
    CMenu* GetSubMenu(int position) const;

    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT ignored = nullptr);
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, LPTPMPARAMS params);

    // Owner draw: derived menus measure and draw their items.
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}

  private:
    void forget();
};
