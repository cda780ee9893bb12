#include "tavion/ui/ACmdUI.h"

#include "tavion/ui/CIconMenu.h"
#include "ui/menu/CMenu.h"
#include "ui/window/CCmdTarget.h"

ACmdUI::ACmdUI(CCmdUI* ui)
{
    reset(ui);
}

void ACmdUI::release()
{
    if (m_ui->m_pSubMenu)
        m_ui->Enable(TRUE);
    if (m_enableSet)
        m_ui->Enable(m_enabled ? TRUE : FALSE);
}

void ACmdUI::reset(CCmdUI* ui)
{
    m_id = ui ? ui->m_nID : 0;
    m_ui = ui;
    m_enabled = 1;
    m_enableSet = 0;
}

unsigned ACmdUI::wrappedID() const
{
    return m_ui->m_nID;
}

void ACmdUI::setCheck(int check)
{
    if (m_ui)
        m_ui->SetCheck(check);
}

void ACmdUI::setRadio(int on)
{
    if (m_ui)
        m_ui->SetRadio(on ? TRUE : FALSE);
}

AString ACmdUI::menuCaption(const AString& text, const AString& old)
{
    const std::string& t = text.str();
    // Windows-1252 has no lead bytes: a caption always gets its mnemonic marker.
    std::string caption = "&" + t;
    const size_t tab = old.str().find('\t');
    if (tab != std::string::npos)
        caption += old.str().substr(tab);
    return AString(caption);
}

void ACmdUI::setText(const AString& text)
{
    if (!m_ui)
        return;
    if (m_ui->m_pSubMenu) {
        m_ui->SetText(text.c_str());
        return;
    }
    auto* menu = static_cast<CMenu*>(m_ui->m_pMenu);
    if (!menu)
        return; // not a menu item: left unchanged
    const UINT id = m_ui->m_nID;
    char buffer[256] = {};
    MENUITEMINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer;
    if (!menu->GetMenuItemInfo(id, &info, FALSE)) {
        m_ui->SetText(menuCaption(text, AString()).c_str());
        return;
    }
    if (!(info.fType & MFT_OWNERDRAW) || !info.dwItemData) {
        m_ui->SetText(menuCaption(text, AString(buffer)).c_str());
        return;
    }
    // An owner-drawn entry keeps its caption in its item data. The entry is replaced whole, so
    // its grey and check states go along with it.
    auto* item = reinterpret_cast<CIconMenuItem*>(info.dwItemData);
    const AString caption = menuCaption(text, item->getText());
    const UINT state = GetMenuState(menu->GetSafeHmenu(), id, MF_BYCOMMAND);
    const UINT flags = MF_BYCOMMAND | MF_OWNERDRAW |
                       (state == static_cast<UINT>(-1) ? 0u : state & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    if (CIconMenu* owner = item->getOwner()) {
        auto* copy = new CIconMenuItem(*item);
        copy->setText(caption);
        owner->removeItem(item);
        owner->mModifyMenu(menu->GetSafeHmenu(), id, flags, id, copy);
    } else {
        // The data belongs to whoever built the entry: it takes the caption itself, so that no
        // ownerless copy is left behind at every update.
        item->setText(caption);
        menu->ModifyMenu(id, flags, id, reinterpret_cast<ULONG_PTR>(item));
    }
}
