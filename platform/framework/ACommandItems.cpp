/*
 * Walks the items of a menu or bar and lets a command target set the state of each one through
 * ACommandItemUI, which writes the answers back by position. Menu handles become items through one
 * process-wide resolver, guarded by a lock.
 */
#include "framework/ACommandItems.h"

#include <mutex>

namespace
{

std::mutex g_resolverLock;

ACommandItems::MenuResolver& menuResolver()
{
    static ACommandItems::MenuResolver resolver;
    return resolver;
}

} // namespace

void ACommandItems::setMenuResolver(MenuResolver resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverLock);
    menuResolver() = std::move(resolver);
}

std::unique_ptr<ACommandItems> ACommandItems::fromMenu(HMENU menu)
{
    // The resolver is copied under the lock and called outside it, so it may itself call
    // setMenuResolver without a deadlock.
    MenuResolver resolver;
    {
        std::lock_guard<std::mutex> lock(g_resolverLock);
        resolver = menuResolver();
    }
    return resolver && menu ? resolver(menu) : nullptr;
}

void ACommandItems::updateAll(CCmdTarget* target, BOOL disableIfNoHandler, CMenu* menu)
{
    ACommandItemUI state(*this);
    state.m_nIndexMax = itemCount();
    state.m_pMenu = menu;
    for (UINT index = 0; index < state.m_nIndexMax; ++index) {
        UINT id = itemId(index);
        if (id == 0 || id == static_cast<UINT>(-1))
            continue; // separators and sub-menus
        state.m_nIndex = index;
        state.m_nID = id;
        // One state object serves all items, so the previous item's answers must be cleared.
        state.m_bEnableChanged = FALSE;
        state.m_bContinueRouting = FALSE;
        state.DoUpdate(target, disableIfNoHandler);
    }
}

void ACommandItemUI::Enable(BOOL on)
{
    m_items.enableItem(m_nIndex, on);
    m_bEnableChanged = TRUE;
}

void ACommandItemUI::SetCheck(int check)
{
    m_items.checkItem(m_nIndex, check);
}

void ACommandItemUI::SetRadio(BOOL on)
{
    m_items.setItemRadio(m_nIndex, on);
}

void ACommandItemUI::SetText(LPCSTR text)
{
    m_items.setItemText(m_nIndex, text);
}
