#include "tavion/ui/ACmdUI.h"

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
    if (!m_ui->m_pMenu)
        return; // not a menu item: left unchanged
    m_ui->SetText(menuCaption(text, AString()).c_str());
}
