#pragma once

// The RIP process manager: one slot per job being rasterised, the start of the "cpsi" RIP
// program with its parameter and label files, the registered thread messages by which RIP
// processes report back, and the writers of the PostScript pieces put in front of a job.
//
// The slot table is shared by the user-interface thread (messages, starts from the print
// pipeline) and the RIP hand-off thread: every access holds its mutex. RIP processes start in
// the program folder as their own working folder (the engine's current folder never changes)
// and are always reaped: a released slot asks its RIP to end and, when it does not within
// kRipEndWaitMs, ends it.

#include "quellix/engine/ARipParams.h"
#include "win/WinMessage.h"
#include "win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr DWORD kRipEndWaitMs = 3000;

// The registered RIP messages (registered when first asked for).
struct ARipMessages {
    UINT progress, displayLog, error, start, onePageDone, oneBandDone, done, doJob, kill, ripPrint, jobKilled;
};
const ARipMessages& vxRipMessages();

// What a slot holds (a copy for callers and tests).
struct ARipSlotInfo {
    int inUse = 0;
    int printing = 0;
    int32_t jobId = 0;
    uint32_t ripThread = 0;
    int pagesDone = 0;
    int bandsDone = 0;
    std::string outputFile, paramFile, labelFile, tempFolder;
    double width = 0, height = 0;
    bool hasProcess = false;
};

// The slot of a job, or false.
bool vxRipSlotOf(int32_t jobId, ARipSlotInfo* info);
// The used count and the capacity of the table.
int vxRipSlotsUsed();
int vxRipSlotCapacity();

// The channel by which RIP processes reach the calling thread (the engine's loading thread):
// opened once, its system-wide id is what parameter files name as "thread=". 0 on failure.
// Clears what RIPs of an engine that died left in the program folder (parameter and label files,
// scratch folders, each older than a minute), unless a RIP still runs there (another engine
// sharing the folder). The count of entries cleared.
int vxClearDeadRipFiles();
DWORD vxOpenRipChannel();
void vxCloseRipChannel();
// The open channel's id, or 0.
DWORD vxRipChannelId();

// The RIP program (host path); by default "cpsi" in the program folder. Empty restores it.
void vxSetRipProgram(const std::string& path);
std::string vxRipProgram();
// The RIPs' working folder, where their parameter and label files and their scratch folders go:
// "Rip" in the preferences' parent folder (the home), made on demand; when that cannot be
// written (a home in a read-only installation), "vexto-rip-<uid>" in $XDG_RUNTIME_DIR, else in
// $TMPDIR, else in /tmp. Never the program's folder, which its user may not write.
std::string vxRipWorkFolder();
// Puts the working folder elsewhere (a test's folder); empty restores the default.
void vxSetRipWorkFolder(const std::string& path);
// The scratch folder the RIPs use (relative "scratch\<job>" in their working folder) and that is
// removed when the last slot is released: the working folder's "scratch".
std::string vxRipScratchFolder();

// The running RIP count: raised only while below `limit`, in one atomic step (false at the
// limit); lowered never below 0. Both broadcast type 7 with the count.
bool vxTryRaiseRunningRips(int limit);
void vxLowerRunningRips();
int vxRunningRips();

// Starts a RIP for the job of `params` in mode 0 (preview), 1 (output) or 2 (output without
// label; 1 when the label is on). 1 when the process started.
int PMStartRip(ARipParams* params, int mode, int sideCut);
int PMStartRipPreview(ARipParams* params);
int PMStartRipOutput(ARipParams* params, int sideCut);
int PMStartRipNoLabel(ARipParams* params);
// Asks the job's RIP to end, releases its slot and reaps the process. 0 without slot.
int PMKillRip(int32_t jobId);
void PMKillAllRips();
// Handles one registered RIP message; 1 when it was one, else 0 ("WM_CPSIDoJob" gives 0).
int PMDllMsgDispatch(MSG* message);

// The pieces put in front of a job's stream; each returns 0 on success, a negative value on
// failure (the file is closed).
int PMStreamBegin(const char* path);
int PMStreamEnd(const char* path);
int PMStreamColorSpace(const char* path, int useCIEColor);
int PMStreamColorantTransfer(const char* path, const char* name, const float* values, int count);
int PMStreamImageProcedures(const char* path);
// The image-procedure text.
const std::string& vxImageProcedureText();

// Appends the bytes of the "PSM" resource `name` of a module: a null module is the engine's own,
// whose one resource "HkImage" is the image-procedure text; another module answers through its
// exported kPsmResourceEntry (null when it has no such resource). A missing resource fails (-1).
using APsmResourceEntry = const char* (*)(const char* name, std::size_t* size);
inline constexpr const char* kPsmResourceEntry = "VxPsmResource";
int PMStreamResource(const char* path, HMODULE module, const char* name);
