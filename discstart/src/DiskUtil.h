#pragma once

// Folders, paths, file existence and the user's language, for the launcher. No procedure reports
// an error: a failing system call gives an empty or zero result.

#include <cstdint>
#include <string>

class ADiscstartApp;

namespace DiskUtil
{

// The Windows folder, ending in a backslash.
std::string GetWindowsFolder();

// The English name of a language id: its low 10 bits are the primary language, the bits above
// the sub-language ("Chinese Traditional", "German", ..., "Other").
std::string GetOsLanguageName(uint16_t langId);

// True when a listing of the (Windows-style) path finds a plain file.
bool FileExists(const ADiscstartApp& app, const std::string& path);

// The path with a backslash appended unless it ends in one; a path in double quotes keeps them,
// with the backslash inside the closing quote.
std::string AddBackslash(const std::string& path);

// mode -1: puts double quotes around a path that neither begins nor ends with one. Any other mode:
// removes the quotes of a path that both begins and ends with one. Otherwise the path is unchanged.
std::string QuotePath(const std::string& path, int mode);

} // namespace DiskUtil
