#pragma once

// The status broadcaster: tells the host program of every change by posting registered window
// messages, one registered name per broadcast type (PMBroadcastType and kPMBroadcastNames).
//
// The message numbers are registered in the constructor and never change afterwards; the host
// window is atomic (the engine learns it after it made the broadcaster). So Broadcast may be
// called on any thread: it only reads them and posts (PostMessage does not wait for the
// receiver).
//
// What a broadcast reaches beyond the host (the jobs and setups that keep an error number, the
// production server's clients) comes through APMBroadcastPeers; a peer that does not exist yet is
// null and simply not reached.

#include "quellix/records/QuellixProtocol.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>

// The job status bit "failed": the lParam of every posted error message.
inline constexpr uint32_t kBroadcastErrorParam = 0x800000;

class APMBroadcastPeers
{
  public:
    virtual ~APMBroadcastPeers() = default;
    // Stores an error number in the job of that id; false when there is no such job.
    virtual bool StoreJobError(uint32_t jobId, int32_t error) = 0;
    // Stores an error number in the setup of that id; false when there is no such setup.
    virtual bool StoreSetupError(uint16_t setupId, int32_t error) = 0;
    // Sends the matching message to every connected client (when the production server runs).
    virtual void ForwardToClients(unsigned type, uint32_t wParam, uint32_t lParam) = 0;
};

class APMBroadcaster
{
  public:
    // `hostWindow` is the host application's main window (null: none); `peers` may be null.
    explicit APMBroadcaster(HWND hostWindow = nullptr, APMBroadcastPeers* peers = nullptr);

    void Broadcast(unsigned type, uint32_t wParam, uint32_t lParam, int toClients);

    // The registered message number of a type (0 outside 0..19).
    UINT GetMessageId(unsigned type) const;
    HWND GetHostWindow() const { return m_hostWindow.load(); }
    // The window that receives the broadcasts from now on (null: every window).
    void SetHostWindow(HWND window) { m_hostWindow.store(window); }
    void SetPeers(APMBroadcastPeers* peers) { m_peers.store(peers); }

    // The registered name of a type ("" outside 0..19).
    static const char* GetMessageName(unsigned type);

  private:
    void post(unsigned type, uint32_t wParam, uint32_t lParam) const;

    UINT m_messages[kBroadcastTypeCount] = {};
    std::atomic<HWND> m_hostWindow;
    std::atomic<APMBroadcastPeers*> m_peers;
};
