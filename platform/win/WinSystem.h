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

// Whether a byte starts a two-byte character in the system's ANSI code page (1252, Western: never)
// and in a given code page (932 Japanese, 936 Simplified Chinese, 949 Korean, 950 Traditional
// Chinese; never in the others).
BOOL IsDBCSLeadByte(BYTE byte);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
