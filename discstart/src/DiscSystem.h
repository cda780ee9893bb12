#pragma once

// The two system facts the launcher asks for that the platform layer does not give: the Windows
// folder and the user's default language.
//
// The Windows folder is "C:\WINDOWS", which the path layer places under the per-user folder
// (drives/c/WINDOWS) unless drive C: is mapped elsewhere.
//
// The language id is made from the locale the user runs under (LC_ALL, else LC_MESSAGES, else
// LANG): the language part gives the primary language ("de" 7, "en" 9, "nl" 19, ...), and for
// Chinese the region gives the sub-language (Taiwan, Hong Kong and Macau 1, else 2). No locale,
// "C" and "POSIX" count as US English.

#include <cstdint>
#include <string>

// Copies the Windows folder (without a trailing backslash) and a terminating zero into `buffer`;
// returns its length, or the size needed (with the zero) when `size` is too small.
unsigned discWindowsDirectory(char* buffer, unsigned size);

uint16_t discUserDefaultLangId();
// The id for a locale name such as "de_DE.UTF-8".
uint16_t discLangIdFromLocale(const std::string& locale);
