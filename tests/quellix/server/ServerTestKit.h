#pragma once

// A running engine with its communication server on a free loopback port, and link clients that
// record every message the server sends them.

#include "JobTestKit.h"

#include "comm/ABasicClient.h"
#include "quellix/engine/AProductionServer.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/QuellixProtocol.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace servertest
{

struct Received {
    uint32_t id;
    std::vector<char> body;
};

class RecordingClient : public ABasicClient
{
  public:
    explicit RecordingClient(const ACMSignature& sig) : ABasicClient(sig) {}
    int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_got.push_back({id, std::vector<char>(buffer, buffer + length)});
        return 1;
    }
    std::vector<Received> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Received> out;
        out.swap(m_got);
        return out;
    }

  private:
    std::mutex m_lock;
    std::vector<Received> m_got;
};

inline ACMSignature clientSig(const char* computer, int16_t number = 0, uint8_t mode = 0)
{
    ACMSignature sig;
    sig.SetVersion(1, 1);
    sig.SetFlags(ACMSignature::kFlagNumbered);
    sig.SetComputerName(computer);
    sig.SetClientNumber(number);
    sig.SetMode(mode);
    return sig;
}

class ServerFixture : public jobtest::EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ::setenv("VX_COMM_PORT", "0", 1);
        ::setenv("VX_COMM_DIR", m_root.path().c_str(), 1);
        AProductionServer::ResetNumbering();
    }
    void TearDown() override
    {
        m_clients.clear();
        EngineFixture::TearDown();
        ::unsetenv("VX_COMM_PORT");
        ::unsetenv("VX_COMM_DIR");
    }
    void startServer() { start(2, 0xFFFF, kServiceCommServer); }
    AProductionServer* server() { return AProductionServer::GetServer(); }

    // Connects a client while this thread runs the server's side; null when it was refused.
    RecordingClient* connect(const ACMSignature& sig)
    {
        const int port = server()->GetTcpPort();
        return connectBy(sig, [port](RecordingClient& c) { return c.ConnectTcp("127.0.0.1", port, 5000); });
    }
    // The same over the server's local socket.
    RecordingClient* connectLocal(const ACMSignature& sig)
    {
        const int port = server()->GetTcpPort();
        return connectBy(sig, [port](RecordingClient& c) {
            return c.ConnectLocal(kProductionService, kProductionTopic, 5000, port);
        });
    }
    // The same over a socket connected elsewhere (another process's).
    RecordingClient* adopt(const ACMSignature& sig, int fd)
    {
        return connectBy(sig, [fd](RecordingClient& c) { return c.Adopt(fd, 5000); });
    }
    template <typename How> RecordingClient* connectBy(const ACMSignature& sig, How how)
    {
        auto client = std::make_unique<RecordingClient>(sig);
        auto done = std::async(std::launch::async, [&] { return how(*client); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            server()->PumpMessages(5);
        if (!done.get())
            return nullptr;
        pumpBoth(client.get());
        m_clients.push_back(std::move(client));
        return m_clients.back().get();
    }
    // Runs the server's queue and the client's until `done` holds (at most `seconds`).
    template <typename Done> bool pumpUntil(RecordingClient* client, Done done, int seconds = 5)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            server()->PumpMessages(2);
            if (client)
                client->PumpMessages(2);
            if (done())
                return true;
        }
        return false;
    }
    void pumpBoth(RecordingClient* client)
    {
        for (int i = 0; i < 20; ++i) {
            server()->PumpMessages(2);
            client->PumpMessages(2);
        }
    }
    // Returns once the server has run everything the client sent before: the server answers in
    // order, so the answer to a question asked now comes after them. Other messages that arrive
    // meanwhile stay with the client.
    bool sync(RecordingClient* client)
    {
        ACMSetupNumber question;
        question.SetSelector(0x7FFF0000);
        if (client->SendMsg(kMsgSetupNumber, &question) != 1)
            return false;
        std::vector<Received> kept;
        bool answered = false;
        pumpUntil(
            client,
            [&] {
                for (auto& r : client->Take()) {
                    if (r.id == kMsgSetupNumber && r.body.size() >= 8 && r.body[4] == 0 && r.body[7] == 0x7F)
                        answered = true;
                    else
                        kept.push_back(std::move(r));
                }
                return answered;
            },
            15); // longer than the server's bounded wait for a scan
        for (auto& r : kept)
            client->RcvMsgHandler(r.id, r.body.data(), static_cast<uint32_t>(r.body.size()), 0);
        return answered;
    }
    // Sends a message and collects what comes back until `count` messages arrived.
    std::vector<Received> ask(RecordingClient* client, uint32_t id, AMsg& msg, size_t count)
    {
        std::vector<Received> got;
        EXPECT_EQ(client->SendMsg(id, &msg), 1);
        pumpUntil(client, [&] {
            for (auto& r : client->Take())
                got.push_back(std::move(r));
            return got.size() >= count;
        });
        if (count == 0)
            sync(client);
        for (auto& r : client->Take())
            got.push_back(std::move(r));
        return got;
    }

    std::vector<std::unique_ptr<RecordingClient>> m_clients;
};

} // namespace servertest
