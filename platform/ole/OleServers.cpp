#include "ole/OleServers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<AOleServerInfo>& registry()
{
    static std::vector<AOleServerInfo> servers;
    return servers;
}
std::atomic<long> s_lockCount{0};
} // namespace

void AfxOleRegisterServer(const CLSID& clsid, const char* progId, const CRuntimeClass* documentClass)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& servers = registry();
    std::erase_if(servers, [&](const AOleServerInfo& s) {
        return s.clsid == clsid || (documentClass && s.documentClass == documentClass);
    });
    servers.push_back(AOleServerInfo{clsid, progId ? progId : "", documentClass});
}

bool AfxOleUnregisterServer(const CLSID& clsid)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    return std::erase_if(registry(), [&](const AOleServerInfo& s) { return s.clsid == clsid; }) > 0;
}

bool AfxOleFindServerOfClass(const CRuntimeClass* documentClass, AOleServerInfo* info)
{
    if (!documentClass)
        return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    for (const AOleServerInfo& s : registry()) {
        if (s.documentClass == documentClass) {
            if (info)
                *info = s;
            return true;
        }
    }
    return false;
}

void AfxOleLockApp()
{
    ++s_lockCount;
}

void AfxOleUnlockApp()
{
    long count = s_lockCount.load();
    // Never below zero: an unbalanced unlock is ignored.
    while (count > 0 && !s_lockCount.compare_exchange_weak(count, count - 1)) {
    }
}

long AfxOleGetLockCount()
{
    return s_lockCount.load();
}
