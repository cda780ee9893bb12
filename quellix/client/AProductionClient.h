// A client of the production server: connects, lists setups, sends a file in blocks with the
// flags that say what its job becomes, and follows that job through the server's reports. Every
// wait is bounded. The client's messages run on the thread that calls its members.
#pragma once

#include "comm/ABasicClient.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ACMSetupList;

class AProductionClient : public ABasicClient
{
  public:
    // The job a report told of.
    struct JobReport {
        uint32_t messageId = 0;
        int32_t jobId = 0;
        int32_t status = 0;
        std::string setupName;
        std::string jobFile;
        std::string errorText;
        int32_t errorNumber = 0;
        int32_t submitTime = 0;
    };

    // `computerName` goes into the signature (empty: this computer's name).
    explicit AProductionClient(const std::string& computerName = std::string());

    // Connects over loopback TCP to `port` (0: the link's default port).
    bool Connect(const std::string& host, int port, int timeoutMs = 5000);
    // The setups of the type mask (1 cutters, 2 printers), each "name@port"; false on no answer.
    bool ListSetups(int32_t mask, std::vector<std::string>& setups, int timeoutMs = 5000);
    // Sends `path` to `setup` under the file's own name in blocks of 16384 bytes; the last block
    // carries `flags` (0x200 hold, 0x100 start, 0x10 queue only). `chosen` receives the name the
    // server gave the file in the job folder. False when the server refused or went.
    bool SendFile(const std::string& path, const std::string& setup, int32_t flags, std::string& chosen,
                  int timeoutMs = 5000);
    // Waits for a report of a job whose file name ends with `name`; false when none came in time.
    bool FollowJob(const std::string& name, JobReport& report, int timeoutMs = 5000);

    int RcvMsgHandler(uint32_t id, const char* buffer, uint32_t length, int swap) override;

    // ---- The queue as the operator sees it ----
    // The client keeps a table of the server's jobs from the reports it receives: the reports of
    // every job that the server sends each client as it connects, those it sends on request, and
    // its status broadcasts (a deletion takes the job out).

    // A setup as the server lists it: its name, port, kind (1 cutter, 2 printer) and status word.
    struct SetupEntry {
        std::string name;
        std::string port;
        int32_t kind = 0;
        int32_t status = 0;
    };
    // The cutter and printer setups; false on no answer.
    bool ListSetupEntries(std::vector<SetupEntry>& setups, int timeoutMs = 5000);
    // Brings the job table up to date with everything the server sent before it answers a question
    // asked now. With `setup` the server is first asked for the reports of that setup's jobs. The
    // server answers in the order it was asked, so its answer to the last question closes the
    // reports. False when no answer came in time.
    bool SyncJobs(const std::string& setup, int timeoutMs = 5000);
    // The jobs of the table in the order of their identifiers.
    std::vector<JobReport> GetJobs() const;
    // The job of that identifier in the table; false when the table has none.
    bool GetJob(int32_t jobId, JobReport& report) const;
    // Waits for the next report of the job (a deletion has `messageId` kMsgJobDelete); reports of
    // other jobs received meanwhile are passed over. False when none came in time or the server
    // went.
    bool NextReport(int32_t jobId, JobReport& report, int timeoutMs);

    // Waits for the report of a job made from the file `name` sent to `setup` that is none of
    // `known` (the jobs of the table before the file was sent); false when none came in time.
    bool FollowNewJob(const std::string& setup, const std::string& name, const std::vector<int32_t>& known,
                      JobReport& report, int timeoutMs);

    // What the link carries of a job's status: finished, failed (aborted or in error) or neither.
    static bool IsFinished(int32_t status);
    static bool IsFailed(int32_t status);

  private:
    struct Answer {
        uint32_t id;
        std::vector<char> body;
        int swap;
    };
    // Runs received messages until one of `id` arrives (it is taken out); false on time-out.
    bool waitFor(uint32_t id, Answer& answer, int timeoutMs);
    // Asks the server for its setups of the type mask and reads the answer into `list`.
    bool askSetupList(int32_t mask, ACMSetupList& list, int timeoutMs);

    mutable std::mutex m_lock;
    std::vector<Answer> m_answers;
    std::vector<JobReport> m_reports;
    std::map<int32_t, JobReport> m_jobs; // the job table, under m_lock

    // Used by the design host's sending (AProductionClientSetups.cpp).
  public:
    // Every job report received since the last call, oldest first; runs the messages that have
    // arrived first, without waiting. A deletion report carries only the job's identifier.
    std::vector<JobReport> TakeReports();
    // The setup's information of `kind` (ACMSetupRequireInfo's kinds 1, 2, 4): the answer's body
    // and byte-order flag. False when the kind has no answer or none came in time.
    bool RequestSetupInfo(const std::string& setup, int32_t kind, std::vector<char>& body, int& swap,
                          int timeoutMs = 5000);
};
