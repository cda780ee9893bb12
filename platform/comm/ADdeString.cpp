/*
 * Keeps DDE instances and their reference-counted names in one process-wide registry behind a
 * single mutex. An instance must exist before names can enter it; a name then lives until its
 * references run out or its instance is ended. Lookups by handle also compare the instance, so a
 * handle presented with another instance's identifier counts as unknown.
 */
#include "comm/ADdeString.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{
struct Entry {
    uint32_t inst;
    std::string name;
    int refs;
};

struct Registry {
    std::mutex mutex;
    uint32_t nextInst = 1;
    // Handles are counter values cast to pointers, not addresses to dereference. Starting at 1
    // leaves null free to mean no handle.
    uintptr_t nextHandle = 1;
    std::map<uintptr_t, Entry> entries;
    std::map<uint32_t, bool> instances;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool sameName(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

HSZ toHandle(uintptr_t v)
{
    return reinterpret_cast<HSZ>(v);
}
uintptr_t fromHandle(HSZ h)
{
    return reinterpret_cast<uintptr_t>(h);
}
} // namespace

uint32_t DdeInitializeA()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    uint32_t id = r.nextInst++;
    r.instances[id] = true;
    return id;
}

void DdeUninitialize(uint32_t idInst)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.instances.erase(idInst);
    // Names go whatever their reference count. `erase` returns the next iterator, which keeps the
    // loop valid after a removal.
    for (auto it = r.entries.begin(); it != r.entries.end();)
        it = it->second.inst == idInst ? r.entries.erase(it) : std::next(it);
}

HSZ DdeCreateStringHandleA(uint32_t idInst, const char* name, int /*codePage*/)
{
    if (!name)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.instances.count(idInst))
        return nullptr;
    // The first spelling is kept: after "Price", a request for "PRICE" returns the same handle
    // with `refs` at 2, and two frees are then needed to remove it.
    for (auto& [handle, entry] : r.entries)
        if (entry.inst == idInst && sameName(entry.name, name)) {
            ++entry.refs;
            return toHandle(handle);
        }
    uintptr_t handle = r.nextHandle++;
    r.entries[handle] = Entry{idInst, name, 1};
    return toHandle(handle);
}

int DdeFreeStringHandle(uint32_t idInst, HSZ hsz)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.entries.find(fromHandle(hsz));
    if (it == r.entries.end() || it->second.inst != idInst)
        return 0;
    if (--it->second.refs <= 0)
        r.entries.erase(it);
    return 1;
}

uint32_t DdeQueryStringA(uint32_t idInst, HSZ hsz, char* buffer, uint32_t max, int /*codePage*/)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.entries.find(fromHandle(hsz));
    if (it == r.entries.end() || it->second.inst != idInst)
        return 0;
    const std::string& name = it->second.name;
    if (buffer && max > 0) {
        // One byte is kept for the terminator: "Quote" with `max` 4 stores "Quo" and still returns
        // 5, so the caller can tell that it was cut.
        size_t n = std::min<size_t>(name.size(), max - 1);
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<uint32_t>(name.size());
}
