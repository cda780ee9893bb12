#include "ui/menu/WinAccel.h"

#include "ui/controls/ControlDefs.h"
#include "ui/resources/AResources.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace
{

std::mutex g_lock;
std::map<std::uintptr_t, std::vector<ui::AAccelerator>> g_tables; // guarded by g_lock
std::uintptr_t g_nextHandle = 0x100;                              // guarded by g_lock

} // namespace

HACCEL CreateAcceleratorTable(const std::vector<ui::AAccelerator>& entries)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const std::uintptr_t handle = g_nextHandle++;
    g_tables.emplace(handle, entries);
    return reinterpret_cast<HACCEL>(handle);
}

HACCEL LoadAccelerators(const char* module, UINT id, std::string* error)
{
    const ui::AResourceSet* set = ui::AResourceSet::find(module ? module : "", error);
    const ui::AAcceleratorTable* table = set ? set->accelerators(static_cast<int>(id), error) : nullptr;
    return table ? CreateAcceleratorTable(table->entries) : nullptr;
}

bool GetAcceleratorEntries(HACCEL table, std::vector<ui::AAccelerator>* entries)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto found = g_tables.find(reinterpret_cast<std::uintptr_t>(table));
    if (found == g_tables.end())
        return false;
    if (entries)
        *entries = found->second;
    return true;
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_tables.erase(reinterpret_cast<std::uintptr_t>(table)) > 0 ? TRUE : FALSE;
}

namespace
{

bool held(int virtualKey)
{
    return GetKeyState(virtualKey) < 0;
}

// Whether a key pressed without Ctrl or Alt makes a character (space, digits, letters, the
// punctuation keys, the number pad's digits and signs).
bool makesCharacter(WPARAM key)
{
    return key == VK_SPACE || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') ||
           (key >= 0x60 && key <= 0x6F && key != 0x6C) || (key >= 0xBA && key <= 0xC0) ||
           (key >= 0xDB && key <= 0xDF) || key == 0xE2;
}

// Whether the window with the keyboard focus takes typed characters (an edit control, a view
// whose tool takes text): it says so in its answer to WM_GETDLGCODE.
bool focusTakesCharacters(MSG* message)
{
    HWND focus = GetFocus();
    return focus && (::SendMessage(focus, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message)) &
                     DLGC_WANTCHARS) != 0;
}

} // namespace

BOOL TranslateAccelerator(HWND window, HACCEL table, MSG* message)
{
    if (!window || !message)
        return FALSE;
    const UINT kind = message->message;
    const bool keyDown = kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN;
    const bool character = kind == WM_CHAR || kind == WM_SYSCHAR;
    if (!keyDown && !character)
        return FALSE;
    std::vector<ui::AAccelerator> entries;
    if (!GetAcceleratorEntries(table, &entries))
        return FALSE;
    uint8_t modifiers = 0;
    if (held(VK_SHIFT))
        modifiers |= ui::kAccelShift;
    if (held(VK_CONTROL))
        modifiers |= ui::kAccelControl;
    if (held(VK_MENU))
        modifiers |= ui::kAccelAlt;
    const auto key = static_cast<std::uint16_t>(message->wParam);
    // Keys that type characters belong to a window that takes them: accelerators without Ctrl
    // or Alt leave them alone there.
    const bool typing = !(modifiers & (ui::kAccelControl | ui::kAccelAlt)) &&
                        (keyDown ? makesCharacter(message->wParam) : message->wParam >= 0x20) &&
                        focusTakesCharacters(message);
    for (const ui::AAccelerator& entry : entries) {
        if (typing && !(entry.flags & (ui::kAccelControl | ui::kAccelAlt)))
            continue;
        if (entry.key == 0 || entry.key != key || message->wParam > 0xFFFF)
            continue;
        const bool virtualKey = (entry.flags & ui::kAccelVirtKey) != 0;
        if (keyDown) {
            const uint8_t wanted = entry.flags & (ui::kAccelShift | ui::kAccelControl | ui::kAccelAlt);
            if (!virtualKey || wanted != modifiers)
                continue;
        } else if (virtualKey || (entry.flags & ui::kAccelAlt) != (modifiers & ui::kAccelAlt)) {
            continue;
        }
        ::SendMessage(window, WM_COMMAND, MAKEWPARAM(entry.command, 1), 0);
        return TRUE;
    }
    return FALSE;
}
