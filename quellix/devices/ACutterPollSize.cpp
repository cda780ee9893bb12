// The cutter setup's queued size poll, up to its hand-off to the engine's poll-size manager.

#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APollSizeRequest.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "win/WinKernel.h"

#include <cmath>
#include <memory>
#include <new>

// A request owns its port, so wherever a request is destroyed its port is closed and deleted with
// it.
APollSizeRequest::~APollSizeRequest()
{
    if (port) {
        port->ClosePort(1);
        delete port;
    }
}

int ACutterSetup::NewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                              HDDEDATA__*** result)
{
    return cutterNewPollSize(jobId, window, socket, conv, result);
}

// Returns 1 when the poll has been handed off, otherwise 0. A setup that is not a cutter, is busy,
// is in use by the host or is not active is turned away with its status unchanged.
int ASetup::cutterNewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                              HDDEDATA__*** result)
{
    if (!(GetSetupType() & ASetupCommonRec::kCutter) || !GetCutterRec())
        return 0;
    const int status = GetSetupStatus();
    if ((status & (kBusy | kHostInUse)) || !(status & kActive))
        return 0;
    // From here on, each path that returns 0 sets kActive again; a new failure path must do the
    // same, or the status test above would go on refusing the setup.
    SetSetupStatus(kBusy, 0);
    ASetupCommonRec record = GetCommonRec();
    std::unique_ptr<APort> port(APortMgr::getInstance()->createPort(record.portName.c_str()));
    if (!port || !port->OpenPort(&record, AString())) {
        SetSetupStatus(kActive, 0);
        return 0;
    }
    std::unique_ptr<APollSizeRequest> request(new (std::nothrow) APollSizeRequest());
    // The request does not own the port yet, so the open port has to be closed by hand here; the
    // unique_ptr would merely delete it.
    if (!request) {
        port->ClosePort(1);
        SetSetupStatus(kActive, 0);
        return 0;
    }
    request->socket = socket;
    request->conversation = conv;
    request->resultPlace = result;
    request->created = GetTickCount();
    request->setupId = GetSetupID();
    request->jobId = jobId;
    request->requester = window;
    // Ownership moves to the request here, whose destructor now does the closing.
    request->port = port.release();
    // After a successful hand-off the setup is left busy, since the poll itself is still to come.
    if (vxSetupServices().HandOffPollSize(request))
        return 1;
    // Nobody takes queued polls: the request goes with its port and the setup is free again.
    request.reset();
    // Set after the request is gone, so the port is already closed when the setup becomes
    // available to the next poll.
    SetSetupStatus(kActive, 0);
    return 0;
}

// Runs the poll on a port that stays the caller's: the local connection holds just the library and
// the driver object, and releases both on every return. The size goes into the setup and, where
// the pointers are given, to the caller.
int ASetup::PollSizeOnPort(APort* port, double* width, double* height)
{
    // Loaded from the drivers' folder as every other use of the library; only the object form
    // answers a queued poll.
    ACutterRec* cutter = (GetSetupType() & ASetupCommonRec::kCutter) ? GetCutterRec() : nullptr;
    if (!cutter)
        return APollSizeRequest::kFailed;
    ACutterConnection link;
    if (!link.LoadLibrary(cutter->cutterText1) || !link.HasObjectForm())
        return APollSizeRequest::kFailed;
    ACutterDriver* driver = link.Driver();
    if (!driver)
        return APollSizeRequest::kFailed;
    ACutterDriverRecord record;
    fillCutterRecord(*cutter, record, kCutCmdPollSize, vxSetupServices().HostWindow());
    record.port = port;
    record.portIndex = port ? static_cast<int32_t>(port->getPortIndex()) : 0;
    driver->PollSize(&record, 0);
    double w = record.PolledWidth();
    double h = record.PolledHeight();
    // One unusable value discards both, so no NaN or infinity is stored. The result is then 0 by 0
    // and still counts as answered.
    if (!std::isfinite(w) || !std::isfinite(h))
        w = h = 0.0;
    SetPolledSize(w, h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return APollSizeRequest::kAnswered;
}
