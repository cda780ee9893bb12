#pragma once

// Child processes: started with posix_spawn (arguments, a working folder, only standard input,
// output and error inherited), waited on as kernel objects (WaitForSingleObject on the handle is
// satisfied when the child has ended), their exit code read, and ended cooperatively.
//
// One reaper thread (started with the first child, joined at exit) collects every child when it
// ends, also when its handle was closed before, so no child stays a zombie. A child that ends
// normally has its exit status as exit code; one ended by a signal 128 + the signal, or the code
// given to vxEndProcess when that ended it.
//
// Cooperative end (vxEndProcess): SIGTERM, then SIGKILL when the child has not
// ended within the grace time. Only this process's own children are signalled, and never after
// they were collected (the number could name another process by then).

#include "win/WinHandle.h"
#include "win/WinTypes.h"

#include <string>
#include <vector>

inline constexpr LONG ERROR_BAD_FORMAT = 11;

// Starts `program` (a host path) with `arguments` (after the program name) in `workingFolder`
// (empty: the current folder). Returns the process handle, or null with the last error:
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_FORMAT (not an executable file),
// ERROR_PATH_NOT_FOUND (working folder), ERROR_OUTOFMEMORY.
HANDLE vxStartProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, DWORD* processId = nullptr);

// vxStartProcess with the child's standard output on `outputFd` and its standard error on
// `errorFd` (each -1: inherited). The descriptors stay the caller's.
HANDLE vxStartProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingFolder, int outputFd, int errorFd,
                                DWORD* processId = nullptr);

// How a child started by vxStartProcessEx is bound to this process.
enum AProcessFlags : unsigned {
    // The child is killed (SIGKILL) when this process dies, however it dies: it is started by a
    // thread that lives as long as the process, and asks the kernel for the signal before its
    // program runs (a process that died before that is never run).
    kProcessDiesWithParent = 1,
    // The child leads a process group of its own; vxEndProcess signals the whole group, so what
    // the child started itself ends with it.
    kProcessOwnGroup = 2,
};

// vxStartProcessWithOutput with `flags` (AProcessFlags).
HANDLE vxStartProcessEx(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingFolder, int outputFd, int errorFd, unsigned flags,
                        DWORD* processId = nullptr);

// STILL_ACTIVE while the child runs; 0 and ERROR_INVALID_HANDLE for a handle that is no process.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the child cooperatively (see above) and waits until it has ended; its exit code becomes
// `exitCode` when a signal ended it. Non-zero on success.
BOOL vxEndProcess(HANDLE process, UINT exitCode, DWORD graceMs);
