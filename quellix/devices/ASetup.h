#pragma once

// One output setup: a printer, cutter or engraver with its common record, job folder (hot
// folder), status and the files found in that folder that are not yet jobs. Setups live in the
// ring of ASetupDatabase, which owns them; the kinds (ACutterSetup, AEngraveSetup,
// APrinterSetup, ADocuPrinterSetup) override the device operations.
//
// Threads: the host's thread and the hot-folder watcher threads both scan a setup's folder. The
// scan flag is an atomic test-and-set, so only one scan of a setup runs at a time (a call that
// finds it set returns and the file is seen at the next pass), and the pending list has its own
// lock. The status and the error number are atomic; the common record is guarded by a lock, and
// the accessors return copies.

#include "quellix/records/ASetupCommonRec.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"
#include "win/WinHandle.h"
#include "win/WinMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ACutterConnection;
class ACutterRec;
class APort;
class AClientSocket;
class AConv;
class CWnd;
struct HDDEDATA__;
struct ACSMRec;
struct ACutterDriverRecord;
struct AHotEntry;

class ASetup : public ARoot
{
  public:
    // Status bits.
    static constexpr int kActive = 1;
    static constexpr int kBusy = 2;
    static constexpr int kHostInUse = 4; // set only by the host; busy for the device operations
    static constexpr int kChosen = 8;
    static constexpr int kInactive = 16;
    static constexpr int kDeletePending = 0x40;

    // Setup types that store a setup in the table (setupState).
    static constexpr int16_t kStateKept = 2;

    // Errors of the hot folder (broadcast with the setup's identifier, which keeps the number).
    // A named pipe, device, folder or symbolic link is not read.
    static constexpr int kErrNotARegularFile = -32;
    // A print or cut file whose extension the folder does not take.
    static constexpr int kErrExtensionNotTaken = -33;

    ASetup();
    ~ASetup() override;
    ASetup(const ASetup&) = delete;
    ASetup& operator=(const ASetup&) = delete;

    // Writes or reads the status and the common record. A status read with the busy bit loses
    // it, and a status of exactly 2 becomes 1.
    int vextoSerialize(AArchive& ar) override;
    // Remembers a broadcast for the next CheckBroadMsg (the id is not kept).
    virtual void SetBroadStatus(int kind, int value, unsigned id);
    virtual ACutterRec* GetCutterRec();
    virtual int CheckDriverOptionsDLG(int printing);
    virtual int SupportControlPanel();
    virtual int CreateDefFile();
    virtual int DoDriverOptionsDLG(int mode, char* texts, int flag, double width, double height,
                                   AStringArray& list1, AStringArray& list2, HWND parent);
    virtual int DoDriverOptionsDLG(int mode, int skip, HWND parent);
    virtual int ShowMe(double a, double b, double c, double d);
    virtual int Interactive(double x, double y, int end);
    virtual int PollSize(double* width, double* height);
    virtual int NewPollSize(unsigned id, CWnd* window, AClientSocket* socket, AConv* conv,
                            HDDEDATA__*** result);
    // Whether `name` is free for a custom media size: 0 when it is one of the device's standard
    // sizes (without regard to case) or the device's sizes cannot be read, else 1.
    int CheckCustomSize(const char* name);

    ASetupCommonRec GetCommonRec() const;
    // Takes the record; 0 (the setup unchanged) when its type is not one this kind is made for:
    // the setup table stores a setup under its kind's type, and another type would be read back
    // as another kind.
    int SetCommonRec(const ASetupCommonRec& record);
    // The type this kind stores for a record of type `type`: `type` itself when the kind is made
    // for it, else the kind's own type. The plain setup takes any type.
    virtual int16_t OwnType(int16_t type) const { return type; }
    // The type the setup table stores before this setup's record.
    int16_t GetKindType() const { return OwnType(GetSetupType()); }
    AString GetSetupName() const;
    // Whether the setup's name is `name` (exactly), without a copy of it.
    bool HasSetupName(const char* name) const;
    void SetSetupName(const AString& name);
    AString GetManufacturerName() const;
    AString GetModelName() const;
    AString GetSetupPortName() const;
    AString GetFolder() const;
    AString GetShareName() const;
    uint16_t GetSetupID() const;
    int16_t GetSetupType() const;
    int GetSetupStatus() const { return m_status.load(); }
    // The media size the last poll of the cutter got (0 and 0 before any).
    void GetPolledSize(double* width, double* height) const;
    int GetErrorNumber() const { return m_errorNumber.load(); }
    void SetErrorNumber(int error) { m_errorNumber.store(error); }

    // A file of the setup's folder that is not taken (`file`, its host path) is reported once: the
    // reason is kept with
    // the setup and the error broadcast with its identifier. Without a host that logs the
    // refusals (SetHostLogsRefusals), the core writes the line itself on standard error; with one,
    // the host takes each refusal's text as it handles the broadcast (TakeRefusal, oldest first;
    // at most kRefusalsKept are kept, then the oldest go) and writes the one line.
    static constexpr size_t kRefusalsKept = 256;
    static void SetHostLogsRefusals(bool logs);
    void ReportRefusal(const std::string& file, const std::string& reason, int error);
    struct RefusalText {
        std::string file; // the host path
        std::string reason;
        int error = 0;
    };
    bool TakeRefusal(RefusalText& refusal);
    long GetDriverID() const;
    unsigned getPortIndex() const;
    int GetNumberOfJobs(int mask) const;

    // Changes the status, keeping the delete-pending and chosen bits. With `now` the change is
    // broadcast at once to the host only; else it is sent by the next CheckBroadMsg.
    void SetSetupStatus(int status, int now);
    // While one is open on the calling thread, the status changes that SetSetupStatus would
    // broadcast at once are held; when the outermost closes, each setup whose status differs from
    // the one it had before the first held change is broadcast once, with its last status.
    class StatusNoticeBatch
    {
      public:
        StatusNoticeBatch();
        ~StatusNoticeBatch();
        StatusNoticeBatch(const StatusNoticeBatch&) = delete;
        StatusNoticeBatch& operator=(const StatusNoticeBatch&) = delete;
    };
    void SetupChose(int chosen);
    // Sends the deferred broadcast, if any.
    void CheckBroadMsg();

    // First stage of the hot-folder scan: the regular files of the job folder with an accepted
    // extension become pending. Returns 1.
    //
    // Refusals: an entry that is not a regular file (a named pipe, a device, a symbolic link),
    // and a print or cut file (known by its first bytes) whose extension is not taken, is refused
    // once: the next check names it in the log and broadcasts the reason, and it is neither
    // pending nor reported again while it is the same file. A file the job database refused
    // (ASetupServices::AddJob) is not offered again until it changes. Other files with an
    // extension not taken are passed over in silence.
    int CheckJobFolder();
    // The files that the folder's change notification named (closed after writing or moved in)
    // become pending, the regular ones with an accepted extension (the others are refused as by
    // the listing); their writer is done, so the second stage admits them without a second look.
    // They are identified ahead on the calling thread (the watcher's), except print files that
    // the scan renames. Does not wait for a running scan.
    void AddNotifiedFiles(const std::vector<std::string>& names);
    // How many times files were named to any setup of the process (AddNotifiedFiles); waits until
    // that count differs from `seen`, for at most `timeoutMs`: true when it does.
    static std::uint64_t NamedFileBatches();
    static bool WaitForNamedFiles(std::uint64_t seen, int timeoutMs);
    // Second stage: pending files that are complete are scanned and handed to the job database.
    // Returns how many left the pending list (taken, claimed, empty or gone); files still being
    // written stay and are not counted.
    int CheckJobInFolder();
    // The pending paths, in order (a copy).
    std::vector<AString> GetPendingFiles() const;
    int IsScanBusy() const { return m_scanBusy.load(); }
    // Takes the scan flag for a caller that queues a file of the folder itself (a file received
    // from a client): waits while a scan holds it, at most `timeoutMs` milliseconds of real time.
    // True when taken; the caller clears it with ReleaseScanBusy.
    bool TakeScanBusy(int timeoutMs);
    void ReleaseScanBusy() { m_scanBusy.store(0); }

    // Used by the database (and its watcher threads) only.
    void setId(uint16_t id);
    void setRawStatus(int status) { m_status.store(status); }
    // A queued poll's work on its command thread, for a setup that cuts: asks the driver (object
    // form) for the media size on the request's open port. APollSizeRequest::kAnswered with the
    // size the driver left in the record (it also becomes the setup's polled size), kFailed
    // without a cutter record, library or driver.
    int PollSizeOnPort(APort* port, double* width, double* height);
    ASetup* m_next = nullptr;
    ASetup* m_prev = nullptr;
    HANDLE m_notifyHandle = nullptr;

    // Class-wide: non-zero while a setup shows a driver option dialog.
    static std::atomic<int> m_bDrvOpt;

  protected:
    // A kind's constructor takes the record it is made from, under the kind's own type.
    void adoptRecord(const ASetupCommonRec& record);
    // Decodes the setup's device definition into `record` (its name, manufacturer and model from
    // the common record): 0 when it cannot be read. With `apply` the common record takes the
    // definition's device values.
    int GetCSM(ACSMRec* record, int apply);

    // The cutter operations on the setup's cutter record (GetCutterRec), shared by the cutter
    // setup and the cutting side of a print-and-cut setup; each answers 0 without a cutter record.
    // They talk to the cutter through the driver library named by the record's cutterText1, on
    // the caller's thread; while one runs the setup is busy, and on every way out it is active
    // again (1), except while an interactive connection stays open.
    //
    // Shows a position on the cutter (a and b, c and d); 1 when the driver was called.
    int cutterShowMe(double a, double b, double c, double d);
    // Moves the head in an interactive connection, which holds the status `connectedStatus` until
    // a call with `end` or a failing call; 1 when the driver was called.
    int cutterInteractive(double x, double y, int end, int connectedStatus);
    // Asks the cutter for its media size (the busy status announced at once with `announceBusy`);
    // 1 when the driver answered with a size (positive and finite).
    int cutterPollSize(double* width, double* height, bool announceBusy);
    // Queues a size poll: 1 when the poll-size manager took the request.
    int cutterNewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                          HDDEDATA__*** result);
    // The driver's option dialog on two 256-byte texts and two lists (the caller holds the
    // one-dialog flag): the lists are handed to the driver and rebuilt from what it gives back
    // (never more than it was handed). 1 when the driver was called. The status and the port are
    // restored on every way out.
    int cutterOptionsDialog(char* texts, AStringArray& list1, AStringArray& list2, HWND parent);
    // The dialog on the cutter record's own option texts and lists, through the kind's dialog.
    int cutterOptionsOnRecord(int mode, HWND parent);
    // 1 when the device has options to choose: its definition lists them, or its driver says it
    // has a dialog.
    int cutterHasOptions();
    // A zeroed driver record with the fields every cutter operation passes.
    void fillCutterRecord(const ACutterRec& cutter, ACutterDriverRecord& record, int32_t command,
                          std::uintptr_t window) const;

    mutable std::mutex m_recordLock; // guards m_common
    ASetupCommonRec m_common;

    // The device operations run one at a time per setup (a second one meanwhile answers 0);
    // the kept connection is touched only under this lock.
    std::mutex m_deviceLock;
    // The open interactive connection (port, library, driver object, keep flag), or null.
    std::unique_ptr<ACutterConnection> m_connection;
    // The last size a poll got; written and read under m_polledLock (polls run on command threads).
    void SetPolledSize(double width, double height);
    mutable std::mutex m_polledLock;
    double m_polledWidth = 0.0;
    double m_polledHeight = 0.0;
    HANDLE m_commandThread = nullptr;

  private:
    // A pending file and the size and time it had at the previous pass.
    struct Pending {
        AString path;
        bool present = false;
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        bool closed = false;            // the writer was seen closing it (or it was moved in whole)
        std::shared_ptr<void> prepared; // identified ahead when named (ASetupServices::PrepareFile)
    };
    static Pending pendingOf(const AString& path);
    void broadcast(unsigned type, int value, int toClients) const;

    // A file the folder does not take, as it was when refused. `changes` tells whether a change of
    // its size or time makes it a file to look at again (files the job database refused, files
    // passed over for what they held); a refusal that was reported holds while the entry is the
    // same (device, inode and type).
    struct Refused {
        AString path;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint32_t mode = 0;
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        bool changes = false;
    };
    // A refusal to report at the next check.
    struct Refusal {
        AString path;
        std::string reason;
        int error = 0;
        std::string host; // the file's host path
    };
    // Whether the listed or named file `path` (of the folder) is one to take; the others are
    // refused, remembered and, when the operator should hear of them, queued for the report.
    bool admits(const AString& path, bool extensionTaken);
    // Remembers a refused file (under m_pendingLock). A listing forgets the files no longer in the
    // folder; between listings (a watched folder is listed seldom) the memory is swept of them
    // each time it has doubled, so it stays within what the folder holds.
    void rememberRefused(const AString& path, const std::string& key, const AHotEntry& entry, bool changes);
    // Logs and broadcasts the queued refusals (the check's thread).
    void reportRefusals();

    // Sends a status notice unless it is the one sent last (the host knows it already).
    void sendStatusNotice(int status, int toClients) const;
    // The status before the first change held by an open notice batch (-1: none held; guarded
    // by the batch lock), and the status of the last notice sent (-1: none yet).
    int m_heldFrom = -1;
    mutable std::atomic<int> m_lastNotice{-1};
    std::atomic<int> m_pendingKind{-1};
    std::atomic<int> m_pendingValue{0};
    mutable std::mutex m_pendingLock; // guards m_pending
    std::vector<Pending> m_pending;
    // Lower-case paths of the pending files and of those a pass of the second stage is working
    // on, so that a file is pending once without a search of the list.
    std::unordered_set<std::string> m_pendingIndex;
    // Files in a pass now that the watcher saw closed meanwhile (guarded by m_pendingLock).
    std::unordered_set<std::string> m_closedInPass;
    // Refused files by lower-case path, and the refusals not yet reported (m_pendingLock).
    std::unordered_map<std::string, Refused> m_refused;
    size_t m_refusedSweepAt = 1024;
    std::vector<Refusal> m_refusals;
    // Listed names holding a backslash, which no path of the folder names: refused once while
    // they are listed (m_pendingLock).
    std::unordered_set<std::string> m_unnamable;
    std::atomic<int> m_status{kInactive};
    std::atomic<int> m_errorNumber{0};
    std::mutex m_refusalTextLock;
    std::vector<RefusalText> m_refusalTexts; // oldest first
    std::atomic<int> m_scanBusy{0};
};
