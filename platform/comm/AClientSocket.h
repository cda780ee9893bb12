// The server's end of one client connection, over TCP or over the local socket. The server owns
// it; message operations receive it as "the client socket" of a request. It holds the signature
// the client was admitted with.
#pragma once

#include "comm/ACMSignature.h"
#include "comm/ACommFrameReader.h"
#include "comm/ACommTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AClientSocket
{
  public:
    AClientSocket(int fd, bool local, HCONV conv);
    AClientSocket(const AClientSocket&) = delete;
    AClientSocket& operator=(const AClientSocket&) = delete;
    ~AClientSocket();

    // A copy of the signature the client was admitted with.
    ACMSignature GetSig() const;
    // True for a connection over the local socket (a DDE conversation in the system's terms).
    bool IsLocal() const { return m_local; }
    // The conversation handle of a local connection; null over TCP.
    HCONV GetConversation() const { return m_local ? m_conv : nullptr; }
    bool IsAdmitted() const { return m_admitted.load(); }
    // True for a TCP connection whose peer address is a loopback address of this computer.
    bool IsLoopback() const;

  private:
    friend class ACommServer;
    friend struct ACommServerImpl;

    // Queues bytes for the peer (sends what it can at once). False when the connection is gone or
    // its queue is over its bound (the connection is then dropped).
    bool Send(const uint8_t* data, size_t n, bool* wantWake);
    // Writes queued bytes; false when the connection broke.
    bool Flush();
    bool HasPending();
    // Closes the descriptor; later sends fail.
    void CloseFd();

    mutable std::mutex m_mutex;
    int m_fd;
    const bool m_local;
    const HCONV m_conv;
    std::string m_out;
    size_t m_outPos = 0;
    bool m_closeAfterFlush = false;
    ACMSignature m_sig;
    std::atomic<bool> m_admitted{false};

    // Bytes of this client's frames waiting in the owner's queue (socket thread adds, owner
    // subtracts).
    std::atomic<size_t> m_queuedBytes{0};

    // Receiving side, touched only by the server's socket thread.
    ACommFrameReader m_reader;
    bool m_helloSeen = false;
    bool m_dead = false;
};
