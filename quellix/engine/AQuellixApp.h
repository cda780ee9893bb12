#pragma once

// The production core's life cycle: its application object, the engine-wide objects and module
// state, and the exported start, periodic check and shut-down that the host calls on its
// user-interface thread.
//
// The job database, the poll-size manager, the communication server and the RIP slots join the
// steps as they are built; until then they are null and their steps are skipped.

#include "framework/CWinApp.h"
#include "vxutil/AString.h"
#include "win/WinLibrary.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>

class ACMSignature;
class AJobDatabase;
class APMBroadcaster;
class APollSizeMgr;
struct DeviceIDRecord;

// The library's application object: one per process, made when the library loads. It never
// takes the host program's place as the current application.
class AQuellixApp : public CWinApp
{
  public:
    AQuellixApp();
};

// Platform classes.
inline constexpr int kPlatformNT = 1;
inline constexpr int kPlatformWin32s = 2;
inline constexpr int kPlatformWin95 = 3;

// Service bits of the first flag word that the life cycle reads.
inline constexpr uint16_t kServiceSharingLibrary = 0x001;
inline constexpr uint16_t kServiceAgedLogs = 0x200;
inline constexpr uint16_t kServiceCommServer = 0x100;

// The module state (one per process). Set up by AQuellixApp's constructor; changed by the life
// cycle on the host's thread. The broadcaster is read by any thread.
struct AQuellixModuleState {
    std::atomic<APMBroadcaster*> broadcaster{nullptr};
    APollSizeMgr* pollSizeMgr = nullptr;
    void* commServer = nullptr;
    CWinApp* hostApp = nullptr;
    HWND hostWindow = nullptr;
    DWORD loadingThreadId = 0;
    AString computerName;
    int platformClass = kPlatformNT;
    HMODULE sharingLibrary = nullptr;
    std::atomic<int16_t> runningRips{0};
    uint32_t lastSave = 0;
    int checkBusy = 0;
    int sharePending = 1;
};
AQuellixModuleState& vxQuellixState();

// The platform class of an operating-system version word (GetVersion's layout): top bit clear
// is the NT family; set, a major version above 3 is the Windows 95 family, else Win32s.
int vxPlatformClassOf(DWORD versionWord);

extern AJobDatabase* gCoreJobDB;

extern "C" {
// Starts the engine; 1 when it runs, 0 on failure (and when it runs already: nothing changes).
int QuellixInit(int serviceFlags, int fileTypeFlags, ACMSignature* signature, DeviceIDRecord* device,
                CWinApp* hostApp, int threadLimit);
// The periodic check; 1 (a nested call returns 1 at once).
int QuellixCheck();
// Shuts the engine down and frees everything; 1.
int QuellixExit();
// 1 when the thread message was one of the RIP messages and was handled, else 0.
int PMDllMsg(MSG* message);
// 1 when the host may end (no job busy).
int PMCanQuit();
}
