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

bool AfxOleFindServer(const CLSID& clsid, AOleServerInfo* info)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    for (const AOleServerInfo& s : registry()) {
        if (s.clsid == clsid) {
            if (info)
                *info = s;
            return true;
        }
    }
    return false;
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

bool AfxOleCanExitApp()
{
    return s_lockCount.load() == 0;
}

std::string AfxOleClassIdText(const CLSID& clsid)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", clsid.Data1,
                  clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3],
                  clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
    return text;
}
