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
#include <sys/types.h>
#include <vector>

// Who is at the other end of a local connection, as the kernel told at connect time.
struct ACommPeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups; // supplementary groups (with the primary one)
};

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
    // The peer's credentials of a local connection (false over TCP, or when the kernel gave none).
    bool GetPeerCredentials(ACommPeerCredentials& out) const;
    // How the log names the client: its computer name and client number once admitted, the
    // transport and the peer (address and port, or process and user).
    std::string Describe() const;

  private:
    friend class ACommServer;
    friend struct ACommServerImpl;

    // Queues bytes for the peer (sends what it can at once). False when the connection is gone or
    // its queue is over its bound or the server's (the connection is then dropped, with a log
    // line).
    bool Send(const uint8_t* data, size_t n, bool* wantWake);
    // Writes queued bytes; false when the connection broke. A drained queue gives its memory back.
    bool Flush();
    bool HasPending();
    // Closes the descriptor; later sends fail.
    void CloseFd();
    // Gives back the memory of unsent answers and of an unfinished frame (a connection dropped).
    void ReleaseBuffers();
    // Memory held for this client: its unfinished frame, its frames waiting for the owner and its
    // unsent answers.
    size_t HeldBytes() const;
    // Sets the bound of unsent answers over all clients and the counter they share (the server's).
    void ShareOutputBound(std::atomic<size_t>* total, size_t bound);
    // Books the capacity of m_out (under m_mutex) in this client's and the shared count.
    void bookOutput();
    std::string describeLocked() const;

    mutable std::mutex m_mutex;
    int m_fd;
    const bool m_local;
    const HCONV m_conv;
    std::string m_out;
    size_t m_outPos = 0;
    bool m_closeAfterFlush = false;
    // Unsent answers' memory, this client's and over all clients (the server's counter).
    std::atomic<size_t> m_outHeld{0};
    std::atomic<size_t>* m_outTotal = nullptr;
    size_t m_outBound = 0;
    ACMSignature m_sig;
    ACommPeerCredentials m_peer;
    bool m_hasPeer = false;
    std::atomic<bool> m_admitted{false};

    // Bytes of this client's frames waiting in the owner's queue (socket thread adds, owner
    // subtracts).
    std::atomic<size_t> m_queuedBytes{0};

    // Receiving side, touched only by the server's socket thread.
    ACommFrameReader m_reader;
    bool m_helloSeen = false;
    bool m_dead = false;
    // When the last bytes arrived (steady clock, milliseconds): a client silent inside a frame
    // for too long is dropped.
    int64_t m_lastRecvMs = 0;
};
