#pragma once

// The print spooler on CUPS, spoken to over IPP: its queues, their jobs, and the drivers it offers
// (the PPDs the server lists, and those its queues were made with, by make and model).
//
// The server is the one libcups names for this process (CUPS_SERVER, else the client
// configuration). Every exchange is bounded in time: a server that does not answer within
// kTimeoutMs counts as a failure.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _http_s http_t;

class ASpooler
{
  public:
    static constexpr int kTimeoutMs = 10000;

    struct Queue {
        std::string name;
        std::string info;
        std::string deviceUri;
        std::string makeAndModel;
        bool shared = false;
        bool accepting = false;
    };

    // The queue name CUPS takes for a printer name: blanks and the characters queue names cannot
    // hold ('/', '#', '\', control characters) become '_'; at most 127 bytes.
    static std::string QueueName(const std::string& printerName);

    static std::vector<Queue> Queues(std::string* error = nullptr);
    static std::optional<Queue> FindQueue(const std::string& name, std::string* error = nullptr);
    // The jobs of the queue not yet completed, counted up to `limit`; -1 on failure.
    static int PendingJobs(const std::string& name, int limit = 1, std::string* error = nullptr);
    static bool DeleteQueue(const std::string& name, std::string* error = nullptr);
    // Makes or changes a queue that accepts jobs and sends them to `deviceUri`, with the PPD file
    // `ppdFile` (a host path; empty: a queue without a driver, which passes files on unchanged).
    static bool AddQueue(const std::string& name, const std::string& info, const std::string& deviceUri,
                         const std::string& ppdFile, std::string* error = nullptr);
    static bool SetShared(const std::string& name, bool shared, std::string* error = nullptr);
    // The drivers: make and model of every PPD the server offers, then of every queue; each once.
    static std::vector<std::string> Drivers(std::string* error = nullptr);

    // A URI of the hot-folder backend that names the host folder `folder` (the backend decodes it).
    static std::string HotFolderUri(const std::string& folder);
    static constexpr const char* kHotFolderScheme = "hotfolder";
};

// One job sent to a queue while its data comes: Begin creates the job and starts its one document,
// Write sends data, Finish ends the document, Follow watches the job until CUPS ends it. A job
// begun and neither finished nor followed to its end is canceled when the object goes.
class ASpoolerJob
{
  public:
    // What became of a job: it is still on its way (pending, held or processing when the wait
    // ended), CUPS completed it, or it failed (canceled, aborted, stopped, held by CUPS after its
    // device failed or asked for credentials, or left pending on a queue that stopped).
    enum class Outcome { Waiting, Completed, Failed };

    ASpoolerJob() = default;
    ~ASpoolerJob();
    ASpoolerJob(const ASpoolerJob&) = delete;
    ASpoolerJob& operator=(const ASpoolerJob&) = delete;

    // The document's MIME type from its first bytes: PWG raster, PostScript, PDF, else raw data.
    static const char* FormatOf(const char* data, std::size_t length);

    bool Begin(const std::string& queue, const std::string& title, const std::string& format,
               std::string* error = nullptr);
    bool Write(const char* data, std::size_t length, std::string* error = nullptr);
    bool Finish(std::string* error = nullptr);
    // Cancels the job (when it was created and has not ended).
    void Cancel();
    // Asks for the job's state every 100 ms until it ends, `timeoutMs` passes or `stop` says so;
    // `state` gets what was seen last ("completed", "aborted: <reason>", ...).
    Outcome Follow(int timeoutMs, std::string& state, const std::function<bool()>& stop = {});

    int Id() const { return m_id; }
    const std::string& Queue() const { return m_queue; }

  private:
    http_t* m_http = nullptr;
    std::string m_queue;
    int m_id = 0;
    bool m_documentOpen = false;
    bool m_ended = false;
};
