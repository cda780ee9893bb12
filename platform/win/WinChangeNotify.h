#pragma once

// Folder change notification on inotify.
//
// FindFirstChangeNotification watches a folder (and, with watchSubtree, the folders below it that
// exist when the watch starts). The handle is a kernel object: a wait on it is satisfied once a file
// in the folder was closed after writing or was moved in (also a folder created or removed when the
// filter asks for folder names, a file removed or renamed when it asks for file names).
// FindNextChangeNotification clears the signal to wait for the next change; changes in between are
// not lost (the signal is set again at once). A watched folder that disappears signals the handle,
// and FindNextChangeNotification then fails with ERROR_FILE_NOT_FOUND. All handles of the process
// share one inotify instance and one thread that reads it; the thread starts with the first
// handle and is joined when the last one is closed. Only the events the filter asks for wake a
// handle, also when another handle watches the same folder with another filter.
//
// The names of the files that were closed after writing or moved into the watched folder itself
// (not its subfolders), in the order of their events, are kept with the handle until taken with
// vxTakeChangedFiles; a folder's file is complete when its name arrives. At most kMaxChangedFiles
// names are kept; when more arrive, or the kernel's own queue overflowed, the names are dropped
// and `overflowed` tells the caller to list the folder instead.
//
// To stop a waiting thread at once, wait on the notification and a wake handle (an event) together
// with WaitForMultipleObjects and signal the wake handle.

#include "win/WinHandle.h"
#include "win/WinTypes.h"

#include <string>
#include <vector>

inline constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;
inline constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;
inline constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;
inline constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x008;
inline constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;

// INVALID_HANDLE_VALUE with ERROR_PATH_NOT_FOUND when the folder does not exist.
HANDLE FindFirstChangeNotification(LPCSTR pathName, BOOL watchSubtree, DWORD notifyFilter);
#define FindFirstChangeNotificationA FindFirstChangeNotification
BOOL FindNextChangeNotification(HANDLE changeHandle);
BOOL FindCloseChangeNotification(HANDLE changeHandle);

inline constexpr std::size_t kMaxChangedFiles = 65536;

struct AChangedFiles {
    std::vector<std::string> names; // file names without folder, in event order
    bool overflowed = false;        // names were lost: list the folder
};
// Takes the names gathered so far (empty for a handle that is not a change notification). Take
// them after FindNextChangeNotification, so that an event between the two signals again.
AChangedFiles vxTakeChangedFiles(HANDLE changeHandle);
