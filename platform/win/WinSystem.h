#pragma once

// System information: the system version (always reported as Windows NT 4.0, so callers take
// their NT branches) and the user's language from the locale.
// The computer name is GetComputerName in WinKernel.h.

#include "win/WinTypes.h"

using LANGID = WORD;
DWORD GetVersion();

// Language of the user's locale (LC_ALL, LC_MESSAGES, LANG; "C"/"POSIX" is US English) as a
// Windows language id: primary language in the low 10 bits, sub-language above.
LANGID GetUserDefaultLangID();
// The language id of a locale name such as "de_DE.UTF-8" (0x0409 for names not known).
LANGID vxLangIdOfLocale(const char* locale);
