/*
 * Keeps the list of embeddable-object servers in two places: a table inside the process and keys
 * in the registry hive. Registering fills both, first the table and then the keys. A lookup asks
 * the table first and falls back to the hive, and creating an object goes from the entry found to
 * its factory or, lacking one, to a function exported by its module. One mutex guards the table
 * and the list of loaded modules; hive keys are read and written outside it. The application lock
 * is a separate atomic counter.
 */
#include "ole/OleServers.h"

#include "ole/OlePackage.h"

#include "win/WinLibrary.h"
#include "win/WinRegistry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
// A function-local static is built on first use, so a registration made during the static
// initialisation of another source file finds the mutex and the table ready.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
// The file-package server is always there.
AOleServerInfo packager()
{
    AOleServerInfo info;
    info.clsid = CLSID_VxPackage;
    info.progId = "Package";
    info.userType = "Package";
    info.shortType = "Package";
    info.factory = &AfxOleCreatePackage;
    info.insertable = false;
    return info;
}
// Callers hold registryMutex while they use the returned reference. The table starts with the
// package entry, which gets no hive keys from here.
std::vector<AOleServerInfo>& registry()
{
    static std::vector<AOleServerInfo> servers{packager()};
    return servers;
}
std::atomic<long> s_lockCount{0};

// Modules loaded for servers stay loaded: objects they made may still run.
struct LoadedModule {
    // The path exactly as registered is the key for reuse: the same module under two spellings
    // counts as two entries.
    std::string path;
    HMODULE module;
};
// Guarded by registryMutex as well.
std::vector<LoadedModule>& modules()
{
    static std::vector<LoadedModule> loaded;
    return loaded;
}

// Longest value the hive keys of a server may hold.
constexpr DWORD kMaxValue = 4096;
// Most verbs read for one server.
constexpr DWORD kMaxVerbs = 64;

std::string keyOf(const CLSID& clsid)
{
    return "CLSID\\" + AfxOleClsidToString(clsid);
}

// Writes the unnamed value of a key, creating the key when needed. A failure is dropped silently,
// so a registration can end up in the table without its keys.
void setDefault(HKEY base, const std::string& sub, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(base, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    // The size handed over counts the terminating zero byte; getDefault cuts it off again.
    RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

// Gives false for a missing key, a failed query or a value that is not a plain string, and leaves
// the output untouched then. readKeys relies on that to keep its defaults.
bool getDefault(const std::string& sub, std::string* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::string buffer(kMaxValue, '\0');
    DWORD size = kMaxValue, type = 0;
    const LONG r = RegQueryValueEx(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // The reported size includes the stored terminator: "Package" comes back as 8 bytes and is cut
    // to 7 characters here.
    buffer.resize(std::min<DWORD>(size, kMaxValue));
    if (const auto nul = buffer.find('\0'); nul != std::string::npos)
        buffer.resize(nul);
    *value = buffer;
    return true;
}

// Deletes a key with everything below it.
void deleteTree(HKEY base, const std::string& sub)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(base, sub.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // Index 0 is asked for on each pass because deleting a subkey moves the next one into its
    // place. The guard ends the loop when a subkey cannot be deleted and would keep coming back.
    for (int guard = 0; guard < 1024; ++guard) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        deleteTree(key, name);
    }
    // The subkeys go first and the handle is closed before the key itself is deleted, since
    // RegDeleteKey does not remove a key that still has subkeys.
    RegCloseKey(key);
    RegDeleteKey(base, sub.c_str());
}

// The old tree is removed before writing. Otherwise a server that went from three verbs to one
// would leave "Verb\1" and "Verb\2" behind, and readKeys would still list them.
void writeKeys(const AOleServerInfo& info)
{
    const std::string key = keyOf(info.clsid);
    deleteTree(HKEY_CLASSES_ROOT, key);
    // readKeys takes this value as the sign that the server exists, so it is written even when the
    // other names are missing.
    setDefault(HKEY_CLASSES_ROOT, key, info.userType.empty() ? info.progId : info.userType);
    if (!info.progId.empty())
        setDefault(HKEY_CLASSES_ROOT, key + "\\ProgID", info.progId);
    if (!info.shortType.empty())
        setDefault(HKEY_CLASSES_ROOT, key + "\\AuxUserType\\2", info.shortType);
    setDefault(HKEY_CLASSES_ROOT, key + "\\MiscStatus", std::to_string(info.miscStatus));
    // Verbs are numbered from 0 without gaps, because the reader stops at the first number it does
    // not find.
    for (std::size_t i = 0; i < info.verbs.size(); ++i)
        setDefault(HKEY_CLASSES_ROOT, key + "\\Verb\\" + std::to_string(i), info.verbs[i]);
    if (!info.module.empty())
        setDefault(HKEY_CLASSES_ROOT, key + "\\InprocServer32", info.module);
    // The presence of the key is the flag; readKeys ignores its content.
    if (info.insertable)
        setDefault(HKEY_CLASSES_ROOT, key + "\\Insertable", "");
}

// Only the main key is required; each other value that is absent keeps the default of the
// structure. Factory and document class are pointers of a running process and are not in the hive,
// so they stay null.
bool readKeys(const CLSID& clsid, AOleServerInfo* info)
{
    const std::string key = keyOf(clsid);
    AOleServerInfo found;
    found.clsid = clsid;
    if (!getDefault(key, &found.userType))
        return false;
    getDefault(key + "\\ProgID", &found.progId);
    getDefault(key + "\\AuxUserType\\2", &found.shortType);
    std::string misc;
    if (getDefault(key + "\\MiscStatus", &misc))
        found.miscStatus = DWORD(std::strtoul(misc.c_str(), nullptr, 10));
    for (DWORD i = 0; i < kMaxVerbs; ++i) {
        std::string verb;
        if (!getDefault(key + "\\Verb\\" + std::to_string(i), &verb))
            break;
        found.verbs.push_back(verb);
    }
    getDefault(key + "\\InprocServer32", &found.module);
    std::string ignored;
    found.insertable = getDefault(key + "\\Insertable", &ignored);
    *info = found;
    return true;
}

} // namespace

std::string AfxOleClsidToString(const CLSID& c)
{
    // The text takes 38 characters and a terminator: two braces, 32 digits and four dashes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", c.Data1, c.Data2,
                  c.Data3, c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6],
                  c.Data4[7]);
    return text;
}

bool AfxOleClsidFromString(const std::string& text, CLSID* clsid)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    // Each position is checked before any conversion, because strtoul alone would accept signs,
    // leading blanks or a short number.
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    auto hex = [&](std::size_t at, std::size_t n) {
        return std::strtoul(text.substr(at, n).c_str(), nullptr, 16);
    };
    CLSID c;
    c.Data1 = uint32_t(hex(1, 8));
    c.Data2 = uint16_t(hex(10, 4));
    c.Data3 = uint16_t(hex(15, 4));
    c.Data4[0] = uint8_t(hex(20, 2));
    c.Data4[1] = uint8_t(hex(22, 2));
    // The last six bytes begin at position 25; for i = 5 the digits at 35 and 36 are read, just
    // before the closing brace at 37.
    for (int i = 0; i < 6; ++i)
        c.Data4[2 + i] = uint8_t(hex(25 + 2 * std::size_t(i), 2));
    if (clsid)
        *clsid = c;
    return true;
}

void AfxOleRegisterServer(const CLSID& clsid, const char* progId, const CRuntimeClass* documentClass)
{
    AOleServerInfo info;
    info.clsid = clsid;
    info.progId = progId ? progId : "";
    info.documentClass = documentClass;
    {
        // This lock ends with the block: the overload called below takes the same mutex, which one
        // thread cannot lock twice.
        std::lock_guard<std::mutex> lock(registryMutex());
        // A later registration of the same class id keeps the names and factory given before.
        for (const AOleServerInfo& s : registry())
            if (s.clsid == clsid) {
                const AOleServerInfo kept = s;
                info.userType = kept.userType;
                info.shortType = kept.shortType;
                info.miscStatus = kept.miscStatus;
                info.verbs = kept.verbs;
                info.factory = kept.factory;
                info.module = kept.module;
            }
    }
    AfxOleRegisterServer(info);
}

void AfxOleRegisterServer(const AOleServerInfo& info)
{
    // Class ids pushed out by the document class rule are collected under the lock, and their hive
    // keys are deleted after it is released.
    std::vector<CLSID> replaced;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto& servers = registry();
        // A null document class matches nothing here; otherwise servers without one would replace
        // each other.
        std::erase_if(servers, [&](const AOleServerInfo& s) {
            const bool gone =
                s.clsid == info.clsid || (info.documentClass && s.documentClass == info.documentClass);
            // The entry's own class id is not collected, since writeKeys clears that tree itself.
            if (gone && !(s.clsid == info.clsid))
                replaced.push_back(s.clsid);
            return gone;
        });
        servers.push_back(info);
    }
    // A document class serves one class id: the keys of the one it served before go too.
    for (const CLSID& old : replaced)
        deleteTree(HKEY_CLASSES_ROOT, keyOf(old));
    writeKeys(info);
}

bool AfxOleUnregisterServer(const CLSID& clsid)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        found = std::erase_if(registry(), [&](const AOleServerInfo& s) { return s.clsid == clsid; }) > 0;
    }
    // A server known from the hive alone counts as registered too, so either place makes the
    // result true.
    AOleServerInfo ignored;
    if (readKeys(clsid, &ignored)) {
        found = true;
        deleteTree(HKEY_CLASSES_ROOT, keyOf(clsid));
    }
    return found;
}

bool AfxOleFindServerOfClass(const CRuntimeClass* documentClass, AOleServerInfo* info)
{
    // Entries without a document class hold null, so a null argument would match the first of
    // them.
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

bool AfxOleFindServer(const CLSID& clsid, AOleServerInfo* info)
{
    {
        // The table comes first because its entries alone carry a factory.
        std::lock_guard<std::mutex> lock(registryMutex());
        for (const AOleServerInfo& s : registry())
            if (s.clsid == clsid) {
                if (info)
                    *info = s;
                return true;
            }
    }
    AOleServerInfo found;
    if (!readKeys(clsid, &found))
        return false;
    if (info)
        *info = found;
    return true;
}

std::vector<AOleServerInfo> AfxOleListServers()
{
    std::vector<AOleServerInfo> out;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        for (const AOleServerInfo& s : registry())
            if (s.insertable)
                out.push_back(s);
    }
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < 4096; ++i) {
            char name[256];
            DWORD length = sizeof name;
            if (RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            CLSID clsid;
            AOleServerInfo info;
            // Keys that are not class ids are passed over, as are ids already listed, so the
            // process's own entry wins over its copy in the hive.
            if (!AfxOleClsidFromString(name, &clsid) ||
                std::any_of(out.begin(), out.end(),
                            [&](const AOleServerInfo& s) { return s.clsid == clsid; }))
                continue;
            if (readKeys(clsid, &info) && info.insertable)
                out.push_back(info);
        }
        RegCloseKey(key);
    }
    std::sort(out.begin(), out.end(),
              [](const AOleServerInfo& a, const AOleServerInfo& b) { return a.userType < b.userType; });
    return out;
}

COleServerObject* AfxOleCreateServerObject(const CLSID& clsid)
{
    AOleServerInfo info;
    if (!AfxOleFindServer(clsid, &info))
        return nullptr;
    if (info.factory)
        return info.factory(clsid);
    // An entry with neither factory nor module can be found by class id but not run.
    if (info.module.empty())
        return nullptr;
    HMODULE module = nullptr;
    {
        // The lock covers search, load and insertion, so two threads asking for one path do not
        // both add it. A failed load is not remembered and is tried again on the next call.
        std::lock_guard<std::mutex> lock(registryMutex());
        for (const LoadedModule& m : modules())
            if (m.path == info.module)
                module = m.module;
        if (!module) {
            module = LoadLibrary(info.module.c_str());
            if (!module)
                return nullptr;
            modules().push_back({info.module, module});
        }
    }
    // The module receives the class id, so one module can serve several classes. A missing export
    // gives null.
    auto create = reinterpret_cast<AOleCreateObjectFn>(GetProcAddress(module, "VxOleCreateObject"));
    return create ? create(&clsid) : nullptr;
}

void AfxOleLockApp()
{
    ++s_lockCount;
}

void AfxOleUnlockApp()
{
    // A failed exchange reloads count, and the loop tests it again. If two threads unlock at a
    // count of 1, one stores 0 and the other sees 0 and stops.
    long count = s_lockCount.load();
    // Never below zero: an unbalanced unlock is ignored.
    while (count > 0 && !s_lockCount.compare_exchange_weak(count, count - 1)) {
    }
}

long AfxOleGetLockCount()
{
    return s_lockCount.load();
}
