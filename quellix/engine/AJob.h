#pragma once

// One production job: a file taken in for one output setup, with its common information, its
// status word, its worker thread, its port and its files. Every request (start, pause, resume,
// abort, save, delete) passes through its status machine; the kinds (port copy, and later the cut
// and print families) override the virtual operations.
//
// Threads: the host's thread drives a job; its worker thread changes the status and queues
// broadcasts. The status word, the sending mode word and the thread's running mark are atomic, and
// `ChangeStatus` keeps the done bit in the same atomic step. Worker threads never post broadcasts:
// they queue them (`SetBroadStatus`, a locked list) and the host's thread sends them in order
// (`CheckBroadMsg`). Status notices sent at once are not repeated: a word that is the job's
// status already and was the last one sent is not sent again, and while the database checks the
// job (a notice batch) only the last of its notices is sent, when the batch closes or before any
// other notice of the job, so that the host sees one notice per change. The open port is reached
// under its own lock, so an abort on the host's thread can wake a write that blocks, while the
// worker closes and deletes the port at its end. Pausing closes the worker's gate (the thread
// waits at its next safe point, between blocks, holding nothing); resuming opens it. The
// destructor aborts a running worker and joins it.

#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/QuellixProtocol.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "win/WinGlobal.h"
#include "win/WinHandle.h"
#include "win/WinMessage.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class AArchive;
class AJobCutInfo;
class CBitmap;
class AJobPrintInfo;
class APort;
class ASetup;
class IdentType;
class RipBase;

class AJob : public ARoot
{
  public:
    // Status bits.
    static constexpr int kWaiting = 0x1;
    static constexpr int kOutput = 0x2;
    static constexpr int kOutputPrt = 0x4;
    static constexpr int kRipping = 0x8;
    static constexpr int kSaveAs = 0x20;
    static constexpr int kPaused = 0x40;
    static constexpr int kAborted = 0x80;
    static constexpr int kRipped = 0x100;
    static constexpr int kFinished = 0x200;
    static constexpr int kStarted = 0x400;
    static constexpr int kSetupBusy = 0x10000;
    static constexpr int kSetupInactive = 0x20000;
    static constexpr int kDone = 0x40000;
    static constexpr int kWaitFileName = 0x400000;
    static constexpr int kError = 0x800000;
    // Masks of the status machine.
    static constexpr int kPausable = 0x302E;
    static constexpr int kAbortable = 0x3342E;
    static constexpr int kBusy = 0xF02E;
    static constexpr int kStartAccepted = 0x800381;
    static constexpr int kStartCallAccepted = 0x281;
    static constexpr int kLostAtRestart = 0x1341E;
    static constexpr int kWaitSetup = 0x30000;
    static constexpr int kReadyForThread = 0x30400;
    static constexpr int kResetAtStart = 0xC000;

    // Job errors (negative numbers, broadcast as type 6).
    static constexpr int kErrStartRefused = -20;
    static constexpr int kErrNoSetup = -21;
    static constexpr int kErrSetupMismatch = -22;
    static constexpr int kErrNoJobFile = -24;
    static constexpr int kErrThread = -25;
    static constexpr int kErrCannotMove = -26;
    static constexpr int kErrRipOnly = -27;
    // An empty file is refused at intake: there is nothing to output.
    static constexpr int kErrEmptyFile = -28;
    // A started job whose file is of no kind its output knows ends in error.
    static constexpr int kErrNoOutputForFile = -29;
    // Intake refusals: a type not among the accepted ones, a kind this engine does not make yet
    // (a setup of the wrong type is kErrSetupMismatch).
    static constexpr int kErrTypeNotAccepted = -30;
    static constexpr int kErrKindNotMade = -31;
    static constexpr int kErrShortWrite = -301;
    static constexpr int kErrNoPort = -303;
    static constexpr int kErrOpenPort = -304;
    // The setup's port cannot take the job now (its device is gone or hung up): the job waits and
    // is tried again at each check; this is broadcast once per wait.
    static constexpr int kErrPortNotReady = -305;
    // The port's device took the bytes but nobody read them within the port's time-out.
    static constexpr int kErrNobodyReading = -306;
    // The port's device did not complete the output it took (a print queue canceled, aborted or
    // stopped the job).
    static constexpr int kErrOutputNotCompleted = -307;

    // Broadcast queue entry types that CheckBroadMsg treats specially (broadcast types).
    static constexpr int kQueueStatus = kBroadcastUpdateJobStatus;
    static constexpr int kQueueError = kBroadcastQuellixError;
    static constexpr int kQueueJobque = kBroadcastUpdateJobque;

    AJob();
    ~AJob() override;
    AJob(const AJob&) = delete;
    AJob& operator=(const AJob&) = delete;

    // The job's part of the job table: status, queue number, common information. A loaded status
    // with a bit of 0x1341E becomes 0x80.
    int vextoSerialize(AArchive& ar) override;
    virtual int AssociateJobDone() { return 1; }
    virtual void SetLinkJobCommInfo();
    virtual void SetPercentageString(unsigned percent, unsigned unused);
    virtual AString GetColorString() { return AString(); }
    virtual int CheckDriverOptionsDLG(int printing);
    virtual int ParseJobInfo() { return 0; }
    virtual int NeedDeleteRip(AJobCommonInfo*, AJobPrintInfo*) { return 1; }
    virtual int SetJobCommonInfo(const AJobCommonInfo& info);
    virtual int SetSetupName(const char* name);
    virtual int SetJobStatus(int request, int now);
    virtual int CanDelete() { return GetJobStatus() & kWaiting; }
    virtual int ForceDelete();
    virtual int Start();
    virtual int Pause();
    virtual int Resume(int quiet);
    virtual int Abort(int how);
    virtual int CheckJobStatus(int) { return 1; }
    virtual int DoDriverOptionsDLG(int, int, HWND) { return 1; }
    virtual void ChangeStatus(int status, int now);
    // Called on the thread that starts a job's output, after the status gained 0x2 or 0x4 and
    // before the output thread runs: a host that must make the job table durable before any byte
    // can reach a port does it here. One hook for the run; null: none.
    using OutputBeginsHook = void (*)(AJob* job);
    static void SetOutputBeginsHook(OutputBeginsHook hook);
    // Called on the thread that queued a notice (`SetBroadStatus`), after it is queued: a host
    // whose check runs on a timer can run it sooner, so that what a worker's change allows (the
    // notice, the setup's next output) does not wait for the timer. One hook for the run; null:
    // none.
    using NoticeQueuedHook = void (*)();
    static void SetNoticeQueuedHook(NoticeQueuedHook hook);
    virtual int DecodeJobPage() { return 1; }
    virtual int SaveAs(const char* name, short mode);
    virtual int SaveAs() { return 1; }
    virtual int CheckSetTileStatus(unsigned, int) { return 1; }
    // At the start, once the table is read: what the job's status says of an earlier run's work
    // that the table does not keep (a print job's tiles) is checked against that work's files.
    virtual void CheckKeptWorkAtStart() {}
    // Bitmap header helpers. The header is `length` bytes long; a header that is too short or
    // whose palette runs past the buffer gives 0 (and FindDIBBits null).
    virtual unsigned short DIBNumColors(const unsigned char* header, size_t length);
    virtual unsigned short PaletteSize(const unsigned char* header, size_t length);
    virtual const unsigned char* FindDIBBits(const unsigned char* header, size_t length);
    virtual void SetBroadStatus(int type, int value, unsigned id);
    virtual int IdentifyJob(IdentType* ident);
    virtual void SetFilter(RipBase* filter);
    virtual RipBase* GetFilter() { return m_filter; }
    virtual AString GetChildFileName() { return AString(); }
    virtual AJobCutInfo* GetJobCutInfo() { return nullptr; }
    virtual void SetJobCutInfo(const AJobCutInfo&) {}
    virtual int startAssociateJob(int) { return 0; }
    virtual int CreatePreviewFile(char*) { return 1; }
    // The bitmap of a page of the job's preview (page counted from 0), owned by the caller, with
    // the page's device-independent bitmap in `bits` (the caller frees it); null, and `bits`
    // null, when there is none.
    virtual CBitmap* GetPageBitmap(int page, HGLOBAL* bits);

    // Accessors. The common information is changed on the host's thread only.
    const AJobCommonInfo& GetJobCommonInfo() const { return m_info; }
    AJobCommonInfo& JobCommonInfo() { return m_info; }
    uint32_t GetJobId() const { return m_info.jobId; }
    void SetJobId(uint32_t id) { m_info.jobId = id; }
    AString GetSetupName() const { return m_info.setupName; }
    int GetJobStatus() const { return m_status.load(); }
    // The status word as the job table held it, before the restart rule turned it into 0x80 or
    // 1 (0 for a job that was not read from the table). Until the job's status changes otherwise,
    // the table keeps storing that word (which the rule turns the same way at every load), so a
    // host that acts on it after a start still finds it after a kill before it acted.
    int GetStatusAsStored() const { return m_statusAsStored; }
    int16_t GetJobType() const { return m_info.jobType; }
    unsigned GetAfterDone() const { return m_info.doneMode; }
    int GetErrorNumber() const { return m_errorNumber.load(); }
    void SetErrorNumber(int error) { m_errorNumber.store(error); }
    AString GetJobErrString() const { return m_errorText; }
    int GetQueueNumber() const { return m_queue.load(); }
    unsigned GetSendingMode() const { return m_sendingMode.load(); }
    void SetSendingMode(unsigned mode) { m_sendingMode.store(static_cast<uint16_t>(mode)); }
    unsigned GetPercentage() const { return m_percent.load(); }
    AString GetPercentageText() const;
    int GetSavedStatus() const { return m_savedStatus.load(); }
    // Raw status (tests and the table reader): no broadcast, no queue change.
    void SetRawStatus(int status) { m_status.store(status); }
    // The kind the job was made as, which the job table stores before the job's record: the
    // record's layout follows the kind's class, not the common information's kind field, which a
    // change of the job's information may set to another value. Jobs made without a kind give
    // the common information's kind.
    int16_t GetTableKind() const
    {
        return m_tableKind >= 0 ? static_cast<int16_t>(m_tableKind) : GetJobType();
    }
    void SetTableKind(int16_t kind) { m_tableKind = kind; }

    int SearchTileID(unsigned id) const;
    int CheckSetupPort();
    static AString ConvertFloatToAString(double value);
    unsigned getPortIndex() const;
    void ChangeJobQueue(int queue, int now);
    void CheckBroadMsg();
    // A notice batch (host thread): status notices of `ChangeStatus(..., 1)` are held while one
    // is open and the last of them is sent when the outermost one closes (see above).
    void BeginStatusNotices();
    void EndStatusNotices();
    int AssociateJob(unsigned id);
    int DeleteAssociateJob();

    // Job files (save-as, move, deletion, previews, archive).
    int DeleteJobFile(int what);
    int GetPreviewFile(char* path, int make);
    int SearchPreviewFile(char* path);
    int GetJobIDFile(AString* name) const;
    int Move(const char* setupName);
    int CheckRelativeFile(const AString& name);
    void CopyArchiveFiles();
    int isJobInJobFolder();
    // The temporary file of the job (deleted with its files).
    void SetTempFilePath(const AString& path) { m_tempFile = path; }

    // The worker thread. `StartWorker` starts `body` through the thread helper and marks the job
    // as running one; the body ends by calling `WorkerFinished`. `HasWorker` is true from the
    // start until the thread marked itself finished. `JoinWorker` waits for a thread that marked
    // itself finished (or has ended) and releases it, waiting at most `milliseconds` of the
    // kernel clock: true when no worker is left, false when it still runs (the job keeps it, and
    // with `report` says so on standard error). The database's check and deletion and the
    // destructor call it.
    static constexpr DWORD kJoinWorkerMs = 10000;
    bool HasWorker() const { return m_workerRunning.load(); }
    HANDLE GetWorkerHandle() const;
    void WorkerFinished() { m_workerRunning.store(false); }
    bool JoinWorker(DWORD milliseconds = kJoinWorkerMs, bool report = true);
    // The destructor's stop: abort a running worker and join it. A worker that does not end in
    // the bounded time is reported and then waited for, as the job cannot be freed under it (the
    // database never frees a job whose worker runs: it keeps it until the worker ends).
    void StopWorkerForDestruction();
    // The engine's exit: stops and joins every thread of the job (the worker and, in derived
    // jobs, the threads of their parts), as the destruction does; the job database goes after.
    virtual void StopThreadsForExit() { StopWorkerForDestruction(); }
    // Whether the job holds one of the database's output threads (given back once only).
    std::atomic<bool>& HoldsOutputThread() { return m_holdsThread; }

    // The open output port (null when none). The worker thread owns it while it runs.
    APort* GetPort() const;
    void SetPort(APort* port);
    // Takes the port out (the caller closes and deletes it).
    APort* TakePort();
    // Aborts the output on the open port, if any, while the port cannot be taken out and deleted
    // by the worker.
    void AbortPortOutput(int how);

    // The job's setup looked up by its name (null without a setup database or setup).
    ASetup* FindSetup() const;

    // The ring links of the job database (its lock guards them).
    AJob* m_next = nullptr;
    AJob* m_prev = nullptr;

    // System beeps sounded by error statuses (for tests).
    static int BeepCount();

  protected:
    // Starts `body` on the job's worker thread (name, priority from the preferences). False when
    // the thread could not be started.
    bool StartWorker(const char* name, std::function<DWORD()> body);
    void SetSavedStatus(int status) { m_savedStatus.store(status); }
    // Sets the progress value and its text as they are shown.
    void SetPercentageText(unsigned percent, const AString& text);
    // Sends a broadcast of the job now (a held status notice goes first).
    void broadcast(unsigned type, int value) const;

    AString m_spare;
    AJobCommonInfo m_info;
    AString m_errorText;

  private:
    struct Queued {
        int type;
        int value;
        unsigned id;
    };
    // A status notice of the host's thread: sent now, held in a batch, or dropped when the word
    // did not change (`old`) and was the last one sent.
    void noticeStatus(int old, int word);
    void sendHeldStatus() const;
    void post(unsigned type, int value) const;
    // Status notices (guarded by m_noticeLock): the word last sent, the word held in an open batch
    // and the status word before that batch's first notice.
    static constexpr int kNoNotice = INT32_MIN; // no status word has this bit
    mutable std::mutex m_noticeLock;
    mutable int m_lastSent = kNoNotice;
    mutable int m_held = kNoNotice;
    mutable int m_heldFrom = kNoNotice;
    int m_batchDepth = 0;
    mutable std::mutex m_queueLock; // guards m_queued
    std::vector<Queued> m_queued;

    std::atomic<int> m_errorNumber{0};
    std::atomic<int> m_status{kWaiting};
    RipBase* m_filter = nullptr;
    mutable std::mutex m_portLock; // guards m_port
    APort* m_port = nullptr;
    ASetup* m_setup = nullptr;

    mutable std::mutex m_workerLock; // guards m_worker
    HANDLE m_worker = nullptr;
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_holdsThread{false};
    // The operator was told that the port is not ready (once until it is ready again).
    bool m_portNotReadyTold = false;

    std::atomic<unsigned> m_percent{0};
    mutable std::mutex m_textLock; // guards m_percentText
    AString m_percentText;
    AString m_tempFile;
    std::atomic<int> m_savedStatus{0};
    int32_t m_tableKind = -1; // -1 until the job is made as a kind

    // The job's record as the last table save stored it, and the status, queue number and fields
    // it was made from (host thread, like the saves): the job table is stored at every check that
    // changed it, and a job that did not change is written from these bytes instead of being
    // encoded anew. Empty until the first store.
    std::vector<uint8_t> m_storedBytes;
    int32_t m_storedStatus = 0;
    int32_t m_statusAsStored = 0;
    std::atomic<bool> m_keepStoredStatus{false};
    int32_t m_storedQueue = 0;
    AJobCommonInfo m_storedInfo;

  protected:
    std::atomic<uint16_t> m_sendingMode{0};
    int m_fileNameRequest = 0;
    std::atomic<int> m_queue{2};
};

// Thread priority from the preferences' word: 0 lowest, 2 highest, other values normal.
int vxJobThreadPriority();
// Whether `file` lies inside `folder`, comparing normalised path components without case
// (either separator; "." and empty components dropped, ".." taken back).
bool vxPathInFolder(const AString& file, const AString& folder);
// The file's extension after its last '.', in lower case ("" without one).
AString vxFileExtensionLower(const AString& path);
// Whether a file exists (Windows or host path).
bool vxJobFileExists(const AString& path);
