/*
 * Sends a job file unchanged to its setup's port. The periodic check moves the job through its
 * states, claims an output thread and the port, and starts a worker that runs the copy loop. The
 * two sides then meet in the job status, where the worker sees an abort and leaves its result.
 * Once a worker has been asked for, the side that ends the output gives back the output thread,
 * closes and deletes the port and sets the setup active again.
 */
#include "quellix/engine/APortCopyJob.h"

#include "quellix/devices/APort.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <cstdio>
#include <memory>
#include <new>

APortCopyJob::~APortCopyJob()
{
    // The worker reads this object: stop and join it before the members go.
    StopWorkerForDestruction();
}

// Returns 0 only when the preferences are gone; the other paths return 1, even those that put the
// job in error.
int APortCopyJob::CheckJobStatus(int)
{
    if (!gCorePref) {
        ChangeStatus(kError, 1);
        return 0;
    }
    if (m_info.fileKind == 0) {
        // A file of no kind this engine knows has no output to start: a job asked to start ends in
        // error, with a word for the operator, instead of waiting for ever.
        if (GetJobStatus() & kStarted) {
            m_errorText = "the file is of no kind that can be sent to the setup";
            std::fprintf(stderr, "job %u: %s is not output: %s\n", GetJobId(), m_info.jobFile.c_str(),
                         m_errorText.c_str());
            broadcast(kBroadcastQuellixError, kErrNoOutputForFile);
            ChangeStatus(kError, 1);
        }
        return 1;
    }
    if (GetSendingMode() & 0x40)
        return 1;
    int status = GetJobStatus();
    // A finished save-as output does not end the job: its sending mode and saved status come back
    // first, then it is set waiting.
    if ((status & kSaveAs) && (status & kFinished)) {
        SetSendingMode(m_info.sendingMode);
        ChangeStatus(GetSavedStatus(), 1);
        ChangeStatus(kWaiting, 1);
        return 1;
    }
    if (status & kWaitFileName)
        return 1;
    ASetup* setup = FindSetup();
    // A "FILE:" port without an output file needs a name from the operator. The wait bit set here
    // makes later checks return above, so the request is broadcast once and not at each check.
    if (setup && (status & kStarted) && setup->GetSetupPortName().CompareNoCase("FILE:") == 0 &&
        m_info.outputFile.IsEmpty()) {
        ChangeStatus(status | kWaitFileName, 1);
        broadcast(kBroadcastShowSaveAs, GetJobStatus());
        return 1;
    }
    if (!(status & kReadyForThread))
        return 1;
    if (GetSendingMode() & 4) {
        broadcast(kBroadcastQuellixError, kErrRipOnly);
        ChangeStatus(kWaiting, 1);
        return 1;
    }
    AJobDatabase* db = gCoreJobDB;
    const bool saveAs = (status & kSaveAs) != 0;
    // The claim comes before the port check, so a failed port check has to give it back. Without a
    // claim only a save-as output goes on; other jobs try again at a later check.
    const bool took = db && db->TakeOutputThread(this);
    if (!took && !saveAs)
        return 1;
    if (!CheckSetupPort()) {
        if (db)
            db->GiveBackOutputThread(this);
        return 1;
    }
    SetPercentageString(0, 0);
    const bool prt = vxFileExtensionLower(m_info.jobFile) == "prt";
    status = GetJobStatus();
    // The status changes before the worker starts, because a short copy could otherwise set its
    // final status first and have it overwritten here.
    ChangeStatus((status & ~kStarted) | (prt ? kOutputPrt : kOutput), 1);
    // When no worker starts, the clean-up at the end of RunPortCopy never runs, so this branch
    // does the same work itself.
    if (!StartWorker("port copy", [this]() { return RunPortCopy(); })) {
        broadcast(kBroadcastQuellixError, kErrThread);
        ChangeStatus(kError, 1);
        if (db)
            db->GiveBackOutputThread(this);
        if (APort* port = TakePort()) {
            port->ClosePort(0);
            delete port;
        }
        if (setup)
            setup->SetSetupStatus(ASetup::kActive, 1);
    }
    return 1;
}

DWORD APortCopyJob::RunPortCopy()
{
    APort* port = GetPort();
    unsigned long block = port && port->getPortIndex() == 1 ? kSmallBlock : kLargeBlock;
    std::unique_ptr<char[]> buffer;
    // A failed allocation gives null instead of throwing, and the block shrinks by 1024 bytes for
    // the next try: 3072, 2048, 1024, then 0, which ends the job in error.
    while (block > 0 && !buffer) {
        buffer.reset(new (std::nothrow) char[block]);
        if (!buffer)
            block = block > 1024 ? block - 1024 : 0;
    }
    m_blockSize.store(block);
    int result = kFinished;
    FILE* file = nullptr;
    if (buffer) {
        const std::string host = vxHostPath(m_info.jobFile.c_str());
        file = std::fopen(host.c_str(), "rb");
    }
    if (!buffer || !file || !port) {
        result = kError;
    } else {
        // The length is measured once, and the total has to match it exactly at the end. An empty
        // file skips the loop but still goes through the flush.
        std::fseek(file, 0, SEEK_END);
        const long length = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        SetPercentageString(0, 0);
        unsigned long long total = 0;
        int emptyReads = 0;
        int blocks = 0;
        while (total < static_cast<unsigned long long>(length)) {
            // The pause gate: a paused job waits here, between blocks, holding nothing.
            ThreadSafePoint();
            if (GetJobStatus() & kAborted) {
                result = kAborted;
                break;
            }
            const size_t got = std::fread(buffer.get(), 1, block, file);
            if (got == 0) {
                // The twentieth empty read in a row ends the loop, after 19 pauses or about 950
                // ms. The total is then short of the length, which turns the result into an error
                // below.
                if (++emptyReads >= kMaxEmptyReads)
                    break;
                Sleep(50);
                continue;
            }
            emptyReads = 0;
            const unsigned long written = port->WriteToPort(buffer.get(), got, GetJobId());
            // Tested before the short write, so that a write cut short by an abort counts as
            // aborted and not as an error.
            if (GetJobStatus() & kAborted) {
                result = kAborted;
                break;
            }
            if (written < got) {
                SetErrorNumber(kErrShortWrite);
                result = kError;
                break;
            }
            total += got;
            // The product is formed in 64 bits; in 32 bits it would overflow beyond about 42 MB.
            // One large block of a 3145728-byte file gives 1048576 * 100 / 3145728 = 33.
            SetPercentageString(length > 0 ? static_cast<unsigned>(total * 100 / length) : 100, 0);
            if (++blocks % 5 == 0)
                SetBroadStatus(kQueueStatus, GetJobStatus(), 0);
        }
        if (result == kFinished && total != static_cast<unsigned long long>(length))
            result = kError;
        // Done only when the port completed the output: a file port writes its last bytes here,
        // a device's queue drains.
        if (result == kFinished && !(GetJobStatus() & kAborted) && !port->FlushOutBuffer()) {
            SetErrorNumber(kErrOutputNotCompleted);
            result = kError;
        }
    }
    SetBroadStatus(kQueueStatus, GetJobStatus(), 0);
    AJobDatabase* db = gCoreJobDB;
    if (db)
        db->GiveBackOutputThread(this);
    if (file)
        std::fclose(file);
    // TakePort hands over ownership, so the port is deleted here. It is closed before the setup
    // turns active, which is what lets a next job start on it.
    if (APort* open = TakePort()) {
        open->ClosePort(0);
        delete open;
    }
    buffer.reset();
    if (ASetup* setup = FindSetup())
        setup->SetSetupStatus(ASetup::kActive, 0);
    // An aborted copy leaves the job status as it is and does not report the job as done.
    if ((GetJobStatus() & kAborted) || result == kAborted) {
        WorkerFinished();
        return kAbortExitCode;
    }
    if (GetJobStatus() & kSaveAs) {
        SetSendingMode(m_info.sendingMode);
        ChangeStatus(result == kFinished ? GetSavedStatus() : result, 0);
    } else {
        // The status is read again after the change, so only a job that really stands as finished
        // goes to JobDone; save-as outputs never do.
        ChangeStatus(result, 0);
        if ((GetJobStatus() & kFinished) && db)
            db->JobDone(this);
    }
    WorkerFinished();
    return static_cast<DWORD>(result);
}
