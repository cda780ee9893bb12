/*
 * Serves framed messages over TCP and a local socket with two main threads. The socket thread
 * polls, reads, splits the bytes into frames and queues them as events; the owner thread runs
 * those events in PumpMessages, where clients are admitted and messages dispatched. Answers go the
 * other way: a sender hands an encoded frame to the client's socket and, when asked, wakes the
 * socket thread through an eventfd. Byte counters shared by both threads pause reading when the
 * owner falls behind. Limits are set before Init, and Disconnect joins the socket thread before it
 * clears the shared state.
 */
#include "comm/ACommServer.h"

#include "comm/ACommFrame.h"
#include "comm/ACommLog.h"
#include "comm/ADdeString.h"
#include "comm/AServerSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The socket thread pushes Hello, Data and Departure, so one client's events keep the order of its
// stream. Task comes from PostToOwner and carries no client.
enum class EventKind { Hello, Data, Departure, Task };

// The shared pointer keeps the client object alive until the owner has run the event, even if the
// socket thread has dropped the connection meanwhile.
struct Event {
    EventKind kind;
    std::shared_ptr<AClientSocket> sock;
    uint32_t id = 0;
    std::vector<uint8_t> body;
    bool swap = false;
    std::function<void()> task;
};

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Memory freed since the last trim that makes a trim worth its time.
constexpr size_t kTrimAfter = 1u << 20;

// Encodes one frame into `frame` (reused between calls); false when the message does not encode.
bool encodeFrame(uint32_t id, AMsg* msg, std::vector<uint8_t>& frame)
{
    uint32_t n = msg ? msg->Size() : 0;
    if (n > kCommMaxBody)
        return false;
    frame.resize(kCommFrameHeader + n);
    uint32_t written = n;
    if (msg && !msg->Get(reinterpret_cast<char*>(frame.data() + kCommFrameHeader), written))
        return false;
    // The frame is cut to the count Get leaves in `written`, so header and body agree: room for
    // 100 bytes with 90 written gives a 102-byte frame announcing 90. A null message gives a bare
    // header.
    frame.resize(kCommFrameHeader + written);
    vxCommEncodeHeader(frame.data(), id, written);
    return true;
}
} // namespace

// State shared by the owner, the socket thread and senders. While the socket thread runs, ioConns
// and readerTotal are its own; the event queue, the wake handler and the admitted list each have a
// mutex. The mutexes are separate so that a sender looking up a client does not hold up the queue.
struct ACommServerImpl {
    ACommServer* server = nullptr;
    std::unique_ptr<AServerSocket> tcp;
    std::unique_ptr<AServerSocket> local;
    int wakeFd = -1;
    std::thread ioThread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    // Starts at 1 because a null conversation means "not given" in FindClient and SendMsg.
    uintptr_t nextConv = 1;

    // Connections the socket thread serves (socket thread only, plus additions under ioMutex).
    std::mutex ioMutex;
    std::vector<std::shared_ptr<AClientSocket>> ioConns;
    // AddConnection leaves sockets here, and run moves them into ioConns at the top of a round.
    // The list therefore does not grow while a round walks it by index and by reference.
    std::vector<std::shared_ptr<AClientSocket>> newConns;

    // Work for the owner thread.
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::deque<Event> queue;
    std::function<void()> wake;
    std::mutex wakeMutex;

    // Admitted clients (changed by the owner thread, read by senders on any thread), and their
    // count.
    mutable std::mutex admittedMutex;
    std::vector<std::shared_ptr<AClientSocket>> admitted;
    std::atomic<int> clientCount{0};
    // Received bytes waiting for the owner, all clients.
    std::atomic<size_t> queuedBytes{0};
    // Tasks waiting for the owner.
    std::atomic<size_t> postedTasks{0};
    // The bounds (set before the socket thread starts).
    ACommServer::Limits limits;
    // Unsent answers' memory over all clients (the client sockets count it).
    std::atomic<size_t> outTotal{0};
    // Unfinished frames' memory over all clients (socket thread), and its last count for readers.
    size_t readerTotal = 0;
    std::atomic<size_t> heldReported{0};
    std::atomic<int> connections{0};
    // Memory given back by dropped clients since the last trim (socket thread).
    size_t released = 0;
    // Bodies the owner freed since its last trim (owner thread).
    size_t ownerFreed = 0;

    // Gives freed memory back to the system.
    void trim()
    {
        released = 0;
        ::malloc_trim(0);
    }

    // Signals add up in the eventfd's counter and one read clears them, so several calls before
    // the next poll cost a single round. The result can be ignored: a write that fails because the
    // counter is full leaves it readable, and poll returns anyway.
    void signalIo()
    {
        if (wakeFd >= 0) {
            uint64_t one = 1;
            ssize_t r = ::write(wakeFd, &one, sizeof one);
            (void)r;
        }
    }

    // PumpMessages takes the whole queue at once, so one wake-up per empty-to-filled change is
    // enough: three events pushed between two pumps notify the owner once. The push must come
    // before the notice, or the owner could look and find nothing.
    void push(Event ev)
    {
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            wasEmpty = queue.empty();
            queue.push_back(std::move(ev));
        }
        if (!wasEmpty)
            return; // the owner has been told already and runs everything queued
        queueCv.notify_one();
        std::lock_guard<std::mutex> lock(wakeMutex);
        if (wake)
            wake();
    }

    // Feeds received bytes to a connection's frame reader. False: protocol error, drop it.
    bool feed(const std::shared_ptr<AClientSocket>& s, const uint8_t* p, size_t n)
    {
        // The reader calls back for each frame this piece completes, so one call may queue several
        // events. A false from `frame` breaks the reader and ends the connection just as a bad
        // header does.
        const bool ok = s->m_reader.Feed(p, n, [&](uint32_t id, std::vector<uint8_t>&& body, bool swap) {
            return frame(s, id, std::move(body), swap);
        });
        if (!ok)
            vxCommLog("dropping a connection: " + s->m_reader.Error(), "ACommServer");
        return ok;
    }

    // Enforces the order of the stream: the signature first, then messages. A reserved identifier
    // after the signature is skipped without breaking the stream, so a peer cannot make the owner
    // see a false connect or departure notice.
    bool frame(const std::shared_ptr<AClientSocket>& s, uint32_t id, std::vector<uint8_t>&& body, bool swap)
    {
        AClientSocket& c = *s;
        if (!c.m_helloSeen) {
            if (id != kCommHello) {
                vxCommLog("dropping a connection that sent data before its signature", "ACommServer");
                return false;
            }
            c.m_helloSeen = true;
            // The signature is not charged to the queue counters; the owner subtracts for Data
            // alone, so both sides balance.
            push(Event{EventKind::Hello, s, id, std::move(body), swap, {}});
            return true;
        }
        if (id == kCommHello || id == kCommAdmission || id == kCommConnected || id == kCommDeparted) {
            vxCommLog("ignoring a frame with reserved identifier " + std::to_string(id), "ACommServer");
            return true;
        }
        const size_t cost = kCommFrameHeader + body.size();
        // Charged before the push, because the owner may run the event at once and its subtraction
        // would otherwise wrap the unsigned counters. A body of 100 bytes costs 112, so even empty
        // messages count.
        c.m_queuedBytes += cost;
        queuedBytes += cost;
        push(Event{EventKind::Data, s, id, std::move(body), swap, {}});
        return true;
    }

    // Either bound is enough: a client pauses on its own backlog, and at the total bound all
    // clients pause, however little each has queued.
    bool paused(const AClientSocket& s) const
    {
        return s.m_queuedBytes.load() >= ACommServer::kQueueBound ||
               queuedBytes.load() >= ACommServer::kQueueTotalBound;
    }

    // Runs on the socket thread. The dead mark makes a second call harmless, which the round
    // relies on when the memory bound has already removed a client. The object stays in ioConns
    // until the end of the round, so the loops that call this keep valid iterators.
    void drop(const std::shared_ptr<AClientSocket>& s)
    {
        if (s->m_dead)
            return;
        s->m_dead = true;
        readerTotal -= std::min(readerTotal, s->m_reader.HeldBytes());
        released += s->HeldBytes();
        s->CloseFd(); // first: no answer is queued for it after its buffers went
        s->ReleaseBuffers();
        --connections;
        // The owner has not heard of a client that sent no signature, so there is no departure to
        // report.
        if (s->m_helloSeen)
            push(Event{EventKind::Departure, s, 0, {}, false, {}});
    }

    // Memory for unfinished frames and unread answers, over all clients.
    size_t held() const { return readerTotal + outTotal.load(); }
    // What one client holds of it.
    static size_t offence(const AClientSocket& s) { return s.m_reader.HeldBytes() + s.m_outHeld.load(); }

    // Past the bound, drops the clients holding the most until the rest fits.
    void enforceMemory()
    {
        // Counts afresh instead of relying on the running sum that is adjusted after each read, so
        // an error in that sum cannot build up.
        readerTotal = 0;
        for (auto& s : ioConns)
            if (!s->m_dead)
                readerTotal += s->m_reader.HeldBytes();
        // Heaviest first keeps the number of dropped clients small. With a bound of 10 MB and
        // unfinished frames of 6, 5 and 1 MB, the total of 12 exceeds it; dropping the 6 leaves 6,
        // and the other two stay.
        while (held() > limits.memory) {
            std::shared_ptr<AClientSocket> heaviest;
            size_t most = 0;
            for (auto& s : ioConns)
                if (!s->m_dead && offence(*s) > most) {
                    most = offence(*s);
                    heaviest = s;
                }
            // With no live client holding anything, another drop could not lower the total and the
            // loop would not end.
            if (!heaviest)
                break;
            vxCommLog("dropping " + heaviest->Describe() + ": it holds " + std::to_string(most) +
                          " bytes (unfinished frame " + std::to_string(heaviest->m_reader.HeldBytes()) +
                          ", unread answers " + std::to_string(heaviest->m_outHeld.load()) +
                          "), the most of all clients, who hold " + std::to_string(held()) +
                          " bytes over the bound of " + std::to_string(limits.memory),
                      "ACommServer");
            drop(heaviest);
        }
        heldReported = held();
    }

    // Drops the clients silent inside a frame for too long; returns how long until the next one
    // may be (-1: none is inside a frame).
    int dropIdle(int64_t now)
    {
        // The result goes straight to poll as its timeout, where -1 means to wait without limit.
        int wait = -1;
        for (auto& s : ioConns) {
            if (s->m_dead)
                continue;
            if (paused(*s) || !s->m_reader.InFrame()) {
                s->m_lastRecvMs = now; // not read meanwhile: the time starts again
                continue;
            }
            const int64_t silent = now - s->m_lastRecvMs;
            if (silent >= limits.frameIdleMs) {
                vxCommLog("dropping " + s->Describe() + ": silent for " + std::to_string(silent) +
                              " ms inside a frame",
                          "ACommServer");
                drop(s);
                continue;
            }
            // With a limit of 1000 ms, clients silent for 300 and 900 ms have 700 and 100 left, so
            // poll wakes after 100 to judge the second one on time.
            const int left = static_cast<int>(limits.frameIdleMs - silent);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        return wait;
    }

    void run()
    {
        std::vector<uint8_t> scratch(64 * 1024);
        std::vector<pollfd> fds;
        std::vector<size_t> polled; // index into ioConns of each client entry of fds
        while (!stop.load()) {
            const int64_t began = nowMs();
            {
                std::lock_guard<std::mutex> lock(ioMutex);
                for (auto& s : newConns) {
                    // The idle clock starts when the thread takes the client over; a zero here
                    // would make it look silent since the clock's epoch.
                    s->m_lastRecvMs = began;
                    ioConns.push_back(std::move(s));
                }
                newConns.clear();
            }
            // Senders on other threads add unread answers between rounds, so the bound is checked
            // here as well as after reads.
            enforceMemory();
            const int timeout = dropIdle(began);
            if (released >= kTrimAfter)
                trim();
            fds.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            if (tcp)
                fds.push_back({tcp->Fd(), POLLIN, 0});
            if (local)
                fds.push_back({local->Fd(), POLLIN, 0});
            // The eventfd is entry 0, then come the listeners that exist, then the clients. With
            // both listeners `first` is 3, and fds[4] belongs to ioConns[polled[1]]; the detour is
            // needed because some clients are left out.
            const size_t first = fds.size();
            // A client whose frames fill its share of the owner's queue is not read until the owner
            // has run some of them; it is polled only to write what waits for it.
            polled.clear();
            for (size_t c = 0; c < ioConns.size(); ++c) {
                auto& s = ioConns[c];
                short events = paused(*s) ? 0 : POLLIN;
                if (s->HasPending())
                    events |= POLLOUT;
                // Poll reports POLLHUP and POLLERR even for an empty mask, so a paused client that
                // hung up would make it return at once, round after round. Leaving the entry out
                // lets the thread sleep until the owner signals.
                if (!events)
                    continue;
                fds.push_back({s->m_fd, events, 0});
                polled.push_back(c);
            }
            int r = ::poll(fds.data(), fds.size(), timeout);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                vxCommLog(std::string("poll failed: ") + std::strerror(errno), "ACommServer");
                return;
            }
            // Reading resets the counter; left unread, it would end every following poll
            // immediately.
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                ssize_t n = ::read(wakeFd, &v, sizeof v);
                (void)n;
            }
            // `k` advances only past listeners that exist, as the null test comes first, and so
            // matches the order in which the entries were added.
            size_t k = 1;
            if (tcp && (fds[k++].revents & POLLIN))
                tcp->OnAccept();
            if (local && (fds[k++].revents & POLLIN))
                local->OnAccept();
            for (size_t i = first; i < fds.size(); ++i) {
                auto& s = ioConns[polled[i - first]];
                const short rev = fds[i].revents;
                if (!rev)
                    continue;
                bool alive = true;
                if (rev & POLLOUT)
                    alive = s->Flush();
                if (s->m_dead)
                    continue; // dropped for the memory bound by an earlier client of this round
                // Paused is tested again because an earlier client of this round may have filled
                // the total bound since the poll set was built. Hang-ups and errors go through
                // recv too, so bytes that arrived before the end are still read.
                if (alive && !paused(*s) && (rev & (POLLIN | POLLHUP | POLLERR))) {
                    for (;;) {
                        ssize_t n = ::recv(fds[i].fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
                        if (n > 0) {
                            s->m_lastRecvMs = nowMs();
                            const size_t before = s->m_reader.HeldBytes();
                            const bool fed = feed(s, scratch.data(), static_cast<size_t>(n));
                            // Swaps the client's old share for its new one: a total of 500 with a
                            // share going from 100 to 300 becomes 700. The `min` keeps the
                            // unsigned subtraction from wrapping.
                            readerTotal =
                                readerTotal + s->m_reader.HeldBytes() - std::min(readerTotal, before);
                            if (!fed) {
                                alive = false;
                                break;
                            }
                            if (held() > limits.memory) {
                                enforceMemory();
                                // The client may itself have been the heaviest. Its socket is
                                // closed then, so reading stops; `alive` can stay true because
                                // drop has already run.
                                if (s->m_dead)
                                    break;
                            }
                            // A short read means the socket is empty for now, and poll reports
                            // whatever comes later. A full buffer is followed by another read
                            // unless this client's messages have just reached a queue bound.
                            if (static_cast<size_t>(n) < scratch.size() || paused(*s))
                                break;
                            continue;
                        }
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                            break;
                        alive = false; // end of stream or error
                        break;
                    }
                }
                if (!alive)
                    drop(s);
            }
            heldReported = held();
            // Dead clients leave the list here and not earlier, since `polled` holds indexes into
            // it.
            ioConns.erase(std::remove_if(ioConns.begin(), ioConns.end(),
                                         [](const std::shared_ptr<AClientSocket>& s) { return s->m_dead; }),
                          ioConns.end());
        }
    }
};

ACommServer::ACommServer(const ACMSignature& sig) : m_sig(sig), m_impl(std::make_unique<ACommServerImpl>())
{
    m_impl->server = this;
}

ACommServer::~ACommServer()
{
    // The socket thread works on m_impl, so it must have ended before the members are destroyed.
    Disconnect();
    if (ddeInstance)
        DdeUninitialize(static_cast<uint32_t>(ddeInstance));
}

// Returns 0 without any change if the server is already running. It also returns 0 when a wanted
// listener could not be opened, yet the socket thread still starts and serves the other one; such
// a server needs Disconnect before another Init.
int ACommServer::Init(const ACMSignature& sig, const char* service, const char* topic, int port,
                      int /*reserved*/, int transports)
{
    if (m_impl->running.load())
        return 0;
    m_sig = sig;
    // Created once and kept across Disconnect, so a restarted server reuses the instance; the
    // destructor releases it.
    if (!ddeInstance) {
        ddeInstance = static_cast<int32_t>(DdeInitializeA());
        DDeAddHSZItem(static_cast<uint32_t>(ddeInstance), items, &count);
    }
    int ok = 1;
    std::string error;
    if (transports != kTransportLocalOnly && port >= 0) {
        // kFreePort becomes 0, by socket convention a request for a port of the system's choice,
        // while a plain 0 means the default port. A negative port skips TCP altogether.
        const int listenPort = port == kFreePort ? 0 : port == 0 ? DefaultPort() : port;
        auto s = std::make_unique<AServerSocket>(this, m_sig);
        if (listenPort > 0xFFFF) {
            vxCommLog("TCP port " + std::to_string(listenPort) + " does not exist", "ACommServer");
            ok = 0;
        } else if (s->ListenTcp(listenPort, &error))
            m_impl->tcp = std::move(s);
        else {
            vxCommLog(error, "ACommServer");
            ok = 0;
        }
    }
    if (transports != kTransportTcpOnly) {
        // Named after the TCP port: a second server on this computer (another port) has its own.
        int number = 0;
        // The port really opened comes first, so a system-chosen one also ends up in the name. If
        // TCP failed, the requested or default number is used; a local-only server keeps 0 and
        // gets a name without a number.
        if (m_impl->tcp)
            number = m_impl->tcp->GetPort();
        else if (transports != kTransportLocalOnly && port > 0 && port <= 0xFFFF)
            number = port;
        else if (transports != kTransportLocalOnly && port == 0)
            number = DefaultPort();
        auto s = std::make_unique<AServerSocket>(this, m_sig);
        if (s->ListenLocal(vxCommLocalPath(service ? service : "", topic ? topic : "", number), &error))
            m_impl->local = std::move(s);
        else {
            vxCommLog(error, "ACommServer");
            ok = 0;
        }
    }
    // The eventfd and the flags must be in place before the thread starts, since run uses them at
    // once. Clearing `stop` lets a server start again after Disconnect.
    m_impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_impl->stop = false;
    m_impl->running = true;
    m_impl->ioThread = std::thread([this] { m_impl->run(); });
    return ok;
}

int ACommServer::Disconnect()
{
    ACommServerImpl& im = *m_impl;
    // The exchange lets one call do the join, so repeated calls are harmless. The signal is needed
    // because poll may be waiting without a timeout. `running` stays true even if run ended on a
    // poll error, so that thread is joined too.
    if (im.running.exchange(false)) {
        im.stop = true;
        im.signalIo();
        im.ioThread.join();
    }
    // With the thread joined, its lists can be walked without ioMutex. Clients closed here get no
    // departure notice through Dispatch.
    for (auto& s : im.ioConns)
        s->CloseFd();
    for (auto& s : im.newConns)
        s->CloseFd();
    {
        std::lock_guard<std::mutex> lock(im.admittedMutex);
        for (auto& s : im.admitted)
            s->CloseFd();
        im.admitted.clear();
    }
    im.ioConns.clear();
    im.newConns.clear();
    im.clientCount = 0;
    im.queuedBytes = 0;
    im.connections = 0;
    im.readerTotal = 0;
    im.heldReported = 0;
    {
        std::lock_guard<std::mutex> lock(im.queueMutex);
        // Events still waiting are discarded, including tasks from PostToOwner, which then do not
        // run.
        im.queue.clear();
        im.postedTasks = 0;
    }
    im.tcp.reset();
    im.local.reset();
    if (im.wakeFd >= 0) {
        ::close(im.wakeFd);
        im.wakeFd = -1;
    }
    return 1;
}

int ACommServer::CountClient() const
{
    return m_impl->clientCount.load();
}

// A given socket decides alone; the conversation counts only when the socket is null, and with
// both null nothing matches. The pointer returned does not keep the client alive.
AClientSocket* ACommServer::FindClient(AClientSocket* sock, HCONV conv) const
{
    std::lock_guard<std::mutex> lock(m_impl->admittedMutex);
    for (auto& s : m_impl->admitted)
        if ((sock && s.get() == sock) || (!sock && conv && s->GetConversation() == conv))
            return s.get();
    return nullptr;
}

void ACommServer::AddConnection(int fd, bool local)
{
    HCONV conv = reinterpret_cast<HCONV>(m_impl->nextConv++);
    auto s = std::make_shared<AClientSocket>(fd, local, conv);
    // With a bound of 2, the third connection is refused. Connections still waiting for admission
    // count as well, so silent peers use up places.
    if (static_cast<size_t>(m_impl->connections.load()) >= m_impl->limits.connections) {
        vxCommLog("refusing " + s->Describe() + ": " + std::to_string(m_impl->connections.load()) +
                      " connections are open, the bound",
                  "ACommServer");
        return; // the socket closes with its object
    }
    ++m_impl->connections;
    // Attached before the client enters the list, so its output counts towards the shared bound
    // from the start.
    s->ShareOutputBound(&m_impl->outTotal, m_impl->limits.memory);
    std::lock_guard<std::mutex> lock(m_impl->ioMutex);
    m_impl->newConns.push_back(std::move(s));
}

// Returns 0 when no admitted client matches, the message does not encode or the socket does not
// take the frame. A client that has connected but is not yet admitted cannot be reached this way.
int ACommServer::SendMsg(uint32_t id, AMsg* msg, AClientSocket* sock, HCONV conv, HDDEDATA* result)
{
    if (result)
        *result = nullptr;
    std::shared_ptr<AClientSocket> target;
    {
        std::lock_guard<std::mutex> lock(m_impl->admittedMutex);
        for (auto& s : m_impl->admitted)
            if ((sock && s.get() == sock) || (!sock && conv && s->GetConversation() == conv)) {
                // The copied pointer keeps the client alive after the lock is gone, so encoding
                // and sending hold up neither other senders nor the owner.
                target = s;
                break;
            }
    }
    if (!target)
        return 0;
    // Each sending thread encodes into its own buffer, kept between its calls.
    thread_local std::vector<uint8_t> frame;
    if (!encodeFrame(id, msg, frame))
        return 0;
    bool wake = false;
    int sent = target->Send(frame.data(), frame.size(), &wake) ? 1 : 0;
    // The signal makes the socket thread build a new poll set, in which a client with pending
    // output is watched for POLLOUT.
    if (wake)
        m_impl->signalIo();
    return sent;
}

// With a socket or conversation this is a plain SendMsg; with neither it goes to all admitted
// clients, encoded once. One failing client turns the result to 0 but the rest are still served,
// and with no clients the result is 1.
int ACommServer::DispatchMessageA(uint32_t id, AMsg* msg, AClientSocket* sock, HCONV conv)
{
    if (sock || conv)
        return SendMsg(id, msg, sock, conv, nullptr);
    thread_local std::vector<uint8_t> frame;
    if (!encodeFrame(id, msg, frame))
        return 0;
    std::vector<std::shared_ptr<AClientSocket>> targets;
    {
        std::lock_guard<std::mutex> lock(m_impl->admittedMutex);
        // Sending from a copy of the list lets clients come and go meanwhile.
        targets = m_impl->admitted;
    }
    int all = 1;
    bool wake = false;
    for (auto& s : targets)
        if (!s->Send(frame.data(), frame.size(), &wake))
            all = 0;
    if (wake)
        m_impl->signalIo();
    return all;
}

int ACommServer::DDeAddHSZItem(uint32_t /*idInst*/, DDEMessageID* /*table*/, int32_t* /*count*/)
{
    return 1;
}

// Takes every message without acting on it. PumpMessages also passes connect and departure notices
// this way, with a null buffer and length 0, which any handler has to expect.
int ACommServer::Dispatch(uint32_t, const char*, uint32_t, int, AClientSocket*, HCONV, HDDEDATA*)
{
    return 1;
}

// Admits each signature that ValidateMsg could read.
int ACommServer::AdmitClient(ACMSignature& /*sig*/)
{
    return 1;
}

int ACommServer::ValidateMsg(AClientSocket* sock, const char* buffer, uint32_t length, int swap)
{
    ACMSignature sig;
    uint32_t n = length;
    // The exact length is tested first, so Save does not see a body of another size.
    if (length != ACMSignature::kSize || !sig.Save(buffer, n, swap)) {
        vxCommLog("refusing a peer with a malformed signature", "ACommServer");
        return 0;
    }
    if (!AdmitClient(sig))
        return 0;
    // Stored under the client's mutex, and only once the peer is admitted.
    std::lock_guard<std::mutex> lock(sock->m_mutex);
    sock->m_sig = sig;
    return 1;
}

int ACommServer::TcpRcvMsgHandler(AClientSocket* sock, uint32_t id, const char* buffer, uint32_t length,
                                  int swap)
{
    HDDEDATA result = nullptr;
    return Dispatch(id, buffer, length, swap, sock, nullptr, &result);
}

// Local clients are named by conversation alone, TCP clients by socket alone. Passing the same
// pair on to SendMsg reaches the sender, as it accepts either.
int ACommServer::DdeRcvMsgHandler(AClientSocket* sock, uint32_t id, const char* buffer, uint32_t length,
                                  int swap)
{
    HDDEDATA result = nullptr;
    return Dispatch(id, buffer, length, swap, nullptr, sock->GetConversation(), &result);
}

// Runs on the owner thread and returns the number of events run. A timeout of 0 does not wait, a
// negative one waits until something is queued, and a positive one waits at most that many
// milliseconds.
int ACommServer::PumpMessages(int timeoutMs)
{
    ACommServerImpl& im = *m_impl;
    std::deque<Event> work;
    {
        std::unique_lock<std::mutex> lock(im.queueMutex);
        if (im.queue.empty() && timeoutMs != 0) {
            auto ready = [&] { return !im.queue.empty(); };
            if (timeoutMs < 0)
                im.queueCv.wait(lock, ready);
            else
                im.queueCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        // Taking the whole queue lets handlers run without the lock, so they may post tasks
        // themselves; those wait for the next call.
        work.swap(im.queue);
    }
    int ran = 0;
    size_t freed = 0;
    for (Event& ev : work) {
        ++ran;
        if (ev.kind == EventKind::Task) {
            // Counted off before it runs, so a task can post its successor even when the bound was
            // reached.
            --im.postedTasks;
            if (ev.task)
                ev.task();
            // Frees what the task captured now and not at the end of the batch.
            ev.task = nullptr;
            continue;
        }
        AClientSocket* s = ev.sock.get();
        const char* body = reinterpret_cast<const char*>(ev.body.data());
        const uint32_t len = static_cast<uint32_t>(ev.body.size());
        switch (ev.kind) {
        case EventKind::Hello: {
            const bool admit = ValidateMsg(s, body, len, ev.swap ? 1 : 0) == 1;
            uint8_t header[kCommFrameHeader];
            bool wake = false;
            if (admit) {
                ACMSignature sig = s->GetSig();
                std::vector<uint8_t> frame(kCommFrameHeader + ACMSignature::kSize);
                uint32_t n = ACMSignature::kSize;
                sig.Get(reinterpret_cast<char*>(frame.data() + kCommFrameHeader), n);
                vxCommEncodeHeader(frame.data(), kCommAdmission, n);
                s->m_admitted = true;
                {
                    std::lock_guard<std::mutex> lock(im.admittedMutex);
                    im.admitted.push_back(ev.sock);
                }
                ++im.clientCount;
                s->Send(frame.data(), frame.size(), &wake);
            } else {
                // An admission frame with an empty body is the refusal; an admitted peer gets its
                // signature back as the body.
                vxCommEncodeHeader(header, kCommAdmission, 0);
                s->Send(header, sizeof header, &wake);
                std::lock_guard<std::mutex> lock(s->m_mutex);
                // The refusal may still be waiting to go out, so the owner leaves a flag under the
                // client's mutex and does not close the socket itself. The wake is forced so that
                // the socket thread goes round even if Send did not ask for it.
                s->m_closeAfterFlush = true;
                wake = true;
            }
            if (wake)
                im.signalIo();
            // Comes after the admission frame was handed over and the client listed, so a handler
            // can call SendMsg for the newcomer at once.
            if (admit)
                Dispatch(kCommConnected, nullptr, 0, 0, s->IsLocal() ? nullptr : s, s->GetConversation(),
                         nullptr);
            break;
        }
        case EventKind::Data: {
            // The client's share of the queue shrinks first: a paused client is read again once it
            // falls below the bound.
            const size_t cost = kCommFrameHeader + ev.body.size();
            const size_t before = s->m_queuedBytes.fetch_sub(cost);
            const size_t allBefore = im.queuedBytes.fetch_sub(cost);
            // Signals only when a bound is crossed. With a bound of 1000, a drop from 1050 by 112
            // to 938 wakes the socket thread, and the next drop does not. Without the signal, a
            // paused client could stay unread while poll sleeps.
            if ((before >= kQueueBound && before - cost < kQueueBound) ||
                (allBefore >= kQueueTotalBound && allBefore - cost < kQueueTotalBound))
                im.signalIo();
            // Data from a refused client is discarded, but it has already been counted off above.
            if (s->IsAdmitted()) {
                if (s->IsLocal())
                    DdeRcvMsgHandler(s, ev.id, body, len, ev.swap ? 1 : 0);
                else
                    TcpRcvMsgHandler(s, ev.id, body, len, ev.swap ? 1 : 0);
            }
            // The body goes now, not with the whole batch: what the owner holds stays bounded.
            freed += ev.body.capacity();
            std::vector<uint8_t>().swap(ev.body);
            break;
        }
        case EventKind::Departure: {
            // A refused client was not announced as connected, so its departure is not announced
            // either.
            if (!s->IsAdmitted())
                break;
            s->m_admitted = false;
            {
                std::lock_guard<std::mutex> lock(im.admittedMutex);
                auto it = std::find(im.admitted.begin(), im.admitted.end(), ev.sock);
                if (it != im.admitted.end())
                    im.admitted.erase(it);
            }
            --im.clientCount;
            // The client has left the list by now, so SendMsg to it returns 0. The event still
            // holds the object, and the pointer stays valid during the call.
            Dispatch(kCommDeparted, nullptr, 0, 0, s->IsLocal() ? nullptr : s, s->GetConversation(), nullptr);
            break;
        }
        case EventKind::Task:
            break;
        }
        ev.sock.reset();
    }
    // Bodies freed here go back to the system once the owner has caught up.
    im.ownerFreed += freed;
    // Small amounts add up over calls, so the trim is paid for once per MiB freed and not while
    // messages are still waiting.
    if (im.ownerFreed >= kTrimAfter && im.queuedBytes.load() == 0) {
        im.ownerFreed = 0;
        ::malloc_trim(0);
    }
    return ran;
}

// Hands a task to the thread that calls PumpMessages. On false the task is not kept, and the
// caller must do without it or try again.
bool ACommServer::PostToOwner(std::function<void()> task)
{
    ACommServerImpl& im = *m_impl;
    if (im.postedTasks.load() >= kMaxPostedTasks) {
        vxCommLog("a task for the owner thread is not kept: " + std::to_string(kMaxPostedTasks) + " wait",
                  "ACommServer");
        return false;
    }
    // Raised before the push, as the owner may run the task and lower the count immediately.
    ++im.postedTasks;
    im.push(Event{EventKind::Task, nullptr, 0, {}, false, std::move(task)});
    return true;
}

// Ignored while the server runs, because the socket thread reads the limits without a lock.
void ACommServer::SetLimits(const Limits& limits)
{
    if (!m_impl->running.load())
        m_impl->limits = limits;
}

ACommServer::Limits ACommServer::GetLimits() const
{
    return m_impl->limits;
}

// Gives the figure the socket thread last published, so it can lag behind answers queued since.
size_t ACommServer::GetHeldBytes() const
{
    return m_impl->heldReported.load();
}

// Includes connections not yet admitted, unlike CountClient.
int ACommServer::GetConnectionCount() const
{
    return m_impl->connections.load();
}

// The handler runs on whichever thread filled an empty queue, with this mutex held. It must not
// call SetWakeHandler itself; in return, no call of the old handler is in progress once this
// returns.
void ACommServer::SetWakeHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_impl->wakeMutex);
    m_impl->wake = std::move(handler);
}

int ACommServer::DefaultPort()
{
    const char* text = std::getenv("VX_COMM_PORT");
    if (text && *text) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The whole text must be a number: "8080x" stops at the x and falls back with a notice, as
        // does 70000. An unset or empty variable falls back silently.
        if (end && *end == '\0' && value >= 0 && value <= 0xFFFF)
            return static_cast<int>(value);
        vxCommLog(std::string("VX_COMM_PORT=\"") + text + "\" is no port; using " +
                      std::to_string(kDefaultPort),
                  "ACommServer");
    }
    return kDefaultPort;
}

// Counts the 12 header bytes of each waiting message along with its body.
size_t ACommServer::GetQueuedBytes() const
{
    return m_impl->queuedBytes.load();
}

// Gives the port actually opened, which matters after kFreePort, and 0 without a TCP listener.
int ACommServer::GetTcpPort() const
{
    return m_impl->tcp ? m_impl->tcp->GetPort() : 0;
}

std::string ACommServer::GetLocalPath() const
{
    return m_impl->local ? m_impl->local->GetPath() : std::string();
}
