/*
 * Resolves window messages and commands to handlers by walking message-map tables from the most
 * derived class to its bases. findEntry puts a per-thread cache in front of searchEntry, while
 * OnCmdMsg does its own uncached walk and also runs the handler it finds. CCmdUI::DoUpdate builds
 * on OnCmdMsg, sending the update code first. Every table must end with an entry whose pfn is
 * null, since the inner loops have no other bound.
 */
#include "ui/window/CCmdTarget.h"

#include "ui/window/CWnd.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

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

namespace
{

// Recent answers of window-message lookups (no code, no id) per class map, on this thread. Maps
// never change, and a registered message's id is never below 0xC000, so an answer for a message
// below it holds while no library was unloaded (its maps' addresses may be reused); registered
// messages are searched every time.
struct MapLookup {
    const AFX_MSGMAP* map = nullptr;
    UINT message = 0;
    const AFX_MSGMAP_ENTRY* entry = nullptr;
};
constexpr std::size_t kLookupSlots = 256;
constexpr UINT kFirstRegisteredMessage = 0xC000;
struct MapLookups {
    std::uint64_t unloads = 0;
    MapLookup slots[kLookupSlots];
};
// Reached through a plain pointer of the initial-exec model (read for every message without a
// call); the table itself lives on the heap, owned by the thread.
[[gnu::tls_model("initial-exec")]] thread_local MapLookups* t_lookups = nullptr;
struct MapLookupsOwner {
    std::unique_ptr<MapLookups> lookups;
    // Runs before the member frees the table, so the plain pointer is not left dangling.
    ~MapLookupsOwner() { t_lookups = nullptr; }
};
thread_local MapLookupsOwner t_lookupsOwner;

MapLookups& mapLookups()
{
    if (!t_lookups) {
        t_lookupsOwner.lookups = std::make_unique<MapLookups>();
        t_lookups = t_lookupsOwner.lookups.get();
    }
    return *t_lookups;
}

} // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::findEntry(UINT message, UINT code, UINT id) const
{
    if (code == 0 && id == 0 && message < kFirstRegisteredMessage) {
        const AFX_MSGMAP* map = GetMessageMap();
        // The mask keeps the index within 0 to 255; different pairs may share a slot, so the slot
        // stores its full key.
        const std::size_t hash =
            ((reinterpret_cast<std::uintptr_t>(map) >> 4) ^ (message * 2654435761u)) & (kLookupSlots - 1);
        MapLookups& lookups = mapLookups();
        if (const std::uint64_t unloads = LibraryUnloadCount(); unloads != lookups.unloads) {
            std::fill(std::begin(lookups.slots), std::end(lookups.slots), MapLookup{});
            lookups.unloads = unloads;
        }
        MapLookup& slot = lookups.slots[hash];
        // A colliding pair overwrites the slot. A null entry is stored too, so a message without a
        // handler is not searched again while its slot lasts.
        if (slot.map != map || slot.message != message || !map)
            slot = MapLookup{map, message, searchEntry(message, code, id)};
        return slot.entry;
    }
    return searchEntry(message, code, id);
}

const AFX_MSGMAP_ENTRY* CCmdTarget::searchEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            // A variable still holding 0 has no id yet and matches nothing, not even message 0.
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
            // The cast mirrors the one in the map macros: CN_UPDATE_COMMAND_UI, -1, is 0xFFFFFFFF
            // on both sides.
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
                // Cleared first, so TRUE afterwards comes from this handler. The result is then
                // FALSE and, unlike a declined command, the base maps are not tried.
                if (ui)
                    ui->m_bContinueRouting = FALSE;
                entry->pfn(this, call);
                return ui ? !ui->m_bContinueRouting : TRUE;
            }
            // ON_COMMAND_EX handlers may decline: the search goes on in the base classes' maps.
            if (entry->pfn(this, call))
                return TRUE;
            // Leaves this table only; a later entry for the same id in it is skipped.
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
    // Calls nest: after two begins the first end leaves the count at 1 and the wait cursor stays,
    // the second restores the arrow. A surplus end does nothing.
    if (m_waitCursors > 0 && --m_waitCursors == 0)
        SetCursor(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
}

void CCmdUI::Enable(BOOL on)
{
    // Recorded even without a window, because DoUpdate reads it to see whether a handler chose a
    // state.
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
    // A state set by a handler that then continued routing is kept. Otherwise the element stays
    // enabled if a command handler exists; passing info makes this a query that runs nothing.
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{nullptr};
        if (!target->OnCmdMsg(m_nID, CN_COMMAND, this, &info))
            Enable(FALSE);
    }
    return handled;
}
