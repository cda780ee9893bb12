#include "quellix/engine/AQuellixPrefFile.h"

#include "quellix/engine/ACoreRecordDefaults.h"

#include "quellix/records/RecordArchive.h"
#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "vxutil/ASafeFile.h"
#include "win/WinPath.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

AQuellixPrefFile* gCorePref = nullptr;

namespace
{

const char* const kHeaderStream = "PMHeader";
const char* const kPrefStream = "PM Preference";
const char* const kSetupStorage = "Setup Database";
const char* const kSetupStream = "SetupTable";
const char* const kJobStorage = "Job Database";
const char* const kJobStream = "JobTable";

// The tables written while no database has registered its handler: a setup table of version 1
// with no printers and no setups, and a job table of version 1 with no jobs.
void storeEmptySetupTable(AArchive& ar)
{
    ar << int16_t(1) << int32_t(0) << int32_t(0);
}

void storeEmptyJobTable(AArchive& ar)
{
    ar << int32_t(1) << int32_t(0);
}

bool fileExists(const std::string& hostPath)
{
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0;
}

// The display unit the system's measurement setting asks for: 4 (centimetres) when it is metric
// or cannot be read, else 0 (inches).
int16_t systemUnitType()
{
    locale_t loc = ::newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc)
        return 4;
    const char* measurement = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    const int value = measurement ? measurement[0] : 0;
    ::freelocale(loc);
    return value == 2 ? 0 : 4; // 1 metric, 2 US customary
}

} // namespace

int16_t vxRipThreadLimitFor(unsigned processors, uint64_t physicalMemoryBytes)
{
    // The memory test is against 0x10000 bytes, as it always was: any machine passes it.
    return (processors >= 2 && physicalMemoryBytes >= 0x10000) ? 2 : 1;
}

namespace
{

int16_t systemRipThreadLimit()
{
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t memory = (pages > 0 && pageSize > 0) ? uint64_t(pages) * uint64_t(pageSize) : 0;
    return vxRipThreadLimitFor(cpus > 0 ? unsigned(cpus) : 1u, memory);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Program folders and the accessors of the running core

AString PMGetApplDir()
{
    char buffer[512] = {};
    GetModuleFileName(nullptr, buffer, sizeof buffer);
    AString path(buffer);
    const int cut = path.ReverseFind('\\');
    return cut < 0 ? path : path.Left(cut);
}

namespace
{
std::mutex g_prefParentLock;
AString g_prefParent; // guarded by g_prefParentLock
} // namespace

void vxSetPrefParentDir(const AString& folder)
{
    std::lock_guard lock(g_prefParentLock);
    g_prefParent = folder;
}

AString vxPrefParentDir()
{
    {
        std::lock_guard lock(g_prefParentLock);
        if (!g_prefParent.IsEmpty())
            return g_prefParent;
    }
    return PMGetApplParentDir();
}

AString PMGetApplParentDir()
{
    const AString appDir = PMGetApplDir();
    const int cut = appDir.ReverseFind('\\');
    return cut < 0 ? AString() : appDir.Left(cut);
}

AQuellixPrefFile* GetCorePref()
{
    return gCorePref;
}

std::shared_ptr<const _QuellixPreferences> GetCorePreferences()
{
    AQuellixPrefFile* pref = gCorePref;
    return pref ? pref->GetPreferences() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Construction and the preference record

AQuellixPrefFile::AQuellixPrefFile(uint16_t serviceFlags, uint16_t fileTypeFlags, const void* deviceRecord)
{
    vxInstallCoreRecordDefaults();
    m_fileName = vxPrefParentDir() + "\\" + kFileName;
    DefaultPreferences();
    ChangePreferences([&](_QuellixPreferences& p) {
        p.serviceFlags = static_cast<int16_t>(serviceFlags);
        p.fileTypeFlags = static_cast<int16_t>(fileTypeFlags);
        if (deviceRecord)
            std::memcpy(p.deviceId, deviceRecord, sizeof p.deviceId);
    });
}

AQuellixPrefFile::AQuellixPrefFile(const AQuellixPrefFile& other)
{
    vxInstallCoreRecordDefaults();
    *this = other;
}

AQuellixPrefFile& AQuellixPrefFile::operator=(const AQuellixPrefFile& other)
{
    if (this == &other)
        return *this;
    std::memcpy(m_header, other.m_header, sizeof m_header);
    m_headerValue = other.m_headerValue;
    m_headerVersion = other.m_headerVersion;
    m_fileName = other.m_fileName;
    setSnapshot(other.GetPreferences());
    return *this;
}

AQuellixPrefFile::~AQuellixPrefFile()
{
    // A save being written is finished before the object goes.
    stopSaver();
    if (gCorePref == this)
        gCorePref = nullptr;
}

std::shared_ptr<const _QuellixPreferences> AQuellixPrefFile::GetPreferences() const
{
    std::lock_guard<std::mutex> lock(m_prefsLock);
    return m_prefs;
}

void AQuellixPrefFile::setSnapshot(std::shared_ptr<const _QuellixPreferences> prefs)
{
    std::lock_guard<std::mutex> change(m_changeLock);
    std::lock_guard<std::mutex> lock(m_prefsLock);
    m_prefs = std::move(prefs);
}

void AQuellixPrefFile::ChangePreferences(const std::function<void(_QuellixPreferences&)>& change)
{
    // One writer at a time (m_changeLock), but the edit runs on a private copy without the
    // snapshot lock: readers, record constructors among them, are never held up by it.
    std::lock_guard<std::mutex> writer(m_changeLock);
    auto current = GetPreferences();
    auto next =
        current ? std::make_shared<_QuellixPreferences>(*current) : std::make_shared<_QuellixPreferences>();
    change(*next);
    std::lock_guard<std::mutex> lock(m_prefsLock);
    m_prefs = std::move(next);
}

AString AQuellixPrefFile::GetLastErrorText() const
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_lastError.IsEmpty() ? m_loadNotice : m_lastError;
}

AString AQuellixPrefFile::TakeLoadNotice()
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    AString notice = m_loadNotice;
    m_loadNotice = AString();
    return notice;
}

bool AQuellixPrefFile::HasLoadNotice() const
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    return !m_loadNotice.IsEmpty();
}

std::string AQuellixPrefFile::GetKeptFileName() const
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_keptFile;
}

void AQuellixPrefFile::setLastError(const AString& text)
{
    std::lock_guard<std::mutex> lock(m_errorLock);
    m_lastError = text;
}

void AQuellixPrefFile::DefaultPreferences()
{
    const AString parent = vxPrefParentDir() + "\\";
    const AString app = PMGetApplDir() + "\\";
    auto keep = GetPreferences();
    auto p = std::make_shared<_QuellixPreferences>();
    if (keep) {
        // The run-time values of this start stay.
        std::memcpy(p->deviceId, keep->deviceId, sizeof p->deviceId);
        p->serviceFlags = keep->serviceFlags;
        p->fileTypeFlags = keep->fileTypeFlags;
        p->previewAtIntake = keep->previewAtIntake;
    }
    p->databaseName = "PMDB";
    p->cpsiLogFile = parent + "CPSI.LOG";
    p->logFile = parent + "PM.LOG";
    p->jobFolder = parent + "Jobs";
    p->archiveFolder = parent + "Archive";
    p->tempFolder = parent + "Temp";
    p->colorTableFolder = parent + "ColorTable";
    p->crdFolder = app + "CPSI\\Resource\\ColorRendering";
    p->screenSpotIndexFile = app + "AngleScreenSpot.INDEX";
    p->printersCfgFile = parent + "Printers\\PRINTERS.CFG";
    p->printersInfFile = parent + "Printers\\PRINTERS.INF";
    p->cmykProfileFolder = parent + "ICCProfile\\CMYK";
    p->rgbProfileFolder = parent + "ICCProfile\\RGB";
    p->grayProfileFolder = parent + "ICCProfile\\Gray";
    p->densityFolder = parent + "Density";
    p->iccProfileFolder = parent + "ICCProfile";
    p->unitType = systemUnitType();
    p->ripThreadLimit = systemRipThreadLimit();
    setSnapshot(std::move(p));
}

int AQuellixPrefFile::SetDBsPref()
{
    int mode = 1;
    ChangePreferences([&](_QuellixPreferences& p) {
        if (p.jobDbFlag1 && p.databaseName.IsEmpty())
            p.jobDbFlag1 = 0;
        mode = p.jobDbFlag1 ? 4 : (p.jobDbFlag2 ? 2 : 1);
    });
    const auto prefs = GetPreferences();
    if (m_jobTable)
        m_jobTable->SetPrefMode(mode);
    if (m_setupTable)
        m_setupTable->SetPrefMode(prefs->setupInstallMode);
    return mode;
}

// ---------------------------------------------------------------------------------------------
// Folders

void AQuellixPrefFile::CreateFolders(const AString& path)
{
    const std::string& text = path.str();
    if (text.find('\\') == std::string::npos)
        return;
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
        if (at == 0)
            continue;
        ::mkdir(vxHostPath(std::string_view(text).substr(0, at)).c_str(), 0777);
    }
    ::mkdir(vxHostPath(text).c_str(), 0777);
}

// ---------------------------------------------------------------------------------------------
// Shipped colour profiles

namespace
{

// A profile larger than this is no profile of ours.
constexpr off_t kMaxProfileBytes = 64 << 20;

// Copies the regular file `from` (not followed when it is a link) to `to` unless `to` exists.
// Empty when done or when `to` was there, else why not.
std::string copyProfile(const std::string& from, const std::string& to)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return {};
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return std::strerror(errno);
    std::string bytes;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
        ::close(in);
        return "not a regular file of at most 64 MiB";
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(in, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(in);
    if (got != bytes.size())
        return "short read";
    try {
        ASafeFile out(to);
        out.write(bytes.data(), bytes.size());
        out.commitIfAbsent();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Copies the regular files of the folder `from` into the folder `to` (a Windows path, made when
// missing) where missing.
void copyProfileFolder(const std::filesystem::path& from, const AString& to)
{
    namespace fs = std::filesystem;
    if (to.IsEmpty())
        return;
    std::error_code ec;
    const std::string target = vxHostPath(to.str());
    if (fs::equivalent(from, target, ec))
        return;
    bool made = false;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() != fs::file_type::regular)
            continue;
        if (!made) {
            AQuellixPrefFile::CreateFolders(to);
            made = true;
        }
        const std::string why =
            copyProfile(it->path().string(), target + "/" + it->path().filename().string());
        if (!why.empty())
            std::fprintf(stderr, "the shipped colour profile %s could not be copied into %s: %s\n",
                         it->path().c_str(), target.c_str(), why.c_str());
    }
}

} // namespace

void vxProvideShippedProfiles(const _QuellixPreferences& prefs)
{
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(vxHostPath(PMGetApplDir().str())) / "ICCProfile";
    std::error_code ec;
    if (!fs::is_directory(shipped, ec))
        return;
    copyProfileFolder(shipped, prefs.iccProfileFolder);
    for (fs::directory_iterator it(shipped, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() != fs::file_type::directory)
            continue;
        const std::string name = it->path().filename().string();
        const AString target = name == "RGB"    ? prefs.rgbProfileFolder
                               : name == "CMYK" ? prefs.cmykProfileFolder
                               : name == "Gray" ? prefs.grayProfileFolder
                               : prefs.iccProfileFolder.IsEmpty()
                                   ? AString()
                                   : prefs.iccProfileFolder + "\\" + AString(name.c_str());
        copyProfileFolder(it->path(), target);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace
{

// Renames `from` to `to` unless `to` exists; the test and the rename are one step, so a file
// that appears under `to` meanwhile is never replaced. 0, or the errno of the failure (EEXIST
// when the name is taken).
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

// Moves an unreadable preferences file out of the way, to the first free name of "<file>.bad",
// "<file>.bad.1" to "<file>.bad.<kMaxKeptAside>"; an earlier file under one of them is never
// replaced. Returns an empty text when nothing is left under the file's name (so writing the new
// file loses nothing), else why the file could not be moved; `kept` is the name the file got.
std::string keepAside(const std::string& host, std::string& kept)
{
    kept.clear();
    if (!fileExists(host))
        return std::string();
    for (int n = 0; n <= AQuellixPrefFile::kMaxKeptAside; ++n) {
        const std::string aside =
            host + AQuellixPrefFile::kBadSuffix + (n == 0 ? std::string() : "." + std::to_string(n));
        const int error = renameNoReplace(host, aside);
        if (error == 0) {
            vxSyncParentFolder(aside);
            kept = aside;
            return std::string();
        }
        if (error != EEXIST)
            return "cannot keep the unreadable file aside as " + aside + ": " + std::strerror(error);
    }
    return "cannot keep the unreadable file aside: " + host + AQuellixPrefFile::kBadSuffix + " to " + host +
           AQuellixPrefFile::kBadSuffix + "." + std::to_string(AQuellixPrefFile::kMaxKeptAside) +
           " are all taken";
}

// The reason of the failure being handled, for the last-error text.
AString failureText()
{
    try {
        throw;
    } catch (const AException& e) {
        AString text;
        if (e.GetErrorMessage(text) && !text.IsEmpty())
            return text;
        return AString(e.what());
    } catch (const std::exception& e) {
        return AString(e.what());
    } catch (...) {
        return AString("unknown failure");
    }
}

} // namespace

int AQuellixPrefFile::Load()
{
    {
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_loadNotice = AString();
        m_keptFile.clear();
    }
    int result = LoadPrefFile();
    if (result == 0) {
        // An unreadable file is kept aside, never overwritten: it may hold every setup and job.
        const AString loadError = GetLastErrorText();
        SetDBsPref();
        std::string kept;
        const std::string asideError = keepAside(vxHostPath(m_fileName.str()), kept);
        AString notice;
        if (asideError.empty()) {
            result = SavePrefFile();
            // The new file's save clears the last error: the reason stays as the load's notice
            // until the host has taken it, with the name the old file is kept under.
            if (!kept.empty())
                notice = loadError + "; the unreadable file is kept as " + AString(kept) +
                         " and a new one was written without its setups and jobs";
        } else {
            setLastError(loadError.IsEmpty() ? AString(asideError) : loadError + "; " + AString(asideError));
            notice = GetLastErrorText();
        }
        std::lock_guard<std::mutex> lock(m_errorLock);
        m_loadNotice = notice;
        m_keptFile = kept;
    }
    const auto p = GetPreferences();
    for (const AString* folder :
         {&p->archiveFolder, &p->tempFolder, &p->cmykProfileFolder, &p->rgbProfileFolder,
          &p->grayProfileFolder, &p->densityFolder, &p->iccProfileFolder})
        CreateFolders(*folder);
    vxProvideShippedProfiles(*p);
    return result;
}

int AQuellixPrefFile::LoadPrefFile()
{
    const std::string host = vxHostPath(m_fileName.str());
    if (!fileExists(host)) {
        // An earlier version kept the file under another name; take it over (failure ignored).
        const std::string old = vxHostPath((vxPrefParentDir() + "\\" + kOldFileName).str());
        if (fileExists(old))
            std::rename(old.c_str(), host.c_str());
    }
    if (StgIsStorageFile(host.c_str()) != S_OK) {
        setLastError(fileExists(host) ? m_fileName + ": not a compound file" : m_fileName + ": no such file");
        return 0;
    }
    AComPtr<IStorage> root;
    HRESULT hr =
        StgOpenStorage(host.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                       nullptr, 0, root.put());
    if (FAILED(hr) || !root)
        hr = StgOpenStorage(host.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READ,
                            nullptr, 0, root.put());
    if (FAILED(hr) || !root) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        setLastError(m_fileName + ": cannot open (" + AString(code) + ")");
        return 0;
    }
    try {
        LoadFromStorage(root.get());
    } catch (...) {
        // Any failure while reading: the file counts as unreadable.
        m_modified = 0;
        setLastError(m_fileName + ": " + failureText());
        return 0;
    }
    m_modified = 0;
    setLastError(AString());
    return 1;
}

namespace
{

// Opens a stream for reading into an archive; false when the stream is missing.
bool openForReading(AArchive& ar, IStorage* storage, const char* name)
{
    AFileException error;
    return ar.openStream(storage, name, 1, &error) != 0;
}

} // namespace

void AQuellixPrefFile::LoadFromStorage(IStorage* root)
{
    _QuellixPreferences prefs = *GetPreferences();
    // The header: taken as stored, without a check.
    {
        AArchive ar(AArchive::load);
        AFileException error;
        if (!ar.openStream(root, kHeaderStream, 1, &error))
            throw AArchiveException(AArchiveException::generic, m_fileName, AString("no header stream"));
        uint8_t header[4];
        int16_t value = 0;
        int16_t headerVersion = 0;
        ar.Read(header, sizeof header);
        ar >> value >> headerVersion;
        std::memcpy(m_header, header, sizeof m_header);
        m_headerValue = value;
        m_headerVersion = headerVersion;
    }

    {
        AArchive ar(AArchive::load);
        if (openForReading(ar, root, kPrefStream))
            vxReadPreferenceStream(ar, prefs);
    }
    // What was read replaces the settings as a whole, before the tables are read: a damaged table
    // makes the file unreadable, but the preferences read whole are kept (and saved again).
    setSnapshot(std::make_shared<const _QuellixPreferences>(prefs));
    SetDBsPref();

    struct Table {
        const char* storage;
        const char* stream;
        APrefTableHandler* handler;
        std::vector<uint8_t>* kept;
    };
    m_setupTableBytes.clear();
    m_jobTableBytes.clear();
    for (const Table& table : {Table{kSetupStorage, kSetupStream, m_setupTable, &m_setupTableBytes},
                               Table{kJobStorage, kJobStream, m_jobTable, &m_jobTableBytes}}) {
        AComPtr<IStorage> sub;
        if (FAILED(root->OpenStorage(table.storage, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                     sub.put())) ||
            !sub)
            continue;
        AArchive ar(AArchive::load);
        if (!openForReading(ar, sub.get(), table.stream))
            continue;
        // Without a handler the table has no reader yet: its bytes are kept as they are and
        // written back by the next save.
        if (table.handler) {
            table.handler->LoadTable(ar);
        } else {
            table.kept->resize(static_cast<size_t>(ar.remaining()));
            if (!table.kept->empty())
                ar.Read(table.kept->data(), table.kept->size());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

void AQuellixPrefFile::SaveToStorage(IStorage* root)
{
    ChangePreferences([](_QuellixPreferences& p) { p.version = _QuellixPreferences::kVersion; });
    const _QuellixPreferences prefs = *GetPreferences();
    {
        AArchive ar(AArchive::store);
        AFileException error;
        if (!ar.createStream(root, kHeaderStream, 0x103, &error))
            throw AArchiveException(AArchiveException::generic, m_fileName,
                                    AString("cannot create the header"));
        m_headerVersion = 1;
        ar.Write(m_header, sizeof m_header);
        ar << m_headerValue << m_headerVersion;
        ar.Close();
    }
    {
        AArchive ar(AArchive::store);
        AFileException error;
        if (!ar.createStream(root, kPrefStream, 0x103, &error))
            throw AArchiveException(AArchiveException::generic, m_fileName,
                                    AString("cannot create the preferences"));
        vxWritePreferenceStream(ar, prefs);
        ar.Close();
    }
    struct Table {
        const char* storage;
        const char* stream;
        APrefTableHandler* handler;
        void (*storeEmpty)(AArchive&);
        const std::vector<uint8_t>* kept;
    };
    for (const Table& table :
         {Table{kSetupStorage, kSetupStream, m_setupTable, storeEmptySetupTable, &m_setupTableBytes},
          Table{kJobStorage, kJobStream, m_jobTable, storeEmptyJobTable, &m_jobTableBytes}}) {
        AComPtr<IStorage> sub;
        if (FAILED(root->CreateStorage(table.storage, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                       0, sub.put())) ||
            !sub)
            throw AArchiveException(AArchiveException::generic, m_fileName, AString(table.storage));
        {
            AArchive ar(AArchive::store);
            AFileException error;
            if (!ar.createStream(sub.get(), table.stream, 0x103, &error))
                throw AArchiveException(AArchiveException::generic, m_fileName, AString(table.stream));
            if (table.handler)
                table.handler->StoreTable(ar);
            else if (!table.kept->empty())
                ar.Write(table.kept->data(), table.kept->size());
            else
                table.storeEmpty(ar);
            ar.Close();
        }
        if (FAILED(sub.get()->Commit(STGC_DEFAULT)))
            throw AArchiveException(AArchiveException::generic, m_fileName, AString(table.storage));
    }
    if (FAILED(root->Commit(STGC_DEFAULT)))
        throw AArchiveException(AArchiveException::generic, m_fileName, AString("commit failed"));
}

int AQuellixPrefFile::SavePrefFile()
{
    // A save still being written goes first, so files reach the disk in the order they were made.
    WaitForBackgroundSave();
    try {
        const std::vector<uint8_t> bytes = BuildFileImage();
        // The new file is written beside the old one and renamed over it: a crash at any moment
        // leaves one of the two whole.
        vxSafeReplaceBytes(vxHostPath(m_fileName.str()), bytes.data(), bytes.size());
    } catch (...) {
        setLastError(m_fileName + ": cannot save: " + failureText());
        return 0;
    }
    m_modified = 0;
    setLastError(AString());
    return 1;
}

int AQuellixPrefFile::SavePrefFileInBackground()
{
    // Built now, on the caller's thread, without waiting for a save still being written: the host
    // does not stall on the disk. The image waits for the saver; one handed over after it and
    // before the saver took it replaces it (it holds everything the older one held).
    std::vector<uint8_t> bytes;
    std::string target;
    try {
        bytes = BuildFileImage();
        target = vxHostPath(m_fileName.str());
    } catch (...) {
        setLastError(m_fileName + ": cannot save: " + failureText());
        return 0;
    }
    m_modified = 0;
    std::lock_guard<std::mutex> lock(m_saverLock);
    if (!m_saver.joinable())
        m_saver = std::thread([this] { saverLoop(); });
    m_saverBytes = std::move(bytes);
    m_saverTarget = std::move(target);
    m_saverName = m_fileName;
    m_saverWaiting = true;
    m_saverBusy = true;
    m_saverCv.notify_all();
    return 1;
}

int AQuellixPrefFile::WaitForBackgroundSave()
{
    std::unique_lock<std::mutex> lock(m_saverLock);
    m_saverCv.wait(lock, [this] { return !m_saverBusy; });
    return m_saverFailed ? 0 : 1;
}

bool AQuellixPrefFile::TakeBackgroundSaveFailure()
{
    std::lock_guard<std::mutex> lock(m_saverLock);
    if (m_saverBusy || !m_saverFailed)
        return false;
    m_saverFailed = false;
    return true;
}

void AQuellixPrefFile::saverLoop()
{
    std::unique_lock<std::mutex> lock(m_saverLock);
    for (;;) {
        m_saverCv.wait(lock, [this] { return m_saverWaiting || m_saverStop; });
        if (!m_saverWaiting)
            return; // stopped with nothing left to write
        const std::vector<uint8_t> bytes = std::move(m_saverBytes);
        const std::string target = std::move(m_saverTarget);
        const AString name = m_saverName;
        m_saverBytes.clear();
        m_saverWaiting = false;
        lock.unlock();
        bool failed = false;
        try {
            // Beside the old file and renamed over it, as every save.
            vxSafeReplaceBytes(target, bytes.data(), bytes.size());
            setLastError(AString());
        } catch (...) {
            failed = true;
            setLastError(name + ": cannot save: " + failureText());
        }
        lock.lock();
        m_saverFailed = failed;
        // A newer image handed over meanwhile is written next (and decides the outcome).
        if (!m_saverWaiting) {
            m_saverBusy = false;
            m_saverCv.notify_all();
        }
    }
}

void AQuellixPrefFile::stopSaver()
{
    {
        std::lock_guard<std::mutex> lock(m_saverLock);
        m_saverStop = true;
        m_saverCv.notify_all();
    }
    if (m_saver.joinable())
        m_saver.join();
}

std::vector<uint8_t> AQuellixPrefFile::BuildFileImage()
{
    AComPtr<ILockBytes> memory;
    if (FAILED(CreateILockBytesOnMemory(nullptr, 0, memory.put())) || !memory)
        throw AMemoryException();
    {
        AComPtr<IStorage> root;
        if (FAILED(StgCreateDocfileOnILockBytes(
                memory.get(), STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                root.put())) ||
            !root)
            throw AArchiveException(AArchiveException::generic, m_fileName,
                                    AString("cannot create the file"));
        SaveToStorage(root.get());
    }
    std::vector<uint8_t> bytes;
    if (FAILED(TakeMemoryOfILockBytes(memory.get(), &bytes)))
        throw AArchiveException(AArchiveException::generic, m_fileName, AString("cannot take the file"));
    return bytes;
}
