/*
 * Talks to the production server by sending it request records and sorting what comes back.
 * RcvMsgHandler is the single place where received data enters: job messages feed a report list
 * and a job table, and the rest is kept as raw answers that waitFor looks up by message id. The
 * waiting members share one pattern: search under m_lock, let the lock go, check the link and the
 * deadline, then pump messages briefly and search again. The lock must be free while pumping,
 * because the handler takes the same non-recursive mutex.
 */
#include "quellix/client/AProductionClient.h"

#include "quellix/engine/AJob.h"
#include "quellix/records/ACMJobInfo.h"
#include "quellix/records/ACMQueryForJobInfo.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSetupList.h"
#include "quellix/records/ACMSetupNumber.h"
#include "quellix/records/ASetupCommonRec.h"
#include "quellix/records/QuellixProtocol.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{

// Reports kept for the followers at most; the oldest go first.
constexpr size_t kMaxReports = 16384;

// Builds the signature the base class is constructed with. An empty name is replaced by the host
// name, and if that lookup fails the name stays empty.
ACMSignature signatureFor(const std::string& computerName)
{
    ACMSignature sig;
    sig.SetVersion(1, 1);
    sig.SetFlags(ACMSignature::kFlagNumbered);
    std::string name = computerName;
    if (name.empty()) {
        // The zeroed array and the byte held back keep the name terminated even when gethostname
        // has to cut it.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            name = host;
    }
    sig.SetComputerName(name);
    return sig;
}

// Compares whole file names, not bare endings: "a.job" matches "D:\jobs\a.job" and "a.job" itself,
// but not "ba.job".
bool endsWith(const std::string& text, const std::string& tail)
{
    if (tail.size() > text.size())
        return false;
    const size_t at = text.size() - tail.size();
    // The server writes Windows paths: the name follows a backslash or a slash.
    return text.compare(at, tail.size(), tail) == 0 &&
           (at == 0 || text[at - 1] == '\\' || text[at - 1] == '/');
}

} // namespace

AProductionClient::AProductionClient(const std::string& computerName)
    : ABasicClient(signatureFor(computerName))
{
}

bool AProductionClient::Connect(const std::string& host, int port, int timeoutMs)
{
    return ConnectTcp(host.c_str(), port, timeoutMs) == 1;
}

int AProductionClient::RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The range test needs the job message ids to be contiguous from kMsgJobAdd to kMsgJobAbort. A
    // job message is used up here even if its record cannot be read, so it does not turn up among
    // the answers.
    if (id >= kMsgJobAdd && id <= kMsgJobAbort) {
        ACMJobInfo info;
        uint32_t n = length;
        if (info.Save(buffer, n, swap)) {
            JobReport report;
            report.messageId = id;
            report.jobId = info.GetJobId();
            report.status = info.GetStatus();
            report.setupName = info.GetSetupName();
            report.jobFile = info.GetJobFile();
            report.errorText = info.GetErrorText();
            report.errorNumber = info.GetErrorNumber();
            report.submitTime = info.GetSubmitTime();
            if (id == kMsgJobDelete) {
                // A deletion carries the identifier alone: the table still knows the rest.
                if (auto known = m_jobs.find(report.jobId); known != m_jobs.end()) {
                    // Copying the table's entry overwrites the message id with that of an earlier
                    // report. It is put back so that a caller of NextReport can still recognise
                    // the deletion.
                    const uint32_t messageId = report.messageId;
                    report = known->second;
                    report.messageId = messageId;
                    m_jobs.erase(known);
                }
            } else if (report.jobId != 0) {
                // A report with job id 0 skips the table but still goes into the report list
                // below.
                m_jobs[report.jobId] = report;
            }
            // Dropping half at once, 8192 of 16384 reports, avoids shifting the whole vector for
            // each new report. A follower that has not looked by then misses the dropped ones.
            if (m_reports.size() >= kMaxReports)
                m_reports.erase(m_reports.begin(), m_reports.begin() + kMaxReports / 2);
            m_reports.push_back(std::move(report));
        }
        return 1;
    }
    // The body is copied together with its byte-order flag, because it is decoded later by whoever
    // waits for it.
    m_answers.push_back({id, std::vector<char>(buffer, buffer + length), swap});
    return 1;
}

// The list is searched before the deadline is checked. A time-out of 0 therefore still finds an
// answer that has already arrived, and one that came in during the last pump is not lost.
bool AProductionClient::waitFor(uint32_t id, Answer& answer, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto it = m_answers.begin(); it != m_answers.end(); ++it)
                if (it->id == id) {
                    answer = std::move(*it);
                    m_answers.erase(it);
                    return true;
                }
        }
        if (!IsConnected() || std::chrono::steady_clock::now() >= until)
            return false;
        PumpMessages(10);
    }
}

// The question and its answer use the same message id, so waitFor is given the id that was just
// sent.
bool AProductionClient::askSetupList(int32_t mask, ACMSetupList& list, int timeoutMs)
{
    ACMSetupList ask;
    ask.SetTypeMask(mask);
    if (!SendMsg(kMsgSetupList, &ask))
        return false;
    Answer answer;
    if (!waitFor(kMsgSetupList, answer, timeoutMs))
        return false;
    uint32_t n = static_cast<uint32_t>(answer.body.size());
    // Save fills the record from the received bytes; the getters are usable after it returns true.
    return list.Save(answer.body.data(), n, answer.swap);
}

bool AProductionClient::ListSetups(int32_t mask, std::vector<std::string>& setups, int timeoutMs)
{
    ACMSetupList list;
    if (!askSetupList(mask, list, timeoutMs))
        return false;
    // Cleared after the answer has been read, so a failed call leaves the caller's list as it was.
    setups.clear();
    for (int32_t i = 0; i < list.GetCount(); ++i)
        setups.push_back(list.GetEntryText(i));
    return true;
}

// Works in two steps: the start message makes the server choose a name, and every data block then
// carries that name. Blocks are not acknowledged one by one, so true means that the last block was
// sent. `chosen` is already set when a later block fails.
bool AProductionClient::SendFile(const std::string& path, const std::string& setup, int32_t flags,
                                 std::string& chosen, int timeoutMs)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The path is a local one, so it is split at the forward slash alone.
    const size_t slash = path.find_last_of('/');
    ACMSendFileStartInfo start;
    start.SetFileName(slash == std::string::npos ? path : path.substr(slash + 1));
    start.SetSetupName(setup);
    if (!SendMsg(kMsgSendFileStart, &start))
        return false;
    Answer answer;
    if (!waitFor(kMsgSendFileStart, answer, timeoutMs))
        return false;
    ACMSendFileStartInfo started;
    uint32_t n = static_cast<uint32_t>(answer.body.size());
    if (!started.Save(answer.body.data(), n, answer.swap))
        return false;
    chosen = started.GetFileName();
    auto block = std::make_unique<ACMSendFileDataInfo>();
    block->SetFileName(chosen);
    block->SetSetupName(setup);
    std::vector<char> buffer(ACMSendFileDataInfo::kDataMax);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<uint32_t>(in.gcount());
        // A file of 40000 bytes goes out as 16384, 16384 and 7232, and the short read marks the
        // last block. With exactly 32768 bytes the second read is full and does not yet reach the
        // end, so a third, empty block closes the file. An empty file is sent as one empty last
        // block.
        const bool last = in.eof() || got < buffer.size();
        block->SetData(buffer.data(), got);
        // Earlier blocks carry 0, so the caller's flags reach the server together with the end of
        // the file.
        block->SetFlags(last ? (flags | ACMSendFileDataInfo::kFlagLast) : 0);
        if (!SendMsg(kMsgSendFileData, block.get()))
            return false;
        if (last)
            return true;
    }
}

// Searches from the newest report back, so the job's latest known state is returned.
bool AProductionClient::FollowJob(const std::string& name, JobReport& report, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto it = m_reports.rbegin(); it != m_reports.rend(); ++it)
                if (endsWith(it->jobFile, name)) {
                    report = *it;
                    // A match empties the whole list, other jobs' reports included. A following
                    // NextReport sees what arrives from now on.
                    m_reports.clear();
                    return true;
                }
        }
        if (!IsConnected() || std::chrono::steady_clock::now() >= until)
            return false;
        PumpMessages(10);
    }
}

bool AProductionClient::ListSetupEntries(std::vector<SetupEntry>& setups, int timeoutMs)
{
    // Cleared before asking, unlike in ListSetups: if the second question fails, the caller is
    // left with the cutters alone.
    setups.clear();
    // Asking once per kind is what tells the kind of an entry; it is taken from the question, not
    // from the answer.
    for (const int32_t kind : {int32_t(ASetupCommonRec::kCutter), int32_t(ASetupCommonRec::kPrinter)}) {
        ACMSetupList list;
        if (!askSetupList(kind, list, timeoutMs))
            return false;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            // "name@port": the port follows the last "@".
            const std::string text = list.GetEntryText(i);
            // "a@b@9100" gives the name "a@b" and the port "9100"; a text without "@" is all name
            // and leaves the port empty.
            const size_t at = text.rfind('@');
            SetupEntry entry;
            entry.name = at == std::string::npos ? text : text.substr(0, at);
            entry.port = at == std::string::npos ? std::string() : text.substr(at + 1);
            entry.kind = kind;
            entry.status = list.GetEntryStatus(i);
            setups.push_back(std::move(entry));
        }
    }
    return true;
}

bool AProductionClient::SyncJobs(const std::string& setup, int timeoutMs)
{
    if (!setup.empty()) {
        ACMQueryForJobInfo ask;
        ask.SetSetupName(setup);
        if (!SendMsg(kMsgRequestJobInfo, &ask))
            return false;
    }
    // The question whose answer closes the reports: the number of setups.
    ACMSetupNumber marker;
    marker.SetSelector(ASetupCommonRec::kCutter | ASetupCommonRec::kPrinter);
    if (!SendMsg(kMsgSetupNumber, &marker))
        return false;
    Answer answer;
    // The number in the answer is not read; its arrival is what counts. The reports sent before it
    // have passed through RcvMsgHandler while this call was pumping.
    return waitFor(kMsgSetupNumber, answer, timeoutMs);
}

std::vector<AProductionClient::JobReport> AProductionClient::GetJobs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns copies, so the caller can walk them while further messages change the table.
    std::vector<JobReport> jobs;
    jobs.reserve(m_jobs.size());
    for (const auto& entry : m_jobs)
        jobs.push_back(entry.second);
    return jobs;
}

bool AProductionClient::GetJob(int32_t jobId, JobReport& report) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_jobs.find(jobId);
    if (found == m_jobs.end())
        return false;
    report = found->second;
    return true;
}

// Takes reports in order of arrival. With reports of jobs 7, 8, 7 waiting, asking for job 8
// discards the first 7, returns 8 and leaves the last 7 in the list.
bool AProductionClient::NextReport(int32_t jobId, JobReport& report, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_reports.begin();
            while (it != m_reports.end() && it->jobId != jobId)
                ++it;
            const bool found = it != m_reports.end();
            if (found)
                report = *it++;
            // The iterator already stands behind a found report, so that one is removed too. When
            // nothing was found it stands at the end and the whole list goes.
            m_reports.erase(m_reports.begin(), it);
            if (found)
                return true;
        }
        if (!IsConnected() || std::chrono::steady_clock::now() >= until)
            return false;
        PumpMessages(10);
    }
}

// Searches from the oldest report and leaves the list untouched, so NextReport can afterwards
// deliver the job's reports from this same one onwards.
bool AProductionClient::FollowNewJob(const std::string& setup, const std::string& name,
                                     const std::vector<int32_t>& known, JobReport& report, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (const JobReport& r : m_reports)
                if (r.messageId != kMsgJobDelete && r.setupName == setup && endsWith(r.jobFile, name) &&
                    std::find(known.begin(), known.end(), r.jobId) == known.end()) {
                    report = r;
                    return true;
                }
        }
        if (!IsConnected() || std::chrono::steady_clock::now() >= until)
            return false;
        PumpMessages(10);
    }
}

// Failure takes precedence: a status with both the finished bit and the error bit counts as
// failed, not as finished.
bool AProductionClient::IsFinished(int32_t status)
{
    // The done bit alone only marks a job for removal (a deleted waiting job has it too).
    return !IsFailed(status) && (status & AJob::kFinished) != 0;
}

bool AProductionClient::IsFailed(int32_t status)
{
    return (status & (AJob::kAborted | AJob::kError)) != 0;
}
