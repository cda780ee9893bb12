#include "quellix/devices/ASetup.h"

#include "production/ACSMRec.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/ACutterConnection.h"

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
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace
{

const char* const kAcceptedExtensions[] = {"PS",  "EPS", "PRN", "JOB", "JPG", "PRT",
                                           "PLT", "TIF", "PDF", "TMP", "WJB"};

// An engraver's hot folder also takes engrave files: ".ENG" is the extension that makes a cut
// file an engrave file ('ENGV').
const char kEngraveExtension[] = "ENG";

// A name without a "." is accepted; one with an extension only when it is listed (or, for an
// engraver setup, is the engrave files' extension).
bool acceptedName(const AString& name, int16_t kindType)
{
    const int dot = name.ReverseFind('.');
    if (dot < 0)
        return true;
    const AString extension = name.Mid(dot + 1);
    if (kindType == ASetupCommonRec::kEngraver && extension.CompareNoCase(kEngraveExtension) == 0)
        return true;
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

// A file still being delivered under a partial name: the print queue's backend writes
// ".<name>.<job>.part" and renames it in when it is whole.
bool hasPartExtension(const AString& path)
{
    const int dot = path.ReverseFind('.');
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return dot > slash && path.Mid(dot + 1).CompareNoCase("part") == 0;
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

// What a file of the folder is, looked at where it lies (the path as spelled first); the host
// path looked at goes to `host`.
AHotEntry entryOf(const AString& path, std::string* host = nullptr)
{
    std::string where = vxHostPathAsSpelled(path.str());
    AHotEntry entry = where.empty() ? AHotEntry{} : vxHotEntry(where);
    if (!entry.present) {
        where = vxHostPath(path.str());
        entry = vxHotEntry(where);
    }
    if (host)
        *host = std::move(where);
    return entry;
}

// The kind of a print or cut file known by its first bytes, for a refusal the operator should
// hear of; null for anything else.
const char* printOrCutKind(const char* head, std::size_t size)
{
    const std::string_view data(head, size);
    const auto startsWith = [&](std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; };
    if (startsWith("%!") || startsWith("\x04%!") || startsWith("\xC5\xD0\xD3\xC6"))
        return "a PostScript file";
    if (data.find("%PDF-") != std::string_view::npos)
        return "a PDF file";
    if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)))
        return "a TIFF file";
    if (startsWith("\xFF\xD8\xFF"))
        return "a JPEG file";
    if (startsWith("\x89PNG\r\n\x1A\n"))
        return "a PNG file";
    if (size >= 6 && (startsWith(std::string_view("\x01\x08\x05\x04", 4)) ||
                      startsWith(std::string_view("\x04\x08\x05\x05", 4))))
        return "a job file of the design side";
    return nullptr;
}

// How much of a file's head tells its kind.
constexpr std::size_t kKindHead = 1024;

// Clears a scan flag when the scan ends, however it ends.
struct ScanGuard {
    std::atomic<int>& flag;
    ~ScanGuard() { flag.store(0); }
};

} // namespace

std::atomic<int> ASetup::m_bDrvOpt{0};

namespace
{

// Status notice batches: the depth on each thread, and the setups holding a notice (any thread
// may close a batch or free a setup, so the list has a lock).
thread_local int t_noticeDepth = 0;
std::mutex g_heldLock;
std::vector<ASetup*> g_held;

} // namespace

ASetup::StatusNoticeBatch::StatusNoticeBatch()
{
    ++t_noticeDepth;
}

ASetup::StatusNoticeBatch::~StatusNoticeBatch()
{
    if (--t_noticeDepth > 0)
        return;
    // Under the lock: a setup being freed meanwhile waits in its destructor.
    std::lock_guard lock(g_heldLock);
    for (ASetup* setup : g_held) {
        const int from = setup->m_heldFrom;
        setup->m_heldFrom = -1;
        // A worker's notice queued meanwhile is older: it goes first.
        setup->CheckBroadMsg();
        const int now = setup->GetSetupStatus();
        if (now != from)
            setup->sendStatusNotice(now, 0);
    }
    g_held.clear();
}

ASetup::ASetup() = default;

ASetup::~ASetup()
{
    {
        std::lock_guard lock(g_heldLock);
        std::erase(g_held, this);
    }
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

int ASetup::GetCSM(ACSMRec* record, int apply)
{
    if (!record)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        record->definitionName = m_common.deviceText;
        record->manufacturerName = m_common.manufacturerName;
        record->modelName = m_common.modelName;
    }
    if (AZolvexApp::DecodeCsm(record, AString()) != AZolvexApp::kOk)
        return 0;
    if (!apply)
        return 1;

    std::lock_guard<std::mutex> lock(m_recordLock);
    ASetupCommonRec& c = m_common;
    c.setupStrings.RemoveAll();
    c.setupStrings.Append(record->deviceStrings);
    c.mediaWidth = record->mediaValue1;
    c.mediaHeight = record->mediaValue2;
    c.mediaValue3 = record->mediaValue3;
    c.mediaValue4 = record->mediaValue4;
    c.extraValue1 = record->extraValue1;
    c.extraValue2 = record->extraValue2;
    c.extraValue3 = record->extraValue3;
    c.extraValue4 = record->extraValue4;
    c.setupValue1 = record->setupValue1;
    c.setupValue2 = record->setupValue2;
    c.setupValue3 = record->setupValue3;
    c.setupValue4 = record->setupValue4;
    c.setupValue5 = record->setupValue5;
    c.setupValue6 = record->setupValue6;
    // The decoder bounds the timeout, the period and the size, so the products fit.
    if (record->timeoutSeconds != 0)
        c.paraTimeoutMs = record->timeoutSeconds * 1000;
    if (record->periodMinutes != 0) {
        c.paraPeriodMs = record->periodMinutes * 60000;
        if (c.paraPeriodMs < c.paraTimeoutMs)
            c.paraPeriodMs = c.paraTimeoutMs * 10;
    }
    if (record->transferSize != 0)
        c.paraSize = record->transferSize;
    if (record->details && (record->details->deviceFlags & ACsmDetails::kFlagNoParaBit))
        c.paraValue = 0;
    else
        c.paraValue |= 2;
    return 1;
}

int ASetup::CheckCustomSize(const char* name)
{
    AStringArray sizes;
    if (AZolvexApp::GetSizeList(GetManufacturerName(), GetModelName(), sizes, AString()) < 0)
        return 0;
    const AString wanted(name ? name : "");
    for (const AString& size : sizes.items())
        if (size.CompareNoCase(wanted) == 0)
            return 0;
    return 1;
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
    if (!now) {
        SetBroadStatus(static_cast<int>(kBroadcastUpdateSetup), next, 0);
        return;
    }
    if (t_noticeDepth > 0) {
        std::lock_guard lock(g_heldLock);
        if (m_heldFrom < 0) {
            m_heldFrom = old;
            g_held.push_back(this);
        }
        return;
    }
    // A worker's notice queued before this change goes first, so that the host ends with this one.
    CheckBroadMsg();
    sendStatusNotice(next, 0);
}

void ASetup::sendStatusNotice(int status, int toClients) const
{
    if (m_lastNotice.exchange(status) == status)
        return;
    broadcast(kBroadcastUpdateSetup, status, toClients);
}

void ASetup::SetupChose(int chosen)
{
    const int old = m_status.load();
    if (chosen) {
        if (old & kChosen)
            return;
        m_status.store(old | kChosen);
        sendStatusNotice(old | kChosen, 0);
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
        sendStatusNotice(m_pendingValue.load(), 1);
}

bool ASetup::TakeScanBusy(int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        int clear = 0;
        if (m_scanBusy.compare_exchange_strong(clear, 1))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    std::unordered_set<std::string> listed;
    std::unordered_set<std::string> unnamable;
    do {
        const AString name(data.cFileName);
        if (name == "." || name == ".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // A backslash separates the folders of a path here: a name holding one names no file.
        if (std::strchr(data.cFileName, '\\')) {
            unnamable.insert(data.cFileName);
            continue;
        }
        const AString path = base + name;
        listed.insert(indexKey(path));
        if (admits(path, acceptedName(name, GetKindType())))
            found.push_back(path);
    } while (FindNextFile(find, &data));
    FindClose(find);

    std::lock_guard<std::mutex> lock(m_pendingLock);
    // A refused file no longer in the folder is forgotten: a new one of that name is looked at.
    for (auto it = m_refused.begin(); it != m_refused.end();)
        it = listed.count(it->first) ? std::next(it) : m_refused.erase(it);
    for (auto it = m_unnamable.begin(); it != m_unnamable.end();)
        it = unnamable.count(*it) ? std::next(it) : m_unnamable.erase(it);
    for (const std::string& name : unnamable)
        if (m_unnamable.insert(name).second)
            m_refusals.push_back({base + AString(name.c_str()),
                                  "its name holds a backslash, which no path here names",
                                  kErrExtensionNotTaken, vxHostPath(folder.str()) + "/" + name});
    for (const AString& path : found)
        if (m_pendingIndex.insert(indexKey(path)).second)
            m_pending.push_back(pendingOf(path));
    return 1;
}

bool ASetup::admits(const AString& path, bool extensionTaken)
{
    std::string host;
    const AHotEntry entry = entryOf(path, &host);
    if (!entry.present)
        return extensionTaken; // gone: the second stage lets it go
    const std::string key = indexKey(path);
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        auto it = m_refused.find(key);
        if (it != m_refused.end()) {
            const Refused& r = it->second;
            if (r.device == entry.device && r.inode == entry.inode && r.mode == entry.mode &&
                (!r.changes || (r.size == entry.size && r.mtimeNs == entry.mtimeNs)))
                return false; // refused before, and still the same file
            m_refused.erase(it);
        }
        if (entry.refusal) {
            // A named pipe would block whoever opens it, a link may lead out of the folder.
            rememberRefused(path, key, entry, false);
            m_refusals.push_back({path, std::string("it is ") + entry.refusal, kErrNotARegularFile, host});
            return false;
        }
    }
    if (extensionTaken)
        return true;
    if (hasPartExtension(path)) {
        // Not a refusal: the whole file comes under its own name. Looked at again when it changes.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        rememberRefused(path, key, entry, true);
        return false;
    }
    char head[kKindHead];
    const char* kind = printOrCutKind(head, vxReadHotFileHead(host, head, sizeof head));
    std::lock_guard<std::mutex> lock(m_pendingLock);
    // Other files are passed over in silence, and looked at again when they change.
    rememberRefused(path, key, entry, kind == nullptr);
    if (kind)
        m_refusals.push_back({path, std::string(kind) + " with an extension the hot folder does not take",
                              kErrExtensionNotTaken, host});
    return false;
}

void ASetup::rememberRefused(const AString& path, const std::string& key, const AHotEntry& entry,
                             bool changes)
{
    m_refused[key] = Refused{path, entry.device, entry.inode, entry.mode, entry.size, entry.mtimeNs, changes};
    if (m_refused.size() < m_refusedSweepAt)
        return;
    for (auto it = m_refused.begin(); it != m_refused.end();)
        it = entryOf(it->second.path).present ? std::next(it) : m_refused.erase(it);
    m_refusedSweepAt = std::max<size_t>(1024, m_refused.size() * 2);
}

namespace
{
std::atomic<bool> g_hostLogsRefusals{false};
}

void ASetup::SetHostLogsRefusals(bool logs)
{
    g_hostLogsRefusals.store(logs);
}

void ASetup::ReportRefusal(const std::string& file, const std::string& reason, int error)
{
    if (g_hostLogsRefusals.load()) {
        std::lock_guard lock(m_refusalTextLock);
        if (m_refusalTexts.size() >= kRefusalsKept)
            m_refusalTexts.erase(m_refusalTexts.begin());
        m_refusalTexts.push_back({file, reason, error});
    } else {
        std::fprintf(stderr, "hot folder of \"%s\": %s is not taken: %s\n", GetSetupName().c_str(),
                     file.c_str(), reason.c_str());
    }
    SetErrorNumber(error);
    broadcast(kBroadcastQuellixError, error, 1);
}

bool ASetup::TakeRefusal(RefusalText& refusal)
{
    std::lock_guard lock(m_refusalTextLock);
    if (m_refusalTexts.empty())
        return false;
    refusal = std::move(m_refusalTexts.front());
    m_refusalTexts.erase(m_refusalTexts.begin());
    return true;
}

void ASetup::reportRefusals()
{
    std::vector<Refusal> refusals;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        refusals.swap(m_refusals);
    }
    if (refusals.empty())
        return;
    for (const Refusal& r : refusals)
        ReportRefusal(r.host.empty() ? vxHostPath(r.path.str()) : r.host, r.reason, r.error);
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
        AString path = base + AString(name.c_str());
        if (!admits(path, acceptedName(AString(name.c_str()), GetKindType())))
            continue;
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
    reportRefusals();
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
        std::string host;
        const AHotEntry look = entryOf(entry.path, &host);
        // Only regular files of the folder itself are taken: a named pipe would block whoever
        // opens it, and a symbolic link may lead out of the folder. A file that became one since
        // it was listed is dropped and refused as the listing refuses it.
        if (look.refusal) {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            const std::string key = indexKey(entry.path);
            auto it = m_refused.find(key);
            if (it == m_refused.end() || it->second.device != look.device || it->second.inode != look.inode ||
                it->second.mode != look.mode) {
                rememberRefused(entry.path, key, look, false);
                m_refusals.push_back(
                    {entry.path, std::string("it is ") + look.refusal, kErrNotARegularFile, host});
            }
            continue;
        }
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
        if (taken == ASetupServices::kRefused) {
            // The job database said why; the file is not offered again until it changes.
            const AHotEntry refused = entryOf(path);
            if (refused.present) {
                std::lock_guard<std::mutex> lock(m_pendingLock);
                rememberRefused(path, indexKey(path), refused, true);
            }
        } else if (!taken) {
            keep.push_back(pendingOf(path));
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // What left the list leaves the index; what stays (kept entries, and a path that a pass
        // now sends back pending under the same name) is in it.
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
    }
    reportRefusals();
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

void ASetup::SetPolledSize(double width, double height)
{
    std::lock_guard<std::mutex> lock(m_polledLock);
    m_polledWidth = width;
    m_polledHeight = height;
}

void ASetup::GetPolledSize(double* width, double* height) const
{
    std::lock_guard<std::mutex> lock(m_polledLock);
    if (width)
        *width = m_polledWidth;
    if (height)
        *height = m_polledHeight;
}
