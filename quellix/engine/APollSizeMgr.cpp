/*
 * Asks cutters for a width and height on worker threads and delivers the answers to whoever asked.
 * Start lists a request and starts its worker, RunCommand polls the device and stores the result,
 * and Check takes finished or overdue requests off the list and answers them, so nothing is
 * delivered unless Check is called. Being listed is what entitles a request to a result: stopping
 * one merely unlists it. Separate locks guard the list, the workers and the client callback. The
 * flat calls at the end find the setup by job or name and pass the work on.
 */
#include "quellix/engine/APollSizeMgr.h"

#include "quellix/devices/APort.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixApp.h"
#include "ui/window/CWnd.h"
#include "win/WinKernel.h"

#include <algorithm>
#include <cmath>

APollSizeMgr::APollSizeMgr() : m_message(RegisterWindowMessage(kMessageName)) {}

APollSizeMgr::~APollSizeMgr()
{
    // Workers use this object, so all of them must end before its members go. They also take the
    // list lock themselves, so joining while holding it would deadlock.
    JoinFinished(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.clear();
}

int APollSizeMgr::AddRequest(std::shared_ptr<APollSizeRequest> request)
{
    if (!request)
        return 0;
    // Set before the request is listed, or Check could take it for a finished one.
    request->state.store(APollSizeRequest::kWorking);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.push_back(std::move(request));
    return 1;
}

int APollSizeMgr::Contains(const APollSizeRequest* request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_list.begin(), m_list.end(), [&](const auto& r) { return r.get() == request; }) ? 1
                                                                                                        : 0;
}

// Unlists the first request of that window without interrupting its worker, which still closes the
// port, frees the setup and then drops its result. Returns 1 even when nothing was found.
int APollSizeMgr::StopRequest(CWnd* key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const auto& r) { return r->requester == key; });
    if (it != m_list.end())
        m_list.erase(it);
    return 1;
}

size_t APollSizeMgr::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list.size();
}

void APollSizeMgr::SetClientAnswer(ClientAnswer answer)
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    m_clientAnswer = std::move(answer);
}

int APollSizeMgr::Start(std::unique_ptr<APollSizeRequest>& request)
{
    if (!request)
        return 0;
    // Ownership leaves the caller here: its pointer is null afterwards, even when no thread can be
    // started.
    std::shared_ptr<APollSizeRequest> shared(request.release());
    // Listed before the thread starts, because a worker that finds its request unlisted throws the
    // result away.
    AddRequest(shared);
    // Shared by the thread and its list entry, so JoinFinished can tell that a worker has ended
    // without waiting for it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, shared, done] {
            RunCommand(shared);
            done->store(true);
        });
        std::lock_guard<std::mutex> lock(m_workersMutex);
        m_workers.push_back(Worker{std::move(thread), done});
    } catch (const std::exception&) {
        // No thread: the request is unlisted and goes now, with its port.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.erase(std::remove(m_list.begin(), m_list.end(), shared), m_list.end());
        return 0;
    }
    return 1;
}

void APollSizeMgr::RunCommand(const std::shared_ptr<APollSizeRequest>& request)
{
    // 2. The setup: by the job's setup name when the request has a job, else by its id.
    ASetupDatabase* setups = gCoreSetupDB;
    ASetup* setup = nullptr;
    if (setups) {
        AJobDatabase* jobs = gCoreJobDB;
        // A job deleted in the meantime leaves the setup null. The request then ends as failed,
        // but its port is still closed.
        if (request->jobId) {
            AJob* job = jobs ? jobs->GetJob(request->jobId) : nullptr;
            if (job)
                setup = setups->GetSetup(job->GetSetupName().c_str());
        } else {
            setup = setups->GetSetup(request->setupId);
        }
    }
    APort* port = nullptr;
    {
        // Taking the port out of the request makes this thread its only owner, so it is deleted
        // exactly once. The lock is released before the slow device is polled.
        std::lock_guard<std::mutex> lock(m_mutex);
        port = request->port;
        request->port = nullptr;
    }
    // Stays failed, with a size of 0 by 0, when there is no setup or it does not cut.
    int result = APollSizeRequest::kFailed;
    double size[2] = {0.0, 0.0};
    // 3-4. The driver answers on the request's open port (a cutter, or the cutting side of a
    // print-and-cut setup).
    if (setup && (setup->GetSetupType() & ASetupCommonRec::kCutter))
        result = setup->PollSizeOnPort(port, &size[0], &size[1]);
    // 5. The port goes; the setup is free again; a request still listed takes the answer.
    if (port) {
        port->ClosePort(1);
        delete port;
    }
    if (setup)
        setup->SetSetupStatus(ASetup::kActive, 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_list.begin(), m_list.end(), request) == m_list.end())
        return;
    request->result[0] = size[0];
    request->result[1] = size[1];
    // Stored last, so whoever sees the request as finished also finds both numbers in place.
    request->state.store(result);
}

void APollSizeMgr::Check()
{
    JoinFinished(false);
    std::vector<std::shared_ptr<APollSizeRequest>> due;
    {
        // Check never waits for the list; when another thread holds it, the requests simply stay
        // for the next call.
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock() || m_list.empty())
            return; // busy: nothing is answered this time
        const uint32_t now = GetTickCount();
        // Runs backwards so that erasing an entry does not shift those still to be visited.
        // Requests due in the same check are therefore answered newest first.
        for (size_t i = m_list.size(); i-- > 0;) {
            const auto& r = m_list[i];
            const bool finished = !(r->state.load() & APollSizeRequest::kWorking);
            // An overdue request is answered while its state still says working; its worker goes
            // on and later finds it unlisted.
            if (finished || now - r->created > kAnswerAfterMs) {
                due.push_back(r);
                m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // Answered outside the lock (the results of due requests are no longer written: they are
    // unlisted).
    for (const auto& r : due) {
        ASetupDatabase* setups = gCoreSetupDB;
        ASetup* setup = setups ? setups->GetSetup(r->setupId) : nullptr;
        if (!setup)
            continue; // a setup deleted meanwhile: dropped without an answer
        if (r->socket || r->conversation) {
            // Held during the call so the callback cannot be replaced while it runs. The callback
            // must therefore not call SetClientAnswer itself.
            std::lock_guard<std::mutex> lock(m_answerMutex);
            if (m_clientAnswer)
                m_clientAnswer(*r, setup->GetCommonRec().setupName);
        } else if (r->requester && r->requester->IsWindow()) {
            // The message carries only an id, the job's when there is one and otherwise the
            // setup's, and not the size.
            const WPARAM wParam = r->jobId ? r->jobId : r->setupId;
            ::PostMessage(r->requester->GetSafeHwnd(), m_message, wParam, 0);
        }
    }
}

// Moves the workers out under the lock and joins them after releasing it, so Start is not held up
// by a slow thread. With `all` it also waits for workers still polling.
void APollSizeMgr::JoinFinished(bool all)
{
    std::vector<Worker> ending;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // The flag is set as the thread's last step, so joining such a worker hardly waits.
            if (all || it->done->load()) {
                ending.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : ending)
        if (w.thread.joinable())
            w.thread.join();
}

// ---------------------------------------------------------------------------------------------
// Flat calls

namespace
{

// The setup a flat call names: the job's when the job id is given, else by name.
ASetup* namedSetup(const char* setupName, unsigned jobId)
{
    ASetupDatabase* setups = gCoreSetupDB;
    if (!setups)
        return nullptr;
    AString name(setupName ? setupName : "");
    // A job id takes precedence over the name, and an unknown job gives no setup rather than
    // falling back to the name.
    if (jobId) {
        AJobDatabase* jobs = gCoreJobDB;
        AJob* job = jobs ? jobs->GetJob(jobId) : nullptr;
        if (!job)
            return nullptr;
        name = job->GetSetupName();
    }
    if (name.IsEmpty())
        return nullptr;
    return setups->GetSetup(name.c_str());
}

// The named setup when it cuts: a cutter, or a print-and-cut setup with its cutting side.
ASetup* namedCutter(const char* setupName, unsigned jobId)
{
    ASetup* setup = namedSetup(setupName, jobId);
    if (!setup || !(setup->GetSetupType() & ASetupCommonRec::kCutter) || !setup->GetCutterRec())
        return nullptr;
    return setup;
}

} // namespace

extern "C" int PMPollSize(const char* setupName, unsigned jobId, double* width, double* height)
{
    ASetup* cutter = namedCutter(setupName, jobId);
    return cutter ? cutter->PollSize(width, height) : 0;
}

extern "C" int PMNewPollSize(const char* setupName, unsigned jobId, CWnd* window, AClientSocket* socket,
                             AConv* conv, HDDEDATA__*** result)
{
    ASetup* cutter = namedCutter(setupName, jobId);
    return cutter ? cutter->NewPollSize(jobId, window, socket, conv, result) : 0;
}

extern "C" int PMStopPollSize(CWnd* key)
{
    // Without a manager there is no request to stop, which counts as success.
    APollSizeMgr* mgr = vxQuellixState().pollSizeMgr;
    return mgr ? mgr->StopRequest(key) : 1;
}

extern "C" int PMGetPollSize(const char* setupName, unsigned jobId, double* width, double* height)
{
    ASetup* cutter = namedCutter(setupName, jobId);
    if (!cutter)
        return 0;
    // The result 1 says that a cutter was found, not that a poll has succeeded.
    cutter->GetPolledSize(width, height);
    return 1;
}

extern "C" int PMShowMe(const char* setupName, double x, double y, double width, double length)
{
    ASetup* setup = namedSetup(setupName, 0);
    return setup ? setup->ShowMe(x, y, width, length) : 0;
}

// Works out the block that all copies of the job cover on the media and shows it through the job's
// setup. A count of 0 or 1 is treated as a single copy.
extern "C" int PMShowMeByJob(unsigned jobId)
{
    AJobDatabase* jobs = gCoreJobDB;
    AJob* job = jobs ? jobs->GetJob(jobId) : nullptr;
    if (!job)
        return 0;
    const AJobCommonInfo& info = job->GetJobCommonInfo();
    const double copyWidth = info.scaledWidth;
    double rowWidth = copyWidth;
    double length = info.scaledHeight;
    const uint32_t count = info.jobCount;
    if (count > 1) {
        // Copies side by side while the media has room, then as many rows as they need.
        uint32_t perRow = 1;
        // With media 100, copy width 30, gap 5 and 5 copies, the second copy leaves 35 and is
        // added, making the row 65. A third would leave exactly 0 and is not, so a row holds 2.
        while (perRow < count && info.mediaWidth - rowWidth - info.copyGap - copyWidth > 0) {
            rowWidth += info.copyGap + copyWidth;
            ++perRow;
        }
        // Rounds up: 5 copies at 2 per row need (5 + 2 - 1) / 2 = 3 rows.
        const uint32_t rows = (count + perRow - 1) / perRow;
        // Gaps lie only between rows, so 3 rows of height 40 with gap 5 give 3 * 40 + 2 * 5 = 130.
        length = rows * info.scaledHeight + (rows - 1) * info.copyGap;
    }
    return PMShowMe(job->GetSetupName().c_str(), info.centerOffsetH, info.centerOffsetV, rowWidth, length);
}

extern "C" int PMInteractive(const char* setupName, double x, double y, int end)
{
    ASetup* cutter = namedCutter(setupName, 0);
    return cutter ? cutter->Interactive(x, y, end) : 0;
}
