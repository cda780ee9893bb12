#include "quellix/engine/AJobDatabase.h"

#include "linux/AClock.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APortCopyJob.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/IdentType.h"
#include "quellix/engine/PMJobFileHeader.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "vxutil/ATime.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace
{

thread_local int t_saveDepth = 0;

constexpr uint32_t code(const char (&text)[5])
{
    return RipTypeCode(text);
}

struct IntakeRow {
    uint32_t code;
    uint16_t bit;
    int16_t setupBit; // 0: no test
    int kind;         // -1: P3, -2: P, else the kind
    int16_t fileKind;
};

constexpr IntakeRow kIntake[] = {
    {code("PS  "), 0x10, 2, -1, 4},        {code("EPSF"), 0x10, 2, -1, 4},
    {code("PDF "), 0x400, 2, -1, 0x400},   {code("TIFF"), 0x40, 2, -2, 0x80},
    {code("BMP "), 0x80, 2, -2, 0x10},     {code("Lt80"), 0x200, 2, -2, 0x10},
    {code("JPEG"), 0x20, 2, -2, 0x100},    {code("WJB "), 0x800, 2, -2, 0x200},
    {code("DCS "), 0x2000, 2, -2, 0x1000}, {code("QAS "), 0x4000, 2, -2, 0x2000},
    {code("CRPT"), 0x8, 2, -2, 0x40},      {code("PLOT"), 0x1, 1, 1, 1},
    {code("CTCT"), 0x4, 1, 1, 1},          {code("ENGV"), 0x2, 4, 1, 1},
    {code("NATV"), 0x100, 0, 8, 0x20},
};

// What an operator calls a file of that type code, for the log.
std::string intakeKindName(uint32_t typeCode)
{
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {
        {code("PS  "), "a PostScript file"},  {code("EPSF"), "an EPS file"},
        {code("PDF "), "a PDF file"},         {code("TIFF"), "a TIFF file"},
        {code("BMP "), "a BMP file"},         {code("Lt80"), "an image file"},
        {code("JPEG"), "a JPEG file"},        {code("WJB "), "a WJB job file"},
        {code("DCS "), "a DCS file"},         {code("QAS "), "a QAS file"},
        {code("CRPT"), "a print job file"},   {code("PLOT"), "a cut file"},
        {code("CTCT"), "a contour-cut file"}, {code("ENGV"), "an engrave file"},
        {code("NATV"), "a print-ready file"},
    };
    for (const auto& n : kNames)
        if (n.code == typeCode)
            return n.name;
    std::string text = "a file of type '";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((typeCode >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text + "'";
}

int64_t nowSeconds()
{
    return ATime::GetCurrentTime().GetTime();
}

// Whether jobs' files exist, for one check: each folder is read once and its regular files
// answer for every job in it, instead of a look per job. A name the listing lacks (another
// spelling, a link, a file made since the reading, or a file that is gone) gets a look of its own.
class FileExistence
{
  public:
    bool Exists(const AString& path)
    {
        const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
        if (slash <= 0 || slash + 1 >= path.GetLength())
            return vxJobFileExists(path);
        const std::string folder = path.Left(slash).str();
        auto it = m_folders.find(folder);
        if (it == m_folders.end()) {
            Listing listing;
            std::vector<std::string> names;
            listing.read = vxListRegularFiles(folder.c_str(), names);
            listing.names.insert(std::make_move_iterator(names.begin()),
                                 std::make_move_iterator(names.end()));
            it = m_folders.emplace(folder, std::move(listing)).first;
        }
        if (it->second.read && it->second.names.count(std::string(path.c_str() + slash + 1)))
            return true;
        return vxJobFileExists(path);
    }

  private:
    struct Listing {
        bool read = false;
        std::unordered_set<std::string> names;
    };
    std::unordered_map<std::string, Listing> m_folders;
};

} // namespace

bool vxChooseIntake(bool hasFilter, uint32_t typeCode, uint16_t accepted, int16_t setupType,
                    AIntakeChoice& choice)
{
    choice = AIntakeChoice{8, 0, false};
    if (!hasFilter)
        return true;
    for (const IntakeRow& row : kIntake) {
        if (row.code != typeCode)
            continue;
        if (!(accepted & row.bit)) {
            choice.typeAccepted = false;
            return false;
        }
        if (row.setupBit && !(setupType & row.setupBit))
            return false;
        const int16_t p = setupType == 10 ? 34 : 2;
        const int16_t p3 = setupType == 10 ? 34 : setupType == 19 ? 3 : 2;
        choice.jobKind = row.kind == -1 ? p3 : row.kind == -2 ? p : static_cast<int16_t>(row.kind);
        choice.fileKind = row.fileKind;
        choice.knownCode = true;
        return true;
    }
    return true;
}

bool vxIntakeMakesPreview(int16_t fileKind, const _QuellixPreferences* prefs)
{
    return prefs && prefs->previewAtIntake != 0 && fileKind != 0x20;
}

AJobDatabase* GetJobDatabase()
{
    return gCoreJobDB;
}

// Gathers the save requests of one call; the outermost scope saves.
class AJobDatabase::SaveScope
{
  public:
    explicit SaveScope(AJobDatabase* db, bool inBackground = false) : m_db(db), m_inBackground(inBackground)
    {
        ++t_saveDepth;
    }
    ~SaveScope()
    {
        if (--t_saveDepth == 0)
            m_db->FlushSave(m_inBackground);
    }
    SaveScope(const SaveScope&) = delete;
    SaveScope& operator=(const SaveScope&) = delete;

  private:
    AJobDatabase* m_db;
    bool m_inBackground;
};

AJobDatabase::AJobDatabase() : AJobDatabase(new IdentType(0, 0)) {}

AJobDatabase::AJobDatabase(IdentType* ident) : m_createdTick(GetTickCount()), m_ident(ident)
{
    (void)m_checkInterval;
}

AJobDatabase::~AJobDatabase()
{
    std::vector<AJob*> jobs;
    for (;;) {
        AJob* job = nullptr;
        {
            std::lock_guard lock(m_lock);
            job = m_head;
            if (job)
                unlinkLocked(job);
        }
        if (!job)
            break;
        jobs.push_back(job);
    }
    {
        std::lock_guard lock(m_lock);
        jobs.insert(jobs.end(), m_stranded.begin(), m_stranded.end());
        m_stranded.clear();
    }
    // One bound for all: a worker that does not end by then keeps its job (reported, not freed).
    const DWORD start = GetTickCount();
    for (AJob* job : jobs) {
        if (job->HasWorker())
            job->Abort(1);
        const DWORD spent = GetTickCount() - start;
        if (job->JoinWorker(spent < AJob::kJoinWorkerMs ? AJob::kJoinWorkerMs - spent : 0))
            delete job;
    }
    m_ident.reset();
}

size_t AJobDatabase::GetStrandedJobs() const
{
    std::lock_guard lock(m_lock);
    return m_stranded.size();
}

void AJobDatabase::freeEndedStranded()
{
    std::vector<AJob*> stranded;
    {
        std::lock_guard lock(m_lock);
        if (m_stranded.empty())
            return;
        stranded = m_stranded;
    }
    // Tested without the lock: the kernel's wait lock is never taken under it.
    std::vector<AJob*> ended;
    for (AJob* job : stranded)
        if (job->JoinWorker(0, false))
            ended.push_back(job);
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_stranded,
                      [&](AJob* job) { return std::find(ended.begin(), ended.end(), job) != ended.end(); });
    }
    for (AJob* job : ended)
        delete job;
}

bool AJobDatabase::waitForCheckToLeave(AJob* job)
{
    AClock& clock = AClock::current();
    std::unique_lock wait(AClock::waitLock());
    const std::uint64_t deadline = clock.milliseconds() + kCheckLeaveMs;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_checked != job)
                return true;
        }
        if (clock.milliseconds() >= deadline)
            return false;
        clock.waitUntil(wait, m_checkLeft, deadline);
    }
}

void AJobDatabase::broadcast(unsigned type, uint32_t wParam, uint32_t lParam) const
{
    if (APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load())
        broadcaster->Broadcast(type, wParam, lParam, 1);
}

void AJobDatabase::refuseIntake(ASetup* setup, const char* file, int error, const char* reason) const
{
    // Sent with the setup's identifier, which keeps the number (and the reason) for the host.
    setup->ReportRefusal(file ? vxHostPath(file) : std::string(), reason ? reason : "", error);
}

std::string AJobDatabase::fileKey(const AString& path)
{
    std::string key;
    key.reserve(static_cast<size_t>(path.GetLength()));
    for (const char* p = path.c_str(); *p; ++p) {
        char c = *p;
        if (c == '/')
            c = '\\';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        key.push_back(c);
    }
    return key;
}

void AJobDatabase::indexFile(AJob* job, const AString& path, bool add)
{
    if (path.IsEmpty())
        return;
    const std::string key = fileKey(path);
    if (add) {
        m_byFile[key].push_back(job);
        return;
    }
    auto it = m_byFile.find(key);
    if (it == m_byFile.end())
        return;
    auto& jobs = it->second;
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    if (jobs.empty())
        m_byFile.erase(it);
}

void AJobDatabase::linkJob(AJob* job)
{
    if (!m_head) {
        m_head = job;
        job->m_next = job;
        job->m_prev = job;
    } else {
        AJob* tail = m_head->m_prev;
        tail->m_next = job;
        job->m_prev = tail;
        job->m_next = m_head;
        m_head->m_prev = job;
    }
    ++m_count;
    m_live.insert(job);
    if (job->GetJobId()) {
        m_byId.emplace(job->GetJobId(), job);
        noteIssuedLocked(job->GetJobId());
    }
    // A job read back keeps its tiles' numbers: no job taken in later is given one of them.
    for (const APageInfo& page : job->GetJobCommonInfo().pages)
        for (const ATileInfo& tile : page.tiles)
            if (tile.tileNumber != 0 && tile.tileNumber != job->GetJobId()) {
                m_tileIds.emplace(tile.tileNumber, job);
                noteIssuedLocked(tile.tileNumber);
            }
    indexFile(job, job->GetJobCommonInfo().jobFile, true);
}

void AJobDatabase::unlinkLocked(AJob* job)
{
    if (!m_live.erase(job))
        return;
    if (job->m_next == job) {
        m_head = nullptr;
    } else {
        job->m_prev->m_next = job->m_next;
        job->m_next->m_prev = job->m_prev;
        if (m_head == job)
            m_head = job->m_next;
    }
    job->m_next = job->m_prev = nullptr;
    --m_count;
    const uint32_t id = job->GetJobId();
    auto it = m_byId.find(id);
    if (it != m_byId.end() && it->second == job) {
        m_byId.erase(it);
        if (m_retired.size() >= kRetiredIds)
            m_retired.pop_front();
        m_retired.push_back(id);
    }
    indexFile(job, job->GetJobCommonInfo().jobFile, false);
    for (auto tile = m_tileIds.begin(); tile != m_tileIds.end();)
        tile = tile->second == job ? m_tileIds.erase(tile) : std::next(tile);
}

AJob* AJobDatabase::makeJob(short kind)
{
    AJob* job = nullptr;
    switch (kind) {
    case 8:
        job = new APortCopyJob();
        break;
    case ACutJob::kKind:
        job = new ACutJob();
        break;
    case APrintJob::kKind:
        job = new APrintJob(0);
        break;
    case APrintJob::kKindWithCut:
        job = new APrintJob(1);
        break;
    case ADocuPrintJob::kKind:
        job = new ADocuPrintJob();
        break;
    default:
        return nullptr;
    }
    job->JobCommonInfo().jobType = kind;
    job->SetTableKind(kind);
    return job;
}

AJob* AJobDatabase::makeStoredJob(short kind)
{
    AJob* job = nullptr;
    switch (kind) {
    case ACutJob::kKind:
        job = new ACutJob();
        break;
    case APrintJob::kKind:
    case APrintJob::kKindWithCut:
        job = new APrintJob();
        break;
    case AEngraveJob::kKind:
        job = new AEngraveJob();
        break;
    case APortCopyJob::kKind:
        job = new APortCopyJob();
        break;
    case AContourCutJob::kKind:
        // Only ever stored inside its print job; one standing alone is kept in its own layout.
        job = new AContourCutJob();
        break;
    case ADocuPrintJob::kKind:
        job = new ADocuPrintJob();
        break;
    default:
        job = new AJob();
        break;
    }
    job->SetTableKind(kind);
    return job;
}

AJob* AJobDatabase::CreateJob(short kind)
{
    AJob* job = makeJob(kind);
    if (job)
        InsertJob(job);
    return job;
}

int AJobDatabase::InsertJob(AJob* job)
{
    if (!job)
        return 0;
    std::lock_guard lock(m_lock);
    linkJob(job);
    return 1;
}

AJob* AJobDatabase::GetJob(unsigned id) const
{
    if (id == 0)
        return nullptr;
    std::vector<AJob*> jobs;
    {
        std::lock_guard lock(m_lock);
        auto it = m_byId.find(id);
        if (it != m_byId.end())
            return it->second;
    }
    for (AJob* job : GetJobs())
        if (job->SearchTileID(id))
            return job;
    return nullptr;
}

AJob* AJobDatabase::GetJobHead() const
{
    std::lock_guard lock(m_lock);
    return m_head;
}

int AJobDatabase::GetNumberOfJobs() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

std::vector<AJob*> AJobDatabase::GetJobs() const
{
    std::lock_guard lock(m_lock);
    std::vector<AJob*> jobs;
    jobs.reserve(static_cast<size_t>(m_count));
    if (AJob* job = m_head) {
        do {
            jobs.push_back(job);
            job = job->m_next;
        } while (job != m_head);
    }
    return jobs;
}

void AJobDatabase::SetNumThread(int limit)
{
    std::lock_guard lock(m_lock);
    m_threadLimit = limit;
}

int AJobDatabase::GetNumThread() const
{
    std::lock_guard lock(m_lock);
    return m_threadLimit;
}

void AJobDatabase::SetJobDBMode(const int& mode)
{
    const int before = m_mode.exchange(mode);
    if (mode == kExternalDBMode && before != kExternalDBMode)
        std::fprintf(stderr,
                     "job database: the preferences ask for an external job database (mode 4), which "
                     "this engine does not have; the jobs stay in the job table of %s\n",
                     AQuellixPrefFile::kFileName);
}

int AJobDatabase::UpdateJobDatabase()
{
    return m_mode.load() == 2 ? UpdateJobDBFromFolder() : 1;
}

// ---- Identifiers ----

int AJobDatabase::SetJobUniqueId(AJob* job)
{
    if (!job)
        return 0;
    std::lock_guard lock(m_lock);
    return uniqueIdLocked(job);
}

void AJobDatabase::ReserveJobIds(const std::vector<uint32_t>& ids)
{
    std::lock_guard lock(m_lock);
    for (uint32_t id : ids)
        noteIssuedLocked(id);
}

bool AJobDatabase::issuedLocked(uint32_t id, uint32_t* low) const
{
    auto it = m_issued.upper_bound(id);
    if (it == m_issued.begin())
        return false;
    --it;
    if (id > it->second)
        return false;
    if (low)
        *low = it->first;
    return true;
}

void AJobDatabase::noteIssuedLocked(uint32_t id)
{
    if (!id || issuedLocked(id, nullptr))
        return;
    // Joined with the run just above and the one just below where they touch.
    auto above = m_issued.find(id + 1);
    uint32_t high = id;
    if (id != 0xFFFFFFFFu && above != m_issued.end()) {
        high = above->second;
        m_issued.erase(above);
    }
    auto below = m_issued.upper_bound(id);
    if (below != m_issued.begin()) {
        --below;
        if (below->second + 1 == id) {
            below->second = high;
            return;
        }
    }
    m_issued.emplace(id, high);
    if (m_issued.size() > kIssuedRuns)
        m_issued.erase(m_issued.begin());
}

int AJobDatabase::uniqueIdLocked(AJob* job)
{
    const int64_t now = nowSeconds();
    if (now <= 0)
        return 0;
    const auto top = static_cast<uint32_t>(std::min<int64_t>(now, 0xFFFFFFFFll));
    const uint32_t own = job->GetJobId();
    uint32_t candidate = top;
    for (;;) {
        if (candidate == 0)
            return 0;
        auto it = m_byId.find(candidate);
        // The job's own number stays its own.
        if (it != m_byId.end() && it->second == job && candidate == own)
            break;
        uint32_t low = 0;
        if (issuedLocked(candidate, &low)) {
            candidate = low - 1;
            continue;
        }
        if (it == m_byId.end() && !m_tileIds.count(candidate))
            break;
        --candidate;
    }
    noteIssuedLocked(candidate);
    auto it = m_byId.find(own);
    if (own && it != m_byId.end() && it->second == job)
        m_byId.erase(it);
    job->SetJobId(candidate);
    if (m_live.count(job))
        m_byId.emplace(candidate, job);
    return 1;
}

unsigned AJobDatabase::NewUniqueId(AJob* job)
{
    if (!job)
        return 0;
    const std::vector<AJob*> jobs = GetJobs();
    for (uint32_t candidate = job->GetJobId(); candidate > 1;) {
        --candidate;
        bool used = GetJob(candidate) != nullptr;
        if (!used) {
            std::lock_guard lock(m_lock);
            uint32_t low = 0;
            if (issuedLocked(candidate, &low)) {
                // Past the whole run of numbers given (the loop steps below it).
                candidate = low;
                continue;
            }
        }
        for (size_t i = 0; !used && i < jobs.size(); ++i)
            used = jobs[i]->SearchTileID(candidate) != 0;
        if (used)
            continue;
        // The check and the reservation are one step: an intake on another thread cannot take
        // the number in between.
        std::lock_guard lock(m_lock);
        used = m_byId.count(candidate) || m_tileIds.count(candidate) ||
               std::find(m_retired.begin(), m_retired.end(), candidate) != m_retired.end();
        if (!used) {
            // Reserved for the job's tile while the job lives, and never a job's number later in
            // the run either.
            m_tileIds.emplace(candidate, job);
            noteIssuedLocked(candidate);
            return candidate;
        }
    }
    return 0;
}

// ---- Intake ----

AJob* AJobDatabase::AddaJob(const char* file, const char* setupName, void*, int fromClient, int printMark)
{
    SaveScope scope(this);
    return addaJob(file, setupName, fromClient, printMark, false, nullptr, nullptr);
}

AJob* AJobDatabase::AddaJobDeferred(const char* file, const char* setupName, int fromClient, int printMark,
                                    const std::shared_ptr<void>& prepared, bool* refused)
{
    return addaJob(file, setupName, fromClient, printMark, true, prepared, refused);
}

namespace
{

// What identification learnt of a file ahead of its intake: the filter (owned until the intake
// takes it) and which file, in which state, was read.
struct APreparedIntake {
    RipBase* filter = nullptr;
    AIdentifiedFile seen;
    APreparedIntake() = default;
    APreparedIntake(const APreparedIntake&) = delete;
    APreparedIntake& operator=(const APreparedIntake&) = delete;
    ~APreparedIntake() { delete filter; }
};

} // namespace

namespace
{

// A print job file of the design side ('CRPT'): its header makes the job's information afresh; the
// setup binding follows; the print information is the file's.
void takePrintFileHeader(AJob* job, const AString& path, const char* setupName)
{
    auto* print = dynamic_cast<APrintJob*>(job);
    AJobCommonInfo common;
    AJobPrintInfo printInfo;
    const bool read = print && PMReadPrintFileHeader(common, printInfo, path);
    if (read)
        job->SetJobCommonInfo(common);
    job->SetSetupName(setupName);
    if (read)
        print->JobPrintInfo() = printInfo;
}

// PostScript and EPS made into a print-and-cut job: its contour-cut job takes the setup's cutter
// values and the job the setup's job flags.
void takeCutterValues(AJob* job, uint32_t typeCode, const char* setupName, const ASetupCommonRec& record)
{
    auto* print = dynamic_cast<APrintJob*>(job);
    if (!print || !print->GetCutJob() || (typeCode != RipTypeCode("PS  ") && typeCode != RipTypeCode("EPSF")))
        return;
    print->GetCutJob()->SetSetupName(setupName);
    // The flag of the cut part stays, so that the job table keeps the part with the job.
    job->JobCommonInfo().jobFlags = static_cast<int16_t>(record.jobFlags | 0x2);
}

} // namespace

std::shared_ptr<void> AJobDatabase::PrepareIntake(const char* file)
{
    if (!m_ident || !file)
        return nullptr;
    auto prepared = std::make_shared<APreparedIntake>();
    {
        std::lock_guard lock(m_identLock);
        prepared->filter = m_ident->Identify(file, nullptr, &prepared->seen);
    }
    if (!prepared->seen.present)
        return nullptr; // not read: the intake looks for itself
    return prepared;
}

AJob* AJobDatabase::addaJob(const char* file, const char* setupName, int fromClient, int printMark,
                            bool quietIfGone, const std::shared_ptr<void>& preparedIntake, bool* refused)
{
    if (refused)
        *refused = false;
    const auto refuse = [&](ASetup* setup, int error, const std::string& reason) {
        refuseIntake(setup, file, error, reason.c_str());
        if (refused)
            *refused = true;
    };
    ASetupDatabase* setups = gCoreSetupDB;
    ASetup* setup = setups && setupName ? setups->GetSetup(setupName) : nullptr;
    if (!setup || !file)
        return nullptr;
    const AString path(file);
    RipBase* filter = nullptr;
    bool missing = false;
    bool identified = false;
    // An identification made ahead holds while the file is the one it read, unchanged (one look
    // at the file instead of reading it again); a file gone since is missing.
    if (auto* prepared = static_cast<APreparedIntake*>(preparedIntake.get())) {
        const AIdentifiedFile now = vxIdentityOf(file);
        if (!now.present) {
            missing = true;
            identified = true;
        } else if (now == prepared->seen) {
            filter = std::exchange(prepared->filter, nullptr);
            identified = true;
        }
    }
    if (!identified && m_ident) {
        std::lock_guard lock(m_identLock);
        filter = m_ident->Identify(file, &missing);
    }
    // Identification has read the file, or found it missing; only a file nothing identified for
    // another reason needs a look of its own.
    if (!filter && (missing || !vxJobFileExists(path))) {
        if (!quietIfGone)
            broadcast(kBroadcastQuellixError, 0, static_cast<uint32_t>(AJob::kErrNoJobFile));
        return nullptr;
    }
    // An empty file has nothing to output (identification finds nothing in it): it is refused
    // with a word rather than queued as a job that could never end.
    if (!filter) {
        const AIdentifiedFile now = vxIdentityOf(file);
        if (now.present && now.size == 0) {
            refuse(setup, AJob::kErrEmptyFile, "the file is empty");
            return nullptr;
        }
    }
    const auto prefs = GetCorePreferences();
    const uint16_t accepted = prefs ? static_cast<uint16_t>(prefs->fileTypeFlags) : 0xFFFF;
    const ASetupCommonRec record = setup->GetCommonRec();
    AIntakeChoice choice;
    const uint32_t typeCode = filter ? filter->GetTypeCode() : 0;
    if (!vxChooseIntake(filter != nullptr, typeCode, accepted, record.setupType, choice)) {
        delete filter;
        if (choice.typeAccepted)
            refuse(setup, AJob::kErrSetupMismatch,
                   intakeKindName(typeCode) + " is not for a setup of this type");
        else
            refuse(setup, AJob::kErrTypeNotAccepted,
                   intakeKindName(typeCode) + " is not among the file types this production takes");
        return nullptr;
    }
    AJob* job = makeJob(choice.jobKind);
    if (!job) {
        delete filter;
        refuse(setup, AJob::kErrKindNotMade,
               intakeKindName(typeCode) + " makes a job of a kind this engine does not make yet");
        return nullptr;
    }
    const bool cutFile = typeCode == RipTypeCode("PLOT") || typeCode == RipTypeCode("CTCT");
    if (typeCode == RipTypeCode("ENGV")) {
        // An engrave file's header makes the job's information afresh; the setup binding follows.
        AJobCommonInfo common;
        AJobCutInfo cut;
        if (PMReadCutFileHeader(common, cut, path, fromClient)) {
            job->SetJobCommonInfo(common);
            job->SetSetupName(setupName);
            job->SetJobCutInfo(cut);
        } else {
            job->SetSetupName(setupName);
        }
    } else if (typeCode == RipTypeCode("CRPT")) {
        takePrintFileHeader(job, path, setupName);
    } else {
        job->SetSetupName(setupName);
        takeCutterValues(job, typeCode, setupName, record);
        // A cut file's header fills in what the setup gave; a plot file without one (plain
        // plotter language) keeps the setup's values.
        AJobCutInfo* cutInfo = job->GetJobCutInfo();
        if (cutFile && cutInfo) {
            AJobCommonInfo common = job->GetJobCommonInfo();
            AJobCutInfo cut = *cutInfo;
            if (PMReadCutFileHeader(common, cut, path, fromClient)) {
                job->SetJobCommonInfo(common);
                job->SetJobCutInfo(cut);
            }
        }
    }
    job->JobCommonInfo().jobType = choice.jobKind;
    if (choice.knownCode)
        job->SetFilter(filter);
    else
        delete filter;
    AJobCommonInfo& info = job->JobCommonInfo();
    info.fileKind = choice.fileKind;
    info.jobFile = path;
    if (record.autoPrint)
        info.sendingMode = 2;
    // The job is made whole before it joins the ring, where the check and the watchers see it;
    // its identifier is chosen and the job inserted in one step.
    info.submitTime = static_cast<int32_t>(nowSeconds());
    // The print kinds mark their RIP options with the print mark.
    if (auto* print = dynamic_cast<APrintJob*>(job); print && printMark)
        print->JobPrintInfo().ripOptions.ripFlags |= 0x4;
    job->ParseJobInfo();
    job->SetSendingMode(info.sendingMode);
    const int fk = info.fileKind;
    if (!(fk == 0x20 || fk == 0x40 || fk == 1 || (fk == 0x200 && fromClient)))
        job->DecodeJobPage();
    {
        std::unique_lock lock(m_lock);
        if (!uniqueIdLocked(job)) {
            lock.unlock();
            job->DeleteJobFile(7);
            delete job;
            return nullptr;
        }
        linkJob(job);
    }
    if (!((info.sendingMode & 8) || fromClient))
        job->SetJobStatus(AJob::kStarted, 1);
    broadcast(kBroadcastAddJob, job->GetJobId(), static_cast<uint32_t>(job->GetJobStatus()));
    RequestSave();
    if (vxIntakeMakesPreview(info.fileKind, prefs.get()))
        job->GetPreviewFile(nullptr, 1);
    return job;
}

void AJobDatabase::JobFileChanged(AJob* job, const AString& oldPath)
{
    std::lock_guard lock(m_lock);
    if (!m_live.count(job))
        return;
    indexFile(job, oldPath, false);
    indexFile(job, job->GetJobCommonInfo().jobFile, true);
}

int AJobDatabase::CountJobs(const AString& setupName, int mask) const
{
    int count = 0;
    for (AJob* job : GetJobs())
        if (job->GetSetupName().CompareNoCase(setupName) == 0 && (job->GetJobStatus() & mask))
            ++count;
    return count;
}

int AJobDatabase::JobClaimsFile(const AString& setupName, const AString& path) const
{
    std::vector<AJob*> owners;
    {
        std::lock_guard lock(m_lock);
        auto it = m_byFile.find(fileKey(path));
        if (it != m_byFile.end())
            owners = it->second;
    }
    for (AJob* job : owners)
        if (job->GetSetupName().CompareNoCase(setupName) == 0)
            return 1;
    // A job's preview bitmap ("<temporary folder>\<id>.bmp").
    const auto prefs = GetCorePreferences();
    if (prefs && vxFileExtensionLower(path) == "bmp" && vxPathInFolder(path, prefs->tempFolder)) {
        const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
        const AString name = path.Mid(slash + 1);
        const unsigned long id = std::strtoul(name.c_str(), nullptr, 10);
        if (AJob* job = GetJob(static_cast<unsigned>(id)))
            return job->GetSetupName().CompareNoCase(setupName) == 0 && job->CheckRelativeFile(path);
    }
    return 0;
}

// ---- Periodic check ----

int AJobDatabase::CheckStatus()
{
    // The periodic check's records go to the disk in the background, as those of the hot folders.
    SaveScope scope(this, true);
    // The setups' status changes of this check reach the host once each, at its end.
    ASetup::StatusNoticeBatch setupNotices;
    freeEndedStranded();
    CheckBroadMsg();
    FileExistence files;
    for (AJob* job : GetJobs()) {
        {
            std::lock_guard lock(m_lock);
            if (!m_live.count(job))
                continue;
            m_checked = job;
            m_checkThread = std::this_thread::get_id();
        }
        auto leave = [this, job]() {
            int files = -1;
            {
                std::lock_guard lock(m_lock);
                m_checked = nullptr;
                auto it = m_deferred.find(job);
                if (it != m_deferred.end()) {
                    files = it->second;
                    m_deferred.erase(it);
                }
            }
            {
                // Taken so that a deleter between its test and its wait cannot miss this.
                std::lock_guard wait(AClock::waitLock());
            }
            m_checkLeft.notify_all();
            if (files >= 0)
                finishDelete(job, files);
            return files >= 0;
        };
        if (!files.Exists(job->GetJobCommonInfo().jobFile)) {
            if (!leave())
                DeleteJob(job, 0);
            continue;
        }
        if (!job->HasWorker())
            job->JoinWorker();
        if ((job->GetJobStatus() & AJob::kDone) && !job->HasWorker()) {
            if (!leave())
                DeleteJob(job, 0);
            continue;
        }
        // One notice per change: what the job's check changes several times is sent once.
        job->BeginStatusNotices();
        job->CheckJobStatus(1);
        job->CheckBroadMsg();
        job->EndStatusNotices();
        leave();
    }
    return 1;
}

void AJobDatabase::CheckBroadMsg()
{
    int count = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_runningThreads == m_lastBroadcastThreads)
            return;
        m_lastBroadcastThreads = m_runningThreads;
        count = m_runningThreads;
    }
    broadcast(kBroadcastNumOfThread, 2, static_cast<uint32_t>(count));
}

// ---- Deletion ----

int AJobDatabase::chooseFiles(AJob* job, int force)
{
    const unsigned done = job->GetAfterDone();
    if (force || (job->GetJobStatus() & AJob::kAborted))
        return 7;
    const AString& file = job->GetJobCommonInfo().jobFile;
    int related = 0;
    {
        std::lock_guard lock(m_lock);
        auto it = m_byFile.find(fileKey(file));
        if (it != m_byFile.end())
            for (AJob* other : it->second)
                if (other->GetJobCommonInfo().jobFile.Compare(file) == 0)
                    ++related;
    }
    const bool inFolder = job->isJobInJobFolder() != 0;
    if (related <= 1 && inFolder)
        return (done & 0x40) ? 5 : 7;
    return (done & 0x40) ? 1 : 3;
}

void AJobDatabase::DeleteJob(unsigned id)
{
    SaveScope scope(this);
    DeleteJob(GetJob(id), 0);
}

void AJobDatabase::ForceDeleteJob(unsigned id)
{
    SaveScope scope(this);
    DeleteJob(GetJob(id), 1);
}

void AJobDatabase::DeleteJob(AJob* job, int force)
{
    if (!job)
        return;
    SaveScope scope(this);
    // What the job queued (its last status changes) is sent while the job is still in the table,
    // so that the link's clients get it with the job's information, not as an unknown job's.
    bool live = false;
    {
        std::lock_guard lock(m_lock);
        live = m_live.count(job) != 0;
    }
    if (live)
        job->CheckBroadMsg();
    const int files = chooseFiles(job, force);
    {
        std::unique_lock lock(m_lock);
        if (!m_live.count(job))
            return;
        unlinkLocked(job);
        if (m_checked == job) {
            if (m_checkThread == std::this_thread::get_id()) {
                // Called from inside this job's check: finished when the check leaves it.
                m_deferred[job] = files;
                return;
            }
            lock.unlock();
            const bool left = waitForCheckToLeave(job);
            lock.lock();
            if (!left && m_checked == job) {
                std::fprintf(stderr,
                             "quellix: the check of job %lu did not end within %lu ms; the job is deleted "
                             "when it does\n",
                             static_cast<unsigned long>(job->GetJobId()),
                             static_cast<unsigned long>(kCheckLeaveMs));
                m_deferred[job] = files;
                return;
            }
        }
    }
    finishDelete(job, files);
}

void AJobDatabase::finishDelete(AJob* job, int files)
{
    // A running worker is stopped first; what it queued is sent before the job goes.
    if (job->HasWorker())
        job->Abort(1);
    const bool ended = job->JoinWorker();
    job->CheckBroadMsg();
    job->DeleteJobFile(files);
    const uint32_t id = job->GetJobId();
    broadcast(kBroadcastDeleteJob, id, 0);
    job->DeleteAssociateJob();
    if (ended) {
        delete job;
    } else {
        // Its worker still runs outside a safe point: the job is freed by the first check after
        // the worker ended.
        std::lock_guard lock(m_lock);
        m_stranded.push_back(job);
    }
    RequestSave();
}

int AJobDatabase::DeleteJobsForSetup(const AString& name)
{
    SaveScope scope(this);
    const std::vector<AJob*> jobs = GetJobs();
    std::unordered_set<AJob*> gone;
    for (size_t i = 0; i < jobs.size(); ++i) {
        AJob* job = jobs[i];
        if (gone.count(job))
            continue;
        {
            std::lock_guard lock(m_lock);
            if (!m_live.count(job))
                continue;
        }
        if (job->GetSetupName().Compare(name) != 0)
            continue;
        if (i + 1 < jobs.size() && jobs[i + 1]->GetJobId() == job->GetJobCommonInfo().associatedJobId &&
            job->GetJobCommonInfo().associatedJobId != 0)
            gone.insert(jobs[i + 1]);
        if (job->GetJobStatus() & 0x307E) {
            job->Abort(0);
            job->ChangeStatus(job->GetJobStatus() | AJob::kDone, 1);
        } else {
            DeleteJob(job, 1);
        }
    }
    return 1;
}

void AJobDatabase::ChangeJobsSetupName(const AString& oldName, const AString& newName)
{
    for (AJob* job : GetJobs()) {
        if (job->GetSetupName().Compare(oldName) != 0)
            continue;
        job->JobCommonInfo().setupName = newName;
        broadcast(kBroadcastUpdateJobStatus, job->GetJobId(), static_cast<uint32_t>(job->GetJobStatus()));
    }
}

int AJobDatabase::JobDone(AJob* job)
{
    if (!job)
        return 0;
    const unsigned mode = job->GetAfterDone() & 0xF;
    if (mode == 2)
        return 0;
    if (mode == 4)
        job->CopyArchiveFiles();
    job->ChangeStatus(job->GetJobStatus() | AJob::kDone, 0);
    return 1;
}

// ---- Output threads ----

int AJobDatabase::CalculateOutputThread(int, int take)
{
    std::lock_guard lock(m_lock);
    if (take) {
        if (m_runningThreads >= m_threadLimit)
            return 0;
        ++m_runningThreads;
        return 1;
    }
    if (m_runningThreads > 0)
        --m_runningThreads;
    return 1;
}

bool AJobDatabase::TakeOutputThread(AJob* job)
{
    std::lock_guard lock(m_lock);
    if (m_runningThreads >= m_threadLimit)
        return false;
    ++m_runningThreads;
    job->HoldsOutputThread().store(true);
    return true;
}

void AJobDatabase::GiveBackOutputThread(AJob* job)
{
    if (!job->HoldsOutputThread().exchange(false))
        return;
    std::lock_guard lock(m_lock);
    if (m_runningThreads > 0)
        --m_runningThreads;
}

int AJobDatabase::GetRunningThreads() const
{
    std::lock_guard lock(m_lock);
    return m_runningThreads;
}

int AJobDatabase::IsJobBusy() const
{
    for (AJob* job : GetJobs())
        if (job->GetJobStatus() & kBusyMask)
            return 1;
    return 0;
}

void AJobDatabase::StopAllWorkers()
{
    // Every worker is asked first, then each is waited for, all within one bound.
    const std::vector<AJob*> jobs = GetJobs();
    for (AJob* job : jobs)
        if (job->HasWorker())
            job->Abort(1);
    const DWORD start = GetTickCount();
    for (AJob* job : jobs) {
        const DWORD spent = GetTickCount() - start;
        job->JoinWorker(spent < AJob::kJoinWorkerMs ? AJob::kJoinWorkerMs - spent : 0, false);
    }
    // Then every thread of every job, also those of a job's parts (a print job's cut part and
    // its preview): they read the database and the setups, which go right after. A thread slow
    // to end is reported and waited for, as the job's destruction does.
    for (AJob* job : jobs)
        job->StopThreadsForExit();
}

// ---- Start and exit ----

void AJobDatabase::CheckJobFiles()
{
    SaveScope scope(this);
    FileExistence files;
    for (AJob* job : GetJobs()) {
        if (job->GetJobStatus() & AJob::kResetAtStart)
            job->ChangeStatus(AJob::kWaiting, 1);
        if (!files.Exists(job->GetJobCommonInfo().jobFile))
            DeleteJob(job, 1);
        else
            job->CheckKeptWorkAtStart();
    }
}

void AJobDatabase::CleanTempFolder()
{
    const auto prefs = GetCorePreferences();
    if (!prefs || prefs->tempFolder.IsEmpty())
        return;
    const AString folder = prefs->tempFolder;
    std::vector<AString> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.cFileName[0] == '.' || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        names.emplace_back(data.cFileName);
    } while (FindNextFile(find, &data));
    FindClose(find);
    const std::vector<AJob*> jobs = GetJobs();
    for (const AString& name : names) {
        const AString path = folder + "\\" + name;
        AString lower = name;
        lower.MakeLower();
        const int dot = lower.Find('.', 1);
        if (dot > 0) {
            const AString ext = lower.Mid(dot, 4);
            if (ext != ".job" && ext != ".bmp") {
                DeleteFile(path.c_str());
                continue;
            }
        }
        bool keep = false;
        bool remove = false;
        for (size_t i = 0; i < jobs.size() && !keep && !remove; ++i) {
            AJob* job = jobs[i];
            const AJobCommonInfo& info = job->GetJobCommonInfo();
            if (path.CompareNoCase(info.jobFile) == 0) {
                keep = true;
                break;
            }
            AString id;
            if (job->GetJobIDFile(&id) && path.CompareNoCase(id + ".bmp") == 0) {
                if (job->GetJobStatus() & AJob::kResetAtStart)
                    remove = true;
                else
                    keep = true;
                break;
            }
            for (const APageInfo& page : info.pages) {
                if (page.tiles.empty())
                    continue;
                const ATileInfo& first = page.tiles.front();
                AString tileId;
                tileId.Format("%u", static_cast<unsigned>(first.tileNumber));
                if ((!first.tileFile.IsEmpty() && path.CompareNoCase(first.tileFile) == 0) ||
                    (first.tileNumber != 0 && path.Find(tileId.c_str(), 1) > 0)) {
                    keep = true;
                    break;
                }
            }
            const AString child = job->GetChildFileName();
            if ((job->GetJobType() & 2) && !child.IsEmpty() && path.CompareNoCase(child) == 0)
                keep = true;
        }
        if (!keep)
            DeleteFile(path.c_str());
    }
}

void AJobDatabase::FlushSave(bool inBackground)
{
    if (t_saveDepth > 0)
        return;
    AQuellixPrefFile* pref = gCorePref;
    // A background save that failed is made again.
    if (pref && pref->TakeBackgroundSaveFailure())
        m_saveWanted.store(true);
    if (!m_saveWanted.exchange(false) || !pref)
        return;
    // A save that fails is asked for again: the next call or check makes it.
    const int saved = inBackground ? pref->SavePrefFileInBackground() : pref->SavePrefFile();
    if (!saved)
        m_saveWanted.store(true);
}

// ---- Job table ----

int AJobDatabase::vextoSerialize(AArchive& ar)
{
    // Mode 4 would keep the jobs in an external database. There is none, so the table is written
    // and read in every mode: a table left empty would lose every job at the next save.
    if (ar.IsStoring()) {
        const std::vector<AJob*> jobs = GetJobs();
        ar << kTableVersion << static_cast<int32_t>(jobs.size());
        for (AJob* job : jobs) {
            ar << job->GetTableKind();
            job->vextoSerialize(ar);
        }
        return 1;
    }
    int32_t version = 0;
    int32_t count = 0;
    ar >> version >> count;
    if (count < 0)
        throw AArchiveException(AArchiveException::badIndex);
    for (int32_t i = 0; i < count; ++i) {
        int16_t kind = 0;
        ar >> kind;
        // Every kind's record is read in its own layout: one read as another kind's would take
        // the rest of the table with it.
        AJob* job = makeStoredJob(kind);
        try {
            job->vextoSerialize(ar);
        } catch (...) {
            delete job;
            throw;
        }
        {
            std::lock_guard lock(m_identLock);
            job->IdentifyJob(m_ident.get());
        }
        InsertJob(job);
    }
    return 1;
}

AJobDatabase* AJobTableHandler::database() const
{
    return m_database ? m_database : gCoreJobDB;
}

void AJobTableHandler::SetPrefMode(int mode)
{
    if (AJobDatabase* db = database())
        db->SetJobDBMode(mode);
}

void AJobTableHandler::StoreTable(AArchive& ar)
{
    // The table is built in the buffer of the last save: its room is there already, so a large
    // table neither grows into new memory nor touches new pages at every save.
    AMemFile memory(64 * 1024);
    memory.Attach(std::move(m_buffer), 64 * 1024);
    memory.SetLength(0);
    {
        AArchive table(&memory, AArchive::store);
        if (AJobDatabase* db = database())
            db->vextoSerialize(table);
        else
            table << AJobDatabase::kTableVersion << int32_t(0);
        table.Flush();
    }
    ar.Write(memory.bytes().data(), static_cast<size_t>(memory.GetLength()));
    m_buffer = memory.Detach();
}

void AJobTableHandler::LoadTable(AArchive& ar)
{
    AJobDatabase* db = database();
    if (!db)
        return;
    try {
        db->vextoSerialize(ar);
    } catch (const AException& e) {
        AString detail;
        if (!e.GetErrorMessage(detail))
            detail = "the table ends early";
        const AString text = AString("The job table of ") + AQuellixPrefFile::kFileName + " is damaged (" +
                             detail + "). The " + AString(std::to_string(db->GetNumberOfJobs())) +
                             " jobs read before the damage are kept; the damaged file is kept aside.";
        vxMessageBox(text.c_str(), "Quellix", MB_OK | MB_ICONEXCLAMATION);
        throw;
    }
}
