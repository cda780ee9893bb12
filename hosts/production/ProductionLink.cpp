/*
 * Runs a client and a server against each other over TCP inside one process and reports whether a
 * question came back with the expected answer. The calling thread owns both ends: it pumps the
 * server until a counter in HostServer shows that a step has happened, then pumps the client until
 * HostClient holds the reply. Connecting is the exception, done by a helper thread while the
 * caller keeps the server moving. The steps depend on one another in the order listen, connect,
 * ask, answer, close, and the closing of the client has to be seen by the server before the server
 * itself is stopped.
 */
#include "ProductionLink.h"

#include "comm/ABasicClient.h"
#include "comm/ACommServer.h"
#include "comm/ACommTypes.h"
#include "quellix/records/ACMMsgId.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/QuellixProtocol.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
// Applies to one wait, not to the whole exchange, so a run with several slow steps can last a
// multiple of this.
constexpr auto kStepLimit = std::chrono::seconds(10);

std::string computerName()
{
    // One byte less than the array is offered to gethostname, so the last zero stays and a cut-off
    // name is still terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

// The server end: numbers its clients and answers "SetupNumber" with the number of setups.
class HostServer : public ACommServer
{
  public:
    HostServer(const ACMSignature& sig, int setupCount) : ACommServer(sig), m_setupCount(setupCount) {}
    // Disconnecting here, while the derived part still exists, lets late events reach the
    // overrides below; in the base destructor virtual calls would no longer arrive at them.
    ~HostServer() override { Disconnect(); }

    int AdmitClient(ACMSignature& sig) override
    {
        // The counter is raised before it is used, so the first client becomes number 1.
        sig.SetClientNumber(static_cast<int16_t>(++m_nextClient));
        return 1;
    }

    int Dispatch(uint32_t id, const char* buffer, uint32_t length, int swap, AClientSocket* sock, HCONV conv,
                 HDDEDATA* result) override
    {
        switch (id) {
        case kCommConnected:
            ++m_connected;
            return 1;
        case kCommDeparted:
            ++m_departed;
            return 1;
        // The incoming record is reused for the reply: Save fills it from the buffer and only the
        // answer is set on top. The selector the client sent can therefore travel back, which the
        // caller checks. A buffer that Save rejects is neither answered nor counted.
        case kMsgSetupNumber: {
            ACMSetupNumber question;
            uint32_t n = length;
            if (!question.Save(buffer, n, swap))
                return 0;
            question.SetAnswer(m_setupCount);
            // Counts replies that SendMsg accepted, not questions received; the exchange waits on
            // this number.
            if (SendMsg(kMsgSetupNumber, &question, sock, conv, result))
                ++m_answered;
            return 1;
        }
        default:
            return 0;
        }
    }

    int connected() const { return m_connected; }
    int departed() const { return m_departed; }
    int answered() const { return m_answered; }

  private:
    int m_setupCount;
    int m_nextClient = 0;
    int m_connected = 0;
    int m_departed = 0;
    int m_answered = 0;
};

// The client end: keeps the answer to its question.
class HostClient : public ABasicClient
{
  public:
    using ABasicClient::ABasicClient;

    int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap) override
    {
        if (id != kMsgSetupNumber)
            return 1;
        ACMSetupNumber answer;
        uint32_t n = length;
        if (!answer.Save(buffer, n, swap))
            return 0;
        // The flag is set after both values, so answered() does not report true with the initial
        // -1 values still in place.
        m_answer = answer.GetAnswer();
        m_selector = answer.GetSelector();
        m_answered = true;
        return 1;
    }

    bool answered() const { return m_answered; }
    int answer() const { return m_answer; }
    int selector() const { return m_selector; }

  private:
    bool m_answered = false;
    int m_answer = -1;
    int m_selector = -1;
};

// Pumps the server's queue on this thread until `done` holds or the step's time is up.
bool pumpUntil(HostServer& server, const std::function<bool()>& done)
{
    // The steady clock keeps the limit unaffected by changes to the system time. The condition is
    // tested before the deadline, so a step that is already complete succeeds without pumping.
    const auto until = Clock::now() + kStepLimit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        server.PumpMessages(20);
    }
    return true;
}

} // namespace

bool vxRunLoopbackExchange(int setupCount, void (*log)(const std::string& line))
{
    ACMSignature serverSig;
    serverSig.SetComputerName(computerName());
    HostServer server(serverSig, setupCount);
    if (server.Init(serverSig, kProductionService, kProductionTopic, ACommServer::kFreePort, 1,
                    ACommServer::kTransportTcpOnly) != 1) {
        log("link: the server could not listen on a TCP port");
        return false;
    }
    // Asked for only after Init, because the port was left for the server to choose and the client
    // needs the real number.
    const int port = server.GetTcpPort();
    log("link: server \"" + std::string(kProductionService) + "\" listening on TCP port " +
        std::to_string(port));

    ACMSignature clientSig;
    clientSig.SetFlags(ACMSignature::kFlagNumbered);
    clientSig.SetComputerName(computerName());
    HostClient client(clientSig);

    // Admission runs on the server's owner thread (this one), so the client connects from a
    // helper thread while this thread pumps.
    std::atomic<int> connectResult{-1};
    std::thread connector([&] { connectResult.store(client.ConnectTcp("127.0.0.1", port, 5000)); });
    // -1 marks a connection attempt still in progress. Any result from 0 up ends the wait, but
    // only 1 counts as admitted.
    const bool settled = pumpUntil(server, [&] { return connectResult.load() >= 0; });
    // The join comes before the result is judged: the thread uses client and port by reference,
    // and destroying a joinable std::thread would end the program.
    connector.join();
    if (!settled || connectResult.load() != 1) {
        log("link: the client was not admitted");
        server.Disconnect();
        return false;
    }
    pumpUntil(server, [&] { return server.connected() == 1; });
    log("link: client connected as number " + std::to_string(client.GetSig().GetClientNumber()));

    ACMSetupNumber question;
    question.SetVersion(1);
    question.SetSelector(7);
    if (!client.SendMsg(kMsgSetupNumber, &question)) {
        log("link: the client could not send its question");
        client.Close();
        server.Disconnect();
        return false;
    }
    log("link: client sent \"SetupNumber\"");
    // The server is pumped first, since its reply must be sent before the client can find one. If
    // this wait fails, the loop below is skipped through ok.
    bool ok = pumpUntil(server, [&] { return server.answered() == 1; });
    const auto until = Clock::now() + kStepLimit;
    while (ok && !client.answered() && Clock::now() < until)
        client.PumpMessages(20);
    // Checks content as well as arrival: with setupCount 3, the reply must carry answer 3 and
    // selector 7.
    ok = ok && client.answered() && client.answer() == setupCount && client.selector() == 7;
    log(ok ? "link: client received the answer: " + std::to_string(client.answer()) + " setup(s)"
           : std::string("link: no answer came back"));

    client.Close();
    // The server is still pumped after the client closes, because the departure is counted in
    // Dispatch and would go unseen if Disconnect came first.
    const bool departed = pumpUntil(server, [&] { return server.departed() == 1; });
    log(departed ? "link: client disconnected" : "link: the client's departure was not reported");
    server.Disconnect();
    log("link: server stopped, threads joined");
    return ok && departed;
}
