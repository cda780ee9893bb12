#pragma once

// Thread messages across processes.
//
// A thread that other processes post to opens its channel: a local datagram socket in the
// abstract namespace named "vx-thread-<id>", where <id> is the thread's system-wide id (the
// kernel's thread id, unique on the machine while the thread lives). A sender in any process
// writes one datagram with the message's name, wParam and lParam; the channel's reader takes
// it, registers the name (RegisterWindowMessage) and posts the message into the owning
// thread's queue, where GetMessage/PeekMessage give it like any posted thread message.
//
// Only datagrams from processes of the same user are taken (the kernel reports the sender's
// credentials); malformed datagrams are dropped and counted. A datagram is at most
// kMaxChannelDatagram bytes; names are 1 to 255 characters.

#include "win/WinMessage.h"
#include "win/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

inline constexpr std::size_t kMaxChannelName = 255;
inline constexpr std::size_t kMaxChannelDatagram = 4 + 1 + kMaxChannelName + 8 + 8;

// The calling thread's system-wide id.
DWORD vxSystemThreadId();

// Posts the registered message `name` with wParam and lParam to the thread whose channel is
// named by `systemThreadId`. Waits at most `timeoutMs` when the receiver's socket is full.
// FALSE with ERROR_INVALID_THREAD_ID when no such channel is open, ERROR_INVALID_PARAMETER for
// an empty or too long name, ERROR_TIMEOUT when the receiver stays full.
BOOL vxPostThreadMessageAcross(DWORD systemThreadId, const char* name, WPARAM wParam, LPARAM lParam,
                               DWORD timeoutMs = 1000);

// Encodes and decodes one datagram (used by the channel and its tests). `encode` returns the
// datagram's length, 0 for a bad name; `decode` returns false for a malformed datagram.
std::size_t vxEncodeChannelDatagram(const char* name, WPARAM wParam, LPARAM lParam,
                                    unsigned char (&out)[kMaxChannelDatagram]);
bool vxDecodeChannelDatagram(const unsigned char* data, std::size_t size, char (&name)[kMaxChannelName + 1],
                             WPARAM* wParam, LPARAM* lParam);

// The channel of the thread that makes it; messages go to that thread's queue. Closing (the
// destructor) stops and joins the reader within its poll interval.
class AThreadChannel
{
  public:
    AThreadChannel();
    ~AThreadChannel();
    AThreadChannel(const AThreadChannel&) = delete;
    AThreadChannel& operator=(const AThreadChannel&) = delete;

    // Whether the socket is bound (FALSE when this system-wide id has a channel already).
    bool isOpen() const { return m_fd >= 0; }
    // The system-wide id senders use.
    DWORD id() const { return m_systemId; }
    // Datagrams dropped as malformed or from another user.
    unsigned long dropped() const { return m_dropped.load(); }
    // Messages posted into the owner's queue.
    unsigned long delivered() const { return m_delivered.load(); }

  private:
    void run();

    int m_fd = -1;
    DWORD m_systemId = 0;
    DWORD m_ownerThread = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_dropped{0};
    std::atomic<unsigned long> m_delivered{0};
    std::thread m_reader;
};
