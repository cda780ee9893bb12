// The server end of the link. A subclass overrides the admission operation (`AdmitClient`), the
// message operation (`Dispatch`) and the item table (`DDeAddHSZItem`).
//
// Threads: `Init` starts one socket thread that accepts, reads and writes. Received frames never
// reach the subclass on that thread: they are queued, and the thread that owns the server (the one
// that called `Init`, the host's user-interface thread) runs them by calling `PumpMessages`.
// A host with a message loop installs a wake handler, which the socket thread calls whenever it
// queues work; the handler posts a message to the owner thread, which then pumps.
//
// Order on the owner thread, per client: the admission (`ValidateMsg`, then `AdmitClient` with the
// peer's signature), the connection report (identifier 3), the client's messages in the order they
// were sent, then the departure report (identifier 4; the client is no longer counted by then).
#pragma once

#include "comm/ACMSignature.h"
#include "comm/AClientSocket.h"
#include "comm/ADdeObject.h"

#include <functional>
#include <memory>
#include <string>

class AServerSocket;
struct ACommServerImpl;

class ACommServer : public ADdeObject
{
  public:
    // `Init`'s third number: which transports to open.
    enum : int { kTransportBoth = 0, kTransportTcpOnly = 1, kTransportLocalOnly = 2 };

    explicit ACommServer(const ACMSignature& sig);
    ACommServer(const ACommServer&) = delete;
    ACommServer& operator=(const ACommServer&) = delete;
    ~ACommServer() override;

    // Starts the server once: fills the item table (`DDeAddHSZItem`), listens on TCP port `port`
    // (0: a free port, see `GetTcpPort`; negative: no TCP) and on the local socket named after
    // `service` and `topic`, and starts the socket thread. `reserved` is kept for the peers and
    // not used by this transport; `transports` is one of the values above. Returns 1 when every
    // transport asked for was opened.
    int Init(const ACMSignature& sig, const char* service, const char* topic, int port, int reserved,
             int transports);
    // Ends every connection and stops the socket thread. No departures are reported.
    int Disconnect();
    // Clients admitted and not yet reported gone.
    int CountClient() const;
    // Sends one message to the client of a request: `sock` (TCP) or `conv` (local). The caller
    // keeps the message. 0 when the client is unknown or gone or the message does not encode.
    int SendMsg(uint32_t id, AMsg* msg, AClientSocket* sock, HCONV conv, HDDEDATA* result);
    // Sends a message to the client given, or to every client when none is given.
    int DispatchMessageA(uint32_t id, AMsg* msg, AClientSocket* sock, HCONV conv);

    // The library asks once, in `Init`, which items to enter; the default enters none.
    virtual int DDeAddHSZItem(uint32_t idInst, DDEMessageID* table, int32_t* count);
    // The message operation: a received body (identifiers 3 and 4: connection and departure
    // reports, no body). Runs on the owner thread.
    virtual int Dispatch(uint32_t id, const char* buffer, uint32_t length, int swap, AClientSocket* sock,
                         HCONV conv, HDDEDATA* result);
    // The admission operation: 1 admits. It may write into the signature (a client number);
    // the signature as left is sent back to the peer. The default admits everyone.
    virtual int AdmitClient(ACMSignature& sig);

    // Runs queued work on the calling (owner) thread: waits up to `timeoutMs` (0: not at all,
    // negative: without limit) for something to arrive, then runs everything queued. Returns the
    // number of items run.
    int PumpMessages(int timeoutMs);
    // Called on the socket thread each time work is queued; must only post or signal.
    void SetWakeHandler(std::function<void()> handler);

    int GetTcpPort() const;
    std::string GetLocalPath() const;
    ACMSignature GetSig() const { return m_sig; }

  protected:
    // The library's handlers between the socket thread's queue and the subclass.
    int TcpRcvMsgHandler(AClientSocket* sock, uint32_t id, const char* buffer, uint32_t length, int swap);
    int DdeRcvMsgHandler(AClientSocket* sock, uint32_t id, const char* buffer, uint32_t length, int swap);
    // Decodes a hello and asks the admission operation.
    int ValidateMsg(AClientSocket* sock, const char* buffer, uint32_t length, int swap);

  private:
    friend class AServerSocket;
    friend struct ACommServerImpl;
    void AddConnection(int fd, bool local);

    ACMSignature m_sig;
    std::unique_ptr<ACommServerImpl> m_impl;
};
