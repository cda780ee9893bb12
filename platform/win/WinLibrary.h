#pragma once

#include <atomic>
#include <cstdint>

// Dynamic libraries on dlopen.
//
// A library name given in the Windows form maps to host files with vxLibraryCandidates: the
// folder part goes through vxHostPath (drive letters, backslashes, case-insensitive names); a file
// name without a folder is looked for in the program folder. The file name's extension ".dll" (any
// case; a name without an extension is taken as "X.dll") is replaced, giving "X.so" and then
// "libX.so"; any other extension is kept as given. The first candidate that exists is loaded.
//
// GetProcAddress finds an entry by name among the module's own (not those of the libraries it
// depends on); the few ordinals callers use are mapped to named entries
// (vxOrdinalEntry). FreeLibrary unloads (dlclose). Failures give null or 0 with the last error:
// ERROR_MOD_NOT_FOUND for a library that is missing or does not load, ERROR_PROC_NOT_FOUND for an
// entry the library lacks, ERROR_INVALID_HANDLE for a null module.

#include "win/WinTypes.h"

#include <string>
#include <vector>

using FARPROC = void (*)();

inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;

// The host files tried for a library name, in order.
std::vector<std::string> vxLibraryCandidates(const std::string& windowsName);
// The resource module of a loaded library: its file name without folder and extension, in lower
// case ("" for a module not loaded through LoadLibrary).
std::string vxLibraryResourceModule(HMODULE module);
// The named entry an ordinal of a library stands for ("" when the ordinal is not known).
std::string vxOrdinalEntry(const std::string& windowsName, unsigned ordinal);

HMODULE LoadLibrary(LPCSTR fileName);
#define LoadLibraryA LoadLibrary
#define AfxLoadLibrary LoadLibrary
// `procName` is an entry name, or an ordinal in its low word (high bits zero).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// How many times FreeLibrary unloaded a library so far (caches of addresses inside libraries,
// such as static tables, start over when it moves). Read inline: lookups check it every time.
extern std::atomic<std::uint64_t> g_libraryUnloads;
inline std::uint64_t LibraryUnloadCount()
{
    return g_libraryUnloads.load(std::memory_order_acquire);
}
#define AfxFreeLibrary FreeLibrary
