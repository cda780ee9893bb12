// The print job's driver output: the thread that hands every ripped tile to the setup's
// printer-driver library and sends what the driver writes to the port.
#include "quellix/devices/APort.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Prints the tiles of a ripped job through a loaded driver library, on a worker thread whose body
// is RunDriverOutput. For each tile it waits for the raster, has PrepareDriverOutput fill the
// parameter block m_driverOutput, then calls the library's initialize entry and repeats its resume
// entry until the block's state is -1. After these calls SendPrintFileToPort copies what the
// driver wrote to the port, and HandleDriverMessage picks up a message left in the block. The tile
// list is shared with other threads under m_tileLock, and SignalTiles wakes the waiting thread.
// After the last tile, the thread settles the job's final status and may hand the port to the cut
// part.
constexpr int kErrLibrary = -3;
constexpr int kErrDriverId = -7;
constexpr int kErrEntry = -401;
constexpr int kErrDriver = -405;
constexpr size_t kSendBlock = 32768;
// The pipeline code has its own constant with this value and tests the status for it, so the two
// must stay equal.
constexpr int kWaitCut = 0x80000;

// N is deduced from the target array, so a longer text is cut to N-1 characters and still gets its
// terminator.
template <std::size_t N> void copyText(char (&to)[N], const std::string& from)
{
    std::snprintf(to, N, "%s", from.c_str());
}

// A tile the output thread prints, taken from the page list on the host's thread at its start.
struct AOutputTile {
    // Positions instead of pointers: WaitForTileRaster checks them against the current page list
    // each time it looks.
    size_t page;
    size_t index;
    uint32_t id;
};

} // namespace

// The counter changes under m_tileLock, the lock WaitForTileRaster holds while it tests a tile, so
// an event cannot slip in between its test and its wait.
void APrintJob::SignalTiles()
{
    {
        std::lock_guard lock(m_tileLock);
        ++m_tileEvents;
    }
    m_tileSignal.notify_all();
}

// Readies the block for one tile and returns 0 if that fails. m_driverOutputFile must be set
// before the call, because the output path is taken from it.
int APrintJob::PrepareDriverOutput(const char* rasterPath)
{
    if (!rasterPath || std::strlen(rasterPath) >= kDriverOutputPathSize)
        return 0; // longer than the block holds: refused
    const std::string out = vxHostPath(m_driverOutputFile.str());
    // Opening for writing creates the file or empties an old one, so no bytes of an earlier run
    // can be sent, and a folder that can't be written shows up before the driver is called.
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f)
        return 0;
    std::fclose(f);
    // A fresh block for each tile: send offset, state and pending message of the tile before must
    // not carry over.
    m_driverOutput = tagDriverOutput();
    copyText(m_driverOutput.rasterFile, vxHostPath(rasterPath));
    copyText(m_driverOutput.outputFile, out);
    APort* port = GetPort();
    m_driverOutput.portIndex = port ? static_cast<int32_t>(port->getPortIndex()) : 0;
    const unsigned mode = GetSendingMode();
    // Bit 0x2 wins over 0x4 unless 0x8 is set: mode 0x6 gives 1, 0xE gives 2 and 0xA gives 0.
    m_driverOutput.outputKind = ((mode & 0x2) && !(mode & 0x8)) ? 1 : (mode & 0x4) ? 2 : 0;
    m_driverOutput.mediaWidth = static_cast<float>(m_info.mediaWidth);
    m_driverOutput.mediaHeight = static_cast<float>(m_info.mediaHeight);
    m_driverOutput.jobId = static_cast<int32_t>(GetJobId());
    std::memcpy(m_driverOutput.driverOptions, m_printInfo.driverOptions, sizeof m_driverOutput.driverOptions);
    // The table's result is the result of the whole preparation, so a raster whose colour table
    // can't be read fails the tile.
    return ReadCutColorTable(m_driverOutput.rasterFile);
}

// Reads into a local table first; after a failed read the member still holds the earlier one.
int APrintJob::ReadCutColorTable(const char* path)
{
    std::vector<ACutColorEntry> table;
    if (!vxReadTileColorTable(path, table))
        return 0;
    m_cutColorTable = std::move(table);
    return 1;
}

// Returns 0 when the file went out whole, 1 when the port's second check answers something other
// than 2 (nothing is sent), -1 without a port or on a file error, and -2 when the port fails.
// RunDriverOutput treats negative results as failures.
int APrintJob::SendPrintFileToPort(std::FILE* sink)
{
    APort* port = GetPort();
    if (!port)
        return -1;
    if (port->CheckEvent(0) == 0) {
        // RunDriverOutput looks at this number to tell a port failure from a driver failure.
        SetErrorNumber(kErrShortWrite);
        return -2;
    }
    if (port->CheckEvent(2) != 2)
        return 1;
    std::FILE* f = std::fopen(m_driverOutput.outputFile, "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    int result = 0;
    // A reference into the block, so the position reached outlives this call.
    int64_t& offset = m_driverOutput.sendOffset;
    // Also refuses a file that is shorter than what was already sent from it.
    if (length < 0 || offset > length || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        result = -1;
    } else {
        std::string block(kSendBlock, '\0');
        while (offset < length) {
            // A file of 70000 bytes goes out as blocks of 32768, 32768 and 4464.
            const size_t want = std::min(kSendBlock, static_cast<size_t>(length - offset));
            const size_t got = std::fread(block.data(), 1, want, f);
            if (got != want) {
                result = -1;
                break;
            }
            if (sink)
                std::fwrite(block.data(), 1, got, sink);
            if (port->WriteToPort(block.data(), static_cast<unsigned long>(got), GetJobId()) < got) {
                SetErrorNumber(kErrShortWrite);
                result = -2;
                break;
            }
            // The offset moves on only after the port took the whole block.
            offset += static_cast<int64_t>(got);
            m_driverOutput.sendLength += static_cast<int64_t>(got);
        }
        // All of it went: the driver's next call replaces the file, which is sent from its start.
        if (result == 0) {
            offset = 0;
            m_driverOutput.sendLength = 0;
        }
    }
    std::fclose(f);
    return result;
}

// Runs after the driver's calls and acts on the message kind left in the block; kind 0 means none.
// The kind is cleared at the end so that one message isn't handled twice.
void APrintJob::HandleDriverMessage(unsigned arg)
{
    const int kind = m_driverOutput.pendingKind;
    if (!kind)
        return;
    // The library filled this array, so the terminator is forced before the text is read as a
    // string.
    m_driverOutput.message[sizeof m_driverOutput.message - 1] = '\0';
    const std::string text = m_driverOutput.message;
    switch (kind) {
    case 1:
        m_errorText = AString(text.c_str());
        SetBroadStatus(0, -1, 0);
        break;
    case 3: {
        const size_t percent = text.find('%');
        if (percent != std::string::npos) {
            // The number is read from the start of the text up to the first non-digit: "45 %"
            // gives 45, while a text that begins with a word gives 0.
            SetPercentageString(static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10)), arg);
            // The aborted bit is masked out of what is broadcast, and 4 stands in when no other
            // bit is left.
            const int status = GetJobStatus() & ~kAborted;
            SetBroadStatus(kQueueStatus, status ? status : 4, 0);
        }
        break;
    }
    case 5:
        // A notice for the operator goes to the host's log through the broadcast queue; the
        // output thread never blocks on a box.
        m_driverOutput.answer = 0;
        if (!(GetJobStatus() & kSaveAs)) {
            m_errorText = AString(text.c_str());
            SetBroadStatus(0, -1, 0);
        }
        break;
    case 6:
        m_driverOutput.answer = 6;
        break;
    default:
        break;
    }
    m_driverOutput.pendingKind = 0;
}

// Blocks until the tile's raster is there and returns its name, or returns false when it won't
// come. False covers abort and failure alike; the caller tells them apart by the job status.
bool APrintJob::WaitForTileRaster(size_t page, size_t index, AString& raster)
{
    std::unique_lock lock(m_tileLock);
    for (;;) {
        if (GetJobStatus() & (kAborted | kError))
            return false;
        // Checked again in each round, since the wait releases the lock and the page list may
        // change meanwhile.
        if (page >= m_info.pages.size() || index >= m_info.pages[page].tiles.size())
            return false;
        const ATileInfo& tile = m_info.pages[page].tiles[index];
        if (tile.tileStatus == 1024 || (tile.tileStatus & kError))
            return false; // the tile's RIP failed: nothing will come
        if (tile.tileStatus == 256 && !tile.tileFile.IsEmpty()) {
            raster = tile.tileFile;
            return true;
        }
        // Without mode bit 0x1 the output starts after ripping, so a tile that still has no file
        // name isn't waited for.
        if (tile.tileFile.IsEmpty() && !(GetSendingMode() & 0x1))
            return false;
        // Woken by every tile state change and by aborts; the bound re-checks the job's status.
        const unsigned seen = m_tileEvents;
        m_tileSignal.wait_for(lock, std::chrono::milliseconds(500), [&] { return m_tileEvents != seen; });
    }
}

// Thread body. The result stays kFinished until something fails or aborts, and the later stages
// test it, so each outcome runs through the same release of library and port below.
DWORD APrintJob::RunDriverOutput()
{
    int result = kFinished;
    AJobDatabase* db = gCoreJobDB;
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    HMODULE library = nullptr;
    APrintEntryFn init = nullptr, resume = nullptr, abortPrint = nullptr;
    const auto fail = [&](int error) {
        SetErrorNumber(error);
        result = kError;
    };
    if (!printer) {
        fail(kErrNoSetup);
    } else {
        library = LoadLibrary(printer->GetPrinterRec().printerText1.c_str());
        if (!library) {
            fail(kErrLibrary);
        } else {
            auto row = reinterpret_cast<AGetRowNumberFn>(GetProcAddress(library, kGetRowNumberEntry));
            // The driver number is the second-lowest byte of the value: 0x00012A07 gives 0x2A,
            // which is 42.
            const int driverId = (printer->GetCommonRec().setupValue3 >> 8) & 0xFF;
            init = reinterpret_cast<APrintEntryFn>(GetProcAddress(library, kInitializePrintEntry));
            resume = reinterpret_cast<APrintEntryFn>(GetProcAddress(library, kResumePrintEntry));
            abortPrint = reinterpret_cast<APrintEntryFn>(GetProcAddress(library, kAbortPrintEntry));
            // A library that reports another number is refused before it gets the block. The three
            // print entries must exist, because the tile loop calls them untested.
            if (!row || row() != driverId)
                fail(kErrDriverId);
            else if (!init || !resume || !abortPrint)
                fail(kErrEntry);
        }
    }

    // The tiles to print, in page order. A document ripped in one run is the first page's tile
    // alone: its file holds every page, and the other pages' tiles get none.
    std::vector<AOutputTile> tiles;
    if (result == kFinished) {
        std::lock_guard lock(m_tileLock);
        const uint32_t copies = m_info.jobCount;
        const bool onePass = RipsInOnePass();
        // In a one-pass run the search goes on past skipped pages until one page has given a tile.
        for (size_t p = 0; p < m_info.pages.size() && !(onePass && !tiles.empty()); ++p) {
            const APageInfo& page = m_info.pages[p];
            if (page.pageValue3 & 1)
                continue;
            for (size_t i = 0; i < page.tiles.size(); ++i) {
                const ATileInfo& tile = page.tiles[i];
                // Tiles marked tileMulti are left out when the job has more than one copy, and
                // printed when it has one.
                if ((tile.tileFlags & 1) || (copies > 1 && tile.tileMulti))
                    continue;
                tiles.push_back({p, i, tile.tileNumber});
            }
        }
    }
    const auto prefs = GetCorePreferences();
    for (const AOutputTile& t : tiles) {
        if (result != kFinished)
            break;
        AString raster;
        if (!WaitForTileRaster(t.page, t.index, raster)) {
            if (GetJobStatus() & kAborted) {
                result = kAborted;
            } else {
                fail(kErrDriver);
            }
            break;
        }
        // The driver output file: the temporary folder and the raster's name with "tmp" for its
        // extension.
        std::string name = raster.str();
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        // "C:\rip\a.b.tif" becomes "a.b.tmp", and a name without a dot, "a12", becomes "a12.tmp".
        const size_t dot = name.rfind('.');
        name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "tmp";
        m_driverOutputFile = prefs ? prefs->tempFolder + "\\" + name.c_str() : AString(name.c_str());
        if (!PrepareDriverOutput(raster.c_str())) {
            fail(kErrDriver);
            break;
        }
        // The initialize call may already write output, so it is sent before the first resume
        // call.
        if (!init(&m_driverOutput) || SendPrintFileToPort(nullptr) < 0) {
            HandleDriverMessage(0);
            abortPrint(&m_driverOutput);
            fail(GetErrorNumber() == kErrShortWrite ? kErrShortWrite : kErrDriver);
            break;
        }
        HandleDriverMessage(0);
        for (;;) {
            ThreadSafePoint();
            // Tested between driver calls, so an abort takes effect once the running resume call
            // has returned.
            if (GetJobStatus() & kAborted) {
                result = kAborted;
                abortPrint(&m_driverOutput);
                break;
            }
            const int produced = resume(&m_driverOutput);
            HandleDriverMessage(0);
            const int sent = produced ? SendPrintFileToPort(nullptr) : 0;
            if (produced && sent < 0) {
                abortPrint(&m_driverOutput);
                fail(GetErrorNumber() == kErrShortWrite ? kErrShortWrite : kErrDriver);
                break;
            }
            // Comes before the test for a zero result: a last call that returns 0 but sets the
            // state to -1 is a normal end.
            if (m_driverOutput.state == -1)
                break;
            if (!produced) {
                if (APort* port = GetPort())
                    port->AbortOutput(0);
                abortPrint(&m_driverOutput);
                fail(kErrDriver);
                break;
            }
        }
        ::unlink(vxHostPath(m_driverOutputFile.str()).c_str());
    }

    // Done only when the port's device completed the output: a print queue follows its job to
    // the end (a file or device port answers at once, or once its reader took every byte).
    if (result == kFinished && !(GetJobStatus() & kAborted))
        if (APort* port = GetPort(); port && !port->FlushOutBuffer()) {
            std::fprintf(stderr, "job %u: %s failed: port \"%s\" did not complete the output\n", GetJobId(),
                         m_info.jobFile.c_str(), port->getPortName().c_str());
            fail(kErrOutputNotCompleted);
        }

    SelectTileByKey(0, 0, 1);
    if (db)
        db->GiveBackOutputThread(this);
    // The entry pointers are dead from here on; nothing below may call the driver.
    if (library)
        FreeLibrary(library);
    const int cutState = (result == kFinished) ? GetCutJobState() : 0;
    // The port stays open on this path: StartChildOutput hands it to the cut part, and the return
    // skips the closing below.
    if (cutState == 1 && !(GetJobStatus() & (kAborted | kError))) {
        ChangeStatus((result & ~kOutputPrt) | (GetJobStatus() & kSaveAs) | kWaitCut, 0);
        StartChildOutput();
        SetPercentageString(0, 0);
        WorkerFinished();
        return static_cast<DWORD>(result);
    }
    if (cutState == 2)
        StartChildOutput();
    // TakePort gives up the job's ownership, so the port is closed and deleted here.
    if (APort* open = TakePort()) {
        open->ClosePort(0);
        delete open;
    }
    if (printer)
        printer->SetSetupStatus(ASetup::kActive, 0);
    // Both are tested because an abort can arrive after the last tile, when the result still says
    // kFinished.
    if ((GetJobStatus() & kAborted) || result == kAborted) {
        ChangeStatus(kAborted, 0);
        WorkerFinished();
        return ACutJob::kAbortExitCode;
    }
    if ((GetJobStatus() & kSaveAs) && !m_fileNameRequest) {
        const int saved = GetSavedStatus() & ~kAborted;
        // A finished save-as returns the job to the status it had before, or to kFinished if none
        // was kept; a failed one keeps the error.
        ChangeStatus(result == kFinished ? (saved ? saved : kFinished) : result, 0);
        if ((GetJobStatus() & kFinished) && cutState != 2 && db)
            db->JobDone(this);
        SetSendingMode(m_info.sendingMode);
    } else {
        if (result == kError)
            SetBroadStatus(kQueueError, GetErrorNumber(), 0);
        ChangeStatus(result & ~kOutputPrt, 0);
        // With a cut part or linked job still open, the database isn't told yet that the job is
        // done.
        if ((GetJobStatus() & kFinished) && cutState != 2 && AssociateJobDone() && db)
            db->JobDone(this);
    }
    WorkerFinished();
    return static_cast<DWORD>(result);
}
