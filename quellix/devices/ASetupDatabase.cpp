#include "quellix/devices/ASetupDatabase.h"

#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/records/QuellixProtocol.h"
#include "quellix/records/RecordText.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "win/WinChangeNotify.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"
#include "win/WinSync.h"
#include "win/WinThread.h"

#include <algorithm>
#include <memory>

ASetupDatabase* gCoreSetupDB = nullptr;

ASetupDatabase* GetSetupDatabase()
{
    return gCoreSetupDB;
}

namespace
{

// How long a watcher waits for its stop event before it looks at the folders it cannot wait on
// (more than the wait can take at once).
constexpr DWORD kWatcherPollMs = 250;

bool isPrinterType(int16_t type)
{
    return (type & 2) != 0;
}

// The folder without a trailing backslash, upper-cased, for comparisons.
AString folderKey(AString folder)
{
    while (folder.GetLength() > 1 && folder.GetAt(folder.GetLength() - 1) == '\\')
        folder = folder.Left(folder.GetLength() - 1);
    folder.MakeUpper();
    return folder;
}

// True when `folder` lies strictly below `root` (Windows paths, without case).
bool strictlyBelow(const AString& folder, const AString& root)
{
    const AString f = folderKey(folder);
    const AString r = folderKey(root);
    if (r.IsEmpty() || f.GetLength() <= r.GetLength() + 1)
        return false;
    return f.Left(r.GetLength()) == r && f.GetAt(r.GetLength()) == '\\';
}

} // namespace

ASetupDatabase::ASetupDatabase() = default;

ASetupDatabase::~ASetupDatabase()
{
    TerminateNotifyThread();
    JoinShareThreads();
    DeleteAllSetups();
}

// ---------------------------------------------------------------------------------------------
// The ring

int ASetupDatabase::insertSetup(ASetup* setup)
{
    if (!setup)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    if (!m_head) {
        setup->m_next = setup;
        setup->m_prev = setup;
        m_head = setup;
    } else {
        ASetup* last = m_head->m_prev;
        setup->m_next = m_head;
        setup->m_prev = last;
        last->m_next = setup;
        m_head->m_prev = setup;
    }
    ++m_count;
    return 1;
}

void ASetupDatabase::unlinkSetup(ASetup* setup)
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    if (setup->m_next == setup) {
        m_head = nullptr;
    } else {
        setup->m_prev->m_next = setup->m_next;
        setup->m_next->m_prev = setup->m_prev;
        if (m_head == setup)
            m_head = setup->m_next;
    }
    setup->m_next = setup->m_prev = nullptr;
    --m_count;
}

std::vector<ASetup*> ASetupDatabase::GetSetups() const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    std::vector<ASetup*> setups;
    if (ASetup* s = m_head) {
        do {
            setups.push_back(s);
            s = s->m_next;
        } while (s != m_head);
    }
    return setups;
}

// Lookups walk the ring under its lock, so a setup is not unlinked and destroyed under them.
ASetup* ASetupDatabase::GetSetup(unsigned short id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    for (ASetup* s : GetSetups())
        if (s->GetSetupID() == id)
            return s;
    return nullptr;
}

ASetup* ASetupDatabase::GetSetup(const char* name) const
{
    if (!name)
        return nullptr;
    // Every intake looks its setup up by name: the ring is walked in place and the names are
    // compared without copies.
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    if (ASetup* s = m_head) {
        do {
            if (s->HasSetupName(name))
                return s;
            s = s->m_next;
        } while (s != m_head);
    }
    return nullptr;
}

ASetup* ASetupDatabase::GetSetupHead() const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    return m_head;
}

int ASetupDatabase::GetCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    return m_count;
}

void ASetupDatabase::assignId(ASetup* setup)
{
    std::vector<bool> taken(65536, false);
    for (ASetup* s : GetSetups())
        taken[s->GetSetupID()] = true;
    for (unsigned id = kFirstId; id < 65535; ++id) {
        if (!taken[id]) {
            setup->setId(static_cast<uint16_t>(id));
            return;
        }
    }
    // Every id is taken: the setup keeps the one its record brought.
}

// ---------------------------------------------------------------------------------------------
// Adding and deleting

ASetup* ASetupDatabase::AddSetup(const ASetupCommonRec* record)
{
    if (!record)
        return nullptr;
    // Jobs and folders compare setup names without case, so two setups whose names differ only in
    // case would share their jobs: such a name counts as taken.
    for (ASetup* s : GetSetups())
        if (s->GetSetupName().CompareNoCase(record->setupName) == 0)
            return s;

    std::unique_ptr<ASetup> made;
    try {
        made.reset(vxCreateSetupOfType(record->setupType, record));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!made)
        return nullptr;
    ASetup* setup = made.get();
    if (!insertSetup(setup))
        return nullptr;
    made.release();

    CreateJobFolder(record->jobFolder);
    ShareFolder(setup);
    assignId(setup);
    NotifyFolder(-1);
    if (isPrinterType(record->setupType)) {
        ChangeInf();
        ChangeCfg();
    }
    SetActiveSetup(setup->GetSetupName().c_str(), 0);
    vxSetupServices().SavePreferences();
    return setup;
}

int ASetupDatabase::DeleteSetup(const char* name)
{
    ASetup* setup = GetSetup(name);
    return setup ? DeleteSetup(setup, 0) : 0;
}

int ASetupDatabase::DeleteSetup(ASetup* setup, int force)
{
    if (!setup)
        return 0;
    disableSetup(setup);
    const int status = setup->GetSetupStatus();
    if ((status & ASetup::kDeletePending) && !force)
        return 0;
    if (status & ASetup::kBusy) {
        // Deferred until the output ends: the mark is set and broadcast once, and the watchers of
        // the other setups go on watching meanwhile.
        if (!(status & ASetup::kDeletePending)) {
            setup->setRawStatus(status | ASetup::kDeletePending);
            vxSetupServices().Broadcast(kBroadcastUpdateSetup, setup->GetSetupID(),
                                        static_cast<uint32_t>(status | ASetup::kDeletePending), 0);
        }
        return 0;
    }
    // No watcher may hold the setup while it goes away.
    TerminateNotifyThread();
    unlinkSetup(setup);
    delete setup;
    NotifyFolder(1);
    ChangeInf();
    ChangeCfg();
    vxSetupServices().SavePreferences();
    return 1;
}

void ASetupDatabase::DeleteAllSetups()
{
    TerminateNotifyThread();
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    while (m_head) {
        ASetup* s = m_head;
        unlinkSetup(s);
        delete s;
    }
}

// ---------------------------------------------------------------------------------------------
// Job folders

int ASetupDatabase::CreateJobFolder(AString folder)
{
    if (!(vxSetupServices().ServiceFlags() & kServiceCreateFolders))
        return 1;
    if (folder.Find('\\') < 0)
        return 0;
    for (int at = folder.Find('\\'); at >= 0; at = folder.Find('\\', at + 1))
        if (at > 0)
            CreateDirectory(folder.Left(at).c_str(), nullptr);
    CreateDirectory(folder.c_str(), nullptr);
    return 1;
}

int ASetupDatabase::RemoveJobFolder(const char* name)
{
    ASetup* setup = GetSetup(name);
    if (!setup)
        return 0;
    const AString folder = setup->GetFolder();
    if (folder.IsEmpty())
        return 1;
    // A folder another setup also uses stays as it is (its files are that setup's jobs); only
    // this setup's share of it ends.
    for (ASetup* other : GetSetups()) {
        if (other != setup && folderKey(other->GetFolder()) == folderKey(folder)) {
            UnShareFolder(setup);
            return 1;
        }
    }
    UnShareFolder(setup);
    // Only folders below the preferences' job folder are the core's to remove: one the user chose
    // elsewhere (and the folders above it) stay with their files.
    const AString root = vxSetupServices().JobRootFolder();
    if (!strictlyBelow(folder, root))
        return 1;
    AString base = folder;
    while (base.GetLength() > 1 && base.GetAt(base.GetLength() - 1) == '\\')
        base = base.Left(base.GetLength() - 1);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((base + "\\*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        std::vector<AString> entries;
        do {
            const AString entry(data.cFileName);
            if (entry != "." && entry != "..")
                entries.push_back(base + "\\" + entry);
        } while (FindNextFile(find, &data));
        FindClose(find);
        for (const AString& entry : entries) {
            SetFileAttributes(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFile(entry.c_str());
        }
    }
    if (!RemoveDirectory(base.c_str()))
        return 1;
    for (int cut = base.ReverseFind('\\'); cut > 0; cut = base.ReverseFind('\\')) {
        base = base.Left(cut);
        if (!strictlyBelow(base, root) || !RemoveDirectory(base.c_str()))
            break;
    }
    return 1;
}

int ASetupDatabase::CopyFilesToNewFolder(AString from, AString to)
{
    from += "\\";
    to += "\\";
    for (const char* pattern : {"*.def", "*.prf", "*.set"}) {
        WIN32_FIND_DATA data;
        HANDLE find = FindFirstFile((from + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            const AString name(data.cFileName);
            if (name == "." || name == ".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            CopyFile((from + name).c_str(), (to + name).c_str(), FALSE);
        } while (FindNextFile(find, &data));
        FindClose(find);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Counting, choosing and port arbitration

int ASetupDatabase::GetNumberOfJobs(const char* name, int mask) const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    ASetup* setup = GetSetup(name);
    return setup ? setup->GetNumberOfJobs(mask) : 0;
}

int ASetupDatabase::GetNumberOfSetups(int mask) const
{
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    int n = 0;
    for (ASetup* s : GetSetups())
        if (s->GetSetupType() & mask)
            ++n;
    return n;
}

int ASetupDatabase::SetupChose(const char* name)
{
    for (ASetup* s : GetSetups())
        s->SetupChose(name && s->GetSetupName().CompareNoCase(name) == 0 ? 1 : 0);
    return 1;
}

int ASetupDatabase::SetActiveSetup(const char* name, int force)
{
    ASetup* setup = GetSetup(name);
    if (!setup)
        return 0;
    const ASetupCommonRec record = setup->GetCommonRec();
    if (record.portName == "FILE:") {
        setup->SetSetupStatus(ASetup::kActive, 1);
        return 1;
    }
    if (record.portName.IsEmpty())
        return 0;
    for (ASetup* other : GetSetups()) {
        if (other == setup)
            continue;
        const ASetupCommonRec theirs = other->GetCommonRec();
        if (theirs.portName != record.portName)
            continue;
        if (record.portName == "SCSI") {
            if (theirs.deviceCode1 == record.deviceCode1 && theirs.deviceCode2 == record.deviceCode2)
                return 0;
            continue;
        }
        if (record.portName == "FTP") {
            if (vxBlockTextEqual(theirs.fixedText3, record.fixedText3))
                return 0;
            continue;
        }
        const int status = other->GetSetupStatus();
        if (status & ASetup::kBusy)
            return 0;
        if (status & (ASetup::kActive | ASetup::kHostInUse)) {
            if (!force) {
                setup->SetSetupStatus(ASetup::kInactive, 1);
                return 0;
            }
            other->SetSetupStatus(ASetup::kInactive, 1);
            setup->SetSetupStatus(ASetup::kActive, 1);
            // The change of both setups must survive a restart like any other activation.
            vxSetupServices().SavePreferences();
            return 1;
        }
    }
    setup->SetSetupStatus(ASetup::kActive, 1);
    vxSetupServices().SavePreferences();
    return 1;
}

int ASetupDatabase::disableSetup(ASetup* setup)
{
    if (!setup || (setup->GetSetupStatus() & ASetup::kBusy))
        return 0;
    setup->SetSetupStatus(ASetup::kInactive, 1);
    vxSetupServices().SavePreferences();
    return 1;
}

int ASetupDatabase::DisableActiveSetup(const char* name)
{
    return disableSetup(GetSetup(name));
}

// ---------------------------------------------------------------------------------------------
// The periodic check and the hot folders

int ASetupDatabase::CheckStatus()
{
    const DWORD began = GetTickCount();
    std::lock_guard<std::recursive_mutex> lock(m_ringLock);
    ASetup* s = m_head;
    int taken = 0;
    while (s) {
        m_currentCheckId = s->GetSetupID();
        taken += s->CheckJobInFolder();
        s->CheckBroadMsg();
        ASetup* next = s->m_next;
        if (s->GetSetupStatus() & ASetup::kDeletePending)
            DeleteSetup(s, 1);
        if (!m_head || next == m_head)
            break;
        s = next;
    }
    // Files that the watchers named while the pass ran are taken by further passes of the same
    // check, as long as passes take files and the check has run less than kIntakePassesMs: a
    // burst dropped into the hot folders is not held back a whole timer period for the files
    // that came during its intake, and a steady stream cannot keep the host in the check. A pass
    // that found nothing while a burst is taken waits kBurstGapMs at most for the watchers to
    // name more (they hand over what gathered every few milliseconds).
    // The bound is kept on the process clock in whole milliseconds: passes go on until it has moved
    // past kIntakePassesMs (unsigned, so right across the wrap of the tick count).
    while (taken > 0 && GetTickCount() - began <= static_cast<DWORD>(kIntakePassesMs)) {
        const std::uint64_t seen = ASetup::NamedFileBatches();
        taken = 0;
        for (ASetup* setup : GetSetups()) {
            m_currentCheckId = setup->GetSetupID();
            taken += setup->CheckJobInFolder();
        }
        if (taken == 0 && ASetup::WaitForNamedFiles(seen, kBurstGapMs))
            taken = 1; // named meanwhile: one more pass
    }
    m_currentCheckId = 0;
    return 1;
}

void ASetupDatabase::RefreshHotFolder()
{
    for (ASetup* s : GetSetups()) {
        s->CheckJobFolder();
        s->CheckJobInFolder();
    }
}

int ASetupDatabase::NotifyFolder(int initial)
{
    if (!(vxSetupServices().ServiceFlags() & kServiceWatchFolders))
        return 1;
    if (initial == 0)
        for (ASetup* s : GetSetups())
            s->CheckJobFolder();
    TerminateNotifyThread();
    const std::vector<ASetup*> setups = GetSetups();
    if (setups.empty())
        return 1;
    const size_t threads = setups.size() / kSetupsPerWatcher + 1;
    try {
        m_watchers.reserve(threads);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_stopWatchers = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (size_t t = 0; t < threads; ++t) {
        const size_t first = t * kSetupsPerWatcher;
        const size_t last = std::min(setups.size(), first + kSetupsPerWatcher);
        std::vector<ASetup*> mine(setups.begin() + static_cast<std::ptrdiff_t>(std::min(first, last)),
                                  setups.begin() + static_cast<std::ptrdiff_t>(last));
        HANDLE stop = m_stopWatchers;
        HANDLE thread = StartThread("hot folders", [this, mine, stop]() -> DWORD {
            watcherLoop(mine, stop);
            return 0;
        });
        if (thread) {
            m_watchers.push_back(thread);
            m_watcherFolders.push_back(static_cast<int>(mine.size()));
        }
    }
    return 1;
}

void ASetupDatabase::watcherLoop(std::vector<ASetup*> setups, HANDLE stop)
{
    // Open a change notification on each setup's job folder; a folder that cannot be watched is
    // scanned at each poll instead. The notification wakes for the events that bring a whole file
    // only: a file closed after writing, or moved in (which every notification watches). A name
    // created or removed brings nothing to take in (a new file is taken in when it is closed), so
    // those events would only wake the thread for nothing while files are written.
    std::vector<HANDLE> handles;
    for (ASetup* s : setups) {
        const AString folder = s->GetFolder();
        HANDLE h = folder.IsEmpty()
                       ? INVALID_HANDLE_VALUE
                       : FindFirstChangeNotification(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
        s->m_notifyHandle = h == INVALID_HANDLE_VALUE ? nullptr : h;
        handles.push_back(s->m_notifyHandle);
    }
    // A file that arrived between the last scan and the start of the watch gave no notification.
    for (ASetup* s : setups)
        s->CheckJobFolder();
    for (;;) {
        // The stop event first, then as many folders as one wait can take.
        std::vector<HANDLE> waitOn{stop};
        std::vector<size_t> which;
        for (size_t i = 0; i < handles.size() && waitOn.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
            if (handles[i]) {
                waitOn.push_back(handles[i]);
                which.push_back(i);
            }
        }
        const DWORD r =
            WaitForMultipleObjects(static_cast<DWORD>(waitOn.size()), waitOn.data(), FALSE, kWatcherPollMs);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED || !ThreadSafePoint())
            return;
        // The folder whose change ended the wait; at a time-out, the folders that could not be
        // waited on (no notification, or more than one wait takes).
        std::vector<size_t> due;
        if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + waitOn.size()) {
            due.push_back(which[r - WAIT_OBJECT_0 - 1]);
        } else if (r == WAIT_TIMEOUT) {
            for (size_t i = 0; i < handles.size(); ++i) {
                const bool waited = std::find(which.begin(), which.end(), i) != which.end();
                if (!handles[i] || (!waited && WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0))
                    due.push_back(i);
            }
        }
        for (size_t i : due) {
            if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                return;
            if (!handles[i]) {
                setups[i]->CheckJobFolder();
                continue;
            }
            // Re-armed first, so that a change after the names are taken signals again.
            const bool rearmed = FindNextChangeNotification(handles[i]) != 0;
            const AChangedFiles changed = vxTakeChangedFiles(handles[i]);
            // The files the events name become pending at once; when names were lost the folder
            // is listed.
            if (changed.overflowed)
                setups[i]->CheckJobFolder();
            else
                setups[i]->AddNotifiedFiles(changed.names);
            if (!rearmed) {
                // The folder went away: it is scanned at each poll until the watchers are rebuilt.
                FindCloseChangeNotification(handles[i]);
                handles[i] = nullptr;
                setups[i]->m_notifyHandle = nullptr;
            }
        }
    }
}

void ASetupDatabase::TerminateNotifyThread()
{
    if (m_watchers.empty() && !m_stopWatchers)
        return;
    if (m_stopWatchers)
        SetEvent(m_stopWatchers);
    for (HANDLE thread : m_watchers) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    m_watchers.clear();
    m_watcherFolders.clear();
    if (m_stopWatchers) {
        CloseHandle(m_stopWatchers);
        m_stopWatchers = nullptr;
    }
    for (ASetup* s : GetSetups()) {
        if (s->m_notifyHandle) {
            FindCloseChangeNotification(s->m_notifyHandle);
            s->m_notifyHandle = nullptr;
        }
    }
}

int ASetupDatabase::GetWatcherCount() const
{
    return static_cast<int>(m_watchers.size());
}

std::vector<int> ASetupDatabase::GetWatchedFolderCounts() const
{
    return m_watcherFolders;
}

// ---------------------------------------------------------------------------------------------
// Shares and printer files

// The members that share the setups and keep the printer files are in ASetupShares.cpp.

// ---------------------------------------------------------------------------------------------
// The setup table

int ASetupDatabase::vextoSerialize(AArchive& ar)
{
    if (ar.IsStoring()) {
        const std::vector<ASetup*> setups = GetSetups();
        int32_t printers = 0;
        int32_t stored = 0;
        for (ASetup* s : setups) {
            const ASetupCommonRec r = s->GetCommonRec();
            if (isPrinterType(r.setupType) && !r.modelName.IsEmpty())
                ++printers;
            if (r.setupState == ASetup::kStateKept)
                ++stored;
        }
        ar << kTableVersion << printers << stored;
        for (ASetup* s : setups) {
            // The kind's own type: the reader makes the kind from it.
            const int16_t type = s->GetKindType();
            if (s->GetCommonRec().setupState != ASetup::kStateKept)
                continue;
            ar << type;
            s->vextoSerialize(ar);
        }
        return 1;
    }
    int16_t version = 0;
    int32_t printers = 0;
    int32_t stored = 0;
    ar >> version >> printers >> stored;
    if (stored < 0)
        throw AArchiveException(AArchiveException::badSchema, AString(),
                                AString("the setup table claims a negative number of setups"));
    for (int32_t i = 0; i < stored; ++i) {
        int16_t type = 0;
        ar >> type;
        std::unique_ptr<ASetup> setup(vxCreateSetupOfType(type, nullptr));
        if (!setup) {
            // A setup's body carries no length, so nothing after an unknown type can be found:
            // the setups read so far stay, and the failure makes the file count as damaged (it is
            // kept aside and a new one written with what was read).
            AString detail;
            detail.Format("setup %d of %d in the setup table has the unknown type %d", i + 1, stored, type);
            throw AArchiveException(AArchiveException::badSchema, AString(), detail);
        }
        setup->vextoSerialize(ar);
        insertSetup(setup.release());
    }
    return 1;
}
