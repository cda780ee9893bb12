// A recording server, raw peers and helpers for the link tests.
#pragma once

#include "comm/ABasicClient.h"
#include "comm/ACommFrame.h"
#include "comm/ACommServer.h"
#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A fresh folder for the local sockets of one test.
class SocketFolder
{
  public:
    // VX_COMM_DIR belongs to the whole process and an earlier value is overwritten, so two of
    // these objects must not overlap: the first one destroyed unsets the variable for the other as
    // well. folder_ is a member and so is built before this body reads its path.
    SocketFolder() { ::setenv("VX_COMM_DIR", folder_.str().c_str(), 1); }
    ~SocketFolder() { ::unsetenv("VX_COMM_DIR"); }
    const std::filesystem::path& Path() const { return folder_.path(); }

  private:
    vxtest::TempFolder folder_{"vxcomm"};
};

// One dispatched message, with the body copied so that it outlives the buffer handed to Dispatch.
// sock and conv are kept as they came, so sock is null for a message that arrived with just a
// conversation.
struct Received {
    uint32_t id;
    std::vector<uint8_t> body;
    int swap;
    AClientSocket* sock;
    HCONV conv;
    std::thread::id thread;
    std::string peer; // computer name of the peer's signature
};

class RecordingServer : public ACommServer
{
  public:
    explicit RecordingServer(const ACMSignature& sig = ACMSignature()) : ACommServer(sig) {}
    // Disconnects here because the vectors and the overrides are gone once this class's destructor
    // has finished, and a callback from the base destructor could no longer reach them.
    ~RecordingServer() override { Disconnect(); }

    // Records the signature before the number is set, so admissions shows it as it was handed in,
    // refused clients included. A refusal uses up no number; the first client admitted gets 1.
    int AdmitClient(ACMSignature& sig) override
    {
        admissions.push_back(sig);
        admitThreads.push_back(std::this_thread::get_id());
        if (sig.GetComputerName() == "refuse-me")
            return 0;
        sig.SetClientNumber(static_cast<int16_t>(++nextNumber));
        return 1;
    }

    int Dispatch(uint32_t id, const char* buffer, uint32_t length, int swap, AClientSocket* sock, HCONV conv,
                 HDDEDATA* result) override
    {
        Received r{id, {}, swap, sock, conv, std::this_thread::get_id(), {}};
        if (length)
            r.body.assign(buffer, buffer + length);
        AClientSocket* s = sock;
        // A message with just a conversation is matched through known, which works once a
        // kCommConnected for that socket has been seen.
        if (!s && conv)
            s = FindByConv(conv);
        if (id == kCommConnected && s)
            known[s] = s->GetSig().GetComputerName();
        if (s && known.count(s))
            r.peer = known[s];
        if (onMessage)
            onMessage(r, result);
        // Stored after onMessage has run, so a Count() made inside the callback does not yet
        // include this message.
        received.push_back(std::move(r));
        return 1;
    }

    AClientSocket* FindByConv(HCONV conv)
    {
        for (auto& [s, name] : known)
            if (s->GetConversation() == conv)
                return s;
        return nullptr;
    }

    // Pumps until `done` holds or the time runs out.
    bool PumpUntil(const std::function<bool()>& done, int seconds = 30)
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // pumping. The deadline is looked at between pumps and can be overrun by one PumpMessages
        // call.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            PumpMessages(20);
        }
        return true;
    }

    size_t Count(uint32_t id) const
    {
        size_t n = 0;
        for (auto& r : received)
            n += r.id == id;
        return n;
    }

    std::vector<ACMSignature> admissions;
    std::vector<std::thread::id> admitThreads;
    std::vector<Received> received;
    std::map<AClientSocket*, std::string> known;
    std::function<void(const Received&, HDDEDATA*)> onMessage;
    int nextNumber = 0;
};

// Runs `connect` on another thread while the server pumps (admission needs the owner thread).
inline int ConnectWhilePumping(RecordingServer& server, std::function<int()> connect)
{
    // The async policy forces a real thread; a deferred task would never report ready and the loop
    // below would not end.
    auto fut = std::async(std::launch::async, std::move(connect));
    while (fut.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        server.PumpMessages(10);
    return fut.get();
}

inline ACMSignature Sig(const std::string& name)
{
    ACMSignature s;
    s.SetFlags(ACMSignature::kFlagNumbered);
    s.SetComputerName(name);
    return s;
}

// A raw peer speaking frames by hand (for byte order and malformed traffic).
class RawPeer
{
  public:
    explicit RawPeer(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { Close(); }
    bool Ok() const { return ok_; }
    int Fd() const { return fd_; }
    bool Send(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error return instead of a SIGPIPE that ends the test program.
            ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }
    // Reads until the peer closes or `n` bytes arrived; returns what came.
    std::vector<uint8_t> Read(size_t n)
    {
        std::vector<uint8_t> out;
        uint8_t buf[4096];
        while (out.size() < n) {
            // The cap at n - out.size() leaves later bytes in the socket for the next Read.
            ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Resetting the descriptor makes a second Close, such as the destructor's, do nothing.
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

inline std::vector<uint8_t> Frame(uint32_t id, const std::vector<uint8_t>& body,
                                  char order = vxCommHostOrder())
{
    std::vector<uint8_t> f(kCommFrameHeader + body.size());
    // The length in the header counts the body without the header. The order applies to the
    // header; the body bytes are copied as the caller laid them out.
    vxCommEncodeHeaderAs(f.data(), id, static_cast<uint32_t>(body.size()), order);
    std::copy(body.begin(), body.end(), f.begin() + kCommFrameHeader);
    return f;
}

inline std::vector<uint8_t> SigBody(const ACMSignature& s)
{
    ACMSignature copy = s;
    std::vector<uint8_t> b(172);
    // n goes in as the buffer's size; the result keeps its 172 bytes whatever Get leaves in n.
    uint32_t n = 172;
    copy.Get(reinterpret_cast<char*>(b.data()), n);
    return b;
}
