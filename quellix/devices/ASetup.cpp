#include "quellix/devices/ASetup.h"

#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/records/QuellixProtocol.h"
#include "vxutil/AArchive.h"
#include "win/WinChangeNotify.h"
#include "win/WinFile.h"
#include "win/WinPath.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{

const char* const kAcceptedExtensions[] = {"PS",  "EPS", "PRN", "JOB", "JPG", "PRT",
                                           "PLT", "TIF", "PDF", "TMP", "WJB"};

// A name without a "." is accepted; one with an extension only when it is listed.
bool acceptedName(const AString& name)
{
    const int dot = name.ReverseFind('.');
    if (dot < 0)
        return true;
    const AString extension = name.Mid(dot + 1);
    return std::any_of(std::begin(kAcceptedExtensions), std::end(kAcceptedExtensions),
                       [&](const char* known) { return extension.CompareNoCase(known) == 0; });
}

// Files named to the setups of the process, counted, for a check that waits for a burst's next.
struct ANamedFiles {
    std::mutex lock;
    std::condition_variable named;
    std::uint64_t batches = 0;
};

ANamedFiles& namedFiles()
{
    static ANamedFiles* instance = new ANamedFiles; // lives as long as the process
    return *instance;
}

bool hasTmpExtension(const AString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return dot > slash && path.Mid(dot + 1).CompareNoCase("TMP") == 0;
}

AFileStamp stampOf(bool present, uint64_t size, int64_t mtimeNs)
{
    AFileStamp stamp;
    stamp.present = present;
    stamp.size = size;
    stamp.mtimeNs = mtimeNs;
    return stamp;
}

// The key of a path in the pending index (names compare without case, as listings do).
std::string indexKey(const AString& path)
{
    std::string key = path.str();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Clears a scan flag when the scan ends, however it ends.
struct ScanGuard {
    std::atomic<int>& flag;
    ~ScanGuard() { flag.store(0); }
};

} // namespace

std::atomic<int> ASetup::m_bDrvOpt{0};

ASetup::ASetup() = default;

ASetup::~ASetup()
{
    if (m_notifyHandle && m_notifyHandle != INVALID_HANDLE_VALUE)
        FindCloseChangeNotification(m_notifyHandle);
}

int ASetup::vextoSerialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(m_status.load());
        std::lock_guard<std::mutex> lock(m_recordLock);
        ar << m_common;
        return 1;
    }
    int32_t status = 0;
    ar >> status;
    if (status == kBusy)
        status = kActive;
    else
        status &= ~kBusy;
    ASetupCommonRec record;
    ar >> record;
    // A record whose type is not the kind's takes the kind's: the setup is what the table made.
    record.setupType = OwnType(record.setupType);
    m_status.store(status);
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common = record;
    // Assignment copies the fixed texts only up to their terminator; what was read is kept byte
    // for byte, so the setup is stored again as it was read.
    std::memcpy(m_common.fixedText1, record.fixedText1, sizeof m_common.fixedText1);
    std::memcpy(m_common.fixedText2, record.fixedText2, sizeof m_common.fixedText2);
    std::memcpy(m_common.fixedText3, record.fixedText3, sizeof m_common.fixedText3);
    return 1;
}

void ASetup::SetBroadStatus(int kind, int value, unsigned /*id*/)
{
    m_pendingValue.store(value);
    m_pendingKind.store(kind);
}

ACutterRec* ASetup::GetCutterRec()
{
    return nullptr;
}

int ASetup::CheckDriverOptionsDLG(int)
{
    return 1;
}

int ASetup::SupportControlPanel()
{
    return 0;
}

int ASetup::CreateDefFile()
{
    return 1;
}

int ASetup::DoDriverOptionsDLG(int, char*, int, double, double, AStringArray&, AStringArray&, HWND)
{
    return 1;
}

int ASetup::DoDriverOptionsDLG(int, int, HWND)
{
    return 1;
}

int ASetup::ShowMe(double, double, double, double)
{
    return 0;
}

int ASetup::Interactive(double, double, int)
{
    return 0;
}

int ASetup::PollSize(double*, double*)
{
    return 0;
}

int ASetup::NewPollSize(unsigned, CWnd*, AClientSocket*, AConv*, HDDEDATA__***)
{
    return 0;
}

ASetupCommonRec ASetup::GetCommonRec() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common;
}

void ASetup::adoptRecord(const ASetupCommonRec& record)
{
    const int16_t type = OwnType(record.setupType);
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common = record;
    m_common.setupType = type;
}

int ASetup::SetCommonRec(const ASetupCommonRec& record)
{
    if (OwnType(record.setupType) != record.setupType)
        return 0;
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common = record;
    return 1;
}

AString ASetup::GetSetupName() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.setupName;
}

bool ASetup::HasSetupName(const char* name) const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.setupName == name;
}

void ASetup::SetSetupName(const AString& name)
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupName = name;
}

AString ASetup::GetManufacturerName() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.manufacturerName;
}

AString ASetup::GetModelName() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.modelName;
}

AString ASetup::GetSetupPortName() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.portName;
}

AString ASetup::GetFolder() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.jobFolder;
}

AString ASetup::GetShareName() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.shareName;
}

uint16_t ASetup::GetSetupID() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.setupID;
}

void ASetup::setId(uint16_t id)
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupID = id;
}

int16_t ASetup::GetSetupType() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_common.setupType;
}

long ASetup::GetDriverID() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return (static_cast<uint32_t>(m_common.setupValue3) >> 8) & 0xFF;
}

unsigned ASetup::getPortIndex() const
{
    const AString port = GetSetupPortName();
    return APortMgr::getInstance()->getPortIndexFromPortName(port.c_str());
}

int ASetup::GetNumberOfJobs(int mask) const
{
    return vxSetupServices().CountJobs(GetSetupName(), mask);
}

void ASetup::broadcast(unsigned type, int value, int toClients) const
{
    vxSetupServices().Broadcast(type, GetSetupID(), static_cast<uint32_t>(value), toClients);
}

void ASetup::SetSetupStatus(int status, int now)
{
    const int old = m_status.load();
    if (status == old)
        return;
    const int next = (status & ~(kDeletePending | kChosen)) | (old & (kDeletePending | kChosen));
    m_status.store(next);
    if (now)
        broadcast(kBroadcastUpdateSetup, next, 0);
    else
        SetBroadStatus(static_cast<int>(kBroadcastUpdateSetup), next, 0);
}

void ASetup::SetupChose(int chosen)
{
    const int old = m_status.load();
    if (chosen) {
        if (old & kChosen)
            return;
        m_status.store(old | kChosen);
        broadcast(kBroadcastUpdateSetup, old | kChosen, 0);
    } else {
        m_status.store(old & ~kChosen);
    }
}

void ASetup::CheckBroadMsg()
{
    const int kind = m_pendingKind.exchange(-1);
    if (kind == static_cast<int>(kBroadcastQuellixError))
        broadcast(kBroadcastQuellixError, m_errorNumber.load(), 1);
    else if (kind == static_cast<int>(kBroadcastUpdateSetup))
        broadcast(kBroadcastUpdateSetup, m_pendingValue.load(), 1);
}

int ASetup::CheckJobFolder()
{
    const AString folder = GetFolder();
    if (folder.IsEmpty())
        return 1;
    if (m_scanBusy.exchange(1))
        return 1;
    ScanGuard guard{m_scanBusy};

    AString base = folder;
    if (base.GetAt(base.GetLength() - 1) != '\\')
        base += "\\";
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((base + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 1;
    std::vector<AString> found;
    do {
        const AString name(data.cFileName);
        if (name == "." || name == ".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (acceptedName(name))
            found.push_back(base + name);
    } while (FindNextFile(find, &data));
    FindClose(find);

    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (const AString& path : found)
        if (m_pendingIndex.insert(indexKey(path)).second)
            m_pending.push_back(pendingOf(path));
    return 1;
}

void ASetup::AddNotifiedFiles(const std::vector<std::string>& names)
{
    const AString folder = GetFolder();
    if (folder.IsEmpty() || names.empty())
        return;
    AString base = folder;
    if (base.GetAt(base.GetLength() - 1) != '\\')
        base += "\\";
    // Identified ahead, outside the list's lock: the check then need not read them.
    ASetupServices& services = vxSetupServices();
    std::vector<std::pair<AString, std::shared_ptr<void>>> named;
    named.reserve(names.size());
    for (const std::string& name : names) {
        if (!acceptedName(AString(name.c_str())))
            continue;
        AString path = base + AString(name.c_str());
        std::shared_ptr<void> prepared = hasTmpExtension(path) ? nullptr : services.PrepareFile(path);
        named.emplace_back(std::move(path), std::move(prepared));
    }
    std::lock_guard<std::mutex> lock(m_pendingLock);
    for (auto& [path, prepared] : named) {
        // A file already pending (a listing found it while it was still being written), or in a
        // pass now, stays where it is; its writer is done now, so the pass that next sees it
        // admits it without comparing a stamp.
        std::string key = indexKey(path);
        if (!m_pendingIndex.insert(key).second) {
            auto at = std::find_if(m_pending.begin(), m_pending.end(),
                                   [&](const Pending& p) { return indexKey(p.path) == key; });
            if (at != m_pending.end()) {
                at->closed = true;
                at->prepared = std::move(prepared);
            } else {
                m_closedInPass.insert(std::move(key));
            }
            continue;
        }
        // No stamp: a closed file is admitted without comparing one.
        Pending entry;
        entry.path = path;
        entry.present = true;
        entry.closed = true;
        entry.prepared = std::move(prepared);
        m_pending.push_back(std::move(entry));
    }
    if (!named.empty()) {
        ANamedFiles& n = namedFiles();
        {
            std::lock_guard<std::mutex> hold(n.lock);
            ++n.batches;
        }
        n.named.notify_all();
    }
}

std::uint64_t ASetup::NamedFileBatches()
{
    ANamedFiles& n = namedFiles();
    std::lock_guard<std::mutex> hold(n.lock);
    return n.batches;
}

bool ASetup::WaitForNamedFiles(std::uint64_t seen, int timeoutMs)
{
    ANamedFiles& n = namedFiles();
    std::unique_lock<std::mutex> hold(n.lock);
    return n.named.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return n.batches != seen; });
}

int ASetup::CheckJobInFolder()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pending.empty())
            return 0;
    }
    if (m_scanBusy.exchange(1))
        return 0;
    ScanGuard guard{m_scanBusy};

    const AString setupName = GetSetupName();
    ASetupServices& services = vxSetupServices();
    std::vector<Pending> work;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        work.swap(m_pending);
    }
    // What stays pending, in order; the scan holds the flag, so no other scan adds meanwhile (the
    // watcher's named files may arrive, behind the list).
    std::vector<Pending> keep;
    for (Pending& entry : work) {
        const bool tmp = hasTmpExtension(entry.path);
        // The path as spelled first (names come from the folder's listing or its events).
        std::string host = vxHostPathAsSpelled(entry.path.str());
        if (host.empty() || !vxFileStamp(host).present)
            host = vxHostPath(entry.path.str());
        // Only regular files of the folder itself are taken: a named pipe would block whoever
        // opens it, and a symbolic link may lead out of the folder. Such a file is dropped (and
        // named in the log).
        if (vxHotFileRefusal(host))
            continue;
        // A file whose writer was seen closing it goes to the job database without a look of its
        // own: identification opens it anyway, and a file gone meanwhile gives no job there.
        // Other files are looked at: gone, or still being written.
        if (!entry.closed || tmp) {
            const AFileStamp now = vxFileStamp(host);
            if (!now.present)
                continue; // vanished
            if (!entry.closed && !vxWriterDone(host, stampOf(entry.present, entry.size, entry.mtimeNs))) {
                // Still being written: seen again at the next pass.
                keep.push_back(Pending{entry.path, now.present, now.size, now.mtimeNs, false, nullptr});
                continue;
            }
        }
        uint8_t settings[ASetupServices::kDriverSettingsSize] = {};
        int scan = 0;
        AString path = entry.path;
        if (tmp) {
            scan = services.ScanPrintFile(path, settings);
            if (scan == 10)
                continue; // empty file, deleted by the scan
        }
        if (services.JobClaimsFile(setupName, path))
            continue;
        const uint8_t* withSettings = (scan == 1 || scan == 3) ? settings : nullptr;
        const int taken = entry.prepared
                              ? services.AddPreparedJob(path, setupName, withSettings, entry.prepared)
                              : services.AddJob(path, setupName, withSettings);
        if (!taken)
            keep.push_back(pendingOf(path));
    }
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // What left the list leaves the index; what stays (kept entries, and a path that a pass now
    // sends back pending under the same name) is in it.
    std::unordered_set<std::string> kept;
    for (const Pending& p : keep)
        kept.insert(indexKey(p.path));
    for (const Pending& p : work) {
        std::string key = indexKey(p.path);
        if (!kept.count(key))
            m_pendingIndex.erase(key);
    }
    for (Pending& p : keep) {
        std::string key = indexKey(p.path);
        if (m_closedInPass.count(key))
            p.closed = true;
        m_pendingIndex.insert(std::move(key));
    }
    m_closedInPass.clear();
    m_pending.insert(m_pending.begin(), keep.begin(), keep.end());
    return static_cast<int>(work.size() - keep.size());
}

ASetup::Pending ASetup::pendingOf(const AString& path)
{
    const AFileStamp stamp = vxFileStamp(vxHostPath(path.str()));
    return Pending{path, stamp.present, stamp.size, stamp.mtimeNs, false, nullptr};
}

std::vector<AString> ASetup::GetPendingFiles() const
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    std::vector<AString> paths;
    for (const Pending& p : m_pending)
        paths.push_back(p.path);
    return paths;
}
