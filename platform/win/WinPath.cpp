#include "win/WinPath.h"

#include "linux/AUserFolders.h"
#include "vxutil/AFilePath.h"
#include "win/WinKernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

struct PathState {
    std::mutex mutex;
    std::map<char, std::string> driveRoots; // upper-case letter -> host folder
    bool programResolved = false;
    std::string realProgram;     // /proc/self/exe
    std::string programOverride; // folder, empty when none
};

PathState& pathState()
{
    static PathState* s = new PathState; // never destroyed: usable from destructors at exit
    return *s;
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

bool exists(const std::string& path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// True for "a/b/c" (an optional trailing slash): no empty, "." or ".." component.
bool plainComponents(std::string_view rest)
{
    if (rest.empty() || rest.front() == '/')
        return false;
    if (rest.back() == '/')
        rest.remove_suffix(1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        const auto slash = rest.find('/', pos);
        const std::string_view part =
            rest.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    return true;
}

std::string joinPath(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    if (folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// The entry of `folder` whose name matches `name` ignoring case; the first in byte order when
// several do, so the answer does not depend on the directory's order.
std::string findNoCase(const std::string& folder, std::string_view name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        if (equalNoCase(entry->d_name, name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

std::string realProgramPath(PathState& s)
{
    if (!s.programResolved) {
        s.programResolved = true;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        s.realProgram = n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
        if (const char* env = std::getenv("VX_PROGRAM_DIR"); env && *env && s.programOverride.empty())
            s.programOverride = env;
    }
    return s.realProgram;
}

std::string folderPart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The utility library's paths map through this layer as soon as it is loaded.
[[maybe_unused]] const bool g_hooksInstalled = [] {
    AFilePath::setHostPathMapper(&vxHostPath);
    AFilePath::setProgramFolderFunction(&vxProgramFolder);
    return true;
}();

} // namespace

std::string vxUserFolder()
{
    return vxUserFolderPath();
}

void vxSetDriveRoot(char drive, const std::string& hostFolder)
{
    if (!isDriveLetter(drive))
        return;
    PathState& s = pathState();
    std::lock_guard guard(s.mutex);
    std::string folder = hostFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        s.driveRoots.erase(upperAscii(drive));
    else
        s.driveRoots[upperAscii(drive)] = folder;
}

std::string vxDriveRoot(char drive)
{
    if (!isDriveLetter(drive))
        return {};
    const char letter = upperAscii(drive);
    {
        PathState& s = pathState();
        std::lock_guard guard(s.mutex);
        if (const auto it = s.driveRoots.find(letter); it != s.driveRoots.end())
            return it->second;
    }
    if (letter == 'Z')
        return "/";
    return vxUserFolder() + "/drives/" + static_cast<char>(letter - 'A' + 'a');
}

namespace
{

// A Windows path split into the host folder it starts from and the rest (slashes already turned):
// false for a UNC path, which is returned whole in `rest`.
bool splitPath(std::string_view windowsPath, std::string& base, std::string& rest)
{
    std::string path(windowsPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
        base = vxDriveRoot(path[0]);
        rest = path.substr(2);
    } else if (path.rfind("//", 0) == 0) {
        rest = path; // UNC: no host meaning
        return false;
    } else if (!path.empty() && path[0] == '/') {
        base = "/";
        rest = path.substr(1);
    } else {
        rest = path;
    }
    return true;
}

// The host path that names the file when every component exists as spelled; empty when the
// path has empty, "." or ".." components. After a drive letter the components start behind its
// slash ("C:\\Jobs" gives "/Jobs").
std::string spelledPath(const std::string& base, const std::string& rest)
{
    std::string_view plain(rest);
    if (!base.empty())
        while (!plain.empty() && plain.front() == '/')
            plain.remove_prefix(1);
    if (!plainComponents(plain))
        return std::string();
    const bool slashed = plain.back() == '/';
    std::string whole = joinPath(base, plain.substr(0, plain.size() - (slashed ? 1 : 0)));
    if (slashed && whole.back() != '/')
        whole += '/';
    return whole;
}

} // namespace

std::string vxHostPathAsSpelled(std::string_view windowsPath)
{
    std::string base;
    std::string rest;
    if (!splitPath(windowsPath, base, rest))
        return rest;
    return spelledPath(base, rest);
}

std::string vxHostPath(std::string_view windowsPath)
{
    std::string base; // folder the remaining components are relative to
    std::string rest;
    if (!splitPath(windowsPath, base, rest))
        return rest;

    // A path that exists as spelled needs no correction: one look instead of one per component
    // (the walk below would find every component under its own spelling and give the same text).
    const std::string whole = spelledPath(base, rest);
    if (!whole.empty() && exists(whole))
        return whole;

    // Walk the components, correcting the case of those that exist under another spelling.
    std::string result = base;
    bool lookingUp = true;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        const auto slash = rest.find('/', pos);
        const std::string_view part =
            std::string_view(rest).substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? rest.size() + 1 : slash + 1;
        if (part.empty())
            continue;
        std::string name(part);
        if (lookingUp && part != "." && part != "..") {
            const std::string exact = joinPath(result, part);
            if (!exists(exact)) {
                const std::string found = findNoCase(result, part);
                if (found.empty())
                    lookingUp = false;
                else
                    name = found;
            }
        }
        result = joinPath(result, name);
    }
    if (!rest.empty() && rest.back() == '/' && !result.empty() && result.back() != '/')
        result += '/';
    return result;
}

std::string vxWinPath(std::string_view hostPath)
{
    std::string path(hostPath);
    if (!path.empty() && path[0] == '/') {
        char bestDrive = 'Z';
        std::string bestRoot = "/";
        for (char letter = 'A'; letter <= 'Y'; ++letter) {
            std::string root = vxDriveRoot(letter);
            const bool under = path == root || (path.rfind(root, 0) == 0 && path.size() > root.size() &&
                                                (root.back() == '/' || path[root.size()] == '/'));
            if (under && root.size() > bestRoot.size()) {
                bestDrive = letter;
                bestRoot = std::move(root);
            }
        }
        std::string rest = bestRoot == "/" ? path : path.substr(bestRoot.size());
        if (rest.empty())
            rest.push_back('/');
        std::string windows;
        windows.reserve(rest.size() + 2);
        windows.push_back(bestDrive);
        windows.push_back(':');
        windows.append(rest);
        path = std::move(windows);
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string vxProgramPath()
{
    PathState& s = pathState();
    std::lock_guard guard(s.mutex);
    const std::string real = realProgramPath(s);
    if (s.programOverride.empty())
        return real;
    const auto slash = real.find_last_of('/');
    return joinPath(s.programOverride, slash == std::string::npos ? real : real.substr(slash + 1));
}

std::string vxProgramFolder()
{
    return folderPart(vxProgramPath());
}

void vxSetProgramFolder(const std::string& hostFolder)
{
    PathState& s = pathState();
    std::lock_guard guard(s.mutex);
    realProgramPath(s);
    s.programOverride = hostFolder;
    while (s.programOverride.size() > 1 && s.programOverride.back() == '/')
        s.programOverride.pop_back();
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size)
{
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string path = vxWinPath(vxProgramPath());
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
