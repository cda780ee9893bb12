#pragma once

// The engine's queued cutter size polls. A cutter setup's NewPollSize hands its request over
// (ASetupServices::HandOffPollSize); the manager lists it and starts a cutter command thread that
// asks the cutter driver for the loaded media's size on the request's open port. The periodic
// check (QuellixCheck) answers finished requests, and those older than 179999 ms, to their
// requester: a link client through the installed client answer, the host by posting the
// registered message "BroadcastMessagePollSize" to its window.
//
// The list and each command thread share a request (shared ownership), so a request stopped or
// answered while its thread still works stays alive for that thread; its result and state are
// written under the list's lock and only while it is listed. The check only tries that lock and
// answers nothing when it is held. Command threads are joined: finished ones at each check, the
// rest when the manager is destroyed (each ends with its port's timeouts).

#include "quellix/devices/APollSizeRequest.h"
#include "vxutil/AString.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class APollSizeMgr
{
  public:
    // A request is answered at the latest this long after it was made.
    static constexpr uint32_t kAnswerAfterMs = 179999;
    static constexpr const char* kMessageName = "BroadcastMessagePollSize";
    // The message identifier of a poll-size answer to a link client.
    static constexpr uint32_t kClientAnswerId = 0x2D00;

    // Answers a link client (the production server installs it): the request with its result and
    // the name of its setup.
    using ClientAnswer = std::function<void(const APollSizeRequest& request, const AString& setupName)>;

    APollSizeMgr();
    ~APollSizeMgr();
    APollSizeMgr(const APollSizeMgr&) = delete;
    APollSizeMgr& operator=(const APollSizeMgr&) = delete;

    // Lists the request (state "working" before anyone can see it); 0 for a null request.
    int AddRequest(std::shared_ptr<APollSizeRequest> request);
    int Contains(const APollSizeRequest* request);
    // Unlists the first request of that requester window; its thread finishes with it, and it is
    // not answered. Returns 1.
    int StopRequest(CWnd* key);
    // Takes the request, lists it and starts its command thread; 0 when no thread could be started
    // (the request and its port are gone then too).
    int Start(std::unique_ptr<APollSizeRequest>& request);
    // Answers and drops due requests; joins finished command threads.
    void Check();

    // Waits for every command thread to end (shut-down, before the setups go).
    void StopThreads() { JoinFinished(true); }

    void SetClientAnswer(ClientAnswer answer);
    UINT Message() const { return m_message; }
    size_t Count();

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void RunCommand(const std::shared_ptr<APollSizeRequest>& request);
    void JoinFinished(bool all);

    UINT m_message;
    std::mutex m_mutex; // the list, and the requests' results and states
    std::vector<std::shared_ptr<APollSizeRequest>> m_list;
    std::mutex m_answerMutex;
    ClientAnswer m_clientAnswer;
    std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
};

// The flat calls of the size polls and the show-me operations (0 on failure).
extern "C" {
int PMPollSize(const char* setupName, unsigned jobId, double* width, double* height);
int PMNewPollSize(const char* setupName, unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                  HDDEDATA__*** result);
int PMStopPollSize(CWnd* key);
int PMGetPollSize(const char* setupName, unsigned jobId, double* width, double* height);
int PMShowMe(const char* setupName, double x, double y, double width, double length);
int PMShowMeByJob(unsigned jobId);
int PMInteractive(const char* setupName, double x, double y, int end);
}
