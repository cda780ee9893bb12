// The server end of the link. A subclass overrides the admission operation (`AdmitClient`), the
// message operation (`Dispatch`) and the item table (`DDeAddHSZItem`).
//
// Threads: `Init` starts one socket thread that accepts, reads and writes. Received frames never
// reach the subclass on that thread: they are queued, and the thread that owns the server (the one
// that called `Init`, the host's user-interface thread) runs them by calling `PumpMessages`.
// A host with a message loop installs a wake handler, which the socket thread calls whenever it
// queues work; the handler posts a message to the owner thread, which then pumps.
//
// Bounds: the frames of one client that wait for the owner hold at most about `kQueueBound` bytes,
// those of all clients about `kQueueTotalBound`; past either the socket thread stops reading (TCP
// then holds the senders back) until the owner has run enough of them. Nothing is dropped or
// reordered for that. The memory held for unfinished frames and unread answers over all clients
// is bounded by `Limits::memory`: past it the client holding the most is dropped first, with a log
// line, until the rest fits. A client silent for `Limits::frameIdleMs` inside a frame is dropped;
// connections past `Limits::connections` are closed at once. Memory of clients that left goes
// back to the system.
//
// Sending (`SendMsg`, `DispatchMessageA`) is safe from any thread.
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
    // `Init`'s last number: which transports to open.
    enum : int { kTransportBoth = 0, kTransportTcpOnly = 1, kTransportLocalOnly = 2 };
    // The TCP port of the production link when `Init` is given 0, unless the environment variable
    // "VX_COMM_PORT" names another (1 to 65535; "0" there asks the system for a free port).
    static constexpr int kDefaultPort = 47810;
    // `Init`'s port for "any free port" (tests and self-checks; read it back with `GetTcpPort`).
    static constexpr int kFreePort = 0x10000;
    // Received bytes of one client that may wait for the owner before its reading pauses.
    static constexpr size_t kQueueBound = 8u << 20;
    // The same over all clients.
    static constexpr size_t kQueueTotalBound = 32u << 20;
    // Tasks posted to the owner (`PostToOwner`) that may wait; further ones are not kept.
    static constexpr size_t kMaxPostedTasks = 65536;

    struct Limits {
        // Memory for unfinished frames and unread answers over all clients.
        size_t memory = 64u << 20;
        // Open connections (admitted or not).
        size_t connections = 256;
        // How long a client may stay silent inside a frame.
        int frameIdleMs = 30000;
    };

    // The port that `Init` takes for 0 (see kDefaultPort); 0 means a free port.
    static int DefaultPort();

    explicit ACommServer(const ACMSignature& sig);
    ACommServer(const ACommServer&) = delete;
    ACommServer& operator=(const ACommServer&) = delete;
    ~ACommServer() override;

    // Starts the server once: fills the item table (`DDeAddHSZItem`), listens on TCP port `port`
    // (0: the default port, see kDefaultPort; kFreePort: a free one, see `GetTcpPort`; negative:
    // no TCP; a port in use fails with a log line naming it) and on the local socket named after
    // `service`, `topic` and the TCP port (servers on other ports have sockets of their own; see
    // vxCommLocalPath), and starts the socket thread. `reserved` is kept for the peers and
    // not used by this transport; `transports` is one of the values above. Returns 1 when every
    // transport asked for was opened.
    int Init(const ACMSignature& sig, const char* service, const char* topic, int port, int reserved,
             int transports);
    // Ends every connection and stops the socket thread. No departures are reported.
    int Disconnect();
    // Clients admitted and not yet reported gone.
    int CountClient() const;
    // The admitted client of a request: `sock` (TCP) or the one of `conv` (local); null when gone.
    // The pointer stays valid on the owner thread until the client's departure has run.
    AClientSocket* FindClient(AClientSocket* sock, HCONV conv) const;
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
    // Queues a task that the owner runs in `PumpMessages`, in order with the clients' messages.
    // Safe from any thread and takes no lock of the caller's: a thread holding locks of its own
    // hands work to the owner this way. False when too many tasks wait (it is not kept).
    bool PostToOwner(std::function<void()> task);

    // The bounds; set before `Init`.
    void SetLimits(const Limits& limits);
    Limits GetLimits() const;
    int GetTcpPort() const;
    // Bytes of received frames waiting for the owner, over all clients.
    size_t GetQueuedBytes() const;
    // Memory held for unfinished frames and unread answers, over all clients (as the socket
    // thread last counted it), and the connections open.
    size_t GetHeldBytes() const;
    int GetConnectionCount() const;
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
