// A job's files: save-as, move to another setup, deletion by kind, previews, claim test, archive.

#include "quellix/devices/APort.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/PMResource.h"
#include "win/WinFile.h"
#include "win/WinKernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The name part of a path from its last separator on, separator included ("" without one).
AString namePartOf(const AString& path)
{
    // The later of the two separators wins, and a missing one counts as -1, so "C:\in/a.tif" gives
    // "/a.tif".
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return slash < 0 ? AString() : path.Mid(slash);
}

AString withoutFolder(const AString& path)
{
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    // With no separator both searches give -1, and the whole string is already the name.
    return slash < 0 ? path : path.Mid(slash + 1);
}

AString folderOf(const AString& path)
{
    const int slash = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    // The trailing separator stays on, so callers can append a bare file name directly.
    return slash < 0 ? AString() : path.Left(slash + 1);
}

// Deletes the file when it exists; a deletion that fails is shown to the user and logged, and
// the caller goes on. A file that vanished meanwhile is no failure.
void deleteShowingError(const AString& path)
{
    if (path.IsEmpty() || !vxJobFileExists(path))
        return;
    if (DeleteFile(path.c_str()) || GetLastError() == static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
        return;
    vxShowLastError((AString("The file ") + path + " could not be deleted").c_str());
}

// Deletes the file and every file whose name begins with its path.
void deleteWithCompanions(const AString& path)
{
    deleteShowingError(path);
    // For a tile "C:\t\a.til" the pattern also finds "C:\t\a.til.1", but not "C:\t\a.bmp".
    const AString pattern = path + "*";
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // The search returns bare names, so the folder has to be put back in front before a file can
    // be deleted.
    const AString folder = folderOf(path);
    const AString name = withoutFolder(path);
    do {
        // Skips "." and ".." with every other name that begins with a dot, and folders, which
        // DeleteFile cannot remove.
        if (data.cFileName[0] == '.' || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // The file itself was tried above (and reported when it failed).
        if (name.Compare(data.cFileName) == 0)
            continue;
        deleteShowingError(folder + data.cFileName);
    } while (FindNextFile(find, &data));
    FindClose(find);
}

// Moves `from` to `to`, deleting a file of that name first (nothing when the names are equal).
void moveReplacing(const AString& from, const AString& to)
{
    // Without this test a file moved onto itself, or onto its name in other case, would be deleted
    // by the next step.
    if (from.CompareNoCase(to) == 0)
        return;
    // MoveFile does not overwrite, so a file already holding the target name has to go first.
    if (vxJobFileExists(to))
        DeleteFile(to.c_str());
    MoveFile(from.c_str(), to.c_str());
}

// Moves a tile file to `target` and its companions (the tile path followed by anything) to the
// archive folder under their own names.
void archiveTile(const AString& tile, const AString& target, const AString& archive)
{
    WIN32_FIND_DATA data;
    // The names are gathered before anything is moved, so the search never runs over a folder that
    // these moves are changing.
    std::vector<AString> companions;
    HANDLE find = FindFirstFile((tile + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        const AString folder = folderOf(tile);
        do {
            if (data.cFileName[0] == '.' || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            // The tile matches its own pattern. It is kept out of the list because it gets a new
            // name, while the companions keep theirs.
            const AString path = folder + data.cFileName;
            if (path.CompareNoCase(tile) != 0)
                companions.push_back(path);
        } while (FindNextFile(find, &data));
        FindClose(find);
    }
    moveReplacing(tile, target);
    for (const AString& companion : companions)
        moveReplacing(companion, archive + "\\" + withoutFolder(companion));
}

} // namespace

// Mode 1 copies the job file at once and puts the earlier status back. Mode 4 copies nothing here:
// it directs the job's output to a file and leaves the job marked as started. A busy job is
// refused with 0 before anything changes.
int AJob::SaveAs(const char* name, short mode)
{
    if (GetJobStatus() & kBusy)
        return 0;
    const int saved = GetJobStatus();
    // Mode 1 restores from the local copy within this call; the member keeps the earlier status
    // beyond the call, which matters for mode 4, where the job is still under way on return.
    m_savedStatus.store(saved);
    ChangeStatus(kSaveAs, 1);
    if (mode == 1) {
        // The FALSE lets CopyFile overwrite a file already at `name`. An empty job file or a null
        // name takes the same error path as a failed copy.
        if (!m_info.jobFile.IsEmpty() && name && CopyFile(m_info.jobFile.c_str(), name, FALSE)) {
            ChangeStatus(saved, 1);
            return 1;
        }
        broadcast(kBroadcastQuellixError, kErrNoJobFile);
        ChangeStatus(kError, 1);
        return 0;
    }
    if (mode == 4) {
        m_info.outputFile = name ? AString(name) : AString();
        m_sendingMode.store(0x20);
        // A port the job already has is kept; a "FILE:" port is created only when there is none.
        if (!GetPort()) {
            APort* port = APortMgr::getInstance()->createPort("FILE:");
            if (!port) {
                broadcast(kBroadcastQuellixError, kErrNoPort);
                ChangeStatus(kError, 1);
                return 0;
            }
            SetPort(port);
        }
        ChangeStatus(kSaveAs | kStarted, 1);
        return 1;
    }
    return 0;
}

// Checks first and changes afterwards: an unknown setup, a job type that cannot move or a setup
// that does not fit returns 0 with the job untouched. After that the setup name changes, the file
// follows if it lay in the old setup's folder, and the job goes back to waiting.
int AJob::Move(const char* setupName)
{
    ASetupDatabase* setups = gCoreSetupDB;
    ASetup* target = setups && setupName ? setups->GetSetup(setupName) : nullptr;
    if (!target) {
        broadcast(kBroadcastQuellixError, kErrNoSetup);
        return 0;
    }
    // Looked up before the setup name changes, because the old setup's folder is needed below to
    // decide whether the file moves too.
    ASetup* current = FindSetup();
    const int type = target->GetSetupType();
    bool fits = false;
    switch (GetJobType()) {
    case 1:
        fits = type == 1 || type == 19;
        break;
    case 2:
        // A bit test, not an equality: setup types 2, 10 and 19 all pass, 4 and 8 do not.
        fits = (type & 2) != 0;
        break;
    case 4:
        fits = type == 4;
        break;
    case 8:
        // This type may only go to a setup of the same type as its present one, so a job whose
        // setup is gone cannot be moved.
        fits = current && type == current->GetSetupType();
        break;
    case 34:
        fits = type == 10;
        break;
    default:
        broadcast(kBroadcastQuellixError, kErrCannotMove);
        return 0;
    }
    if (!fits) {
        broadcast(kBroadcastQuellixError, kErrSetupMismatch);
        return 0;
    }
    const AString oldFolder = current ? current->GetFolder() : AString();
    SetSetupName(setupName);
    // The plain prefix comparison is needed besides the folder test because the rest of the path
    // is cut off by the old folder's length.
    if (current && vxPathInFolder(m_info.jobFile, oldFolder) &&
        m_info.jobFile.Left(oldFolder.GetLength()).CompareNoCase(oldFolder) == 0) {
        // The rest of the path below the old folder, kept below the target's folder.
        const AString rest = m_info.jobFile.Mid(oldFolder.GetLength());
        AString folder = target->GetFolder();
        AString moved = folder;
        // A separator is added only when neither side brings one: "D:\B" and "x.tif" give
        // "D:\B\x.tif", and so do "D:\B" and "\x.tif".
        if (!rest.IsEmpty() && rest[0] != '\\' && rest[0] != '/' && !folder.IsEmpty() &&
            folder[folder.GetLength() - 1] != '\\')
            moved += "\\";
        moved += rest;
        // The recorded path changes only when the file really moved. Otherwise the job goes on
        // naming the file where it still lies, and the call still returns 1.
        if (MoveFile(m_info.jobFile.c_str(), moved.c_str())) {
            AJobDatabase* db = gCoreJobDB;
            // The old path is kept because the database needs it to find the job's entry in its
            // file index.
            const AString old = m_info.jobFile;
            m_info.jobFile = moved;
            if (db)
                db->JobFileChanged(this, old);
        }
    }
    ChangeStatus(kWaiting, 1);
    if (AJobDatabase* db = gCoreJobDB)
        db->RequestSave();
    return 1;
}

// The bits of `what` combine: 1 is the preview, 2 the tiles, 4 the job file, so 7 takes all three.
// The temporary file goes whatever the bits are. Without a setup nothing is deleted and the result
// is 0, since the setup's folder decides whether the job file may go.
int AJob::DeleteJobFile(int what)
{
    ASetup* setup = FindSetup();
    if (!setup)
        return 0;
    const AString folder = setup->GetFolder();
    if (what & 1) {
        AString preview;
        if (GetJobIDFile(&preview))
            deleteShowingError(preview + ".bmp");
    }
    // Jobs whose file kind has bit 0x20 (print-ready data) or 0x40 keep their tile files even when
    // bit 2 asks for them.
    if ((what & 2) && !(m_info.fileKind & 0x60)) {
        if ((GetJobType() & 2) && (m_info.fileKind & 4)) {
            const AString child = GetChildFileName();
            if (!child.IsEmpty())
                deleteShowingError(child);
        }
        for (APageInfo& page : m_info.pages)
            for (ATileInfo& tile : page.tiles) {
                // The status is cleared for a tile without a file as well.
                tile.tileStatus = 0;
                if (!tile.tileFile.IsEmpty())
                    deleteWithCompanions(tile.tileFile);
            }
    }
    if (what & 4) {
        // With bits 2 and 4 together the child file may be tried twice; the second try finds no
        // file and does nothing.
        if (GetJobType() == 3) {
            const AString child = GetChildFileName();
            if (!child.IsEmpty())
                deleteShowingError(child);
        }
        // Only a file inside the setup's job folder goes: a user's file elsewhere stays.
        if (vxPathInFolder(m_info.jobFile, folder))
            deleteShowingError(m_info.jobFile);
    }
    if (!m_tempFile.IsEmpty())
        deleteShowingError(m_tempFile);
    return 1;
}

// Builds the temporary folder plus the job number in decimal, so job 1234 gives "<temp>\1234". It
// adds no extension; the preview methods append ".bmp". Returns 0 when there are no preferences.
int AJob::GetJobIDFile(AString* name) const
{
    const auto prefs = GetCorePreferences();
    if (!prefs || !name)
        return 0;
    name->Format("%s\\%u", prefs->tempFolder.c_str(), static_cast<unsigned>(GetJobId()));
    return 1;
}

// The path is filled in whether or not the preview exists; only the result tells that. The buffer
// must hold 260 characters.
int AJob::SearchPreviewFile(char* path)
{
    AString id;
    if (!GetJobIDFile(&id))
        return 0;
    const AString preview = id + ".bmp";
    if (path)
        std::snprintf(path, 260, "%s", preview.c_str());
    return vxJobFileExists(preview) ? 1 : 0;
}

int AJob::GetPreviewFile(char* path, int make)
{
    AString id;
    if (!GetJobIDFile(&id))
        return 0;
    const AString preview = id + ".bmp";
    // An existing preview is enough only when the job also has pages recorded; otherwise, or when
    // `make` is set, it is created again.
    if (!make && vxJobFileExists(preview) && m_info.pageCount() > 0)
        return 1;
    char buffer[260];
    std::snprintf(buffer, sizeof buffer, "%s", preview.c_str());
    if (path)
        std::snprintf(path, 260, "%s", preview.c_str());
    return CreatePreviewFile(buffer);
}

// Compares names as text without case and never touches the disk, so the same file written as a
// relative path does not match.
int AJob::CheckRelativeFile(const AString& name)
{
    if (name.CompareNoCase(m_info.jobFile) == 0)
        return 1;
    AString id;
    if (GetJobIDFile(&id) && name.CompareNoCase(id + ".bmp") == 0)
        return 1;
    // Tiles without a file name are passed over, or an empty `name` would match one of them.
    for (const APageInfo& page : m_info.pages)
        for (const ATileInfo& tile : page.tiles)
            if (!tile.tileFile.IsEmpty() && name.CompareNoCase(tile.tileFile) == 0)
                return 1;
    const AString child = GetChildFileName();
    return !child.IsEmpty() && name.CompareNoCase(child) == 0 ? 1 : 0;
}

int AJob::isJobInJobFolder()
{
    ASetup* setup = gCoreSetupDB ? FindSetup() : nullptr;
    return setup && vxPathInFolder(m_info.jobFile, setup->GetFolder()) ? 1 : 0;
}

// Mode 16 copies the job file into the archive folder and leaves the original. Mode 64 moves the
// tiles there together with their companions. Other modes archive nothing.
void AJob::CopyArchiveFiles()
{
    const auto prefs = GetCorePreferences();
    unsigned mode = GetAfterDone();
    // Bit 4 hands the choice to the preferences, where only the upper four bits of the low byte
    // count: flags 0x41 give 0x40, which is mode 64. Without preferences it is 64 too.
    if (mode & 4)
        mode = prefs ? (static_cast<unsigned>(prefs->archiveFlags) & 0xF0) : 64;
    if (!gCoreSetupDB)
        return;
    if (!FindSetup()) {
        ChangeStatus(kError, 1);
        broadcast(kBroadcastQuellixError, kErrNoSetup);
        return;
    }
    const AString archive = prefs ? prefs->archiveFolder : AString();
    // The name keeps its leading separator, so "D:\Arc" and "\a.tif" join without adding one.
    const AString name = namePartOf(m_info.jobFile);
    // Searched in the name part only, so a dot in a folder name is not taken for the start of an
    // extension.
    const int dot = name.ReverseFind('.');
    const AString base = dot < 0 ? name : name.Left(dot);
    if (mode == 16) {
        if (vxJobFileExists(m_info.jobFile))
            CopyFile(m_info.jobFile.c_str(), (archive + name).c_str(), FALSE);
        return;
    }
    if (mode != 64 || dot < 0)
        return;
    const auto& pages = m_info.pages;
    // A single tile needs no numbers: "\a.tif" becomes "D:\Arc\a.job".
    if (pages.size() == 1 && pages[0].tiles.size() == 1) {
        const AString tile = pages[0].tiles[0].tileFile;
        if (!vxJobFileExists(tile))
            return;
        archiveTile(tile, archive + base + ".job", archive);
        return;
    }
    for (size_t i = 0; i < pages.size(); ++i)
        for (size_t j = 0; j < pages[i].tiles.size(); ++j) {
            // Numbers count from 1 and follow the position, so page 1, tile 2 becomes
            // "a_P1_T2.job" even when tile 1 has no file and is skipped.
            const AString tile = pages[i].tiles[j].tileFile;
            if (!vxJobFileExists(tile))
                continue;
            AString target;
            target.Format("%s%s_P%u_T%u.job", archive.c_str(), base.c_str(), static_cast<unsigned>(i + 1),
                          static_cast<unsigned>(j + 1));
            archiveTile(tile, target, archive);
        }
}
