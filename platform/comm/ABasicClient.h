// The client end of the link over TCP or the local socket. `Connect*` presents the client's
// signature and waits for the server's admission; afterwards a reader thread queues what the
// server sends, and the owner thread runs it through `RcvMsgHandler` by calling `PumpMessages`.
// When the server goes, identifier 4 is delivered with no body.
#pragma once

#include "comm/ACMSignature.h"
#include "comm/AMsg.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ABasicClient
{
  public:
    explicit ABasicClient(const ACMSignature& sig = ACMSignature());
    ABasicClient(const ABasicClient&) = delete;
    ABasicClient& operator=(const ABasicClient&) = delete;
    virtual ~ABasicClient();

    // Connects and is admitted (1), or is refused, times out or fails (0). Port 0 is the link's
    // default port (ACommServer::DefaultPort).
    int ConnectTcp(const char* host, int port, int timeoutMs = 5000);
    // Over the local socket of the server on TCP port `port` (0: the link's default port), else
    // of one without TCP.
    int ConnectLocal(const char* service, const char* topic, int timeoutMs = 5000, int port = 0);
    // Is admitted over a socket already connected (one another process connected and handed
    // over); the client owns the descriptor from then on, also when this fails.
    int Adopt(int fd, int timeoutMs = 5000);
    // Ends the connection and joins the reader thread.
    void Close();
    bool IsConnected() const { return m_connected.load(); }

    // The signature as the server answered it (with the client number it gave).
    ACMSignature GetSig() const;
    // The signature this client presents.
    const ACMSignature& GetOwnSig() const { return m_own; }
    void SetOwnSig(const ACMSignature& sig) { m_own = sig; }

    // Encodes and sends one message; 0 when not connected, the message does not encode, or the
    // connection broke.
    int SendMsg(uint32_t id, AMsg* msg);
    // Sends a body as it is.
    int SendBody(uint32_t id, const void* body, uint32_t length);

    // Runs what arrived, as `PumpMessages` of the server does. Returns the number run.
    int PumpMessages(int timeoutMs);
    void SetWakeHandler(std::function<void()> handler);

    // Receives one message from the server (identifier 4: the server has gone).
    virtual int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap);

  private:
    struct Frame {
        uint32_t id;
        std::vector<uint8_t> body;
        bool swap;
    };
    int Start(int fd, int timeoutMs);
    void Reader();
    void Push(Frame f);

    ACMSignature m_own;
    ACMSignature m_answered;
    mutable std::mutex m_sigMutex;
    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    std::mutex m_sendMutex;
    std::vector<uint8_t> m_sendBuffer; // under m_sendMutex
    std::thread m_reader;
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::deque<Frame> m_queue;
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;
};
