/*
 * Binds menu objects to menu handles and forwards their members to the global functions of the
 * same name; the leading :: keeps a member from calling itself. Attach() enters an object in a
 * process-wide map, Detach() takes it out, and the creating members go through Attach().
 * FromHandle() looks in that map first and then in the calling thread's own map of temporary
 * objects.
 */
#include "ui/menu/CMenu.h"

#include "ui/window/CWnd.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace
{

// Guards g_permanent, which all threads share; the temporary map is per thread and needs no lock.
std::mutex g_permanentMutex;
std::unordered_map<HMENU, CMenu*> g_permanent;

struct TempMap {
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> menus;
    ~TempMap()
    {
        // Temporary objects only borrow their handles.
        for (auto& [handle, menu] : menus)
            menu->m_hMenu = nullptr;
    }
};
thread_local TempMap t_temporary;

} // namespace

CMenu::~CMenu()
{
    // With a null handle this does nothing, which is how temporary objects leave their menus
    // alone.
    DestroyMenu();
}

CMenu* CMenu::FromHandlePermanent(HMENU menu)
{
    std::lock_guard lock(g_permanentMutex);
    auto found = g_permanent.find(menu);
    return found == g_permanent.end() ? nullptr : found->second;
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    // A handle whose menu is gone gives null, even if a temporary object for it still exists.
    if (!menu || !::IsMenu(menu))
        return nullptr;
    if (CMenu* permanent = FromHandlePermanent(menu))
        return permanent;
    // operator[] makes an empty slot for a new handle, so later calls on this thread return the
    // same object until the map is cleared.
    auto& slot = t_temporary.menus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
    }
    return slot.get();
}

void CMenu::DeleteTempMap()
{
    // The handles must be cleared before the objects go, or their destructors would destroy menus
    // they do not own. Pointers from FromHandle() to temporary objects die here.
    for (auto& [handle, menu] : t_temporary.menus)
        menu->m_hMenu = nullptr;
    t_temporary.menus.clear();
}

BOOL CMenu::Attach(HMENU menu)
{
    if (m_hMenu || !menu || !::IsMenu(menu))
        return FALSE;
    std::lock_guard lock(g_permanentMutex);
    // A handle has one permanent object at most: emplace fails if another object already holds it,
    // and this object then stays empty.
    if (!g_permanent.emplace(menu, this).second)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

void CMenu::forget()
{
    if (!m_hMenu)
        return;
    std::lock_guard lock(g_permanentMutex);
    auto found = g_permanent.find(m_hMenu);
    // A temporary object may hold a handle that another object has since attached; that object's
    // entry must stay.
    if (found != g_permanent.end() && found->second == this)
        g_permanent.erase(found);
}

HMENU CMenu::Detach()
{
    // Must come before the handle is cleared, because forget() looks the entry up by it.
    forget();
    return std::exchange(m_hMenu, nullptr);
}

BOOL CMenu::CreateMenu()
{
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::LoadMenu(const char* module, UINT id)
{
    return Attach(::LoadMenu(module, id));
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    // The map entry and m_hMenu go first, so no object is left holding the dead handle. If the
    // menu went earlier with its parent, the global call returns FALSE.
    HMENU menu = Detach();
    return ::DestroyMenu(menu);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text)
{
    return ::AppendMenu(m_hMenu, flags, id, text);
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData)
{
    return ::AppendMenu(m_hMenu, flags, id, ownerDrawData);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR text)
{
    return ::InsertMenu(m_hMenu, position, flags, id, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData)
{
    return ::InsertMenu(m_hMenu, position, flags, id, ownerDrawData);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR text)
{
    return ::ModifyMenu(m_hMenu, position, flags, id, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, ULONG_PTR ownerDrawData)
{
    return ::ModifyMenu(m_hMenu, position, flags, id, ownerDrawData);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags)
{
    return ::RemoveMenu(m_hMenu, position, flags);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    return ::DeleteMenu(m_hMenu, position, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT enable)
{
    return ::EnableMenuItem(m_hMenu, item, enable);
}
UINT CMenu::CheckMenuItem(UINT item, UINT check)
{
    return ::CheckMenuItem(m_hMenu, item, check);
}
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags)
{
    return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
}
UINT CMenu::GetMenuItemCount() const
{
    // The global function's -1 for a bad handle becomes 0xFFFFFFFF here, not 0.
    return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const
{
    return ::GetMenuItemID(m_hMenu, position);
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    return ::GetMenuState(m_hMenu, item, flags);
}
int CMenu::GetMenuString(UINT item, LPSTR out, int size, UINT flags) const
{
    return ::GetMenuString(m_hMenu, item, out, size, flags);
}
BOOL CMenu::GetMenuItemInfo(UINT item, LPMENUITEMINFO info, BOOL byPosition)
{
    // The member takes byPosition last, the global function takes it before the structure.
    return ::GetMenuItemInfo(m_hMenu, item, byPosition, info);
}
BOOL CMenu::SetMenuItemInfo(UINT item, LPCMENUITEMINFO info, BOOL byPosition)
{
    return ::SetMenuItemInfo(m_hMenu, item, byPosition, info);
}
BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked)
{
    // The CBitmap pointer itself serves as the handle, and drawing casts it back, so the bitmaps
    // must live as long as the items show them.
    return ::SetMenuItemBitmaps(m_hMenu, position, flags,
                                reinterpret_cast<HBITMAP>(const_cast<CBitmap*>(unchecked)),
                                reinterpret_cast<HBITMAP>(const_cast<CBitmap*>(checked)));
}
CMenu* CMenu::GetSubMenu(int position) const
{
    return FromHandle(::GetSubMenu(m_hMenu, position));
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT ignored)
{
    // A null owner passes a null window, which the tracking function refuses.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->GetSafeHwnd() : nullptr, ignored);
}
BOOL CMenu::TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, LPTPMPARAMS params)
{
    return ::TrackPopupMenuEx(m_hMenu, flags, x, y, owner ? owner->GetSafeHwnd() : nullptr, params);
}
