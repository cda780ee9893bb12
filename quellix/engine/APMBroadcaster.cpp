/*
 * Turns a broadcast type into a registered window message and posts it to the host window, or to
 * all top-level windows while no host is known. The constructor fills the table of message numbers
 * once; Broadcast then picks the route by type, and some types also go to the peers, which keep
 * error numbers and forward to clients. Types out of range are dropped.
 */
#include "quellix/engine/APMBroadcaster.h"

namespace
{

// The order the constructor registers the names in.
const unsigned kRegistrationOrder[kBroadcastTypeCount] = {
    kBroadcastUpdateJobque,
    kBroadcastUpdateJobStatus,
    kBroadcastAddJob,
    kBroadcastDeleteJob,
    kBroadcastCPSIPreviewStart,
    kBroadcastCPSIPreviewOnePageDone,
    kBroadcastQuellixError,
    kBroadcastNumOfThread,
    kBroadcastCPSIProgress,
    kBroadcastCPSIDisplayLog,
    kBroadcastCPSIRipOnePageDone,
    kBroadcastPreviewDone,
    kBroadcastAddSetup,
    kBroadcastDeleteSetup,
    kBroadcastUpdateSetup,
    kBroadcastShowAddSetupDlg,
    kBroadcastQuitUIApp,
    kBroadcastSetupProperty,
    kBroadcastShowSaveAs,
    kBroadcastPMTop,
};

} // namespace

APMBroadcaster::APMBroadcaster(HWND hostWindow, APMBroadcastPeers* peers)
    : m_hostWindow(hostWindow), m_peers(peers)
{
    // Stored under the type's value, not its place in the order list, so lookups by type do not
    // depend on that order.
    for (unsigned type : kRegistrationOrder)
        m_messages[type] = RegisterWindowMessage(kPMBroadcastNames[type]);
}

const char* APMBroadcaster::GetMessageName(unsigned type)
{
    return type < kBroadcastTypeCount ? kPMBroadcastNames[type] : "";
}

UINT APMBroadcaster::GetMessageId(unsigned type) const
{
    return type < kBroadcastTypeCount ? m_messages[type] : 0;
}

void APMBroadcaster::post(unsigned type, uint32_t wParam, uint32_t lParam) const
{
    const HWND host = m_hostWindow.load();
    PostMessage(host ? host : HWND_BROADCAST, m_messages[type], wParam, static_cast<LPARAM>(lParam));
}

void APMBroadcaster::Broadcast(unsigned type, uint32_t wParam, uint32_t lParam, int toClients)
{
    if (type >= kBroadcastTypeCount)
        return;
    APMBroadcastPeers* const peers = m_peers.load();
    switch (type) {
    case kBroadcastQuellixError: {
        const auto error = static_cast<int32_t>(lParam);
        // The id is tried as a job's first; only when no job has it is its low half taken as a
        // setup's id.
        if (peers && !peers->StoreJobError(wParam, error))
            peers->StoreSetupError(static_cast<uint16_t>(wParam), error);
        if (peers)
            peers->ForwardToClients(type, wParam, lParam);
        // Peers and clients get the real error number, while the window message carries only the
        // fixed failed bit.
        post(type, wParam, kBroadcastErrorParam);
        return;
    }
    case kBroadcastPMTop:
        // Posted directly because post() would fall back to every window when there is no host.
        if (const HWND host = m_hostWindow.load())
            PostMessage(host, m_messages[type], wParam, static_cast<LPARAM>(lParam));
        return;
    case kBroadcastShowAddSetupDlg:
    case kBroadcastQuitUIApp:
    case kBroadcastSetupProperty:
    case kBroadcastShowSaveAs:
        post(type, wParam, lParam);
        return;
    default:
        post(type, wParam, lParam);
        if (peers && toClients)
            peers->ForwardToClients(type, wParam, lParam);
        return;
    }
}
