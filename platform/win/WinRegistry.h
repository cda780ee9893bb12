#pragma once

// The registry calls the system makes, over the process's hive (ARegHive).
//
// Where the hive lives is chosen once per process, before the first call, or changed by tests:
//   - by default, the file "registry.hive" in the per-user folder (vxUserFolder(), WinPath.h);
//   - ARegistry::useHiveFile(path) for another file;
//   - ARegistry::useMemoryHive() for a fresh hive that lives only in memory (tests).
//
// A file-backed hive is written through the safe replace helper (a new file renamed over the old
// one), so a crash leaves the old or the new hive whole. Changes are made in memory and kept as
// pending; the file is written at RegFlushKey, when the last open key is closed (unless the file
// was written less than the writer's delay before), at exit (and ARegistry::flush), and otherwise
// by a writer thread at most kDefaultFlushDelayMs after the first change not yet written. A crash loses at
// most those pending changes, never the file. Several processes may share the file: a write is made under an
// advisory lock on "<hive>.lock" and, when another process changed the file since it was read, replays the
// pending changes over the file's content, so no process loses another's change; reads pick up the other
// process's file the same way. A damaged hive file is renamed aside ("<hive>.damaged-<seconds>"), reported on
// stderr and through ARegistry::loadError(), and the registry starts empty.
//
// Results follow the Win32 conventions: ERROR_SUCCESS or an error code; value reads use the
// size-query protocol (null data with a size pointer reports the size; a buffer too small gives
// ERROR_MORE_DATA and the needed size). Handles are checked: an unknown handle gives
// ERROR_INVALID_HANDLE, a handle whose key was deleted ERROR_KEY_DELETED, and a call the handle's
// access mask does not allow ERROR_ACCESS_DENIED. All calls are thread-safe.
//
// Key paths use backslashes; one trailing backslash is ignored; empty components are refused
// (ERROR_BAD_PATHNAME). Volatile keys are stored like the others.

#include "win/ARegHive.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <string>

// Predefined root keys; always open, closing them does nothing.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Key options and the creation disposition.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize);
LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY key, LPCSTR valueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY key, LPCSTR subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                  LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD dataSize);
// Writes the pending changes now; ERROR_CANTWRITE when the file cannot be written (they stay pending).
LONG RegFlushKey(HKEY key);

#define RegCreateKeyExA RegCreateKeyEx
#define RegOpenKeyExA RegOpenKeyEx
#define RegQueryValueExA RegQueryValueEx
#define RegSetValueExA RegSetValueEx
#define RegDeleteValueA RegDeleteValue
#define RegDeleteKeyA RegDeleteKey
#define RegEnumKeyExA RegEnumKeyEx
#define RegEnumValueA RegEnumValue

// Choice of the process's hive. Switching closes every open handle (they become invalid).
class ARegistry
{
  public:
    // A fresh, empty hive kept in memory only.
    static void useMemoryHive();
    // The hive stored in `path` (loaded now; a missing file is an empty hive).
    static void useHiveFile(const std::string& path);
    // The file in use; empty for a memory hive.
    static std::string hivePath();
    // Why the last load found the file damaged or unreadable; empty when it loaded cleanly.
    static std::string loadError();
    // Number of open (non-predefined) handles; for leak checks in tests.
    static std::size_t openHandleCount();

    // The longest time a change waits in memory before the writer thread writes it.
    static constexpr unsigned kDefaultFlushDelayMs = 2000;
    // Writes what is pending and stops the writer thread (it starts again with the next change).
    static void flush();
    // Changes the writer's delay (tests).
    static void setFlushDelay(unsigned milliseconds);
    // Number of times this process wrote the hive file.
    static std::size_t fileWriteCount();
};
