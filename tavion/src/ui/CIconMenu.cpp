#include "tavion/ui/CIconMenu.h"

#include <algorithm>

CIconMenuItem::CIconMenuItem(uint32_t kind, const AString& text, uint32_t commandId, uint32_t iconId)
    : m_kind(kind), m_commandId(commandId), m_iconId(iconId), m_text(text)
{
}

CIconMenuItem& CIconMenuItem::operator=(const CIconMenuItem& other)
{
    if (this != &other) {
        m_kind = other.m_kind;
        m_commandId = other.m_commandId;
        m_iconId = other.m_iconId;
        m_text = other.m_text;
        m_owner = other.m_owner;
    }
    return *this;
}

CIconMenu::~CIconMenu()
{
    for (CIconMenuItem* item : m_items)
        delete item;
    m_items.clear();
    DestroyMenu();
}

void CIconMenu::adopt(CIconMenuItem* item)
{
    if (!item)
        return;
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end())
        m_items.push_back(item);
    item->setOwner(this);
}

BOOL CIconMenu::mAppendMenu(HMENU menu, UINT flags, UINT id, CIconMenuItem* item)
{
    adopt(item);
    return ::AppendMenu(menu, flags, id, reinterpret_cast<ULONG_PTR>(item));
}

BOOL CIconMenu::mModifyMenu(UINT position, UINT flags, UINT id, CIconMenuItem* item)
{
    adopt(item);
    return ModifyMenu(position, flags, id, reinterpret_cast<ULONG_PTR>(item));
}

void CIconMenu::removeItem(CIconMenuItem* item)
{
    auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    m_items.erase(found);
    delete item;
}

void CIconMenu::MeasureItemForSubMenu(MEASUREITEMSTRUCT* measure)
{
    if (!measure)
        return;
    measure->itemWidth = 120;
    measure->itemHeight = 20;
}
