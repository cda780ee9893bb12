/*
 * Loads Windows-named libraries as shared objects of the host. LoadLibrary tries the paths from
 * vxLibraryCandidates in turn and records the requested name under the module handle.
 * GetProcAddress needs that record to turn an ordinal into an entry name, and
 * vxLibraryResourceModule derives its answer from it; FreeLibrary removes it. g_mutex guards the
 * record but is not held while a library is opened or closed, so code run by the library at that
 * moment may call back in here.
 */
#include "win/WinLibrary.h"

#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

std::atomic<std::uint64_t> g_libraryUnloads{0};

namespace
{

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Base name without folder and without a ".dll" extension, lower-cased.
std::string baseName(const std::string& windowsName)
{
    // A colon also ends the folder part, so "C:x.dll" gives "x". Only ".dll" is cut off:
    // "View.OCX" becomes "view.ocx".
    const auto sep = windowsName.find_last_of("\\/:");
    std::string file = sep == std::string::npos ? windowsName : windowsName.substr(sep + 1);
    const auto dot = file.rfind('.');
    if (dot != std::string::npos && lower(file.substr(dot)) == ".dll")
        file.resize(dot);
    return lower(file);
}

// Which library each loaded module is, for the ordinal table.
std::mutex g_mutex;
// The caller holds g_mutex. The map is never destroyed, so it can still be used while static
// objects are torn down at exit.
std::map<HMODULE, std::string>& modules()
{
    static auto* m = new std::map<HMODULE, std::string>;
    return *m;
}

} // namespace

std::vector<std::string> vxLibraryCandidates(const std::string& windowsName)
{
    const auto sep = windowsName.find_last_of("\\/:");
    // A bare name is looked for in the program folder only. With a folder given, the separator is
    // kept, so "C:\" stays a root.
    const std::string folder =
        sep == std::string::npos ? vxProgramFolder() : vxHostPath(windowsName.substr(0, sep + 1));
    std::string file = sep == std::string::npos ? windowsName : windowsName.substr(sep + 1);
    const auto dot = file.rfind('.');
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    // "Tools.v2.dll" gives "Tools.v2.so" and then "libTools.v2.so", in that order of preference. A
    // name without a dot is treated the same way; one with another extension keeps its file name
    // and is the single candidate.
    if (dot == std::string::npos || lower(file.substr(dot)) == ".dll") {
        const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
        std::vector<std::string> out;
        for (const std::string& name : {stem + ".so", "lib" + stem + ".so"})
            out.push_back(vxHostPath(vxWinPath(dir) + name));
        return out;
    }
    return {vxHostPath(vxWinPath(dir) + file)};
}

std::string vxOrdinalEntry(const std::string& windowsName, unsigned ordinal)
{
    // The imaging library's file identification, called by ordinal.
    static const struct {
        const char* library;
        unsigned ordinal;
        const char* entry;
    } table[] = {{"ltfil80n", 100, "L_FileInfo"}};
    // Folder, case and ".dll" do not matter for the match. No match gives an empty string, which
    // GetProcAddress reports as ERROR_PROC_NOT_FOUND.
    const std::string base = baseName(windowsName);
    for (const auto& row : table)
        if (base == row.library && ordinal == row.ordinal)
            return row.entry;
    return {};
}

std::string vxLibraryResourceModule(HMODULE module)
{
    std::lock_guard guard(g_mutex);
    const auto it = modules().find(module);
    if (it == modules().end())
        return {};
    const auto sep = it->second.find_last_of("\\/:");
    std::string file = sep == std::string::npos ? it->second : it->second.substr(sep + 1);
    const auto dot = file.rfind('.');
    // Unlike baseName this cuts any extension, so "View.ocx" gives "view"; a name whose only dot
    // comes first is kept whole.
    if (dot != std::string::npos && dot > 0)
        file.resize(dot);
    return lower(file);
}

HMODULE LoadLibrary(LPCSTR fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const std::string& candidate : vxLibraryCandidates(fileName)) {
        struct stat st {
        };
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // RTLD_NOW makes unresolved functions fail the load here and not at a later call;
        // RTLD_LOCAL keeps the library's symbols from serving libraries loaded after it. A failed
        // open moves on to the next candidate.
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            auto module = static_cast<HMODULE>(handle);
            std::lock_guard guard(g_mutex);
            modules()[module] = fileName;
            return module;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string entry;
    const auto value = reinterpret_cast<std::uintptr_t>(procName);
    // As on Windows, a pointer value up to 0xFFFF is an ordinal and must not be read as text. A
    // null name counts as ordinal 0.
    if (value <= 0xFFFF) {
        std::lock_guard guard(g_mutex);
        const auto it = modules().find(module);
        if (it != modules().end())
            entry = vxOrdinalEntry(it->second, static_cast<unsigned>(value));
    } else {
        entry = procName;
    }
    void* symbol = entry.empty() ? nullptr : ::dlsym(module, entry.c_str());
    // dlsym also searches the libraries this one depends on; an entry is the module's own only
    // when it lies in the module itself (a plug-in without the entry must not find the core's).
    if (symbol) {
        link_map* own = nullptr;
        link_map* found = nullptr;
        Dl_info info{};
        // If either query fails, the owner is unknown and the symbol is dropped as well.
        if (::dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
            !::dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || own != found)
            symbol = nullptr;
    }
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    {
        std::lock_guard guard(g_mutex);
        // Erased before dlclose, because a later load may get the same handle value and its new
        // record must not be lost.
        modules().erase(module);
    }
    const int closed = ::dlclose(module);
    // Counted after the close with release order, so a thread that reads the new value with
    // acquire order also sees the effects of the unload. A failed close counts too.
    g_libraryUnloads.fetch_add(1, std::memory_order_release);
    return closed == 0 ? 1 : 0;
}
