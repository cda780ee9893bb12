/*
 * Keeps a job's status word, display queue, port, partner link, saved record and worker thread,
 * and tells the host about changes. Status changes made with a nonzero `now` are broadcast at once
 * or held in a batch; those made with 0, as the cutter output thread does, wait in a list until
 * CheckBroadMsg sends them. CheckSetupPort claims the setup and opens the port, StartWorker then
 * runs a body on its own thread, and Abort or the destructor ends it. Port, worker handle, notices
 * and progress text each have their own lock, because worker and host threads both reach them. The
 * file also holds path helpers and readers for bitmap headers.
 */
#include "quellix/engine/AJob.h"

#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/IdentType.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "win/WinFile.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

std::atomic<int> g_beeps{0};

// Makes no sound: it raises one counter shared by all jobs, which BeepCount reads back.
void beep()
{
    g_beeps.fetch_add(1);
}

} // namespace

int AJob::BeepCount()
{
    return g_beeps.load();
}

// Preference 0 gives the lowest priority and 2 the highest; any other value, or having no
// preferences, gives normal.
int vxJobThreadPriority()
{
    const auto prefs = GetCorePreferences();
    const int word = prefs ? prefs->threadPriority : 1;
    if (word == 0)
        return THREAD_PRIORITY_LOWEST;
    if (word == 2)
        return THREAD_PRIORITY_HIGHEST;
    return THREAD_PRIORITY_NORMAL;
}

namespace
{

// Works on the text alone, without asking the disk. "C:\Jobs\.\..\Out" becomes "c:" and "out": the
// dot is dropped, the double dot removes "jobs", and A to Z are lowered. Doubled separators leave
// no empty part, and a double dot with nothing before it is ignored.
std::vector<std::string> componentsOf(const AString& path)
{
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
    };
    for (const char* p = path.c_str(); *p; ++p) {
        const char c = *p;
        if (c == '\\' || c == '/') {
            flush();
        } else {
            current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    // The last component has no separator after it, so it must be flushed here or it would be
    // lost.
    flush();
    return parts;
}

} // namespace

// Compares whole components, so "C:\Jobs2\a.plt" is not in "C:\Jobs", while "c:/jobs/a.plt" is.
// The folder itself does not count as inside, because the file must have at least one component
// more.
bool vxPathInFolder(const AString& file, const AString& folder)
{
    if (folder.IsEmpty() || file.IsEmpty())
        return false;
    const auto f = componentsOf(file);
    const auto d = componentsOf(folder);
    if (d.empty() || f.size() <= d.size())
        return false;
    for (size_t i = 0; i < d.size(); ++i)
        if (f[i] != d[i])
            return false;
    return true;
}

AString vxFileExtensionLower(const AString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    // A dot before the last separator belongs to a folder name: in "C:\v1.2\job" the dot is at 5
    // and the separator at 7, so the result is empty.
    if (dot < 0 || dot < slash)
        return AString();
    AString ext = path.Mid(dot + 1);
    ext.MakeLower();
    return ext;
}

// A folder of that name does not count as a job file.
bool vxJobFileExists(const AString& path)
{
    if (path.IsEmpty())
        return false;
    const DWORD attributes = GetFileAttributes(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

AJob::AJob()
{
    m_percentText = "0%";
}

AJob::~AJob()
{
    // The worker must have ended before the port and filter are deleted, since its body may still
    // be using them. A worker that already took the port leaves null for TakePort, so the port is
    // not deleted twice.
    StopWorkerForDestruction();
    if (APort* port = TakePort()) {
        port->ClosePort(0);
        delete port;
    }
    delete m_filter;
}

// ---- Status machine ----

namespace
{
// One hook of each kind serves all jobs. They are atomic because worker threads change status and
// queue notices while another thread may set a hook; null means none.
std::atomic<AJob::OutputBeginsHook> g_outputBeginsHook{nullptr};
std::atomic<AJob::NoticeQueuedHook> g_noticeQueuedHook{nullptr};
} // namespace

void AJob::SetOutputBeginsHook(OutputBeginsHook hook)
{
    g_outputBeginsHook.store(hook);
}

void AJob::SetNoticeQueuedHook(NoticeQueuedHook hook)
{
    g_noticeQueuedHook.store(hook);
}

// Replaces the whole word except for the done bit, which survives once set. Callers that want to
// keep other bits must pass them in, as Pause does with GetJobStatus() | kPaused. A nonzero `now`
// notifies the host directly; 0 leaves the notice for CheckBroadMsg.
void AJob::ChangeStatus(int status, int now)
{
    // The done bit stays in the same atomic step.
    int old = m_status.load();
    int next = status;
    do {
        // A failed exchange reloads `old`, so the word is rebuilt with a done bit that another
        // thread set in between.
        next = status | (old & kDone);
    } while (!m_status.compare_exchange_weak(old, next));
    // Only the restart rule's own result (the engine's reset of a preview at start) keeps the
    // status word read from the table for the next save.
    if (m_keepStoredStatus.load()) {
        // A stored word with a kLostAtRestart bit was loaded as kAborted, otherwise the expected
        // reset is kWaiting. Any other new status means the job has really moved on, and the next
        // save must write the live word.
        const int ruled = (m_statusAsStored & kLostAtRestart) ? kAborted : kWaiting;
        if ((next & ~kDone) != ruled)
            m_keepStoredStatus.store(false);
    }
    constexpr int kOutputBits = kOutput | kOutputPrt;
    // Fires on the step from no output bit to some output bit, so a change from one output status
    // to another does not call the hook again.
    if ((next & kOutputBits) && !(old & kOutputBits))
        if (const OutputBeginsHook hook = g_outputBeginsHook.load())
            hook(this);
    if (status & kError)
        beep();
    if (now)
        noticeStatus(old, next);
    else
        SetBroadStatus(kQueueStatus, next, 0);
    // The first matching group wins, and the test uses the requested status, not the kept done
    // bit. A status in none of the groups leaves the job in its present queue.
    if (status & 0x3008)
        ChangeJobQueue(1, now);
    else if (status & 0x16)
        ChangeJobQueue(0, now);
    else if (status & kFinished)
        ChangeJobQueue(2, now);
}

void AJob::ChangeJobQueue(int queue, int now)
{
    // The exchange sets the queue and detects a repeat in one step, so staying in the same queue
    // sends nothing.
    if (m_queue.exchange(queue) == queue)
        return;
    if (now)
        broadcast(kBroadcastUpdateJobque, queue);
    else
        SetBroadStatus(kQueueJobque, GetJobStatus(), 0);
}

// A pause or abort request returns 1 even when the present status does not allow it and nothing
// happens. A start request returns 0 when it is refused.
int AJob::SetJobStatus(int request, int now)
{
    const int status = GetJobStatus();
    switch (request) {
    case kPaused:
        if (status & kPausable)
            Pause();
        return 1;
    case kAborted:
        if (status & kAbortable)
            Abort(0);
        return 1;
    case kStarted: {
        // The partner job goes first: a negative result refuses the start, a positive one ends the
        // request with success and leaves this job's status alone, and 0 goes on with this job.
        const int linked = startAssociateJob(0);
        if (linked < 0)
            return 0;
        if (linked > 0)
            return 1;
        if (status & kBusy)
            return 0;
        if ((status & kStartAccepted) || status == 0)
            ChangeStatus(kStarted, now);
        return 1;
    }
    default:
        return 1;
    }
}

int AJob::Start()
{
    if (GetJobStatus() & kStartCallAccepted)
        ChangeStatus(kStarted, 1);
    // The whole word must equal kStarted, so a job that also carries the done bit reports a
    // refused start.
    return GetJobStatus() == kStarted ? 0 : kErrStartRefused;
}

// Adds the paused bit to the present word, so Resume can return to the earlier status by clearing
// it. Without a worker nothing changes, yet the result is still 1.
int AJob::Pause()
{
    if (HasWorker()) {
        if (HANDLE worker = GetWorkerHandle())
            SuspendThread(worker);
        ChangeStatus(GetJobStatus() | kPaused, 1);
    }
    return 1;
}

int AJob::Resume(int quiet)
{
    if (!HasWorker())
        return 1;
    const int status = GetJobStatus();
    if (HANDLE worker = GetWorkerHandle()) {
        // Suspends are counted by the system, so the thread is resumed just when the paused bit
        // shows that Pause suspended it.
        if (status & kPaused)
            ResumeThread(worker);
    }
    // The quiet form clears the bit without a notice. Abort uses it so that the host does not see
    // the job running again just before it sees the abort.
    if (quiet == 0)
        ChangeStatus(status & ~kPaused, 1);
    else
        m_status.fetch_and(~kPaused);
    return 1;
}

int AJob::Abort(int how)
{
    // A suspended worker could neither notice the abort nor end, so it is set running first. The
    // status follows, and the port is told last, so that a worker whose write is refused already
    // finds kAborted in the status.
    if (GetJobStatus() & kPaused)
        Resume(1);
    // The host's queue display learns of the abort at once; the worker's own end follows later.
    noticeStatus(m_status.exchange(kAborted), kAborted);
    if (HasWorker())
        AbortPortOutput(how);
    return 1;
}

void AJob::AbortPortOutput(int how)
{
    // The lock is held through the call, so another thread cannot take the port away with TakePort
    // and delete it meanwhile.
    std::lock_guard lock(m_portLock);
    if (m_port)
        m_port->AbortOutput(how);
}

int AJob::ForceDelete()
{
    if (HasWorker()) {
        Abort(0);
        DeleteJobFile(7);
    }
    // The done bit comes last because Abort replaces the whole word and would wipe out a bit set
    // earlier.
    ChangeStatus(GetJobStatus() | kDone, 1);
    return 1;
}

// ---- Broadcasts ----

void AJob::post(unsigned type, int value) const
{
    // Remembers what the host was last told, which the duplicate checks compare with. The lock is
    // released before the broadcast goes out.
    if (type == kBroadcastUpdateJobStatus) {
        std::lock_guard lock(m_noticeLock);
        m_lastSent = value;
    }
    if (APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load())
        broadcaster->Broadcast(type, GetJobId(), static_cast<uint32_t>(value), 1);
}

// A held status goes out first, so the host receives notices in the order the changes happened,
// even in the middle of a batch.
void AJob::broadcast(unsigned type, int value) const
{
    sendHeldStatus();
    post(type, value);
}

void AJob::noticeStatus(int old, int word)
{
    {
        std::lock_guard lock(m_noticeLock);
        if (m_batchDepth > 0) {
            // The first change of a batch fixes where it began, and later ones replace just the
            // final word. Three changes in a batch thus end as one notice at most, unless another
            // broadcast flushes it earlier.
            if (m_held == kNoNotice)
                m_heldFrom = old;
            m_held = word;
            return;
        }
        // An unchanged word is still sent when the host was last told something else, for example
        // after a quiet change.
        if (word == old && word == m_lastSent)
            return;
    }
    post(kBroadcastUpdateJobStatus, word);
}

void AJob::sendHeldStatus() const
{
    int word = kNoNotice;
    {
        std::lock_guard lock(m_noticeLock);
        if (m_held == kNoNotice)
            return;
        word = m_held;
        const int from = m_heldFrom;
        m_held = kNoNotice;
        m_heldFrom = kNoNotice;
        // The batch went back to where it began: nothing changed for the host.
        if (word == from && word == m_lastSent)
            return;
    }
    post(kBroadcastUpdateJobStatus, word);
}

void AJob::BeginStatusNotices()
{
    std::lock_guard lock(m_noticeLock);
    ++m_batchDepth;
}

// Batches nest, and the held notice goes out when the outermost one ends; an end without a begin
// is ignored. sendHeldStatus takes the notice lock itself, so it runs after this guard's scope.
void AJob::EndStatusNotices()
{
    {
        std::lock_guard lock(m_noticeLock);
        if (m_batchDepth == 0 || --m_batchDepth > 0)
            return;
    }
    sendHeldStatus();
}

// Can be called from a worker: it just appends to the list and signals the hook. An id of 0 stands
// for this job.
void AJob::SetBroadStatus(int type, int value, unsigned id)
{
    {
        std::lock_guard lock(m_queueLock);
        m_queued.push_back(Queued{type, value, id ? id : GetJobId()});
    }
    // Runs outside the queue lock, so a hook that leads to CheckBroadMsg does not wait on a lock
    // held here.
    if (const NoticeQueuedHook hook = g_noticeQueuedHook.load())
        hook();
}

void AJob::CheckBroadMsg()
{
    std::vector<Queued> queued;
    {
        std::lock_guard lock(m_queueLock);
        // The swap empties the list under the lock and sends without it. Notices queued during the
        // sending wait for the next call.
        queued.swap(m_queued);
    }
    for (const Queued& entry : queued) {
        switch (entry.type) {
        case kQueueStatus:
            broadcast(kBroadcastUpdateJobStatus, entry.value);
            break;
        case kQueueError:
            // Sends the error number as it is now, not the queued value, so SetErrorNumber must be
            // called before the notice is queued. Of two queued errors, both notices carry the
            // later number.
            broadcast(kBroadcastQuellixError, GetErrorNumber());
            break;
        case kQueueJobque:
            // The queue number is likewise read at sending time, while the status is the one
            // recorded when the move was queued.
            broadcast(kBroadcastUpdateJobque, GetQueueNumber());
            broadcast(kBroadcastUpdateJobStatus, entry.value);
            break;
        default:
            if (APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load())
                broadcaster->Broadcast(static_cast<unsigned>(entry.type), entry.id,
                                       static_cast<uint32_t>(entry.value), 1);
            break;
        }
    }
}

// ---- Setup and port ----

ASetup* AJob::FindSetup() const
{
    ASetupDatabase* setups = gCoreSetupDB;
    return setups ? setups->GetSetup(m_info.setupName.c_str()) : nullptr;
}

// An unknown or null name returns 0 and leaves the job untouched. On success the names are
// overwritten from the setup.
int AJob::SetSetupName(const char* name)
{
    ASetupDatabase* setups = gCoreSetupDB;
    ASetup* setup = setups && name ? setups->GetSetup(name) : nullptr;
    if (!setup)
        return 0;
    const ASetupCommonRec record = setup->GetCommonRec();
    m_info.setupName = record.setupName;
    m_info.manufacturerName = record.manufacturerName;
    m_info.modelName = record.modelName;
    // A media size the job already has is kept. The negated comparison also replaces zero,
    // negative and not-a-number values.
    if (!(m_info.mediaWidth > 0.0))
        m_info.mediaWidth = record.mediaWidth;
    if (!(m_info.mediaHeight > 0.0))
        m_info.mediaHeight = record.mediaHeight;
    m_setup = setup;
    return 1;
}

int AJob::SetJobCommonInfo(const AJobCommonInfo& info)
{
    m_info = info;
    return 1;
}

int AJob::CheckDriverOptionsDLG(int printing)
{
    ASetup* setup = FindSetup();
    return setup ? setup->CheckDriverOptionsDLG(printing) : 0;
}

unsigned AJob::getPortIndex() const
{
    ASetup* setup = FindSetup();
    return setup ? setup->getPortIndex() : 0xFFFFFFFFu;
}

// The pointer is returned after the lock is released, and ownership stays with the job. Whoever
// will close and delete the port must use TakePort, which clears the member in the same locked
// step.
APort* AJob::GetPort() const
{
    std::lock_guard lock(m_portLock);
    return m_port;
}

void AJob::SetPort(APort* port)
{
    std::lock_guard lock(m_portLock);
    m_port = port;
}

APort* AJob::TakePort()
{
    std::lock_guard lock(m_portLock);
    APort* port = m_port;
    m_port = nullptr;
    return port;
}

// Returns 1 with the port open and the setup marked busy, or 0 otherwise. A busy setup or a port
// that is not ready leaves the job waiting for another check; a missing setup, or a port that
// cannot be made or opened, ends in kError.
int AJob::CheckSetupPort()
{
    ASetupDatabase* setups = gCoreSetupDB;
    if (!setups)
        return 0;
    ASetup* setup = setups->GetSetup(m_info.setupName.c_str());
    m_setup = setup;
    if (!setup) {
        ChangeStatus(kError, 1);
        broadcast(kBroadcastQuellixError, kErrNoSetup);
        return 0;
    }
    if (setup->GetSetupStatus() & ASetup::kBusy) {
        ChangeStatus(kSetupBusy, 1);
        return 0;
    }
    // The busy wait ends. A job that waited for nothing else is started again: a status left
    // empty would never be tried again when the port below is not ready yet.
    const int rest = GetJobStatus() & ~kSetupBusy;
    ChangeStatus(rest ? rest : kStarted, 1);
    const int setupStatus = setup->GetSetupStatus();
    // A save-as adds the busy bit to whatever the setup's status was, so it also works on an
    // inactive setup. Other jobs need the setup active or in use by the host.
    if (GetJobStatus() & kSaveAs) {
        setup->SetSetupStatus(setupStatus | ASetup::kBusy, 1);
    } else if (setupStatus & (ASetup::kActive | ASetup::kHostInUse)) {
        setup->SetSetupStatus(ASetup::kActive | ASetup::kBusy, 1);
    } else {
        ChangeStatus(kSetupInactive, 1);
        return 0;
    }
    // A port left from an earlier check, such as one that was not ready, is used again instead of
    // being created anew.
    if (!GetPort()) {
        APort* port = APortMgr::getInstance()->createPort(setup->GetSetupPortName().c_str());
        if (!port) {
            setup->SetSetupStatus(ASetup::kActive, 1);
            ChangeStatus(kError, 1);
            broadcast(kBroadcastQuellixError, kErrNoPort);
            return 0;
        }
        SetPort(port);
    }
    APort* port = GetPort();
    // The user port index sends the output to the job file's name, any other to the output file's
    // name.
    const AString target = port->getPortIndex() == kPortIndexUser ? m_info.jobFile : m_info.outputFile;
    if (port->GetPortStatus() & 1) {
        // Tried again at the next check; the operator hears of it once, with the port's name.
        if (!m_portNotReadyTold) {
            m_portNotReadyTold = true;
            m_errorText = AString("port not ready: ") + port->getPortName();
            std::fprintf(stderr, "job %u: %s is waiting: port not ready: \"%s\"\n", GetJobId(),
                         m_info.jobFile.c_str(), port->getPortName().c_str());
            SetErrorNumber(kErrPortNotReady);
            broadcast(kBroadcastQuellixError, kErrPortNotReady);
        }
        // Gives the setup back without the busy bit, as the other failures after the claim do;
        // otherwise the next check would stop at kSetupBusy. The port stays with the job.
        setup->SetSetupStatus(ASetup::kActive, 1);
        return 0;
    }
    ASetupCommonRec record = setup->GetCommonRec();
    if (port->OpenPort(&record, target)) {
        m_portNotReadyTold = false;
        return 1;
    }
    // TakePort clears the member before the port is deleted, so GetPort cannot return a dead
    // pointer and a later check creates a new port.
    delete TakePort();
    setup->SetSetupStatus(ASetup::kActive, 1);
    ChangeStatus(kError, 1);
    broadcast(kBroadcastQuellixError, kErrOpenPort);
    return 0;
}

// ---- Progress, tiles, links, identification ----

void AJob::SetPercentageString(unsigned percent, unsigned)
{
    m_percent.store(percent);
    AString text;
    text.Format("%ld%%", static_cast<long>(percent));
    std::lock_guard lock(m_textLock);
    m_percentText = text;
}

void AJob::SetPercentageText(unsigned percent, const AString& text)
{
    m_percent.store(percent);
    std::lock_guard lock(m_textLock);
    m_percentText = text;
}

AString AJob::GetPercentageText() const
{
    std::lock_guard lock(m_textLock);
    return m_percentText;
}

AString AJob::ConvertFloatToAString(double value)
{
    AString text;
    text.Format("%.3f", value);
    return text;
}

int AJob::SearchTileID(unsigned id) const
{
    for (const APageInfo& page : m_info.pages)
        for (const ATileInfo& tile : page.tiles)
            if (tile.tileNumber == id)
                return 1;
    return 0;
}

int AJob::AssociateJob(unsigned id)
{
    AJobDatabase* db = gCoreJobDB;
    AJob* other = db ? db->GetJob(id) : nullptr;
    if (!other)
        return 0;
    m_info.associatedJobId = id;
    other->m_info.associatedJobId = GetJobId();
    return 1;
}

int AJob::DeleteAssociateJob()
{
    AJobDatabase* db = gCoreJobDB;
    const uint32_t id = m_info.associatedJobId;
    AJob* other = db && id ? db->GetJob(id) : nullptr;
    if (!other)
        return 0;
    // Both links are cleared before the delete, so neither job still names the other while the
    // database removes the partner. `other` must not be used after DeleteJob.
    other->m_info.associatedJobId = 0;
    m_info.associatedJobId = 0;
    db->DeleteJob(other, 1);
    return 1;
}

void AJob::SetLinkJobCommInfo()
{
    AJobDatabase* db = gCoreJobDB;
    AJob* other = db && m_info.associatedJobId ? db->GetJob(m_info.associatedJobId) : nullptr;
    if (!other)
        return;
    AJobCommonInfo& to = other->m_info;
    to.tilingDistance = m_info.tilingDistance;
    to.scaledHeight = m_info.scaledHeight;
    to.scaledWidth = m_info.scaledWidth;
    to.jobCount = m_info.jobCount;
    to.doneMode = m_info.doneMode;
    to.jobShort2 = m_info.jobShort2;
}

int AJob::IdentifyJob(IdentType* ident)
{
    if (!ident)
        return 0;
    // The result replaces the present filter even when it is null, so a file that is not
    // recognised leaves the job without one.
    RipBase* filter = ident->Identify(m_info.jobFile.c_str());
    SetFilter(filter);
    return filter ? 1 : 0;
}

void AJob::SetFilter(RipBase* filter)
{
    // The job owns its filter and deletes the old one. Setting the same pointer again must not
    // delete it, hence the comparison.
    if (filter != m_filter)
        delete m_filter;
    m_filter = filter;
}

CBitmap* AJob::GetPageBitmap(int, HGLOBAL* bits)
{
    if (bits)
        *bits = nullptr;
    return nullptr;
}

// ---- Bitmap headers ----

unsigned short AJob::DIBNumColors(const unsigned char* header, size_t length)
{
    // BITMAPINFOHEADER: size at 0, bit count at 14, colours used at 32.
    if (!header || length < 36)
        return 0;
    const uint32_t size =
        header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    // The stated header size must cover the fields read here and lie within the given bytes.
    if (size < 36 || size > length)
        return 0;
    const uint32_t used =
        header[32] | (header[33] << 8) | (header[34] << 16) | (static_cast<uint32_t>(header[35]) << 24);
    // An explicit colour count wins over the bit count; one too large for the 16-bit result gives
    // 0. With no count, 8 bits per pixel give 256 colours, and depths such as 24 have no table.
    if (used)
        return used > 0xFFFF ? 0 : static_cast<unsigned short>(used);
    switch (header[14] | (header[15] << 8)) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

unsigned short AJob::PaletteSize(const unsigned char* header, size_t length)
{
    const unsigned colours = DIBNumColors(header, length);
    if (colours == 0)
        return 0;
    const uint32_t size = header[0];
    // The byte count must fit the 16-bit result: at 4 bytes a colour, 16383 colours give 65532,
    // while 16384 would give 65536 and return 0.
    if (size + colours * 4ull > length || colours * 4u > 0xFFFF)
        return 0;
    return static_cast<unsigned short>(colours * 4);
}

const unsigned char* AJob::FindDIBBits(const unsigned char* header, size_t length)
{
    if (!header || length < 36)
        return nullptr;
    const uint32_t size = header[0];
    const unsigned colours = DIBNumColors(header, length);
    const uint64_t palette = colours * 4ull;
    if (size + palette > length)
        return nullptr;
    // With a 40-byte header, 8 bits per pixel and no explicit colour count, the pixels start at 40
    // + 256 * 4 = 1064.
    return header + size + palette;
}

// ---- Storage ----

int AJob::vextoSerialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        m_info.version = 1;
        const auto status =
            static_cast<int32_t>(m_keepStoredStatus.load() ? m_statusAsStored : GetJobStatus());
        const auto queue = static_cast<int32_t>(GetQueueNumber());
        // The record is built again just when status, queue or a stored field differs from the
        // last save; otherwise the kept bytes are written as they are. A field that
        // vxSameStoredFields did not compare would be saved with its old value.
        if (m_storedBytes.empty() || status != m_storedStatus || queue != m_storedQueue ||
            !vxSameStoredFields(m_info, m_storedInfo)) {
            // Plain values only: the bytes are the same wherever in a stream they are written.
            AMemFile memory(1024);
            {
                AArchive record(&memory, AArchive::store);
                record << status << queue;
                record << m_info;
                record.Flush();
            }
            m_storedBytes = memory.Detach(); // exactly the bytes written
            m_storedStatus = status;
            m_storedQueue = queue;
            m_storedInfo = m_info;
        }
        ar.Write(m_storedBytes.data(), m_storedBytes.size());
    } else {
        int32_t status = 0;
        int32_t queue = 0;
        ar >> status >> queue;
        ar >> m_info;
        // Keeps the word as read, before the restart rule below changes it, so that a save made
        // before the job moves on writes the same word back.
        m_statusAsStored = status;
        m_keepStoredStatus.store((status & (kLostAtRestart | kResetAtStart)) != 0);
        if (status & kLostAtRestart)
            status = kAborted;
        m_status.store(status);
        m_queue.store(queue);
        m_sendingMode.store(m_info.sendingMode);
    }
    return 1;
}

// ---- Worker thread ----

HANDLE AJob::GetWorkerHandle() const
{
    std::lock_guard lock(m_workerLock);
    return m_worker;
}

// Returns false when the previous worker does not end in time or no thread can be made. The body
// runs on the new thread and may use the job, so the job must outlive it.
bool AJob::StartWorker(const char* name, std::function<DWORD()> body)
{
    // A worker that is still there is not replaced.
    if (!JoinWorker())
        return false;
    m_workerRunning.store(true);
    // Held while the thread starts, so a body that asks for its own handle at once waits until it
    // is stored.
    std::lock_guard lock(m_workerLock);
    m_worker = StartThread(name, std::move(body), vxJobThreadPriority());
    if (!m_worker) {
        m_workerRunning.store(false);
        return false;
    }
    return true;
}

// True means no worker is left and its handle is closed; on a timeout the handle is kept for a
// later try. The wait runs without the lock, so others can still read the handle meanwhile.
bool AJob::JoinWorker(DWORD milliseconds, bool report)
{
    HANDLE worker = GetWorkerHandle();
    if (!worker)
        return true;
    if (WaitForSingleObject(worker, milliseconds) == WAIT_TIMEOUT) {
        if (report)
            std::fprintf(stderr,
                         "quellix: the worker thread of job %lu did not end within %lu ms; the job is "
                         "kept until it ends\n",
                         static_cast<unsigned long>(GetJobId()), static_cast<unsigned long>(milliseconds));
        return false;
    }
    {
        std::lock_guard lock(m_workerLock);
        // Two callers may wait for the same thread. The one that clears the member closes the
        // handle, so it is closed once.
        if (m_worker != worker)
            return true; // another caller released it meanwhile
        m_worker = nullptr;
    }
    CloseHandle(worker);
    m_workerRunning.store(false);
    return true;
}

void AJob::StopWorkerForDestruction()
{
    if (HasWorker())
        Abort(1);
    // After the first, reported timeout it waits without limit and without a second message:
    // freeing the job under a running worker would leave the body with dead members.
    if (!JoinWorker())
        JoinWorker(INFINITE, false);
}
