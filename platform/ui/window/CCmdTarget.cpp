#include "ui/window/CCmdTarget.h"

#include "ui/window/CWnd.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::findEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            if (entry->pRegistered) {
                if (*entry->pRegistered != 0 && *entry->pRegistered == message)
                    return entry;
                continue;
            }
            if (entry->nMessage == message && entry->nCode == code && id >= entry->nID &&
                id <= entry->nLastID)
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    const UINT message = WM_COMMAND;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            if (entry->pRegistered || entry->nMessage != message || entry->nCode != static_cast<UINT>(code) ||
                id < entry->nID || id > entry->nLastID)
                continue;
            if (handlerInfo) {
                handlerInfo->pTarget = this;
                return TRUE;
            }
            AFX_MSGCALL call{message, 0, 0, 0, id, extra};
            if (code == CN_UPDATE_COMMAND_UI) {
                auto* ui = static_cast<CCmdUI*>(extra);
                if (ui)
                    ui->m_bContinueRouting = FALSE;
                entry->pfn(this, call);
                return ui ? !ui->m_bContinueRouting : TRUE;
            }
            // ON_COMMAND_EX handlers may decline: the search goes on in the base classes' maps.
            if (entry->pfn(this, call))
                return TRUE;
            break;
        }
    }
    return FALSE;
}

void CCmdTarget::BeginWaitCursor()
{
    ++m_waitCursors;
    SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
}

void CCmdTarget::EndWaitCursor()
{
    if (m_waitCursors > 0 && --m_waitCursors == 0)
        SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
}

void CCmdTarget::RestoreWaitCursor()
{
    if (m_waitCursors > 0)
        SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_WAIT)));
}

void CCmdUI::Enable(BOOL on)
{
    m_bEnableChanged = TRUE;
    if (m_pOther && m_pOther->GetSafeHwnd())
        ::EnableWindow(m_pOther->GetSafeHwnd(), on);
}

void CCmdUI::SetCheck(int) {}

void CCmdUI::SetText(LPCSTR text)
{
    if (m_pOther && m_pOther->GetSafeHwnd())
        ::SetWindowText(m_pOther->GetSafeHwnd(), text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    if (!target || m_nID == 0)
        return TRUE;
    m_bEnableChanged = FALSE;
    const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{nullptr};
        if (!target->OnCmdMsg(m_nID, CN_COMMAND, this, &info))
            Enable(FALSE);
    }
    return handled;
}
