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

class AClientSocket {
public:
    AClientSocket(int fd, bool local, HCONV conv);
    AClientSocket(const AClientSocket&) = delete;
    AClientSocket& operator=(const AClientSocket&) = delete;
    ~AClientSocket();

    // A copy of the signature the client was admitted with.
    ACMSignature GetSig() const;
    // True for a connection over the local socket (a DDE conversation in the system's terms).
    bool IsLocal() const { return local_; }
    // The conversation handle of a local connection; null over TCP.
    HCONV GetConversation() const { return local_ ? conv_ : nullptr; }
    bool IsAdmitted() const { return admitted_.load(); }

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

    mutable std::mutex mutex_;
    int fd_;
    const bool local_;
    const HCONV conv_;
    std::string out_;
    size_t outPos_ = 0;
    bool closeAfterFlush_ = false;
    ACMSignature sig_;
    std::atomic<bool> admitted_{false};

    // Receiving side, touched only by the server's socket thread.
    ACommFrameReader reader_;
    bool helloSeen_ = false;
    bool dead_ = false;
};
