/*
 * Finds modules beside the binary that holds this code, and remembers the outcome for each pair of
 * file and entry. The lock is held during loading too, so a second thread asking for the same
 * entry waits and then gets the stored result.
 */
#include "linux/ALayerModules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <utility>

std::string vxLayerModulePath(const char* file)
{
    Dl_info info{};
    std::string folder;
    if (::dladdr(reinterpret_cast<void*>(&vxLayerModulePath), &info) && info.dli_fname) {
        folder = info.dli_fname;
        // The slash is kept: "/opt/a/libx.so" gives "/opt/a/". Without a slash the folder is empty
        // and the bare file name is returned.
        const auto slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    }
    return folder + file;
}

void* vxLayerModuleEntry(const char* file, const char* entry, std::string& error)
{
    // Per module and entry: the address, or the reason it is missing.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::pair<void*, std::string>> found;
    std::lock_guard lock(mutex);
    auto [at, isNew] = found.try_emplace({file, entry});
    if (isNew) {
        const std::string path = vxLayerModulePath(file);
        // Loaded for good: a module's libraries may keep threads and exit handlers of their own.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            at->second.first = ::dlsym(module, entry);
            if (!at->second.first)
                at->second.second = path + " has no entry " + entry;
        } else {
            const char* reason = ::dlerror();
            at->second.second = "cannot load " + path + ": " + (reason ? reason : "unknown error");
        }
    }
    // Runs for stored failures as well, so later callers get the same reason; on success `error`
    // is left untouched.
    if (!at->second.first)
        error = at->second.second;
    return at->second.first;
}
