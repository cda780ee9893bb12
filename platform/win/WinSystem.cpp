#include "win/WinSystem.h"

#include "win/WinKernel.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

BOOL GetUserName(LPSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    passwd pw{};
    passwd* found = nullptr;
    char scratch[1024];
    if (::getpwuid_r(::getuid(), &pw, scratch, sizeof scratch, &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    if (name.empty())
        if (const char* user = std::getenv("USER"))
            name = user;
    if (name.empty())
        name = "user";
    // The length here includes the terminator, as GetUserName reports it.
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + 1);
    return 1;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (!info)
        return;
    const long pages = ::sysconf(_SC_PAGESIZE);
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = pages > 0 ? static_cast<DWORD>(pages) : 4096;
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
}

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    if (!status)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    const long total = ::sysconf(_SC_PHYS_PAGES);
    const long avail = ::sysconf(_SC_AVPHYS_PAGES);
    status->dwLength = sizeof *status;
    status->dwTotalPhys = total > 0 && page > 0 ? static_cast<std::uint64_t>(total) * page : 0;
    status->dwAvailPhys = avail > 0 && page > 0 ? static_cast<std::uint64_t>(avail) * page : 0;
    status->dwMemoryLoad =
        status->dwTotalPhys ? static_cast<DWORD>(100 - status->dwAvailPhys * 100 / status->dwTotalPhys) : 0;
}

BOOL GetVersionEx(OSVERSIONINFO* info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 1381;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
}

DWORD GetVersion()
{
    // Major version in the low byte, minor in the next; the top bit clear means Windows NT.
    return (1381u << 16) | 4u;
}

LANGID vxLangIdOfLocale(const char* locale)
{
    static const struct {
        const char* prefix;
        LANGID id;
    } table[] = {
        {"en_GB", 0x0809}, {"en_US", 0x0409}, {"en", 0x0409},    {"de_CH", 0x0807}, {"de_AT", 0x0C07},
        {"de", 0x0407},    {"fr_CA", 0x0C0C}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C}, {"fr", 0x040C},
        {"it", 0x0410},    {"es", 0x0C0A},    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"sv", 0x041D},
        {"da", 0x0406},    {"nb", 0x0414},    {"no", 0x0414},    {"fi", 0x040B},    {"pt_BR", 0x0416},
        {"pt", 0x0816},    {"ja", 0x0411},    {"zh_TW", 0x0404}, {"zh", 0x0804},    {"ko", 0x0412},
        {"pl", 0x0415},    {"cs", 0x0405},    {"hu", 0x040E},    {"ru", 0x0419},    {"el", 0x0408},
        {"tr", 0x041F},
    };
    if (!locale)
        return 0x0409;
    const std::string name(locale);
    for (const auto& row : table) {
        const std::size_t n = std::strlen(row.prefix);
        if (name.compare(0, n, row.prefix) == 0 &&
            (name.size() == n || name[n] == '_' || name[n] == '.' || name[n] == '@'))
            return row.id;
    }
    return 0x0409;
}

LANGID GetUserDefaultLangID()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(var); value && *value)
            return vxLangIdOfLocale(value);
    return 0x0409;
}

LANGID GetSystemDefaultLangID()
{
    return GetUserDefaultLangID();
}

LCID GetUserDefaultLCID()
{
    return GetUserDefaultLangID(); // sort order 0 (default)
}
