#pragma once

// A queued size poll of a cutter: made by the cutter setup's `NewPollSize`, handed to the engine's
// poll-size manager (through `ASetupServices::HandOffPollSize`), worked on by a cutter command
// thread that asks the driver for the loaded media's size, and answered to its requester later.
// Whoever holds the request owns it and its open port.

#include <atomic>
#include <cstdint>

class AClientSocket;
class AConv;
class APort;
class CWnd;
struct HDDEDATA__;

class APollSizeRequest
{
  public:
    // State: the command thread works; the driver answered; the poll failed.
    static constexpr int kWorking = 4;
    static constexpr int kAnswered = 1;
    static constexpr int kFailed = 2;

    APollSizeRequest() = default;
    APollSizeRequest(const APollSizeRequest&) = delete;
    APollSizeRequest& operator=(const APollSizeRequest&) = delete;
    // Closes and deletes the port the request still holds.
    virtual ~APollSizeRequest();

    AClientSocket* socket = nullptr;     // the link client that asked, or null
    AConv* conversation = nullptr;       // the conversation that asked, or null
    HDDEDATA__*** resultPlace = nullptr; // where a DDE answer goes, as the requester gave it
    uint32_t created = 0;                // tick count at creation
    uint16_t setupId = 0;
    uint32_t jobId = 0;
    double result[2] = {0.0, 0.0}; // width, height
    std::atomic<int> state{kWorking};
    APort* port = nullptr; // opened for the poll
    CWnd* requester = nullptr;
};
