/*
 * Helpers for folder names, language names and file checks on Windows-style paths. FileExists()
 * relies on the app to map a path to the host, and AddBackslash() uses QuotePath() to take quotes
 * off and put them back.
 */
#include "discstart/DiskUtil.h"

#include "discstart/ADiscstartApp.h"
#include "discstart/DiscSystem.h"

#include <sys/stat.h>

namespace DiskUtil
{

std::string GetWindowsFolder()
{
    char buffer[144] = {};
    unsigned n = discWindowsDirectory(buffer, sizeof buffer);
    // A result of the buffer's size or more is the size needed, not a length, so the buffer holds
    // no folder and the root is returned.
    if (n == 0 || n >= sizeof buffer)
        return "\\";
    std::string folder(buffer, n);
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string GetOsLanguageName(uint16_t langId)
{
    // The low ten bits are the language and the rest the sub-language: 0x0804 splits into 4 and 2,
    // "Chinese Simplified".
    const unsigned primary = langId & 0x3FF;
    const unsigned sub = langId >> 10;
    switch (primary) {
    case 4:
        return sub == 1 ? "Chinese Traditional" : sub == 2 ? "Chinese Simplified" : "Chinese Other";
    case 7:
        return "German";
    case 9:
        return "English";
    case 10:
        return "Spanish";
    case 12:
        return "French";
    case 16:
        return "Italian";
    case 17:
        return "Japanese";
    case 18:
        return "Korean";
    case 22:
        return "Portuguese";
    default:
        return "Other";
    }
}

bool FileExists(const ADiscstartApp& app, const std::string& path)
{
    struct stat st {
    };
    const std::string host = app.hostPath(path);
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AddBackslash(const std::string& path)
{
    const bool quoted = path.size() >= 2 && path.front() == '"' && path.back() == '"';
    // The quotes come off first so that the backslash lands inside them: "C:\A" in quotes becomes
    // "C:\A\" in quotes. An empty path becomes a single backslash.
    std::string p = quoted ? QuotePath(path, 0) : path;
    if (p.empty() || p.back() != '\\')
        p += '\\';
    return quoted ? QuotePath(p, -1) : p;
}

std::string QuotePath(const std::string& path, int mode)
{
    const bool first = !path.empty() && path.front() == '"';
    const bool last = !path.empty() && path.back() == '"';
    // Mode -1 adds quotes only when neither end has one; any other mode strips a complete pair. A
    // lone quote character is returned unchanged.
    if (mode == -1) {
        if (!first && !last)
            return "\"" + path + "\"";
        return path;
    }
    if (first && last && path.size() >= 2)
        return path.substr(1, path.size() - 2);
    return path;
}

} // namespace DiskUtil
