#include "ui/menu/WinAccel.h"

#include "ui/resources/AResources.h"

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
