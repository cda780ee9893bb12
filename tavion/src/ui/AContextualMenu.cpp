#include "tavion/ui/AContextualMenu.h"

#include "framework/CWinApp.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/CGeometry.h"

#include <memory>

AFPoint AContextualMenu::m_ptPosition(0, 0);
int AContextualMenu::m_bInsidePopup = 0;
CMenu* AContextualMenu::m_pTrackingMenu = nullptr;

void AContextualMenu::addItem(ATool* tool, int index)
{
    if (!tool)
        return;
    if (index < 0 || index >= countItems())
        m_items.push_back(tool);
    else
        m_items.insert(m_items.begin() + index, tool);
}

void AContextualMenu::addSeparator(int index)
{
    if (index < 0 || index >= countItems())
        m_items.push_back(nullptr);
    else
        m_items.insert(m_items.begin() + index, nullptr);
}

void AContextualMenu::setItem(int index, ATool* tool)
{
    if (index >= 0 && index < countItems())
        m_items[static_cast<std::size_t>(index)] = tool;
}

void AContextualMenu::deleteItem(int index)
{
    if (index >= 0 && index < countItems())
        m_items.erase(m_items.begin() + index);
}

ATool* AContextualMenu::getTool(int index) const
{
    return index >= 0 && index < countItems() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

int AContextualMenu::findTool(const ATool* tool, int start) const
{
    for (int i = start < 0 ? 0 : start; i < countItems(); ++i)
        if (m_items[static_cast<std::size_t>(i)] == tool)
            return i;
    return -1;
}

ATool* AContextualMenu::popup(const CPoint& screen, int postCommand, const AEDesc*)
{
    auto menu = std::make_unique<CIconMenu>();
    if (!menu->CreatePopupMenu()) {
        AfxMessageBox("Can not create pop up menu!");
        return nullptr;
    }
    for (ATool* tool : m_items) {
        if (!tool)
            AppendMenu(menu->GetSafeHmenu(), MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
        else
            menu->mAppendMenu(
                menu->GetSafeHmenu(), MF_OWNERDRAW, tool->GetCommandID(),
                new CIconMenuItem(1, *tool->GetMenuCaption(), tool->GetCommandID(), tool->GetIconID()));
    }
    m_pTrackingMenu = menu.get();
    CWnd* owner = AfxGetMainWnd();
    HWND ownerWindow = owner ? owner->GetSafeHwnd() : nullptr;
    ATool* picked = nullptr;
    if (!postCommand) {
        const UINT command = static_cast<UINT>(TrackPopupMenuEx(
            menu->GetSafeHmenu(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, ownerWindow, nullptr));
        for (ATool* tool : m_items) {
            if (command && tool && tool->GetCommandID() == command) {
                picked = tool;
                break;
            }
        }
    } else {
        TrackPopupMenuEx(menu->GetSafeHmenu(), TPM_RIGHTBUTTON, screen.x, screen.y, ownerWindow, nullptr);
    }
    menu->DestroyMenu();
    menu.reset();
    m_pTrackingMenu = nullptr;
    return picked;
}
