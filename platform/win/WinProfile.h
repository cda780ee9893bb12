#pragma once

// Reading initialisation files ("[section]" lines and "key=value" lines), as programs keep their
// settings in them. Names of sections and keys compare ignoring case; a line starting with ';' is
// a comment; blanks around names and values are dropped and a value in matching double quotes
// loses them. The file name is a Windows path (mapped with vxHostPath). Reads are bounded: a file
// larger than 4 MiB is taken as missing.

#include "win/WinTypes.h"

// The section names, each ended by a zero and the list by a second zero, cut to fit the buffer.
// Returns the characters written, less the last zero; 0 for a missing file.
DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName);
#define GetPrivateProfileSectionNamesA GetPrivateProfileSectionNames

// The value of `key` in the first section named `section` that has it, else `defaultValue`,
// copied zero-ended and cut to fit the buffer. Returns the characters copied, less the zero.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName);
#define GetPrivateProfileStringA GetPrivateProfileString
