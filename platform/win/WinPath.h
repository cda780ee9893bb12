#pragma once

// Where the system's Windows-style paths live on this host, and where the program is.
//
// Drives. Every drive letter maps to a host folder:
//   - Z: is the host's root folder, so any host path has a Windows form ("/opt/x" <-> "Z:\opt\x");
//   - any other letter maps, unless set with vxSetDriveRoot, to "<user folder>/drives/<letter>"
//     (for example C: to "~/.config/vexto/drives/c").
//
// Windows path to host path (vxHostPath): backslashes become slashes, "X:\rest" becomes the
// drive's folder followed by rest; a path without a drive stays as it is (absolute paths are on
// the host root, relative ones relative to the current folder). Then each component that does not
// exist with the given spelling is looked up case-insensitively (ASCII letters) among the existing
// entries of its folder, as Windows compares names; the first component found in neither spelling
// and all after it are kept as given. UNC paths ("\\server\share") have no host meaning and are
// only converted to slashes.
//
// Host path to Windows path (vxWinPath): an absolute path takes the drive whose folder is its
// longest leading match, else Z:; slashes become backslashes.
//
// The program. vxProgramPath is the running executable (/proc/self/exe). Hosts and tests may put
// the program in another folder: vxSetProgramFolder(folder), or the environment variable
// VX_PROGRAM_DIR read at first use; the executable's file name is kept. GetModuleFileName reports
// the program in its Windows form, so callers that cut it at backslashes find the program folder
// and its parent.
//
// Loading this library makes AFilePath::hostPath and AFilePath::GetExecutableDir use
// vxHostPath and vxProgramFolder.
//
// Per-user folder (registry hive and user-writable files): the Linux layer's (vxUserFolderPath,
// linux/AUserFolders.h).

#include "win/WinTypes.h"

#include <string>
#include <string_view>

std::string vxUserFolder();

// Sets the host folder of a drive letter (A to Z, either case); an empty folder restores the default.
void vxSetDriveRoot(char drive, const std::string& hostFolder);
std::string vxDriveRoot(char drive);

std::string vxHostPath(std::string_view windowsPath);
// The host path `windowsPath` names when it exists as spelled, without looking at the disk (empty
// for a path with empty, "." or ".." components). A caller that is about to open or stat the file
// anyway tries this first and falls back to vxHostPath when it is not there: the same file, one
// look fewer.
std::string vxHostPathAsSpelled(std::string_view windowsPath);
std::string vxWinPath(std::string_view hostPath);

// Host path of the running program and its folder.
std::string vxProgramPath();
std::string vxProgramFolder();
// Moves the program (for path purposes) into `hostFolder`; empty restores the real folder.
void vxSetProgramFolder(const std::string& hostFolder);

// The Windows form of the program's path for a null module. Copies at most size - 1 characters
// and a terminating zero; returns the number of characters copied, or `size` with
// ERROR_INSUFFICIENT_BUFFER when the path was cut. Modules other than the program are not known
// here (0, ERROR_MOD_NOT_FOUND).
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
#define GetModuleFileNameA GetModuleFileName
