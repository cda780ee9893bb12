// The cutter output thread of the cut job family and the port I/O callback that cutter drivers
// write, read and ask the port through.

#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/CutterDriver.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "win/WinLibrary.h"
#include "win/WinThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

// How long the port may take for the ending of an aborted cut.
constexpr unsigned kCutterEndingWaitMs = 2000;

// The driver library, its object and the list blocks the object handed out, released as a whole.
class ADriverSession
{
  public:
    ADriverSession() = default;
    ADriverSession(const ADriverSession&) = delete;
    ADriverSession& operator=(const ADriverSession&) = delete;
    ~ADriverSession() { Release(); }

    // Loads "<installation folder>\OutputDrivers\<name>" and makes its driver object; false
    // (with nothing kept) when the name is not a plain file name, the library does not load or
    // offers no driver object.
    bool Open(const AString& name)
    {
        const AString path = ACutterConnection::DriverPath(name);
        if (path.IsEmpty())
            return false;
        m_library = LoadLibrary(path.c_str());
        if (!m_library)
            return false;
        auto create = reinterpret_cast<ACreateNewCutterDriverFn>(GetProcAddress(m_library, kCutExportCreate));
        m_driver = create ? create() : nullptr;
        if (!m_driver) {
            Release();
            return false;
        }
        return true;
    }
    ACutterDriver* Driver() const { return m_driver; }

    // A block of 256-byte zero-terminated entries from the driver's memory service; its size goes
    // to `size` (0 and null for an empty list or a block the driver does not give).
    char* ListBlock(const AStringArray& list, int32_t& size)
    {
        size = 0;
        const int count = list.GetSize();
        if (count <= 0 || count > 0x7FFFFFFF / kCutListEntrySize)
            return nullptr;
        const int32_t bytes = count * kCutListEntrySize;
        auto* block = static_cast<char*>(m_driver->Memory(bytes, nullptr, 0));
        if (!block)
            return nullptr;
        for (int i = 0; i < count; ++i) {
            char* entry = block + static_cast<size_t>(i) * kCutListEntrySize;
            std::snprintf(entry, kCutListEntrySize, "%s", list[i].c_str());
        }
        m_blocks.push_back(block);
        size = bytes;
        return block;
    }

    void Release()
    {
        if (m_driver) {
            for (char* block : m_blocks)
                m_driver->Memory(0, block, 1);
            m_blocks.clear();
            delete m_driver;
            m_driver = nullptr;
        }
        if (m_library) {
            FreeLibrary(m_library);
            m_library = nullptr;
        }
    }

  private:
    HMODULE m_library = nullptr;
    ACutterDriver* m_driver = nullptr;
    std::vector<char*> m_blocks;
};

} // namespace

DWORD ACutJob::RunCutterOutput(std::unique_ptr<ACutterOutputStart> start)
{
    ACutterDriverRecord* record = start->record.get();
    int result = kFinished;
    int32_t driverResult = 0;
    int error = 0;
    ADriverSession session;
    APort* port = GetPort();
    if (!port) {
        // No port, no library: the job fails at once.
        result = kError;
        error = kErrNoPort;
    } else if (!session.Open(start->driverName)) {
        result = kError;
        error = kErrNoCutterDriver;
        std::fprintf(stderr, "job %u: the cutter driver \"%s\" cannot cut (missing, or no driver object)\n",
                     GetJobId(), start->driverName.c_str());
    } else {
        ACutterDriver* driver = session.Driver();
        record->port = port;
        record->callback = &vxCutterPortIO;
        record->list1 = session.ListBlock(start->list1, record->list1Size);
        record->list2 = session.ListBlock(start->list2, record->list2Size);
        driverResult = driver->StartOutput(record, 0);
        bool abortSent = false;
        const auto abortOutput = [&] {
            // The tool must not stay down on the media: told of the abort, the driver sends what
            // ends the instruction in flight and lifts the tool, which the port takes within a
            // short bound; then the port refuses again.
            port->AbortOutput(0);
            port->ResumeAfterAbort(kCutterEndingWaitMs);
            driver->Abort();
            port->AbortOutput(0);
            abortSent = true;
        };
        if (driverResult >= 0) {
            SetPercentageString(0, 0);
            int shown = -1;
            for (;;) {
                // The pause gate: a paused job waits here, between steps, holding nothing.
                ThreadSafePoint();
                if (GetJobStatus() & kAborted) {
                    abortOutput();
                    break;
                }
                driverResult = driver->Step();
                if (driverResult < 0)
                    break;
                const int percent = std::clamp<int32_t>(record->progress, 0, 100);
                SetPercentageString(static_cast<unsigned>(percent), 0);
                if (percent != shown) {
                    // The host learns of the progress with the job's status.
                    shown = percent;
                    SetBroadStatus(kQueueStatus, GetJobStatus(), 0);
                }
                if (GetJobStatus() & kAborted) {
                    abortOutput();
                    break;
                }
                if (record->command == kCutCmdDone)
                    break;
            }
        }
        // Done only when the device took every byte: a pipe or terminal that nobody reads would
        // otherwise hold the cut unseen while the job reports it done. A write that failed on a
        // device still holding what it was given failed for the same reason (a pipe buffer full
        // with nobody reading it).
        const bool finished = driverResult >= 0 && record->command == kCutCmdDone;
        const bool writeFailed = driverResult == kCutIoErrWrite;
        if ((finished || writeFailed) && !(GetJobStatus() & kAborted) && !port->FlushOutBuffer()) {
            result = kError;
            if (finished)
                error = kErrNobodyReading;
            std::fprintf(stderr, "job %u: %s failed: nobody is reading \"%s\"\n", GetJobId(),
                         m_info.jobFile.c_str(), port->getPortName().c_str());
        }
        // An abort during a step makes the port refuse the rest, and the step fails: the driver
        // is told of the abort all the same, and the failure is the abort's, not an error.
        if ((GetJobStatus() & kAborted) && !abortSent) {
            abortOutput();
            if (driverResult < 0 && driverResult != kCutUserCancelled)
                driverResult = 0;
        }
    }
    // The driver's own failure is the job's error; a failure before the driver ran has its own.
    if (driverResult < 0) {
        SetErrorNumber(driverResult);
        SetBroadStatus(kQueueError, driverResult, 0);
        if (driverResult != kCutUserCancelled)
            result = kError;
    } else if (error) {
        SetErrorNumber(error);
        SetBroadStatus(kQueueError, error, 0);
    }
    session.Release();
    port = nullptr;

    const bool aborted = (GetJobStatus() & kAborted) != 0 || driverResult == kCutUserCancelled;
    // Keep the port for the following job: the thread ends, marked finished, with the port open.
    if ((start->jobFlags & 0x4) && !aborted && result == kFinished) {
        ChangeStatus(kCutPartDone, 0);
        WorkerFinished();
        return kFinished;
    }
    if (APort* open = TakePort()) {
        open->ClosePort(1);
        delete open;
    }
    if (ASetup* setup = FindSetup()) {
        const int setupStatus = setup->GetSetupStatus();
        setup->SetSetupStatus((GetJobStatus() & kSaveAs) ? (setupStatus & ~ASetup::kBusy) : ASetup::kActive,
                              0);
    }
    if (aborted) {
        // The user cancelled in the driver: the job is held once the host's thread sees it
        // (the common information belongs to that thread).
        if (driverResult == kCutUserCancelled)
            m_holdWhenDone.store(true);
        ChangeStatus(kAborted, 0);
        WorkerFinished();
        return kAbortExitCode;
    }
    if ((GetJobStatus() & kSaveAs) && start->fileNameRequest == 0) {
        // A save-as output goes back to where the job was; it is not done.
        SetSendingMode(start->sendingMode);
        ChangeStatus(result == kFinished ? GetSavedStatus() : result, 0);
        WorkerFinished();
        return static_cast<DWORD>(result);
    }
    const int final =
        result == kFinished ? (start->jobType == AContourCutJob::kKind ? kCutPartDone : kFinished) : kError;
    ChangeStatus(final, 0);
    if ((final & (kCutPartDone | kFinished)) && AssociateJobDone())
        if (AJobDatabase* db = gCoreJobDB)
            db->JobDone(this);
    WorkerFinished();
    return static_cast<DWORD>(result);
}
