#pragma once

// System information: user name, processors, memory, the system version (always reported as
// Windows NT 4.0, so callers take their NT branches) and the user's language from the locale.
// The computer name is GetComputerName in WinKernel.h.

#include "win/WinTypes.h"

using LANGID = WORD;
using LCID = DWORD;

// The login name (getpwuid, else $USER, else "user"); the size protocol of GetComputerName.
BOOL GetUserName(LPSTR buffer, LPDWORD size);
#define GetUserNameA GetUserName

struct SYSTEM_INFO {
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
};
void GetSystemInfo(SYSTEM_INFO* info);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    std::uint64_t dwTotalPhys;
    std::uint64_t dwAvailPhys;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
BOOL GetVersionEx(OSVERSIONINFO* info);
#define GetVersionExA GetVersionEx
#define OSVERSIONINFOA OSVERSIONINFO
DWORD GetVersion();

// Language of the user's locale (LC_ALL, LC_MESSAGES, LANG; "C"/"POSIX" is US English) as a
// Windows language id: primary language in the low 10 bits, sub-language above.
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
// The language id of a locale name such as "de_DE.UTF-8" (0x0409 for names not known).
LANGID vxLangIdOfLocale(const char* locale);
