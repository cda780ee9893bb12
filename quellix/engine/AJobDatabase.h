#pragma once

// The engine's queue of jobs: owns every job in a circular ring (oldest first), takes new job
// files in (classification by four-letter type code, choice of the job kind, unique identifier,
// first status), drives the jobs from the host's periodic check, counts output threads against
// the limit, removes or archives finished jobs, cleans the temporary folder, and writes and reads
// its jobs as the job table of the preferences file.
//
// Threads: the host's thread checks, starts and deletes jobs; hot-folder watcher threads take
// files in; worker threads end their jobs (`JobDone`) and give back output threads. One lock
// guards the ring, the count, the indexes (identifiers in use, files that jobs own) and the
// thread counters; it is never held while calling into a job. A job being checked is deleted
// only after its check: from another thread the deletion waits for it; from inside the check
// itself (the same thread) it is finished when the check leaves the job.
//
// Saves of the preferences that intake, deletion and moves ask for are gathered and made once at
// the end of the outermost call (or check) that asked for them.

#include "quellix/engine/AJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/JobTypeQuery.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ASetup;
class IdentType;

// The job kind and file kind that intake chooses for a type code. `accepted` is the accepted-types
// word, `setupType` the setup's type code, `hasFilter` whether identification returned a filter.
// False when the file is refused (type not accepted or setup of the wrong type).
struct AIntakeChoice {
    int16_t jobKind = 0;
    int16_t fileKind = 0;
    bool knownCode = false;
    bool typeAccepted = true; // false: refused because the type is not among the accepted ones
};
bool vxChooseIntake(bool hasFilter, uint32_t typeCode, uint16_t accepted, int16_t setupType,
                    AIntakeChoice& choice);
// Whether intake makes the preview of a job of that file kind at once: when the preferences ask
// for it, for every kind but print-ready data (0x20).
bool vxIntakeMakesPreview(int16_t fileKind, const _QuellixPreferences* prefs);

class AJobDatabase : public ARoot
{
  public:
    static constexpr int32_t kTableVersion = 1;
    // Status bits of a busy job (the host may not quit).
    static constexpr int kBusyMask = 0x20303E;

    // With the identification object of the program's RIP libraries.
    AJobDatabase();
    // With a given identification object (owned; null: none).
    explicit AJobDatabase(IdentType* ident);
    ~AJobDatabase() override;
    AJobDatabase(const AJobDatabase&) = delete;
    AJobDatabase& operator=(const AJobDatabase&) = delete;

    // The job table: version, count, then per job the kind it was made as (i16) and its data, in
    // that kind's layout (an unknown kind is read as a plain job). Written and read in every mode.
    // A job whose reading fails is dropped with what follows it; the jobs read before it are kept
    // and the failure goes on to the caller.
    int vextoSerialize(AArchive& ar) override;

    // Intake. Null when the file is refused (see the accepted types and the setup's type; an empty
    // file; a kind not made yet: each logged and broadcast as an error with the setup's id), when
    // no setup has that name, when the file does not exist (error -24 broadcast) or when no job
    // can be made.
    AJob* AddaJob(const char* file, const char* setupName, void* moreOptions, int fromClient, int printMark);
    // The same without the coalesced save at its end (the hot folders: the check saves); a file
    // that is no longer there gives no job and no error broadcast (it was taken away unseen).
    // `prepared` (from PrepareIntake) is used when the file is still the one it identified.
    // `refused` (when given) tells whether the file was refused with a word: an empty file, a
    // type not accepted, a setup of the wrong type, a kind this engine does not make yet (each
    // refusal is logged with the file's name and broadcast as an error with the setup's id).
    AJob* AddaJobDeferred(const char* file, const char* setupName, int fromClient, int printMark,
                          const std::shared_ptr<void>& prepared = nullptr, bool* refused = nullptr);
    // Identifies a file ahead of its intake, on any thread (a hot-folder watcher's, for a file it
    // saw closed), so that the intake need not read it: null without identification.
    std::shared_ptr<void> PrepareIntake(const char* file);
    // A new job of that kind appended to the ring; null for a kind that cannot be made.
    AJob* CreateJob(short kind);
    int InsertJob(AJob* job);

    AJob* GetJob(unsigned id) const;
    AJob* GetJobHead() const;
    int GetNumberOfJobs() const;
    // The jobs in ring order (a snapshot of the pointers).
    std::vector<AJob*> GetJobs() const;
    void SetNumThread(int limit);
    int GetNumThread() const;
    // The mode that asks for an external job database. None exists: the job table is kept in the
    // preferences file as in the other modes, and setting the mode says so in the log.
    static constexpr int kExternalDBMode = 4;
    void SetJobDBMode(const int& mode);
    int GetJobDBMode() const { return m_mode.load(); }
    IdentType* GetIdentType() const { return m_ident.get(); }

    int SetJobUniqueId(AJob* job);
    // Numbers a host knows were given before this run (kept across its restarts): never given
    // again in this one either.
    void ReserveJobIds(const std::vector<uint32_t>& ids);
    // A new tile identifier for `job`: below the job's own number, used by no job, no tile and no
    // job taken out lately. It stays reserved for the job until the job leaves the database, so a
    // job taken in later is never given it (the RIP's messages for the tile would go to that job).
    unsigned NewUniqueId(AJob* job);

    int CheckStatus();
    void DeleteJob(unsigned id);
    void ForceDeleteJob(unsigned id);
    // Deletes the job with the chosen files. A job under check on another thread is waited for
    // at most kCheckLeaveMs; after that the check finishes the deletion when it leaves the job.
    // A worker that does not end after the abort is waited for at most AJob::kJoinWorkerMs: the
    // job then leaves the table (and the host is told) and is freed when the worker ends.
    static constexpr DWORD kCheckLeaveMs = 10000;
    void DeleteJob(AJob* job, int force);
    // Jobs deleted whose worker has not ended yet.
    size_t GetStrandedJobs() const;
    int DeleteJobsForSetup(const AString& name);
    void ChangeJobsSetupName(const AString& oldName, const AString& newName);
    int JobDone(AJob* job);

    // Output threads. With `take`, 1 when one was taken (0 at the limit); without, one is given
    // back (never below 0).
    int CalculateOutputThread(int ignored, int take);
    // Takes an output thread for the job (it then holds one); false at the limit.
    bool TakeOutputThread(AJob* job);
    // Gives back the job's thread, only when it holds one.
    void GiveBackOutputThread(AJob* job);
    int GetRunningThreads() const;
    void CheckBroadMsg();

    int IsJobBusy() const;
    // Aborts every running worker thread and joins it (before the engine lets go of the database).
    void StopAllWorkers();
    void CheckJobFiles();
    void CleanTempFolder();
    int UpdateJobDatabase();
    int UpdateJobDBFromFolder() { return 1; }
    // The host's format query: the imaging library's format code of a file, -1 on its error.
    int CheckJobType(const char* path) const { return PMCheckJobType(path); }

    // The setups' questions: jobs of a setup (name without case) with a status bit of `mask`, and
    // whether a job of that setup owns the file.
    int CountJobs(const AString& setupName, int mask) const;
    int JobClaimsFile(const AString& setupName, const AString& path) const;
    // A job's file path changed (the file index follows).
    void JobFileChanged(AJob* job, const AString& oldPath);

    // Asks for a save of the preferences; made at the end of the outermost call.
    void RequestSave() { m_saveWanted.store(true); }
    // Makes a save that was asked for; `inBackground`: the file is built now and written by the
    // preferences' saver thread (the periodic check: its records reach the disk while the next
    // check runs, and that check's save waits for them first). A save that fails, here or on the
    // saver thread, is asked for again.
    void FlushSave(bool inBackground = false);

  private:
    class SaveScope;
    void linkJob(AJob* job);
    void unlinkLocked(AJob* job);
    void indexFile(AJob* job, const AString& path, bool add);
    void finishDelete(AJob* job, int files);
    int chooseFiles(AJob* job, int force);
    void broadcast(unsigned type, uint32_t wParam, uint32_t lParam) const;
    // Logs why a file is not taken for the setup and broadcasts the error number with the setup's
    // identifier.
    void refuseIntake(ASetup* setup, const char* file, int error, const char* reason) const;
    AJob* makeJob(short kind);
    // The job the job table's kind field stands for (a plain job for an unknown kind).
    AJob* makeStoredJob(short kind);
    int uniqueIdLocked(AJob* job);
    // `quietIfGone`: a file that is no longer there (or is no file) gives no job and no error
    // broadcast (a hot folder's file taken away before its intake).
    // `prepared`: an identification made ahead (PrepareIntake's object), or null.
    AJob* addaJob(const char* file, const char* setupName, int fromClient, int printMark, bool quietIfGone,
                  const std::shared_ptr<void>& prepared, bool* refused);
    static std::string fileKey(const AString& path);

    std::atomic<int> m_mode{1};
    int m_checkInterval = 60000;
    uint32_t m_createdTick = 0;

    // Waits at most kCheckLeaveMs of the kernel clock for the check on another thread to leave
    // the job: true when it did.
    bool waitForCheckToLeave(AJob* job);
    // Frees the kept jobs whose worker has ended.
    void freeEndedStranded();

    mutable std::mutex m_lock; // guards everything below up to m_checked
    // Notified (under the kernel's wait lock) whenever the check leaves a job.
    std::condition_variable m_checkLeft;
    // Deleted jobs whose worker did not end when asked: out of the ring, freed once it ends.
    std::vector<AJob*> m_stranded;
    int m_count = 0;
    AJob* m_head = nullptr;
    std::unordered_set<AJob*> m_live;
    std::unordered_map<uint32_t, AJob*> m_byId;
    std::unordered_map<std::string, std::vector<AJob*>> m_byFile;
    // Every job identifier given or read in this run, as runs (lowest -> highest number): a
    // number is never given twice while the engine runs, so a broadcast still on its way for a
    // deleted job cannot be taken for a newer one's. Identifiers are times counted down on a
    // clash, so the runs stay few; past kIssuedRuns the lowest run is forgotten.
    static constexpr size_t kIssuedRuns = 1 << 16;
    std::map<uint32_t, uint32_t> m_issued;
    bool issuedLocked(uint32_t id, uint32_t* low) const;
    void noteIssuedLocked(uint32_t id);
    // Identifiers of the jobs taken out of the ring last (at most kRetiredIds, oldest first). Their
    // last status broadcasts may still be on their way; a tile given such a number would have them
    // taken for its own job's, so tile identifiers pass over these numbers.
    static constexpr size_t kRetiredIds = 256;
    std::deque<uint32_t> m_retired;
    // Tile identifiers handed out and the jobs they were handed to; a job's leave with it.
    std::unordered_map<uint32_t, AJob*> m_tileIds;
    int m_threadLimit = 0;
    int m_runningThreads = 0;
    int m_lastBroadcastThreads = 0;
    AJob* m_checked = nullptr;
    std::thread::id m_checkThread;
    std::unordered_map<AJob*, int> m_deferred; // deletions waiting for the check to leave the job

    std::mutex m_identLock; // identification is not re-entrant
    std::unique_ptr<IdentType> m_ident;
    std::atomic<bool> m_saveWanted{false};
};

// The job table inside the preferences file ("Job Database/JobTable"): written and read by the
// running core's job database (or the one given).
class AJobTableHandler : public APrefTableHandler
{
  public:
    explicit AJobTableHandler(AJobDatabase* database = nullptr) : m_database(database) {}
    void SetPrefMode(int mode) override;
    void StoreTable(AArchive& ar) override;
    void LoadTable(AArchive& ar) override;
    // Lets go of the kept room (the engine ends).
    void ReleaseBuffer() { std::vector<uint8_t>().swap(m_buffer); }

  private:
    AJobDatabase* database() const;
    AJobDatabase* m_database;
    std::vector<uint8_t> m_buffer; // the last table's bytes, kept for their room
};

// The running core's job database (null before start-up and after shut-down).
extern AJobDatabase* gCoreJobDB;
AJobDatabase* GetJobDatabase();
