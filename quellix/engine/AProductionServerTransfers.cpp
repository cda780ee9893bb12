// The files clients send: blocks written into a setup's job folder, queued as jobs when complete,
// and local files moved in.

#include "quellix/engine/AProductionServer.h"

#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/records/ACMJobCommInfo.h"
#include "quellix/records/ACMJobPrintInfo.h"
#include "quellix/records/ACMJobSettingInfo.h"
#include "quellix/records/ACMRecordLayouts.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/ACMSendFileStartInfo.h"
#include "quellix/records/ACMSendLocalJob.h"
#include "win/WinFile.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

// An empty name and a missing database give the same null as an unknown setup, so callers need a
// single test and refuse the message on null.
ASetup* setupNamed(const std::string& name)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && !name.empty() ? db->GetSetup(name.c_str()) : nullptr;
}

// Job numbers start above 0: a record whose file has not become a job holds -1 and gives null
// here, without a question to the database. The caller must be ready for null even for a positive
// id.
AJob* jobWithId(int32_t id)
{
    AJobDatabase* db = gCoreJobDB;
    return db && id > 0 ? db->GetJob(static_cast<uint32_t>(id)) : nullptr;
}

// The separator is added only when the folder lacks one, so "C:\jobs" and "C:\jobs\" both give
// "C:\jobs\a.job". An empty folder gives the bare name. The name is not checked here;
// SendFileStart, SendFileData, SendPreview and SendJobInfo pass it through IsPlainName first.
AString joinPath(const AString& folder, const std::string& name)
{
    AString path = folder;
    if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != '\\')
        path += "\\";
    path += name.c_str();
    return path;
}

// Asks about the entry itself and follows no link, so a link whose target is gone still counts as
// taken. Every lstat error, not only a missing file, reads as "not there"; openTransfer and
// copyIntoJobFolder therefore create with O_EXCL and do not rely on this answer.
bool exists(const AString& path)
{
    struct stat st {
    };
    return ::lstat(vxHostPath(path.c_str()).c_str(), &st) == 0;
}

void startJob(AJob* job)
{
    job->SetSendingMode(2);
    job->Start();
}

// Records a start without calling Start: only the status and the done mode change. The callers
// pass AJob::kStarted for the leading job and 1 for the second job that goes with it. The last
// parameter has no effect.
void markStarted(AJob* job, int status, bool startFlag)
{
    (void)startFlag;
    job->SetJobStatus(status, 1);
    job->JobCommonInfo().doneMode = 1;
}

// Used for a job that is to wait: each file MoveToJobFolder queues, and received files whose flags
// ask for it. SendLocalJob may start such a job afterwards.
void holdJob(AJob* job)
{
    job->SetSendingMode(8);
    job->ChangeStatus(1, 1);
}

// Touches only the first tile of the first page. A job without pages, or whose first page has no
// tiles, is left as it is, so this can be called right after the job is made.
void clearCutMarker(AJob* job)
{
    AJobCommonInfo& info = job->JobCommonInfo();
    if (!info.pages.empty() && !info.pages.front().tiles.empty())
        info.pages.front().tiles.front().tileValue2 = 0;
}

// The job type is a set of bits, so this tests one bit and not the whole value: types 2 and 3 both
// pass. finishLastBlock tests bit 1 for a cut job in the same way.
bool isPrintJob(const AJob* job)
{
    return (job->GetJobType() & 2) != 0;
}

void broadcastStatus(AJob* job)
{
    // The pointer is loaded once, so the null test and the call use the same value. Without a
    // broadcaster the change is simply not announced.
    if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
        b->Broadcast(kBroadcastUpdateJobStatus, job->GetJobId(), static_cast<uint32_t>(job->GetJobStatus()),
                     1);
}

// Splits a file name at its last "." (no extension: empty).
void splitName(const std::string& name, std::string& base, std::string& ext)
{
    // The last dot decides: "a.b.job" gives "a.b" and "job", and ".job" gives an empty base and
    // "job". Both "a" and "a." give an empty extension, so a caller that must rebuild the name
    // looks for the dot itself.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// The pages and tiles of a job's settings, field by field; false when memory cannot be had.
bool takePages(const ACMJobCommInfo& comm, AJobCommonInfo& info)
{
    try {
        // The pages are built aside and swapped in only when complete, so a failed allocation
        // leaves the job's present pages untouched. A negative count from the message is taken as
        // 0 and results in an empty list.
        std::vector<APageInfo> pages(static_cast<size_t>(std::max(comm.GetPageCount(), 0)));
        for (int32_t p = 0; p < comm.GetPageCount(); ++p) {
            const uint8_t* entry = comm.PageEntry(p);
            APageInfo& page = pages[static_cast<size_t>(p)];
            // The order here is the order in the message, which runs top, right, left, bottom. The
            // eight doubles fill bytes 4 to 67 of the entry (the last starts at 4 + 8 * 7 = 60),
            // and the integers follow from 68. Reordering this table would swap the page's edges.
            double* box[8] = {&page.top,   &page.right,  &page.left,       &page.bottom,
                              &page.width, &page.height, &page.pageValue1, &page.pageValue2};
            for (size_t i = 0; i < 8; ++i)
                *box[i] = vxGetField<double>(entry, 4 + 8 * i);
            page.pageValue3 = vxGetField<int32_t>(entry, 68);
            page.pageValue4 = vxGetField<int32_t>(entry, 72);
            // These three travel as 32-bit integers but are kept in 16 bits; a value outside that
            // range loses its upper half.
            page.pageShort1 = static_cast<int16_t>(vxGetField<int32_t>(entry, 76));
            page.pageShort2 = static_cast<int16_t>(vxGetField<int32_t>(entry, 80));
            page.pageShort3 = static_cast<int16_t>(vxGetField<int32_t>(entry, 84));
            const int32_t tiles = comm.GetTileCount(p);
            // Sized before the loop fills it by index. The loop runs to the same count, so a
            // negative count gives no tiles and no pass through the loop.
            page.tiles.assign(static_cast<size_t>(std::max(tiles, 0)), ATileInfo());
            for (int32_t t = 0; t < tiles; ++t) {
                const uint8_t* te = comm.TileEntry(p, t);
                ATileInfo& tile = page.tiles[static_cast<size_t>(t)];
                // Six doubles from byte 4 end at byte 52, where the tile's 32-bit fields begin,
                // one every 4 bytes up to 72.
                for (size_t i = 0; i < 6; ++i)
                    tile.tileBox[i] = vxGetField<double>(te, 4 + 8 * i);
                tile.tileFlags = vxGetField<uint32_t>(te, 52);
                tile.tileValue1 = vxGetField<uint32_t>(te, 56);
                tile.tileMulti = vxGetField<uint32_t>(te, 60);
                tile.tileValue2 = vxGetField<uint32_t>(te, 64);
                tile.tileNumber = vxGetField<uint32_t>(te, 68);
                tile.tileValue3 = vxGetField<uint32_t>(te, 72);
            }
        }
        info.pages.swap(pages);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Adapts a char array to the byte pointer vxSetText takes. Pass the size of the whole array as n,
// as the callers do with sizeof.
void copyText(char* to, size_t n, const std::string& text)
{
    vxSetText(reinterpret_cast<uint8_t*>(to), n, text);
}

// A job's print information from the settings' print part, under the rules of each field.
void takePrintInfo(const ACMJobPrintInfo& msg, AJobPrintInfo& print)
{
    // The length is that of the job's own field, so the block returned by DriverOptions must hold
    // at least that many bytes.
    std::memcpy(print.driverOptions, msg.DriverOptions(), sizeof print.driverOptions);
    print.printString = msg.GetPrintString().c_str();
    // Many fields have a value that means "not given" and leaves the job's own value in place, and
    // it differs by field: below 0 for the two print values, 0 for the first two words, -1 for the
    // next two, below 0 again for the last two. A word of 0 is thus ignored at index 0 but stored
    // at index 2.
    if (msg.GetPrintValue1() >= 0)
        print.printValue1 = msg.GetPrintValue1();
    if (msg.GetPrintValue2() >= 0)
        print.printValue2 = msg.GetPrintValue2();
    if (msg.GetPrintWord(0) != 0)
        print.printWord1 = static_cast<uint16_t>(msg.GetPrintWord(0));
    if (msg.GetPrintWord(1) != 0)
        print.printWord2 = static_cast<uint16_t>(msg.GetPrintWord(1));
    if (msg.GetPrintWord(2) != -1)
        print.separationMask = static_cast<int16_t>(msg.GetPrintWord(2));
    if (msg.GetPrintWord(3) != -1)
        print.printShort1 = static_cast<int16_t>(msg.GetPrintWord(3));
    if (msg.GetPrintWord(4) >= 0)
        print.printShort2 = static_cast<int16_t>(msg.GetPrintWord(4));
    if (msg.GetPrintWord(5) >= 0)
        print.printShort3 = static_cast<int16_t>(msg.GetPrintWord(5));
    if (msg.GetLabelFlags() != -1)
        print.label.labelFlags = static_cast<uint32_t>(msg.GetLabelFlags());
    ARipOpt& rip = print.ripOptions;
    const uint8_t* block = msg.OutputBlock();
    // The order matches the order of the names in the block. They take 256 bytes each from byte 4,
    // so the third starts at 4 + 2 * 256 = 516 and the fifth ends at 1284. An empty name in the
    // message replaces the job's name too.
    AString* names[5] = {&rip.cmykProfile, &rip.rgbProfile, &rip.grayProfile, &rip.outputProfile,
                         &rip.densityCurve};
    for (size_t i = 0; i < 5; ++i)
        *names[i] = vxGetText(block + 4 + 256 * i, 256).c_str();
    // The doubles start where the names end. Up to the color mode at byte 1396 there are 112
    // bytes, room for 14 of them, which bounds kSlots for this layout.
    for (size_t i = 0; i < static_cast<size_t>(ARipOpt::kSlots); ++i)
        rip.colorOpts[i].colorAdjust = vxGetField<double>(block, 1284 + 8 * i);
    rip.colorCalibration = vxGetField<int32_t>(block, 1400);
    rip.ripFlags = vxGetField<int16_t>(block, 1408);
    // From here -1 keeps the job's value, while the calibration and the flags just above are
    // always overwritten, whatever they hold.
    if (vxGetField<int32_t>(block, 1396) != -1)
        rip.colorMode = vxGetField<int32_t>(block, 1396);
    if (vxGetField<int16_t>(block, 1404) != -1)
        rip.ditherType = vxGetField<int16_t>(block, 1404);
    if (vxGetField<int16_t>(block, 1406) != -1)
        rip.renderingIntent = vxGetField<int16_t>(block, 1406);
    if (vxGetField<int16_t>(block, 1416) != -1)
        rip.screenFlags = vxGetField<int16_t>(block, 1416);
    // Fills the same colorOpts slots that received their adjust values above, so kScreenEntryCount
    // must not exceed the number of slots. The function name and the frequency are always
    // replaced; an angle of -1 keeps the slot's angle.
    for (size_t i = 0; i < ACMRecordLayouts::kScreenEntryCount; ++i) {
        const uint8_t* entry = block + 1420 + ACMRecordLayouts::kScreenEntrySize * i;
        ANewColorOpt& opt = rip.colorOpts[i];
        copyText(opt.spotFunction, sizeof opt.spotFunction, vxGetText(entry + 4, 128));
        opt.frequency = vxGetField<float>(entry, 132);
        if (vxGetField<float>(entry, 136) != -1.0f)
            opt.angle = vxGetField<float>(entry, 136);
    }
    rip.adjustValue1 = msg.GetAdjustValue1();
    rip.adjustValue2 = msg.GetAdjustValue2();
    rip.listColorMode = msg.GetListColorMode();
    // Only a message with colors replaces the list; a count of 0 keeps the list the job has. The
    // new list is filled aside and swapped in whole, so the job does not hold a half-read one.
    if (msg.GetColorCount() > 0) {
        std::vector<ANewColorOpt> list(static_cast<size_t>(msg.GetColorCount()));
        for (int32_t i = 0; i < msg.GetColorCount(); ++i) {
            const uint8_t* r = msg.ColorRecord(i);
            ANewColorOpt& opt = list[static_cast<size_t>(i)];
            // Within a color record each offset is the end of the field before: the text fills
            // bytes 0 to 127, two floats and an integer follow to 140, the double ends at 148. The
            // last field starts at 424, so a record must have at least 428 bytes.
            copyText(opt.spotFunction, sizeof opt.spotFunction, vxGetText(r, 128));
            opt.frequency = vxGetField<float>(r, 128);
            opt.angle = vxGetField<float>(r, 132);
            opt.colorantIndex = vxGetField<int32_t>(r, 136);
            opt.colorAdjust = vxGetField<double>(r, 140);
            opt.optionValue = vxGetField<int32_t>(r, 148);
            opt.version = vxGetField<int32_t>(r, 152);
            copyText(opt.optionText, sizeof opt.optionText, vxGetText(r + 156, 128));
            AColorModeEntry& mode = opt.colorModeEntry;
            copyText(mode.colorantName, sizeof mode.colorantName, vxGetText(r + 284, 64));
            copyText(mode.keyName, sizeof mode.keyName, vxGetText(r + 348, 64));
            mode.isSpotColor = vxGetField<int32_t>(r, 412);
            mode.enabled = vxGetField<int32_t>(r, 416);
            mode.bitsPerColor = vxGetField<int32_t>(r, 420);
            mode.entryValue = vxGetField<uint32_t>(r, 424);
        }
        rip.colorList.swap(list);
    }
}

// True when the peer has this process's rights (the same user, or root talking to a service of
// another user): what it names, it could take itself.
bool sameRights(const ACommPeerCredentials& peer)
{
    // With the service running as user 1000, peers 1000 and 0 pass. With the service running as
    // root only root passes, and every other user goes through runAsPeer.
    return peer.uid == ::geteuid() || (::geteuid() != 0 && peer.uid == 0);
}

// Runs `work` on a thread of its own whose file-system user and groups are the peer's, so the
// kernel checks each access as for the peer (every folder on the way included); nothing else of
// the process runs with them, and they end with the thread. False when they could not be taken.
bool runAsPeer(const ACommPeerCredentials& peer, const std::function<void()>& work)
{
    // Written by the worker and read only after join, so it needs no lock. It tells whether the
    // peer's identity was taken, not whether the work succeeded; the work reports its own result
    // through what it captures.
    bool ok = false;
    std::thread worker([&] {
        // A peer without a group list gets its primary group alone. The list is always set, since
        // the thread would otherwise keep the process's own supplementary groups and could open
        // files through them.
        std::vector<gid_t> groups = peer.groups;
        if (groups.empty())
            groups.push_back(peer.gid);
        // The system calls themselves: the C library's wrappers would change every thread.
        if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
            return;
        ::syscall(SYS_setfsgid, peer.gid);
        ::syscall(SYS_setfsuid, peer.uid);
        // setfsuid and setfsgid do not report failure; they return the id in force before the
        // call. Asking again with -1, which is no valid id, changes nothing and returns the
        // present one, so this confirms that both ids took hold before any work runs.
        if (static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) != peer.uid ||
            static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != peer.gid)
            return;
        ok = true;
        work();
    });
    // The caller waits here, so the work may capture the caller's locals by reference. It also
    // means that a slow file system holds up the calling thread.
    worker.join();
    return ok;
}

// Opens a file for reading as the peer could: no link followed at its end, no wait on a pipe.
int openAsPeer(const std::string& path, const ACommPeerCredentials& peer, int* error)
{
    int fd = -1;
    *error = EPERM;
    // If the identity could not be taken the work does not run, and the caller gets -1 with the
    // EPERM set beforehand.
    runAsPeer(peer, [&] {
        // Rights are checked when the file is opened, and descriptors belong to the whole process.
        // The caller can therefore read from this one on its own thread after the worker has
        // ended.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        *error = fd < 0 ? errno : 0;
    });
    return fd;
}

// Removes the peer's file as the peer would, when the path still names the file read.
void removeAsPeer(const std::string& path, const ACommPeerCredentials& peer, const struct stat& read)
{
    runAsPeer(peer, [&] {
        struct stat now {
        };
        // Device and inode together identify a file, so a different file put under the same path
        // since the copy is left in place. The result of the removal is not reported: when it
        // fails the source stays where it is and the copy in the job folder still counts.
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == read.st_dev && now.st_ino == read.st_ino)
            ::unlink(path.c_str());
    });
}

// Copies an open file into a new file of the job folder, locked while it is written so that no
// scan takes it in part. On failure nothing is left.
bool copyIntoJobFolder(int in, const AString& target)
{
    const std::string host = vxHostPath(target.c_str());
    // O_EXCL makes the call fail when the name exists. This matters for the clean-up too: the
    // unlink at the end is reached only for a file created here, and never removes somebody
    // else's.
    const int out = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return false;
    bool ok = ::flock(out, LOCK_EX | LOCK_NB) == 0;
    // Without the lock the buffer stays empty and the loop is skipped; control goes straight to
    // the clean-up that removes the new file.
    std::vector<char> buffer(ok ? 256 * 1024 : 0);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        size_t done = 0;
        // A write may take less than it was given: of 1000 bytes it may accept 600, and the next
        // pass offers the remaining 400 from where it stopped. A result of 0 counts as a failure,
        // otherwise the loop might never end.
        while (ok && done < static_cast<size_t>(n)) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n) - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += static_cast<size_t>(w);
        }
    }
    // Some file systems report a failed write only at close, so an error here also counts as an
    // incomplete copy. Closing also gives up the lock, which is why it comes after the last write.
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(host.c_str());
    return ok;
}

} // namespace

bool AProductionServer::IsPlainName(const std::string& name)
{
    // The limit is 255 bytes, the usual longest name of a Linux file system, not 255 characters.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters. Through the cast the bytes of a UTF-8 name such as 0xC3 0xA9 are accepted.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// Compares without regard to case, as Windows paths do, and goes through finished records as well
// as open ones. A caller that needs a file still arriving must test fd itself. The pointer is
// valid until removeTransfer drops the record.
ATransferRecord* AProductionServer::findTransfer(const AString& path)
{
    for (auto& record : m_transfers)
        if (record->path.CompareNoCase(path.c_str()) == 0)
            return record.get();
    return nullptr;
}

// The records are asked as well as the disk, because they also match a name that differs only in
// case and a finished file that has since left the folder. Reusing such a name would make later
// settings and previews find the wrong job.
bool AProductionServer::nameTaken(const AString& path)
{
    return exists(path) || findTransfer(path) != nullptr;
}

AString AProductionServer::chooseName(const AString& folder, const std::string& proposed)
{
    AString path = joinPath(folder, proposed);
    if (!nameTaken(path))
        return path;
    std::string base, ext;
    splitName(proposed, base, ext);
    // With "plot.job" taken the candidates are "plot_1.job", "plot_2.job" and so on up to 99999;
    // "README" becomes "README_1". The dot is looked for in the proposed name because "a." has an
    // empty extension but must keep its dot. An empty result means that no name was free.
    for (unsigned n = 1; n < 100000; ++n) {
        std::string name = base + "_" + std::to_string(n);
        if (!ext.empty() || proposed.find('.') != std::string::npos)
            name += "." + ext;
        path = joinPath(folder, name);
        if (!nameTaken(path))
            return path;
    }
    return AString();
}

size_t AProductionServer::transfersOf(const void* client) const
{
    // Counts files still being written, previews included. Finished records have fd -1 and do not
    // use up the client's limit.
    size_t n = 0;
    for (const auto& record : m_transfers)
        if (record->client == client && record->fd >= 0)
            ++n;
    return n;
}

void AProductionServer::trimFinished(const void* client)
{
    // The records of finished files stay so that later settings and previews find their jobs; a
    // client keeps the latest kMaxFinishedPerClient of them.
    size_t finished = 0;
    for (const auto& record : m_transfers)
        if (record->client == client && record->fd < 0)
            ++finished;
    // Records are appended as files are opened, so going from the front drops the oldest first.
    // After a removal the next record moves to index i, so i advances only when nothing was
    // removed. Records still tied to a companion are counted but kept, since the companion needs
    // their job number.
    for (size_t i = 0; i < m_transfers.size() && finished > kMaxFinishedPerClient;) {
        ATransferRecord* record = m_transfers[i].get();
        if (record->client == client && record->fd < 0 && !record->partner) {
            removeTransfer(record, false, false);
            --finished;
        } else {
            ++i;
        }
    }
}

int AProductionServer::openTransfer(const AString& path, const void* client, bool preview,
                                    ATransferRecord** out)
{
    const std::string host = vxHostPath(path.c_str());
    // Never over an existing file; the lock tells the hot-folder scan the file is still arriving.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    // The lock attempt does not wait. If it fails, the file just created is removed again, so a
    // refused start leaves no empty file for the scan.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(host.c_str());
        return 0;
    }
    // The list owns the record and the caller gets a plain pointer to it. The pointer survives
    // growth of the list, as the record itself does not move, but not a call of removeTransfer on
    // it.
    auto record = std::make_unique<ATransferRecord>();
    record->fd = fd;
    record->path = path;
    record->client = client;
    record->preview = preview;
    *out = record.get();
    m_transfers.push_back(std::move(record));
    return 1;
}

// Takes a record out of the list and frees it, so the caller must not use the pointer afterwards.
// Closing the descriptor also ends the file's lock. The file itself stays unless deleteFile is
// set.
void AProductionServer::removeTransfer(ATransferRecord* record, bool withPartner, bool deleteFile)
{
    if (!record)
        return;
    // Remembered first, because the record no longer exists after the erase below. The link is
    // cleared on both sides so that the companion is not left with a pointer to a freed record.
    ATransferRecord* partner = record->partner;
    if (partner)
        partner->partner = nullptr;
    record->partner = nullptr;
    if (record->fd >= 0) {
        ::close(record->fd);
        record->fd = -1;
    }
    if (deleteFile)
        ::unlink(vxHostPath(record->path.c_str()).c_str());
    for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it)
        if (it->get() == record) {
            m_transfers.erase(it);
            break;
        }
    // The companion's link is already null, so this goes one level deep and stops. Its file is
    // deleted only when it is still arriving; a finished one may already belong to a job.
    if (withPartner && partner)
        removeTransfer(partner, false, deleteFile && partner->fd >= 0);
}

void AProductionServer::DropClientTransfers(const void* client)
{
    // Goes backwards because each removal shifts the later entries down. Companions are not
    // removed along with a record; they are unlinked and dropped when their own turn comes.
    for (size_t i = m_transfers.size(); i-- > 0;) {
        if (i >= m_transfers.size())
            continue;
        ATransferRecord* record = m_transfers[i].get();
        if (record->client != client)
            continue;
        if (record->fd >= 0)
            removeTransfer(record, false, true); // still arriving: the partial file goes
        else
            removeTransfer(record, false, false); // complete (a job holds it): only the record
    }
}

int AProductionServer::SendFileStart(ACMSendFileStartInfo& msg, const void* client)
{
    const std::string name = msg.GetFileName();
    ASetup* setup = setupNamed(msg.GetSetupName());
    if (!setup)
        return refuse("no setup is named \"" + msg.GetSetupName() + "\"");
    if (!IsPlainName(name))
        return refuse("the file name is not a plain name");
    // Everything about the second file is checked before the first is opened, so a refusal up to
    // the limit test leaves nothing on disk to undo.
    const bool second = msg.GetSecondFile() != 0;
    ASetup* setup2 = nullptr;
    const std::string name2 = msg.GetFileName2();
    if (second) {
        setup2 = setupNamed(msg.GetSetupName2());
        if (!setup2)
            return refuse("no setup is named \"" + msg.GetSetupName2() + "\"");
        if (!IsPlainName(name2))
            return refuse("the second file name is not a plain name");
    }
    // A pair needs two places at once: with 14 files open it still fits, since 14 + 2 = 16, while
    // with 15 it is refused and a single file is accepted.
    if (transfersOf(client) + (second ? 2 : 1) > kMaxTransfersPerClient)
        return refuse("the client has " + std::to_string(kMaxTransfersPerClient) + " files open already");
    trimFinished(client);
    const AString path = chooseName(setup->GetFolder(), name);
    ATransferRecord* first = nullptr;
    if (path.IsEmpty() || !openTransfer(path, client, false, &first))
        return refuse("no file could be opened in the job folder for " + name);
    if (second) {
        // Chosen only after the first file is open. When both parts name the same file in the same
        // folder, the second one sees the first as taken and gets "_1" instead of colliding with
        // it.
        const AString path2 = chooseName(setup2->GetFolder(), name2);
        ATransferRecord* other = nullptr;
        if (path2.IsEmpty() || !openTransfer(path2, client, false, &other)) {
            // Either both files are open or neither is: the first, still empty, is deleted
            // together with its record.
            removeTransfer(first, false, true);
            return refuse("no file could be opened in the job folder for " + name2);
        }
        // Linked both ways, so that whichever part finishes later can reach the job of the other
        // through its record, and the removal of one can clear the link in the other.
        first->partner = other;
        other->partner = first;
        const int slash = path2.ReverseFind('\\');
        msg.SetFileName2(path2.Mid(slash + 1).c_str());
    }
    const int slash = path.ReverseFind('\\');
    // The message goes back with the name actually used, which can differ from the one proposed.
    // The client must send its blocks under this name, as SendFileData finds the transfer by it.
    msg.SetFileName(path.Mid(slash + 1).c_str());
    return 1;
}

// After a 0 the record is gone, so callers return at once without touching it. A block of 0 bytes
// is valid and writes nothing, which lets a client end a file with an empty last block.
int AProductionServer::appendBlock(ATransferRecord* record, const ACMSendFileDataInfo& msg)
{
    const int32_t count = msg.GetByteCount();
    // The count is the client's: outside the data block the transfer is dropped.
    if (count < 0 || static_cast<uint32_t>(count) > ACMSendFileDataInfo::kDataMax || record->fd < 0) {
        removeTransfer(record, false, true);
        return refuse("a block count of " + std::to_string(count) + " bytes; the file is dropped");
    }
    const uint8_t* data = msg.Data();
    size_t done = 0;
    // Continues after a partial write from where it stopped, and after an interrupted one
    // unchanged. Blocks carry no position that is read here, so they must come in file order.
    while (done < static_cast<size_t>(count)) {
        const ssize_t n = ::write(record->fd, data + done, static_cast<size_t>(count) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done < static_cast<size_t>(count)) {
        removeTransfer(record, false, true);
        return refuse("the block could not be written; the file is dropped");
    }
    return 1;
}

int AProductionServer::SendFileData(const ACMSendFileDataInfo& msg)
{
    ASetup* setup = setupNamed(msg.GetSetupName());
    const std::string name = msg.GetFileName();
    if (!setup)
        return refuse("no setup is named \"" + msg.GetSetupName() + "\"");
    if (!IsPlainName(name))
        return refuse("the file name is not a plain name");
    ATransferRecord* record = findTransfer(joinPath(setup->GetFolder(), name));
    // A finished file still has a record, so fd decides whether it can take more data. Preview
    // records are refused here because their blocks go through SendPreview.
    if (!record || record->fd < 0 || record->preview)
        return refuse("no file \"" + name + "\" is arriving");
    const int32_t flags = msg.GetFlags();
    // Tested before the data is looked at, so a cancel needs no valid block. It ends this file
    // only; a companion goes on arriving, no longer linked to it.
    if (flags & ACMSendFileDataInfo::kFlagCancel) {
        removeTransfer(record, false, true);
        return 1;
    }
    if (!appendBlock(record, msg))
        return 0;
    if (!(flags & ACMSendFileDataInfo::kFlagLast))
        return 1;
    return finishLastBlock(setup, record, flags);
}

int AProductionServer::finishLastBlock(ASetup* setup, ATransferRecord* record, int32_t flags)
{
    // Closing releases the lock: the file is complete.
    ::close(record->fd);
    // Marks the record as finished. From here it counts for trimFinished instead of the open
    // limit, and removeTransfer will not close the same descriptor number twice.
    record->fd = -1;
    if (!setup->TakeScanBusy(kBusyWaitMs)) {
        // A scan holds the folder: the file is complete and unlocked, so the scan takes it in.
        std::fprintf(stderr, "production server: %s left to the hot-folder scan\n", record->path.c_str());
        // No job number is known for a file the scan takes in, so the record would be of no use to
        // later settings or previews. The message still counts as done.
        removeTransfer(record, false, false);
        return 1;
    }
    // Gives the scan flag back on every return below, of which there are many. It stays taken
    // until the job is set up, which keeps this server and a scan from queueing the same file
    // twice.
    struct Release {
        ASetup* setup;
        ~Release() { setup->ReleaseScanBusy(); }
    } release{setup};

    if (flags & ACMSendFileDataInfo::kFlagContour) {
        // The companion has a job number only after its own last block was handled, so the print
        // file must be completed before the contour file. The contour does not become a job of its
        // own; its path is attached to the print job.
        AJob* printJob = record->partner ? jobWithId(record->partner->jobId) : nullptr;
        if (!printJob || !isPrintJob(printJob)) {
            removeTransfer(record, false, false);
            return 0;
        }
        // The contour file becomes the print job's cut part.
        if (auto* print = dynamic_cast<APrintJob*>(printJob))
            print->AttachContourJob(record->path.c_str(), 1);
        if (flags & ACMSendFileDataInfo::kFlagJobFlags16)
            printJob->JobCommonInfo().jobFlags = 16;
        else if (flags & ACMSendFileDataInfo::kFlagJobFlags8)
            printJob->JobCommonInfo().jobFlags = 8;
        if (flags & ACMSendFileDataInfo::kFlagStart)
            startJob(printJob);
        else if (flags & ACMSendFileDataInfo::kFlagMarkStarted)
            markStarted(printJob, AJob::kStarted, true);
        // Both records go, so settings or a preview sent later under the print file's name no
        // longer find its job. Both files stay on disk.
        removeTransfer(record, true, false);
        return 1;
    }

    AJobDatabase* db = gCoreJobDB;
    const AString setupName = setup->GetSetupName();
    // Saved with the job table at the next periodic check, as files the hot folders take in are:
    // a save per received file would make the owner thread write the whole table each time.
    AJob* job = db ? db->AddaJobDeferred(record->path.c_str(), setupName.c_str(), 1, 0) : nullptr;
    if (!job) {
        removeTransfer(record, false, false);
        return 1;
    }
    // From here SendJobInfo and SendPreview can find the job by the file name, for as long as the
    // record is kept.
    record->jobId = static_cast<int32_t>(job->GetJobId());
    // The second job of a pair. A print job is held and keeps its record; any other job is tied to
    // the first part's job, which must exist by now. The start flags then act on that first job,
    // not on the one just received.
    if (flags & ACMSendFileDataInfo::kFlagSecondJob) {
        if (isPrintJob(job)) {
            holdJob(job);
        } else {
            clearCutMarker(job);
            AJob* partnerJob = record->partner ? jobWithId(record->partner->jobId) : nullptr;
            if (!partnerJob) {
                removeTransfer(record, false, false);
                return 0;
            }
            partnerJob->AssociateJob(job->GetJobId());
            partnerJob->JobCommonInfo().jobFlags = 8;
            removeTransfer(record, false, false);
            if (flags & ACMSendFileDataInfo::kFlagStart) {
                startJob(partnerJob);
            } else if (flags & ACMSendFileDataInfo::kFlagMarkStarted) {
                markStarted(partnerJob, AJob::kStarted, true);
                // The mask clears the bits 8 and 16 together (0x18 = 24). The 8 set a few lines
                // above becomes 0, while the job stays associated with its second part.
                partnerJob->JobCommonInfo().jobFlags &= static_cast<int16_t>(~0x18);
                markStarted(job, 1, false);
            }
        }
        if (flags & ACMSendFileDataInfo::kFlagJobFlags16)
            job->JobCommonInfo().jobFlags = 16;
        else if (flags & ACMSendFileDataInfo::kFlagJobFlags8)
            job->JobCommonInfo().jobFlags |= 0x8;
        return 1;
    }
    // Only print jobs keep their record, since SendPreview accepts no other kind. The job itself
    // was already made, so dropping the record does not affect it.
    if (job->GetJobType() & 1) { // a cut job
        removeTransfer(record, false, false);
        clearCutMarker(job);
    }
    // The flags are ranked: hold wins over all, queue-only then rules out a start, and start wins
    // over mark-started. With none of them the job stays as the database made it.
    if (flags & ACMSendFileDataInfo::kFlagHold)
        holdJob(job);
    else if (!(flags & ACMSendFileDataInfo::kFlagQueueOnly)) {
        if (flags & ACMSendFileDataInfo::kFlagStart)
            startJob(job);
        else if (flags & ACMSendFileDataInfo::kFlagMarkStarted)
            markStarted(job, AJob::kStarted, true);
    }
    return 1;
}

int AProductionServer::SendPreview(const ACMSendFileDataInfo& msg, const void* client)
{
    ASetup* setup = setupNamed(msg.GetSetupName());
    const std::string name = msg.GetFileName();
    if (!setup)
        return refuse("no setup is named \"" + msg.GetSetupName() + "\"");
    if (!IsPlainName(name))
        return refuse("the file name is not a plain name");
    // The name is that of the job file, not of the preview. The preview can come only after that
    // file has become a print job and while its record is kept.
    ATransferRecord* fileRecord = findTransfer(joinPath(setup->GetFolder(), name));
    AJob* job = fileRecord ? jobWithId(fileRecord->jobId) : nullptr;
    AString idFile;
    if (!job || !isPrintJob(job) || !job->GetJobIDFile(&idFile))
        return refuse("no print job of the file \"" + name + "\"");
    const AString previewPath = idFile + ".bmp";
    const int32_t flags = msg.GetFlags();
    ATransferRecord* record = findTransfer(previewPath);
    // This flag marks the first block of a preview. Blocks without it continue the ".part" file,
    // and are refused when none is open.
    if (flags & ACMSendFileDataInfo::kFlagPreview) {
        if (record) // a preview started again: the earlier one goes
            removeTransfer(record, false, true);
        record = nullptr;
        // The previous preview of the job is replaced by the new one once it is complete.
        const AString partial = previewPath + ".part";
        if (findTransfer(partial))
            removeTransfer(findTransfer(partial), false, true);
        if (transfersOf(client) + 1 > kMaxTransfersPerClient || !openTransfer(partial, client, true, &record))
            return 0;
    } else {
        record = findTransfer(previewPath + ".part");
        if (!record || record->fd < 0)
            return 0;
    }
    if (!appendBlock(record, msg))
        return 0;
    if (!(flags & ACMSendFileDataInfo::kFlagLast))
        return 1;
    ::close(record->fd);
    record->fd = -1;
    // The finished preview replaces the job's previous one whole.
    const bool moved =
        ::rename(vxHostPath(record->path.c_str()).c_str(), vxHostPath(previewPath.c_str()).c_str()) == 0;
    // The record still carries the ".part" path. After a successful rename nothing is left under
    // it, so it is deleted only when the rename failed.
    removeTransfer(record, false, !moved);
    if (!moved)
        return 0;
    if (flags & ACMSendFileDataInfo::kFlagHold)
        holdJob(job);
    else if (flags & ACMSendFileDataInfo::kFlagStart)
        startJob(job);
    else if (flags & ACMSendFileDataInfo::kFlagMarkStarted)
        markStarted(job, AJob::kStarted, true);
    return 1;
}

// Works on the job given, as MoveToJobFolder does with the one it has just queued, or finds the
// job through the transfer record of the file named in the message. The setup must exist in both
// cases.
int AProductionServer::SendJobInfo(const ACMJobSettingInfo& msg, AJob* job)
{
    auto& m = const_cast<ACMJobSettingInfo&>(msg);
    ASetup* setup = setupNamed(m.GetSetupName());
    if (!setup)
        return refuse("no setup is named \"" + m.GetSetupName() + "\"");
    if (!job) {
        const std::string name = m.GetFileName();
        if (!IsPlainName(name))
            return refuse("the file name is not a plain name");
        ATransferRecord* record = findTransfer(joinPath(setup->GetFolder(), name));
        job = record ? jobWithId(record->jobId) : nullptr;
    }
    if (!job)
        return refuse("no job of the file");
    if (isPrintJob(job))
        if (const ACMJobCommInfo* comm = m.CommInfo()) {
            AJobCommonInfo& info = job->JobCommonInfo();
            info.setupName = m.GetSetupName().c_str();
            info.jobString7 = comm->GetJobString7().c_str();
            info.outputFile = comm->GetOutputFile().c_str();
            info.manufacturerName = comm->GetManufacturerName().c_str();
            info.modelName = comm->GetModelName().c_str();
            info.jobString6 = comm->GetJobString6().c_str();
            std::memcpy(info.jobText2, comm->Body() + 1092, sizeof info.jobText2);
            double* firstSix[6] = {&info.resolutionH, &info.resolutionV, &info.scaledHeight,
                                   &info.scaledWidth, &info.mediaWidth,  &info.mediaHeight};
            double* lastSix[6] = {&info.tilingDistance, &info.copyGap,       &info.jobValue6,
                                  &info.jobValue7,      &info.centerOffsetV, &info.centerOffsetH};
            // The two groups differ at 0: the first six are sizes and resolutions, where 0 means
            // "not given", while for the last six 0 is a real value and replaces the job's. A
            // negative value leaves the field alone in both.
            for (int i = 0; i < 6; ++i) {
                if (comm->GetJobValue(i) > 0)
                    *firstSix[i] = comm->GetJobValue(i);
                if (comm->GetJobValue(6 + i) >= 0)
                    *lastSix[i] = comm->GetJobValue(6 + i);
            }
            if (comm->GetSubmitTime() >= 0)
                info.submitTime = comm->GetSubmitTime();
            if (comm->GetJobWord3() >= 0)
                info.jobWord3 = comm->GetJobWord3();
            const int32_t s[7] = {comm->GetJobSetting(0), comm->GetJobSetting(1), comm->GetJobSetting(2),
                                  comm->GetJobSetting(3), comm->GetJobSetting(4), comm->GetJobSetting(5),
                                  comm->GetJobSetting(6)};
            // For these seven settings -1 alone means "not given"; a 0 is stored. The start and
            // hold functions write some of the same fields, so settings that arrive later override
            // them.
            if (s[0] != -1)
                info.jobWord4 = static_cast<uint16_t>(s[0]);
            if (s[1] != -1)
                info.doneMode = static_cast<uint16_t>(s[1]);
            if (s[2] != -1)
                info.sendingMode = static_cast<uint16_t>(s[2]);
            if (s[3] != -1)
                info.jobType = static_cast<int16_t>(s[3]);
            if (s[4] != -1)
                info.fileKind = static_cast<int16_t>(s[4]);
            if (s[5] != -1)
                info.jobFlags = static_cast<int16_t>(s[5]);
            if (s[6] != -1)
                info.jobShort2 = static_cast<int16_t>(s[6]);
            info.jobCount = static_cast<uint32_t>(comm->GetJobCount());
            if (!takePages(*comm, info))
                return 0;
        }
    // Goes by the object's class and not by the type bits, which the settings above may just have
    // changed. Only an APrintJob has print information to fill.
    if (auto* printJob = dynamic_cast<APrintJob*>(job))
        if (const ACMJobPrintInfo* print = m.PrintInfo())
            takePrintInfo(*print, printJob->JobPrintInfo());
    // Sent after all fields are taken, so a listener that reads the job on this news finds the new
    // values.
    broadcastStatus(job);
    return 1;
}

int AProductionServer::MoveToJobFolder(AString& setupName, const AString& source,
                                       const ACMJobSettingInfo* settings, AJob** slot)
{
    // The user id equals the process's own, so sameRights is true and the file is moved directly;
    // the group list, which only runAsPeer reads, can stay empty.
    ACommPeerCredentials self;
    self.uid = ::geteuid();
    self.gid = ::getegid();
    return MoveToJobFolder(setupName, source, settings, slot, self);
}

// setupName goes in as the name of the setup and comes back as the final path of the file. Without
// a slot the file is only placed, not queued, which is how SendLocalJob delivers a contour file.
int AProductionServer::MoveToJobFolder(AString& setupName, const AString& source,
                                       const ACMJobSettingInfo* settings, AJob** slot,
                                       const ACommPeerCredentials& peer)
{
    ASetup* setup = setupNamed(setupName.c_str());
    if (!setup)
        return refuse("no setup is named \"" + std::string(setupName.c_str()) + "\"");
    if (source.IsEmpty())
        return refuse("no file was named");
    const std::string hostSource = vxHostPath(source.c_str());
    std::string name = source.c_str();
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    std::string base, ext;
    splitName(name, base, ext);
    // Three extensions are exchanged for those of the job files: "plot.www" becomes "plot.wjb".
    // The comparison is exact, so "plot.WWW" keeps its name. The new extension also decides at the
    // end whether the settings are applied.
    if (ext == "www")
        ext = "wjb";
    else if (ext == "jjj")
        ext = "job";
    else if (ext == "ppp")
        ext = "ps";
    const std::string finalName = name.find('.') == std::string::npos ? base : base + "." + ext;
    AString target;
    if (sameRights(peer)) {
        // The peer has this process's rights: the file moves as the peer could move it itself.
        // Only a regular file is taken (not a link, a pipe or a device).
        struct stat st {
        };
        if (::lstat(hostSource.c_str(), &st) != 0)
            return refuse("no file at " + hostSource);
        if (!S_ISREG(st.st_mode))
            return refuse(hostSource + " is not a regular file");
        AString sourceFolder = source.Left(static_cast<int>(source.GetLength() - name.size()));
        target = sourceFolder + finalName.c_str();
        // With an unchanged extension the target is the source itself, which exists, so a free
        // name in the job folder is chosen.
        if (exists(target)) {
            const AString chosen = chooseName(setup->GetFolder(), finalName);
            if (chosen.IsEmpty())
                return refuse("no free name in the job folder for " + finalName);
            target = chosen;
        }
        // The move never replaces a file that appeared meanwhile.
        if (!MoveFile(source.c_str(), target.c_str()))
            return refuse("the file could not be moved from " + hostSource);
    } else {
        // Another user: the file is read with the peer's own rights, and copied into the job
        // folder; only a file of the peer's own leaves its folder (removed as the peer would).
        if (::geteuid() != 0)
            return refuse("the file of user " + std::to_string(peer.uid) +
                          " cannot be read with that user's rights");
        int error = 0;
        const int in = openAsPeer(hostSource, peer, &error);
        if (in < 0)
            return refuse("user " + std::to_string(peer.uid) + " may not read " + hostSource + " (" +
                          std::strerror(error) + ")");
        struct stat st {
        };
        // Asks the open descriptor and not the path, so the file checked here is the one copied
        // below, even if the path has come to name another. The owner and identity read here also
        // decide on the removal.
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(in);
            return refuse(hostSource + " is not a regular file");
        }
        target = chooseName(setup->GetFolder(), finalName);
        if (target.IsEmpty()) {
            ::close(in);
            return refuse("no free name in the job folder for " + finalName);
        }
        const bool copied = copyIntoJobFolder(in, target);
        ::close(in);
        if (!copied)
            return refuse("the file could not be copied from " + hostSource);
        // Comes only after a complete copy, so a failure on the way leaves the peer's file where
        // it was. A file the peer can read but does not own is copied and left alone.
        if (st.st_uid == peer.uid)
            removeAsPeer(hostSource, peer, st);
    }
    AJob* job = nullptr;
    // When the scan flag is not free in time no job is made here, and a caller that passed a slot
    // gets a refusal below. The file stays in its place in that case.
    if (setup->TakeScanBusy(kBusyWaitMs)) {
        if (slot && gCoreJobDB)
            job = gCoreJobDB->AddaJobDeferred(target.c_str(), setupName.c_str(), 1, 0);
        setup->ReleaseScanBusy();
    }
    // Must follow the queueing above, which still needs the setup's name from this variable.
    setupName = target;
    if (!slot)
        return 1;
    *slot = job;
    if (!job)
        return refuse("the file did not become a job");
    // Every job made here begins held; SendLocalJob starts it afterwards if its flags say so. This
    // way a job cannot run before its settings and its second part are in place.
    holdJob(job);
    if (ext == "wjb") {
        if (settings)
            SendJobInfo(*settings, job);
    } else {
        clearCutMarker(job);
    }
    return 1;
}

int AProductionServer::SendLocalJob(const ACMSendLocalJob& msg, AClientSocket* sock, HCONV conv)
{
    // A file named by its path comes only over the local socket, whose peer the kernel names: a
    // computer name in a signature is no proof, so over TCP files arrive only as data.
    AClientSocket* client = FindClient(sock, conv);
    ACommPeerCredentials peer;
    if (!client || !client->IsLocal())
        return refuse("a file is named by its path only over the local socket; over TCP send it as data");
    if (!client->GetPeerCredentials(peer))
        return refuse("the local peer's credentials are not known");
    // The getters are called on a non-const reference; the message itself is only read here.
    auto& m = const_cast<ACMSendLocalJob&>(msg);
    const int32_t flags = m.GetFlags(0);
    AString name1 = m.GetSetupName(0).c_str();
    AJob* first = nullptr;
    // On success the first job is never null, because MoveToJobFolder refuses when a slot was
    // given and no job came of it. The code below relies on this.
    if (!MoveToJobFolder(name1, AString(m.GetPath(0).c_str()), m.Settings(0), &first, peer))
        return 0;
    AJob* second = nullptr;
    if (flags & ACMSendLocalJob::kFlagSecondPart) {
        const int32_t flags2 = m.GetFlags(1);
        // A contour part passes no slot, so it gets a path but no job and `second` stays null.
        // That null is what keeps the steps for a second job below from running.
        const bool contour = (flags2 & ACMSendLocalJob::kFlagPreview) != 0;
        AString name2 = m.GetSetupName(1).c_str();
        if (!MoveToJobFolder(name2, AString(m.GetPath(1).c_str()), m.Settings(1), contour ? nullptr : &second,
                             peer))
            return 0;
        if (flags & 0x4000) {
            first->JobCommonInfo().jobFlags = 16;
            if (second)
                second->JobCommonInfo().jobFlags = 16;
        } else if (flags & 0x8000) {
            first->JobCommonInfo().jobFlags = 8;
            if (second)
                second->JobCommonInfo().jobFlags = 8;
        }
        // name2 now holds the contour file's final path.
        if (auto* print = contour ? dynamic_cast<APrintJob*>(first) : nullptr)
            print->AttachContourJob(name2.c_str(), 1);
        if (second) {
            // For two real jobs the first ends with the flags 8 and the second with 16, whichever
            // of the two flags above was set.
            first->AssociateJob(second->GetJobId());
            first->JobCommonInfo().jobFlags = 8;
            second->JobCommonInfo().jobFlags = 16;
        }
    }
    // Runs last, when both parts are joined. With neither flag the jobs remain held. Marking as
    // started clears the bits 8 and 16 from the first job, as finishLastBlock does for a received
    // pair.
    if (flags & 0x100) {
        startJob(first);
    } else if (flags & 0x400) {
        markStarted(first, AJob::kStarted, true);
        if (second) {
            first->JobCommonInfo().jobFlags &= static_cast<int16_t>(~0x18);
            markStarted(second, 1, false);
        }
    }
    return 1;
}
