/*
 * Starts, tracks and ends the RIP processes of print jobs, one slot per job in a table under a
 * mutex. PMStartRip claims the slot, writes the RIP's files, puts the job information into the
 * output file and launches the program. The RIP then reports by messages, which PMDllMsgDispatch
 * turns into slot counters, job status and broadcasts. The slot must exist before its process
 * starts, since page, band and done messages without one are dropped. The count of running RIPs is
 * kept apart from the slots. The last functions write PostScript parameter files piece by piece.
 */
#include "quellix/engine/ARipManager.h"

#include "production/CvJobFile.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/QuellixProtocol.h"
#include "vxutil/ASafeFile.h"
#include "win/WinFile.h"
#include "win/WinHandle.h"
#include "win/WinKernel.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"
#include "win/WinProcess.h"
#include "win/WinThreadChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct ARipSlot {
    ARipSlotInfo info;
    // Owned by the slot: code that takes it out of the table must pass it to endRip, which closes
    // it. Null while no process has been started for the slot.
    HANDLE process = nullptr;
};

// The slot table: a used count, a capacity grown by 10 and the slots, under one mutex.
struct ARipSlotTable {
    std::mutex mutex;
    std::vector<ARipSlot> slots = std::vector<ARipSlot>(10);
    // One past the highest slot taken, not the number of jobs: with jobs in slots 0 and 2 and slot
    // 1 free it is 3. Searches stop here, so a slot in use must lie below it.
    int used = 0;
};

ARipSlotTable& table()
{
    static ARipSlotTable t;
    return t;
}

std::mutex g_programMutex;
// Empty stands for the default that vxRipProgram works out.
std::string g_program;

// Without a broadcaster the message is dropped, so callers need no check of their own.
void broadcast(unsigned type, uint32_t wParam, uint32_t lParam)
{
    if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
        b->Broadcast(type, wParam, lParam, 1);
}

AJob* jobOf(uint32_t id)
{
    // The pointer is read once, so the test and the call use the same database; without one the
    // result is null.
    AJobDatabase* jobs = gCoreJobDB;
    return jobs ? jobs->GetJob(id) : nullptr;
}

std::string hostPath(const AString& path)
{
    if (path.IsEmpty())
        return std::string();
    // A path with a leading slash is already a host path and must not be converted again; the
    // others are taken as Windows paths.
    if (path.c_str()[0] == '/')
        return path.c_str();
    return vxHostPath(path.c_str());
}

// Deletes a file with up to 20 attempts 50 ms apart.
void deleteWithRetries(const std::string& path)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A file that is already gone counts as deleted. With 20 pauses of 50 ms, a file that
        // cannot be deleted holds the caller for about a second.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return;
        ::usleep(50 * 1000);
    }
}

// Deletes depth first, since rmdir takes only an empty folder. What cannot be deleted stays, and
// its parent folders with it; no failure is reported.
void removeTree(const std::string& folder, int depth = 0)
{
    if (depth > 32)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered before anything is deleted, so that the listing does not change while
    // it is being read and no folder stays open during the recursion.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is unlinked like a file and the
        // folder it points to keeps its content.
        if (::lstat(path.c_str(), &st) == 0)
            entries.emplace_back(path, S_ISDIR(st.st_mode));
    }
    ::closedir(dir);
    for (const auto& [path, isFolder] : entries) {
        if (isFolder)
            removeTree(path, depth + 1);
        else
            deleteWithRetries(path);
    }
    ::rmdir(folder.c_str());
}

// Deletes the files of `folder` whose names begin with `prefix` (any case).
void deleteByPrefix(const std::string& folder, const std::string& prefix, bool exact)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        // With the prefix "12.job", the names "12.JOB" and "12.job_1" match but "112.job" does
        // not; with `exact`, only a name of the same length matches.
        const bool match = exact ? strcasecmp(e->d_name, prefix.c_str()) == 0
                                 : strncasecmp(e->d_name, prefix.c_str(), prefix.size()) == 0;
        if (match)
            names.emplace_back(folder + "/" + e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
        ::unlink(name.c_str());
}

// Asks a RIP to end and makes sure it does: its process is waited for at most kRipEndWaitMs,
// then ended; the handle is closed. Called without the table's lock.
void endRip(uint32_t ripThread, HANDLE process)
{
    // The thread id is 0 until the RIP has sent its start message; before that there is nobody to
    // ask, and only the wait and the forced end below remain.
    if (ripThread)
        vxPostThreadMessageAcross(ripThread, "WM_Q28KillCPSI", 0, 0, 200);
    if (!process)
        return;
    // The wait can last the full kRipEndWaitMs, which is why the table must stay unlocked: other
    // jobs' messages need it meanwhile.
    if (WaitForSingleObject(process, kRipEndWaitMs) != WAIT_OBJECT_0)
        vxEndProcess(process, 1, 1000);
    CloseHandle(process);
}

// Takes the job's slot out of the table (under the lock): the used count drops when it was
// the last one; its files are deleted; returns what it held. False without slot.
bool releaseSlotLocked(ARipSlotTable& t, int32_t jobId, ARipSlot& released, bool& lastOne)
{
    for (int i = 0; i < t.used; ++i) {
        ARipSlot& slot = t.slots[static_cast<std::size_t>(i)];
        if (!slot.info.inUse || slot.info.jobId != jobId)
            continue;
        // Copied before the slot is cleared, because the caller still needs the process handle and
        // the thread id once the lock is gone.
        released = slot;
        if (i == t.used - 1)
            --t.used;
        if (!slot.info.paramFile.empty())
            ::unlink(slot.info.paramFile.c_str());
        if (!slot.info.labelFile.empty())
            ::unlink(slot.info.labelFile.c_str());
        // Clearing frees the slot for another job. A slot in the middle stays as a gap: with slots
        // 0, 1 and 2 taken, releasing 1 leaves `used` at 3, and releasing 2 afterwards brings it
        // down to 1.
        slot = ARipSlot();
        // Trailing free slots leave the used part too, so a later last slot finds its place.
        while (t.used > 0 && !t.slots[static_cast<std::size_t>(t.used - 1)].info.inUse)
            --t.used;
        // True when the table has become empty, which tells releaseSlot that the whole scratch
        // folder can go.
        lastOne = t.used == 0;
        return true;
    }
    return false;
}

// Releases the slot of a job; with `endProcess` its RIP is asked to end and reaped. False
// without slot.
bool releaseSlot(int32_t jobId, bool endProcess)
{
    ARipSlotTable& t = table();
    ARipSlot released;
    bool lastOne = false;
    {
        // Only the table change runs under the lock. The first of two callers for the same job
        // gets the slot and its handle, the second gets false, so the handle is not closed twice.
        std::lock_guard lock(t.mutex);
        if (!releaseSlotLocked(t, jobId, released, lastOne))
            return false;
    }
    // Without `endProcess` the RIP gets no message, but a handle the slot held is still waited for
    // and closed.
    if (endProcess)
        endRip(released.info.ripThread, released.process);
    else if (released.process)
        endRip(0, released.process);
    if (lastOne)
        removeTree(vxRipScratchFolder());
    return true;
}

// A RIP run's parameter or label file: written for every start, so never synced.
bool writeFile(const std::string& path, const std::string& text)
{
    // The caller only needs to know whether the file is there, so exceptions from opening, writing
    // or committing all become false.
    try {
        ASafeFile out(path);
        out.skipSyncs();
        out.write(text);
        out.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

ACvColorEntry colorEntryOf(const ANewColorOpt& opt)
{
    ACvColorEntry e;
    // Copies a fixed number of bytes and does not stop at a terminator, so colorantName must be at
    // least that long. The last byte of e.name stays as the new entry has it.
    std::memcpy(e.name, opt.colorModeEntry.colorantName, sizeof e.name - 1);
    e.spot = opt.colorModeEntry.isSpotColor;
    e.used = opt.colorModeEntry.enabled;
    return e;
}

template <std::size_t N> void copyText(char (&to)[N], const char* from)
{
    // Cuts a text that is too long and still ends it with a zero; N comes from the array, so the
    // size cannot be passed wrongly. Null gives an empty text.
    std::snprintf(to, N, "%s", from ? from : "");
}

bool writeJobInfo(const ARipParams& p, const ARipSlotInfo& slot)
{
    ACvJobInfo info;
    info.jobId = p.jobId;
    copyText(info.sourcePath, p.inputFile.c_str());
    info.resolutionH = static_cast<int16_t>(p.xResolution);
    info.resolutionV = static_cast<int16_t>(p.yResolution);
    info.xResolution = p.xResolution;
    info.yResolution = p.yResolution;
    // The scaled size comes from the slot, which took it from the parameters at the start.
    info.scaledWidth = slot.width;
    info.scaledHeight = slot.height;
    info.mediaWidth = p.mediaWidth;
    info.mediaHeight = p.mediaHeight;
    info.xMin = p.xMin;
    info.yMin = p.yMin;
    // The area is kept as origin and size, not as two corners: xMin 10 and xMax 250 give xSize
    // 240.
    info.xSize = p.xMax - p.xMin;
    info.ySize = p.yMax - p.yMin;
    info.scale = p.scale;
    info.rotate = static_cast<int16_t>(p.rotate);
    info.mirror = static_cast<int16_t>(p.mirror ? 1 : 0);
    info.bitsPerColor = static_cast<int16_t>(p.bitsPerColor);
    std::vector<ACvColorEntry> colors;
    // Colours beyond kCvMaxColors are left out without an error.
    for (const ANewColorOpt& opt : p.colorOpts)
        if (colors.size() < kCvMaxColors)
            colors.push_back(colorEntryOf(opt));
    return SetJobInfoToJobFile(slot.outputFile.c_str(), info, colors, 0) != 0;
}

// Writes text to a file and returns 0, -1 when the path is empty or cannot be opened, or -2 when
// writing or closing fails. After -2 a part of the text may be in the file.
int appendText(const char* path, const std::string& text, bool create)
{
    if (!path || !*path)
        return -1;
    const std::string host = path[0] == '/' ? std::string(path) : vxHostPath(path);
    // Without `create` the file must already exist, so PMStreamBegin has to come before the
    // functions that append. O_NOFOLLOW makes the open fail when the last part of the path is a
    // link.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_TRUNC : O_APPEND);
    const int fd = ::open(host.c_str(), flags, 0644);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -2;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so the result of close counts too.
    return ::close(fd) == 0 ? 0 : -2;
}

} // namespace

const ARipMessages& vxRipMessages()
{
    // The names are matched to the members of ARipMessages by position alone: a member added or
    // moved there needs the same change here, or messages are taken for others. Registration
    // happens once, at the first call.
    static const ARipMessages m{
        RegisterWindowMessage("WM_CPSIProgress"),     RegisterWindowMessage("WM_CPSIDisplayLog"),
        RegisterWindowMessage("WM_CPSIError"),        RegisterWindowMessage("WM_CPSIStart"),
        RegisterWindowMessage("WM_CPSI_OnePageDone"), RegisterWindowMessage("WM_CPSIRip_OneBandDone"),
        RegisterWindowMessage("WM_CPSI_Done"),        RegisterWindowMessage("WM_CPSIDoJob"),
        RegisterWindowMessage("WM_Q28KillCPSI"),      RegisterWindowMessage("WM_CPSIRipPrint"),
        RegisterWindowMessage("WM_CPSIJobKilled")};
    return m;
}

// Copies the slot, so the caller holds a snapshot that later messages do not change. `info` may be
// null when only the existence matters.
bool vxRipSlotOf(int32_t jobId, ARipSlotInfo* info)
{
    ARipSlotTable& t = table();
    std::lock_guard lock(t.mutex);
    for (int i = 0; i < t.used; ++i) {
        const ARipSlot& slot = t.slots[static_cast<std::size_t>(i)];
        if (slot.info.inUse && slot.info.jobId == jobId) {
            if (info) {
                *info = slot.info;
                // The handle itself is not given out, since another thread may close it at any
                // moment; only its presence is.
                info->hasProcess = slot.process != nullptr;
            }
            return true;
        }
    }
    return false;
}

int vxRipSlotsUsed()
{
    // Gaps count as well, so this can be higher than the number of jobs that hold a slot.
    std::lock_guard lock(table().mutex);
    return table().used;
}

int vxRipSlotCapacity()
{
    std::lock_guard lock(table().mutex);
    // Starts at 10 and becomes 20 when an eleventh slot is needed; it does not shrink.
    return static_cast<int>(table().slots.size());
}

void vxSetRipProgram(const std::string& path)
{
    // Affects later starts only; a RIP already running is left alone.
    std::lock_guard lock(g_programMutex);
    g_program = path;
}

std::string vxRipProgram()
{
    std::lock_guard lock(g_programMutex);
    return g_program.empty() ? vxProgramFolder() + "/cpsi" : g_program;
}

namespace
{

// `folder` made when missing (mode 0700 for a folder of our own) and writable by us.
bool usableFolder(const std::string& folder)
{
    // An empty name is refused here so that the caller can go on to its next choice.
    if (folder.empty())
        return false;
    // Makes one level only, so the parent must exist. A name already taken is no failure yet; the
    // check below decides whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {
    };
    // lstat refuses a link even when it leads to a usable folder. The folder must also belong to
    // the effective user, since access alone would accept one that others own and share.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

namespace
{
std::mutex g_workFolderMutex;
std::string g_workFolder;
} // namespace

void vxSetRipWorkFolder(const std::string& path)
{
    std::lock_guard lock(g_workFolderMutex);
    g_workFolder = path;
}

// A folder that was set wins and is returned without a test. Otherwise the choice is "Rip" beside
// the settings file, then a folder of the user's own under the first of the two variables that
// holds a usable absolute path.
std::string vxRipWorkFolder()
{
    {
        std::lock_guard lock(g_workFolderMutex);
        if (!g_workFolder.empty())
            return g_workFolder;
    }
    std::string home = vxHostPath(vxPrefParentDir().str());
    // Trailing slashes go, so that "/data/" gives "/data/Rip"; the size test keeps a lone "/" from
    // becoming empty.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (!home.empty() && usableFolder(home + "/Rip"))
        return home + "/Rip";
    // The user id keeps the users of one machine apart: id 1000 gives a name ending in "-1000".
    const std::string own = "/vexto-rip-" + std::to_string(::geteuid());
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* base = std::getenv(variable); base && *base == '/' && usableFolder(base + own))
            return base + own;
    return "/tmp" + own;
}

// Must stay below the working folder, because PMStartRip gives the RIP its scratch folder as a
// relative name, "scratch" and the job number.
std::string vxRipScratchFolder()
{
    return vxRipWorkFolder() + "/scratch";
}

namespace
{

// How old a RIP's parameter file or scratch folder is at least when no RIP uses it any more.
constexpr long kStaleRipFileSeconds = 60;

// Whether a RIP program runs with `folder` as its working folder (a RIP of another engine that
// shares the program folder).
bool ripRunsIn(const std::string& folder)
{
    const std::string program = vxRipProgram();
    // A path without a slash works too: rfind then gives npos, and adding 1 wraps to 0, so the
    // whole text is the name.
    const std::string name = program.substr(program.rfind('/') + 1);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(proc)) {
        // The process folders in /proc are those named by a number; the other entries are passed
        // over.
        if (found || e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink((base + "/cwd").c_str(), target, sizeof target - 1);
        // The link gives the resolved path, so `folder` must be resolved as well or nothing
        // matches. readlink adds no terminating zero, hence the explicit length. A process whose
        // link cannot be read is skipped.
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != folder)
            continue;
        const ssize_t m = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (m <= 0)
            continue;
        std::string exe(target, static_cast<std::size_t>(m));
        exe = exe.substr(exe.rfind('/') + 1);
        // Linux adds " (deleted)" to the link when the program file was removed or replaced while
        // it ran; such a RIP still uses its files.
        found = exe == name || exe == name + " (deleted)";
    }
    ::closedir(proc);
    return found;
}

} // namespace

int vxClearDeadRipFiles()
{
    const std::string folder = vxRipWorkFolder();
    char real[4096];
    const std::string where = ::realpath(folder.c_str(), real) ? std::string(real) : folder;
    // One running RIP there stops the whole clearing, since the files do not tell which engine
    // they belong to.
    if (ripRunsIn(where))
        return 0;
    // The parameter and label files ("<number>.cmd", "<number>.lab") and the scratch folders,
    // when they are older than a RIP's start takes (an engine sharing the folder may be about
    // to start one).
    const auto stale = [](const std::string& path) {
        struct stat st;
        // The age must exceed the limit: 60 seconds is still fresh, 61 is stale. A file that
        // cannot be looked at is not stale and stays.
        return ::lstat(path.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > kStaleRipFileSeconds;
    };
    int cleared = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            const std::size_t dot = name.rfind('.');
            // The first character that is no digit must be the last dot. "12.cmd" passes with both
            // at 2; "12a.cmd" (2 and 3) and "1.2.cmd" (1 and 3) do not, and neither does ".cmd".
            if (dot == std::string::npos || dot == 0 || name.find_first_not_of("0123456789") != dot)
                continue;
            const std::string extension = name.substr(dot);
            if ((extension == ".cmd" || extension == ".lab") && stale(folder + "/" + name))
                names.push_back(folder + "/" + name);
        }
        ::closedir(dir);
        for (const std::string& name : names)
            cleared += ::unlink(name.c_str()) == 0;
    }
    const std::string scratch = vxRipScratchFolder();
    if (DIR* dir = ::opendir(scratch.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") &&
                stale(scratch + "/" + e->d_name))
                names.push_back(scratch + "/" + e->d_name);
        ::closedir(dir);
        for (const std::string& name : names) {
            struct stat st;
            // An entry can be a job's folder or a single file, and removeTree only works on
            // folders.
            if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(name);
            else
                ::unlink(name.c_str());
            ++cleared;
        }
    }
    return cleared;
}

// Takes one place among the running RIPs if fewer than `limit` are counted. PMStartRip does not
// touch this count, while a done or error message that finds its slot lowers it, so a start has to
// be counted here.
bool vxTryRaiseRunningRips(int limit)
{
    std::atomic<int16_t>& count = vxQuellixState().runningRips;
    int16_t now = count.load();
    do {
        if (now >= limit)
            return false;
    } while (!count.compare_exchange_weak(now, static_cast<int16_t>(now + 1)));
    broadcast(kBroadcastNumOfThread, 1, static_cast<uint32_t>(now + 1));
    return true;
}

void vxLowerRunningRips()
{
    std::atomic<int16_t>& count = vxQuellixState().runningRips;
    int16_t now = count.load();
    int16_t next = 0;
    do {
        // Stops at 0, so one lowering too many does not let an extra RIP start later.
        next = now > 0 ? static_cast<int16_t>(now - 1) : 0;
    } while (!count.compare_exchange_weak(now, next));
    broadcast(kBroadcastNumOfThread, 1, static_cast<uint32_t>(next));
}

namespace
{
std::mutex g_channelMutex;
std::unique_ptr<AThreadChannel> g_channel;
} // namespace

DWORD vxOpenRipChannel()
{
    std::lock_guard lock(g_channelMutex);
    // Later calls return the id of the channel already open. A channel that fails to open is not
    // kept, so the next call tries again; 0 means there is none.
    if (!g_channel) {
        auto channel = std::make_unique<AThreadChannel>();
        if (!channel->isOpen())
            return 0;
        g_channel = std::move(channel);
    }
    return g_channel->id();
}

void vxCloseRipChannel()
{
    std::unique_ptr<AThreadChannel> channel;
    {
        std::lock_guard lock(g_channelMutex);
        // Moved out under the lock but destroyed after it, so closing the channel does not hold up
        // threads asking for its id.
        channel = std::move(g_channel);
    }
}

DWORD vxRipChannelId()
{
    std::lock_guard lock(g_channelMutex);
    return g_channel ? g_channel->id() : 0;
}

int vxRunningRips()
{
    return vxQuellixState().runningRips.load();
}

// Starts the RIP of one job and returns 1 once the process runs and its slot holds the handle.
// Mode 0 is the preview, 1 the output and 2 the output without label, which is treated like 1 for
// the label when labelOn is set. Also fills in the file and folder names in `params`. After a
// failure the slot and the files named in it are released.
int PMStartRip(ARipParams* params, int mode, int sideCut)
{
    if (!params || mode < 0 || mode > 2)
        return 0;
    ARipParams& p = *params;
    const std::string folder = vxRipWorkFolder();
    // The job number names the files, so two RIPs of one job cannot run side by side; a second
    // start ends the first.
    const std::string n = std::to_string(p.jobId);
    const std::string paramFile = folder + "/" + n + ".cmd";
    const std::string labelFile = folder + "/" + n + ".lab";
    p.paramFile = paramFile.c_str();
    p.labelFile = labelFile.c_str();
    p.tempFolder = ("scratch\\" + n).c_str();

    // 2. The job's slot: its own, the first free one, or a new one at the end.
    ARipSlotTable& t = table();
    ARipSlotInfo slotInfo;
    HANDLE previous = nullptr;
    uint32_t previousThread = 0;
    {
        std::lock_guard lock(t.mutex);
        int index = -1;
        // The job's own slot is looked for through the whole used part before a free one is taken.
        // Stopping at the first gap could give a job two slots.
        for (int i = 0; i < t.used && index < 0; ++i)
            if (t.slots[static_cast<std::size_t>(i)].info.inUse &&
                t.slots[static_cast<std::size_t>(i)].info.jobId == p.jobId)
                index = i;
        for (int i = 0; i < t.used && index < 0; ++i)
            if (!t.slots[static_cast<std::size_t>(i)].info.inUse)
                index = i;
        if (index < 0) {
            // Growing may move the slots in memory, so references into the table are valid only
            // while the lock is held.
            if (t.used == static_cast<int>(t.slots.size()))
                t.slots.resize(t.slots.size() + 10);
            index = t.used++;
        }
        ARipSlot& slot = t.slots[static_cast<std::size_t>(index)];
        if (slot.info.inUse && slot.process) { // a second start: the earlier process is ended
            previousThread = slot.info.ripThread;
            previous = slot.process;
        }
        // Counters and thread id of an earlier start must not carry over. From here the slot is
        // taken and messages of the new RIP can find it.
        slot = ARipSlot();
        slot.info.inUse = 1;
        slot.info.printing = (mode == 1 || (mode == 2 && p.labelOn)) ? 1 : 0;
        slot.info.jobId = p.jobId;
        slot.info.paramFile = paramFile;
        slot.info.labelFile = labelFile;
        slot.info.tempFolder = p.tempFolder.c_str();
        slot.info.width = p.width;
        slot.info.height = p.height;
        slot.info.outputFile = hostPath(p.outputFile);
        slotInfo = slot.info;
    }
    // Must happen before the files are written: both runs use the same names, and the earlier RIP
    // may still be using them.
    if (previous)
        endRip(previousThread, previous);

    // 3. The parameter file (and the label file it names).
    const int effective = (mode == 2 && p.labelOn) ? 1 : mode;
    std::string text;
    const bool label = vxRipNeedsLabel(p, effective);
    const auto prefs = GetCorePreferences();
    // Without a running core there are no preferences, and the band height is given as 0.
    const int bandHeight = prefs ? prefs->bandHeight : 0;
    // The order matters: the label file is written only after the parameter text was built and
    // stored, and only when this run needs a label.
    if (!vxBuildRipParamText(p, mode, p.labelFile.c_str(), bandHeight, text) || !writeFile(paramFile, text) ||
        (label && !writeFile(labelFile, vxBuildRipLabelText(p, sideCut)))) {
        releaseSlot(p.jobId, false);
        return 0;
    }

    // 4. The output file's folder (one level).
    if (!slotInfo.outputFile.empty()) {
        const std::size_t slash = slotInfo.outputFile.rfind('/');
        // The position test leaves out a file directly under the root, such as "/a.prn", where the
        // folder name would be empty. An existing folder makes mkdir fail, which is no problem.
        if (slash != std::string::npos && slash > 0)
            ::mkdir(slotInfo.outputFile.substr(0, slash).c_str(), 0755);
    }
    // 5. The job information in front of the raster.
    if ((mode == 1 || mode == 2) && !writeJobInfo(p, slotInfo)) {
        releaseSlot(p.jobId, false);
        return 0;
    }
    // The scratch folder of the RIP (relative to its working folder).
    ::mkdir(vxRipScratchFolder().c_str(), 0755);
    ::mkdir((vxRipScratchFolder() + "/" + n).c_str(), 0755);

    // 6-7. The process, in the RIPs' working folder.
    // The RIP dies with this process however it ends (a kill included), and leads a process
    // group of its own so that ending it ends what it started (its Ghostscript).
    HANDLE process = vxStartProcessEx(vxRipProgram(), {n + ".cmd"}, folder, -1, -1,
                                      kProcessDiesWithParent | kProcessOwnGroup);
    if (!process) {
        releaseSlot(p.jobId, false);
        return 0;
    }
    {
        // The start message may have arrived already, so only the handle is set: writing the whole
        // slot anew would lose the thread id that message stored.
        std::lock_guard lock(t.mutex);
        for (int i = 0; i < t.used; ++i) {
            ARipSlot& slot = t.slots[static_cast<std::size_t>(i)];
            if (slot.info.inUse && slot.info.jobId == p.jobId) {
                slot.process = process;
                return 1;
            }
        }
    }
    // The slot went while the process started (a kill from another thread): end it.
    endRip(0, process);
    return 0;
}

int PMStartRipPreview(ARipParams* params)
{
    // Passes 0 for the side cut, which only the label text uses.
    return PMStartRip(params, 0, 0);
}

int PMStartRipOutput(ARipParams* params, int sideCut)
{
    return PMStartRip(params, 1, sideCut);
}

int PMStartRipNoLabel(ARipParams* params)
{
    // With labelOn set, the slot counts as printing and the label decision follows mode 1.
    return PMStartRip(params, 2, 0);
}

// Returns 0 when the job has no slot. The running count is not lowered here, and an error or done
// message coming afterwards finds no slot and leaves it alone too.
int PMKillRip(int32_t jobId)
{
    return releaseSlot(jobId, true) ? 1 : 0;
}

void PMKillAllRips()
{
    // The job numbers are copied first because releaseSlot takes the same lock, which a thread
    // cannot take twice. The RIPs are ended one after another, so the waits add up.
    std::vector<int32_t> ids;
    {
        ARipSlotTable& t = table();
        std::lock_guard lock(t.mutex);
        for (int i = 0; i < t.used; ++i)
            if (t.slots[static_cast<std::size_t>(i)].info.inUse)
                ids.push_back(t.slots[static_cast<std::size_t>(i)].info.jobId);
    }
    for (int32_t id : ids)
        releaseSlot(id, true);
}

namespace
{

// Changes a slot under the lock; false without slot.
template <typename F> bool withSlot(int32_t jobId, F&& change)
{
    ARipSlotTable& t = table();
    std::lock_guard lock(t.mutex);
    for (int i = 0; i < t.used; ++i) {
        ARipSlot& slot = t.slots[static_cast<std::size_t>(i)];
        if (slot.info.inUse && slot.info.jobId == jobId) {
            change(slot);
            return true;
        }
    }
    return false;
}

std::string tempFolder()
{
    const auto prefs = GetCorePreferences();
    // Empty when there are no preferences or no folder is set; callers must then delete nothing.
    return prefs && !prefs->tempFolder.IsEmpty() ? hostPath(prefs->tempFolder) : std::string();
}

constexpr int kPreviewBits = 0x4000 | 0x8000;

} // namespace

// Handles one message of a RIP, with the job number in wParam. Returns 1 when the message was
// dealt with, and 0 for null, for the do-job message and for unknown numbers.
int PMDllMsgDispatch(MSG* message)
{
    if (!message)
        return 0;
    const ARipMessages& m = vxRipMessages();
    const UINT id = message->message;
    const auto jobId = static_cast<int32_t>(message->wParam);
    // The slots keep the number signed, the job database and the broadcasts take it unsigned; both
    // come from the same wParam.
    const auto wJob = static_cast<uint32_t>(message->wParam);
    if (id == m.doJob)
        return 0;
    if (id == m.error) {
        // The count falls only with a slot released here: a second error, or one after a
        // kill, finds none.
        if (releaseSlot(jobId, true))
            vxLowerRunningRips();
        if (AJob* job = jobOf(wJob)) {
            // Read before ChangeStatus replaces it, since the preview bits are needed below.
            const int old = job->GetJobStatus();
            job->SetErrorNumber(-2);
            job->ChangeStatus(AJob::kError, 1);
            broadcast(kBroadcastQuellixError, wJob, static_cast<uint32_t>(-2));
            // A failed preview stops here: the job's temporary files and tile status are left as
            // they are.
            if (old & kPreviewBits)
                return 1;
            const std::string temp = tempFolder();
            if (!temp.empty())
                deleteByPrefix(temp, std::to_string(wJob) + ".job", false);
            job->CheckSetTileStatus(wJob, AJob::kError);
        }
        return 1;
    }
    if (id == m.onePageDone) {
        // A page reported after the slot was released is neither counted nor broadcast. The
        // broadcast comes after withSlot has let go of the lock.
        if (withSlot(jobId, [](ARipSlot& s) { ++s.info.pagesDone; })) {
            AJob* job = jobOf(wJob);
            const bool preview = job && (job->GetJobStatus() & kPreviewBits);
            broadcast(preview ? kBroadcastCPSIPreviewOnePageDone : 10u, wJob, 0);
        }
        return 1;
    }
    if (id == m.oneBandDone) {
        if (withSlot(jobId, [](ARipSlot& s) { ++s.info.bandsDone; })) {
            if (AJob* job = jobOf(wJob)) {
                job->CheckSetTileStatus(wJob, 4096);
                broadcast(kBroadcastUpdateJobStatus, wJob, static_cast<uint32_t>(job->GetJobStatus()));
            }
        }
        return 1;
    }
    if (id == m.done) {
        // A second done message, or one after a kill, finds no slot and must not lower the count
        // again.
        if (!vxRipSlotOf(jobId, nullptr))
            return 1;
        vxLowerRunningRips();
        if (AJob* job = jobOf(wJob)) {
            const int status = job->GetJobStatus();
            // Tested before the preview bit, so a job that has both is treated as ripped output
            // and keeps its preview bit here.
            if (status & 0x3008) {
                job->CheckSetTileStatus(wJob, AJob::kRipped);
                // The cut file takes the ripped tile's registration: the print job's cut part's
                // file when the RIP captured a contour, else the linked job's.
                if (auto* print = dynamic_cast<APrintJob*>(job))
                    print->CopyCutRegistration(wJob, message->lParam != 0 ? 1 : 0);
            } else if (status & 0x8000) {
                // Only the preview bit is taken off: 0x8004 becomes 0x0004, while 0x8000 alone
                // would leave 0 and becomes kWaiting instead.
                const int rest = status & ~0x8000;
                job->ChangeStatus(rest ? rest : AJob::kWaiting, 1);
                broadcast(kBroadcastPreviewDone, wJob, 2048);
            }
        }
        // Comes after the job has been updated; the RIP's process is then waited for, its handle
        // closed and the label file deleted.
        releaseSlot(jobId, true);
        return 1;
    }
    if (id == m.start) {
        std::string paramFile;
        withSlot(jobId, [&](ARipSlot& s) {
            // This is what later lets endRip ask the RIP to end instead of waiting for the time to
            // run out.
            s.info.ripThread = static_cast<uint32_t>(message->lParam);
            // The path is copied so that the file can be deleted outside the lock. The slot keeps
            // the path as well; deleting again on release then simply finds nothing.
            paramFile = s.info.paramFile;
        });
        if (!paramFile.empty())
            ::unlink(paramFile.c_str());
        return 1;
    }
    if (id == m.progress) {
        // Progress of a job that is no longer in the database is not passed on.
        if (jobOf(wJob))
            broadcast(kBroadcastCPSIProgress, wJob, 0);
        return 1;
    }
    if (id == m.ripPrint || id == m.jobKilled) {
        if (id == m.jobKilled && jobOf(wJob)) {
            const std::string temp = tempFolder();
            if (!temp.empty()) {
                // A non-zero lParam removes the files beginning with "12.job" for job 12; zero
                // removes just "12.bmp".
                if (message->lParam)
                    deleteByPrefix(temp, std::to_string(wJob) + ".job", false);
                else
                    deleteByPrefix(temp, std::to_string(wJob) + ".bmp", true);
            }
        }
        return 1;
    }
    if (id == m.displayLog || id == m.kill) {
        // These two are not handled here but passed on to the window the message is addressed to.
        TranslateMessage(message);
        DispatchMessage(message);
        return 1;
    }
    return 0;
}

// Must be the first call for a file: it creates it, or empties one that exists, while the other
// PMStream functions only append.
int PMStreamBegin(const char* path)
{
    return appendText(path, "% Begin param file\r\ntrue (0) startjob pop\r\n", true);
}

int PMStreamEnd(const char* path)
{
    return appendText(path, "% End param file\r\n", false);
}

int PMStreamColorSpace(const char* path, int useCIEColor)
{
    return appendText(
        path, std::string("<</UseCIEColor ") + (useCIEColor ? "true" : "false") + ">>setpagedevice\r\n",
        false);
}

int PMStreamColorantTransfer(const char* path, const char* name, const float* values, int count)
{
    // A count of 0 is accepted, also with null values, and gives an empty array.
    if (!name || count < 0 || count > 256 || (count && !values))
        return -1;
    std::string text = std::string("/") + name + "\r\n[";
    for (int i = 0; i < count; ++i) {
        // Room enough: the largest float has 39 digits before the point, and with sign, point and
        // six decimals makes 47 characters.
        char number[64];
        std::snprintf(number, sizeof number, "%lf", static_cast<double>(values[i]));
        for (char* c = number; *c; ++c)
            if (*c == ',')
                *c = '.';
        text += number;
        // Breaks the line after each eighth value: i = 7 gives a line break, i = 8 a blank again.
        text += (i + 1) % 8 == 0 ? "\r\n" : " ";
    }
    text += "]\r\n/QrmSetup /ProcSet findresource /CatColorantTransfer get exec\n";
    return appendText(path, text, false);
}

// The double slash in //image and //colorimage puts the existing operator in when the procedure is
// read; a plain name would make the new procedure call itself. The names beginning with vx live in
// a dictionary that is closed before `image` runs. Three components give the Decode array 0 1 0 1
// 0 1.
const std::string& vxImageProcedureText()
{
    // On DeviceN pages images are bracketed by the RIP's ImageBegin and ImageEnd. Elsewhere a
    // colour image is drawn in the named colour space of its component count (ImageGray,
    // ImageRGB, ImageCMYK) under the ImageCRD rendering, when the colour setup defined them: the
    // operands become an image dictionary, since colorimage itself always takes the device space.
    static const std::string text =
        "% Image procedures\r\n"
        "currentpagedevice /ProcessColorModel get /DeviceN eq {\r\n"
        "  /image { ImageBegin //image exec ImageEnd } bind def\r\n"
        "  /colorimage { ImageBegin //colorimage exec ImageEnd } bind def\r\n"
        "} {\r\n"
        "  /colorimage {\r\n"
        "    dup 1 eq { /ImageGray } { dup 3 eq { /ImageRGB } { /ImageCMYK } ifelse } ifelse\r\n"
        "    dup /ColorSpace resourcestatus {\r\n"
        "      pop pop\r\n"
        "      12 dict begin\r\n"
        "      /vxSpace exch def /vxN exch def /vxMulti exch def\r\n"
        "      vxMulti { vxN array astore } if /vxSource exch def\r\n"
        "      /vxMatrix exch def /vxBits exch def /vxHeight exch def /vxWidth exch def\r\n"
        "      gsave\r\n"
        "      vxSpace /ColorSpace findresource setcolorspace\r\n"
        "      /ImageCRD /ColorRendering resourcestatus\r\n"
        "      { pop pop /ImageCRD /ColorRendering findresource setcolorrendering } if\r\n"
        "      << /ImageType 1 /Width vxWidth /Height vxHeight /BitsPerComponent vxBits\r\n"
        "         /ImageMatrix vxMatrix /MultipleDataSources vxMulti /DataSource vxSource\r\n"
        "         /Decode [ vxN { 0 1 } repeat ] >>\r\n"
        "      end\r\n"
        "      image\r\n"
        "      grestore\r\n"
        "    } {\r\n"
        "      pop\r\n"
        "      gsave\r\n"
        "      /ImageCRD /ColorRendering resourcestatus\r\n"
        "      { pop pop /ImageCRD /ColorRendering findresource setcolorrendering } if\r\n"
        "      //colorimage exec\r\n"
        "      grestore\r\n"
        "    } ifelse\r\n"
        "  } bind def\r\n"
        "} ifelse\r\n";
    return text;
}

int PMStreamResource(const char* path, HMODULE module, const char* name)
{
    if (!name)
        return -1;
    // Without a library only "HkImage" is known, and it gives the built-in text; another name is
    // an error and writes nothing.
    if (!module) {
        if (std::strcmp(name, "HkImage") != 0)
            return -1;
        return appendText(path, vxImageProcedureText(), false);
    }
    auto entry = reinterpret_cast<APsmResourceEntry>(GetProcAddress(module, kPsmResourceEntry));
    std::size_t size = 0;
    const char* bytes = entry ? entry(name, &size) : nullptr;
    // A missing entry point, an unknown resource or one above 16 MiB (16,777,216 bytes) gives -1
    // before the file is touched.
    if (!bytes || size > (16u << 20))
        return -1;
    // The length is passed along, so the resource needs no terminating zero.
    return appendText(path, std::string(bytes, size), false);
}

int PMStreamImageProcedures(const char* path)
{
    // Gives the same result as PMStreamResource with a null module and "HkImage".
    return appendText(path, vxImageProcedureText(), false);
}
