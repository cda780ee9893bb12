#include "tavion/app/AOSDocument.h"

#include "framework/CDocTemplate.h"
#include "framework/CWinApp.h"
#include "linux/ADesktopOpener.h"
#include "ole/COleException.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AClipboardOutlines.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocumentLoading.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AParent.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AToolServices.h"
#include "tavion/model/ATransaction.h"
#include "ui/clipboard/COleData.h"
#include "ui/resources/AResources.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AFile.h"
#include "vxutil/ASafeFile.h"
#include "vxutil/AStringTable.h"
#include "vxutil/ErrorText.h"
#include "win/WinGlobal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

IMPLEMENT_DYNCREATE(AOSDocument, COleServerDoc)

BEGIN_MESSAGE_MAP(AOSDocument, COleServerDoc)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdateFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_DIRECT, OnUpdateFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_SEND_MAIL, OnUpdateFileSendMail)
ON_COMMAND(ID_FILE_SEND_MAIL, OnFileSendMail)
END_MESSAGE_MAP()

namespace
{

// The framework's prompts.
constexpr unsigned kFailedToOpen = 0xF101;
constexpr unsigned kFailedToSave = 0xF102;
constexpr unsigned kFailedMail = 0xF190;

const char* const kOleContents = "OLE Contents";

std::string reasonOf(const std::exception& e)
{
    const char* text = e.what();
    return text && *text ? text : "unknown failure";
}

// The text of a framework prompt (registered string tables first, then the resource modules).
std::string promptText(unsigned id)
{
    AString text;
    if (AStringTable::loadString(id, text))
        return text.c_str();
    for (const std::string& module : ui::AResourceSet::modules())
        if (const ui::AResourceSet* set = ui::AResourceSet::find(module))
            if (const std::string* found = set->string(id))
                return *found;
    switch (id) {
    case kFailedToSave:
        return "The document could not be saved.";
    case kFailedMail:
        return "The mail program could not be started.";
    default:
        return "The document could not be opened.";
    }
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's umask without changing it (reading it back by setting it would change it for a
// moment for every thread); 077 when it cannot be told.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0)
            continue;
        try {
            const unsigned long mask = std::stoul(line.substr(6), nullptr, 8);
            if (mask <= 0777)
                return static_cast<mode_t>(mask);
        } catch (const std::exception&) {
        }
        break;
    }
    return 077;
}

// A failure of a file step, in words ("access denied", "is a folder", "disk full").
[[noreturn]] void throwErrno(int error, const std::string& what)
{
    throw std::runtime_error(what + ": " + vxErrnoText(error));
}

// The new file of a save, beside its target. Where the file system allows it, the file has no name
// while it is written (O_TMPFILE) and is linked in under a temporary name "_vxXXXXXX" only for the
// rename over the target, so a save killed while it writes leaves nothing behind; elsewhere it is
// made under the temporary name at once. Either way the writer holds an exclusive flock on it for
// as long as it lives: a "_vx" file that can be locked is the leftover of a writer that died, and
// removeStale removes those. On every way out but a replace the file goes again.
class SaveFile
{
  public:
    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Removes the temporaries of dead writers in the folder: "_vxXXXXXX", and the commit
    // temporaries "_vxXXXXXX.tmp-XXXXXX" made of such names by saves that wrote the compound file
    // under its temporary name. Never throws.
    static void removeStale(const std::string& folder) noexcept
    {
        try {
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                return;
            std::vector<std::string> stale;
            while (const dirent* entry = ::readdir(dir))
                if (isTemporaryName(entry->d_name))
                    stale.push_back(folder + "/" + entry->d_name);
            ::closedir(dir);
            for (const std::string& path : stale) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    continue;
                // Locked: a living writer's. The name must still be the file locked (a writer
                // may have renamed it over its target meanwhile).
                struct stat st {
                };
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    sameFile(fd, path))
                    ::unlink(path.c_str());
                ::close(fd);
            }
        } catch (...) {
            // Out of memory while listing: the leftovers wait for the next save.
        }
    }

    // A new empty file in the folder with the given permissions, held locked.
    void make(const std::string& folder, mode_t mode)
    {
        m_folder = folder;
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // Without unnamed files: a named one, locked before anyone may take it for a leftover
        // (a cleaner that got there first unlinked the name; then another name is made).
        for (int attempt = 0; m_fd < 0; ++attempt) {
            std::string pattern = folder + "/_vxXXXXXX";
            const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd < 0)
                throwErrno(errno, "no temporary file can be made in the folder '" + folder + "'");
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, pattern)) {
                m_fd = fd;
                m_path = pattern;
                break;
            }
            ::close(fd);
            if (attempt >= 16)
                throwErrno(EAGAIN, "no temporary file can be held in the folder '" + folder + "'");
        }
        if (::fchmod(m_fd, mode) != 0)
            throwErrno(errno, "the temporary file cannot take the file's permissions");
    }

    // Writes all the bytes and syncs them to disk.
    void write(const std::vector<uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throwErrno(put < 0 ? errno : EIO, "the new file cannot be written");
            done += std::size_t(put);
        }
        if (::fsync(m_fd) != 0)
            throwErrno(errno, "the new file cannot be synced");
    }

    // Gives the file its temporary name (when it has none yet) and renames it over the target.
    void replace(const std::string& target)
    {
        if (m_path.empty())
            link();
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throwErrno(errno, "the new file cannot replace '" + target + "'");
        m_path.clear();
        ::close(m_fd);
        m_fd = -1;
    }

  private:
    static bool isTemporaryName(const char* name)
    {
        auto random = [](const char* at) {
            for (int i = 0; i < 6; ++i)
                if (!std::isalnum(static_cast<unsigned char>(at[i])))
                    return false;
            return true;
        };
        const std::size_t length = std::strlen(name);
        return std::strncmp(name, "_vx", 3) == 0 && (length == 9 || length == 20) && random(name + 3) &&
               (length == 9 || (std::strncmp(name + 9, ".tmp-", 5) == 0 && random(name + 14)));
    }

    static bool sameFile(int fd, const std::string& path)
    {
        struct stat held {
        }, named{};
        return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
               held.st_ino == named.st_ino;
    }

    void link()
    {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = m_folder + "/_vx";
            for (int i = 0; i < 6; ++i)
                name += kChars[random() % (sizeof kChars - 1)];
            int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT) // no /proc: the privileged way
                linked = ::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                m_path = name;
                return;
            }
            if (errno != EEXIST)
                throwErrno(errno, "the new file cannot be named in the folder '" + m_folder + "'");
        }
        throwErrno(EEXIST, "the new file cannot be named in the folder '" + m_folder + "'");
    }

    std::string m_folder;
    std::string m_path; // the temporary name, once it has one
    int m_fd = -1;
};

// The union of the objects' bounding boxes (all zeros without objects).
AFRect boxOf(const AObList& objects)
{
    AFRect box(0, 0, 0, 0), one;
    bool first = true;
    for (POSITION pos = objects.GetHeadPosition(); pos;) {
        if (!static_cast<AObject*>(objects.GetNext(pos))->getBoundingBox(&one))
            continue;
        if (first) {
            box = one;
            first = false;
            continue;
        }
        box.left = std::min(box.left, one.left);
        box.top = std::min(box.top, one.top);
        box.right = std::max(box.right, one.right);
        box.bottom = std::max(box.bottom, one.bottom);
    }
    return box;
}

// Drops the pen outlines that paths (at any depth, in groups and in generated results) keep: made
// while the objects belonged to a mini document, they hold its shared items.
void forgetOutlines(AObject* object)
{
    if (!object)
        return;
    if (auto* path = dynamic_cast<APath*>(object))
        path->invalidateStrokeResult();
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            forgetOutlines(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)));
    if (AResult* result = object->getFinalResult(0))
        for (POSITION pos = result->GetHeadPosition(); pos;)
            forgetOutlines(dynamic_cast<AObject*>(result->GetNext(pos)));
}

} // namespace

AOSDocument::AOSDocument()
{
    AfxOleLockApp();
    initialize();
    // A new document prints as the configuration says when there is one, else with the defaults.
    AApplication* app = AApplication::getApp();
    const APrintOptions* configured = app && app->getConfig() ? app->getConfig()->getPrintOptions() : nullptr;
    if (configured)
        m_printOptions = *configured;
    else
        m_printOptions.setDefaults();
}

AOSDocument::~AOSDocument()
{
    for (ADocView* view : m_views)
        view->detachDocument();
    m_views.clear();
    cleanup();
    COleServerDoc::DeleteContents();
    AfxOleUnlockApp();
}

ADocView* AOSDocument::getDocView(int index) const
{
    return index >= 0 && index < static_cast<int>(m_views.size()) ? m_views[index] : nullptr;
}

void AOSDocument::addView(ADocView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void AOSDocument::removeView(ADocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

long AOSDocument::broadcastMessage(unsigned channel, unsigned message, long data)
{
    const bool toViews = channel >= kChannelObjectsRemoved && channel <= kChannelViewGeometry;
    const bool toApplication = (channel >= kChannelObjectsChanged && channel <= kChannelObjectsInserted) ||
                               channel == kChannelViewGeometry;
    if (toViews) {
        ADocViewHint hint{message, data};
        // A view may close itself while it is told: walk a copy.
        std::vector<ADocView*> views = m_views;
        for (ADocView* view : views)
            if (std::find(m_views.begin(), m_views.end(), view) != m_views.end())
                view->OnUpdate(nullptr, static_cast<long>(channel), &hint);
    }
    if (toApplication)
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(channel, message, data);
    if (channel == kChannelObjectsChanged)
        UpdateAllItems(nullptr, 0, nullptr, DVASPECT_CONTENT);
    if (channel >= kChannelObjectsChanged && channel <= kChannelObjectsInserted)
        SetModifiedFlag(TRUE);
    return 0;
}

int AOSDocument::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (ar.IsStoring())
        m_printOptions.storeToDocument(ar);
    else
        m_printOptions.loadFromDocument(ar);
    const int ok = ADocument::vextoSerialize(ar);
    ar.TagEnd();
    return ok;
}

int AOSDocument::vextoStore(AArchive& ar, IStorage* root)
{
    IStorage* storage = root ? root : m_lpRootStg;
    if (!storage)
        return 0;
    storage->DestroyElement(kOleContents);
    if (!ar.createStream(storage, kOleContents, 0x103))
        return 0;
    ar.m_bForceFlat = true;
    try {
        vextoSerializeOleContents(ar, storage, nullptr);
    } catch (...) {
        ar.m_bForceFlat = false;
        ar.closeStream();
        throw;
    }
    ar.m_bForceFlat = false;
    ar.closeStream();
    return ADocument::vextoStore(ar, storage);
}

int AOSDocument::vextoLoad(AArchive& ar, IStorage* root, ASelection* selection)
{
    IStorage* storage = root ? root : m_lpRootStg;
    if (storage && ar.openStream(storage, kOleContents, 1)) {
        try {
            if (ar.remaining() > 0)
                vextoSerializeOleContents(ar, storage, nullptr);
        } catch (...) {
            ar.closeStream();
            COleServerDoc::DeleteContents();
            throw;
        }
        ar.closeStream();
    }
    const int loaded = ADocument::vextoLoad(ar, storage, selection);
    if (loaded)
        removeOrphanedItems();
    return loaded;
}

namespace
{

// The item numbers the embedded objects below the object hold (inside groups too).
void collectItemNumbers(AObject* object, std::set<DWORD>& out)
{
    if (auto* ole = dynamic_cast<AOleObject*>(object)) {
        if (ole->getItemNumber())
            out.insert(ole->getItemNumber());
    }
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            collectItemNumbers(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), out);
}

} // namespace

void AOSDocument::removeOrphanedItems()
{
    if (m_docItemList.empty())
        return;
    std::set<DWORD> held;
    collectItemNumbers(getMasterDatabase(), held);
    for (POSITION pos = getDatabaseList()->GetHeadPosition(); pos;)
        collectItemNumbers(static_cast<AObject*>(getDatabaseList()->GetNext(pos)), held);
    // An item no object shows would only be carried from save to save: it goes.
    const std::vector<COleClientItem*> items = m_docItemList;
    for (COleClientItem* item : items)
        if (!held.count(item->m_dwItemNumber))
            delete item; // leaves the document's list
}

void AOSDocument::vextoSerializeOleContents(AArchive& ar, IStorage* storage,
                                            std::vector<COleClientItem*>* items)
{
    IStorage* savedRoot = m_lpRootStg;
    if (storage)
        m_lpRootStg = storage; // borrowed for the call, no reference taken
    if (items)
        std::swap(m_docItemList, *items);
    auto restore = [&] {
        if (items)
            std::swap(m_docItemList, *items);
        m_lpRootStg = savedRoot;
    };
    try {
        if (ar.IsStoring()) {
            uint32_t count = 0;
            for (const COleClientItem* item : m_docItemList)
                count += item->IsBlank() ? 0 : 1;
            ar << count;
            const std::vector<COleClientItem*> list = m_docItemList;
            for (COleClientItem* item : list) {
                if (item->IsBlank())
                    continue;
                item->Serialize(ar);
                // Every record carries the container item's tail; an item of another kind gives
                // its defaults (not initialised, scale 1, no cached extent).
                if (!dynamic_cast<APCCntrItem*>(item))
                    ar << int32_t(0) << 1.0 << int32_t(0) << int32_t(0);
            }
        } else {
            uint32_t count = 0;
            ar >> count;
            // Each item's record takes 8 bytes at least: a count beyond the stream is damage.
            if (count > ar.remaining() / 8)
                throw AArchiveException(AArchiveException::endOfFile, AString(kOleContents),
                                        "the count of embedded items exceeds the stream");
            for (uint32_t i = 0; i < count; ++i) {
                auto item = std::make_unique<APCCntrItem>(this);
                item->Serialize(ar);
                COleClientItem* kept = item.release();
                if (kept->IsLinked() && kept->GetLinkUpdateOptions() == OLEUPDATE_ALWAYS)
                    kept->UpdateLink();
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void AOSDocument::DeleteContents()
{
    cleanup();
    COleServerDoc::DeleteContents();
    initialize();
}

BOOL AOSDocument::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    initializeNewDocument();
    return TRUE;
}

void AOSDocument::OnUpdateFilePrint(CCmdUI* cmdUI)
{
    cmdUI->Enable(IsEmpty() ? FALSE : TRUE);
}

namespace
{
// Whether the desktop's mail program can be run: looked up once for each program named.
bool mailAvailable()
{
    static std::string s_mailer;
    static bool s_available = false;
    const std::string mailer = vxDesktopMailer();
    if (mailer != s_mailer) {
        s_mailer = mailer;
        s_available = vxDesktopMailAvailable();
    }
    return s_available;
}

// A file name made of the document's title: no folder separators or control characters, and the
// native extension.
std::string attachmentName(const AString& title)
{
    std::string name;
    for (const char c : std::string(title.c_str()))
        name.push_back(c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(name.begin());
    if (name.empty())
        name = "Untitled";
    const std::string suffix = std::string(".") + AConfig::getDocSuffix().c_str();
    const bool hasSuffix =
        name.size() > suffix.size() &&
        AString(name.substr(name.size() - suffix.size()).c_str()).CompareNoCase(suffix.c_str()) == 0;
    return hasSuffix ? name : name + suffix;
}
} // namespace

void AOSDocument::OnUpdateFileSendMail(CCmdUI* cmdUI)
{
    cmdUI->Enable(mailAvailable() && !IsEmpty() ? TRUE : FALSE);
}

void AOSDocument::OnFileSendMail()
{
    std::string attachment;
    const AString pathName = GetPathName();
    const std::string own = pathName.IsEmpty() ? std::string() : AFilePath(pathName).hostPath();
    struct stat st {
    };
    if (!IsModified() && !own.empty() && ::stat(own.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        attachment = own;
    } else {
        // A copy as the document stands now, in a folder of its own that only this user reads.
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "vx-mail-XXXXXX").string();
        if (error || !::mkdtemp(pattern.data())) {
            reportFailure(kFailedToSave, "no temporary folder for the copy to mail");
            return;
        }
        attachment = pattern + "/" + attachmentName(GetTitle());
        const BOOL modified = IsModified();
        m_bRemember = FALSE; // a copy: the document keeps its own file and state
        const BOOL saved = OnSaveDocument(attachment.c_str());
        SetModifiedFlag(modified);
        if (!saved) {
            std::filesystem::remove_all(pattern, error);
            return; // the save showed its failure
        }
    }
    if (!vxSendMailWithDesktop(attachment))
        AfxMessageBox(promptText(kFailedMail).c_str(), MB_OK | MB_ICONEXCLAMATION, kFailedMail);
}

void AOSDocument::PreCloseFrame(CFrameWnd* frame)
{
    // The last window onto the last document of its kind is closing: the current tool ends
    // before the view it works in goes.
    bool onlyDocument = true;
    if (CDocTemplate* docTemplate = GetDocTemplate())
        for (CDocument* other : docTemplate->documents())
            onlyDocument = onlyDocument && other == this;
    // The views of the document: its design views and any other view the framework lists.
    std::vector<CView*> shown(m_views.begin(), m_views.end());
    for (CView* view : views())
        if (std::find(shown.begin(), shown.end(), view) == shown.end())
            shown.push_back(view);
    const bool onlyView = frame && shown.size() == 1 && shown.front()->GetParentFrame() == frame;
    if (onlyDocument && onlyView)
        AToolServices::get().deactivateCurTool(0);
    COleServerDoc::PreCloseFrame(frame);
}

void AOSDocument::reportFailure(unsigned promptId, const std::string& reason)
{
    m_lastError = AString(reason.c_str());
    AfxMessageBox((promptText(promptId) + "\n" + reason).c_str(), MB_OK | MB_ICONEXCLAMATION, promptId);
}

void AOSDocument::SaveToStorage(ARoot* object)
{
    if (!m_lpRootStg)
        throw AArchiveException(AArchiveException::generic, AString(), "there is no storage to save into");
    AArchive ar(AArchive::store);
    ar.m_pDocument = static_cast<ADocument*>(this);
    ar.getContext()->setBufferPool(getSaveBuffers());
    try {
        CLSID clsid;
        if (GetServerClassID(&clsid)) {
            const HRESULT hr = WriteClassStg(m_lpRootStg, clsid);
            if (FAILED(hr))
                AfxThrowOleException(hr, "the class id could not be written");
        }
        if (object) {
            if (!ar.createStream(m_lpRootStg, "Contents", 0x103))
                throw AArchiveException(AArchiveException::generic, AString("Contents"),
                                        "the stream could not be created");
            object->vextoSerialize(ar);
            ar.closeStream();
        } else if (!vextoStore(ar, m_lpRootStg)) {
            throw AArchiveException(AArchiveException::generic, AString(),
                                    "a stream of the document could not be created");
        }
        ar.Close();
        const HRESULT hr = m_lpRootStg->Commit(STGC_ONLYIFCURRENT);
        if (FAILED(hr))
            AfxThrowOleException(hr, "the compound file could not be written");
    } catch (...) {
        ar.Abort();
        CommitItems(FALSE);
        throw;
    }
}

void AOSDocument::LoadFromStorage()
{
    if (!m_lpRootStg)
        throw AArchiveException(AArchiveException::generic, AString(), "there is no storage to load from");
    AArchive ar(AArchive::load);
    ar.m_pDocument = static_cast<ADocument*>(this);
    ADocView* first = getDocView(0);
    ASelection* selection = first ? first->getSelection() : nullptr;
    try {
        if (!vextoLoad(ar, m_lpRootStg, selection))
            throw AArchiveException(AArchiveException::generic, AString(),
                                    "the file is not a complete document");
    } catch (...) {
        ar.Abort();
        DeleteContents();
        throw;
    }
}

BOOL AOSDocument::OnOpenDocument(LPCSTR path)
{
    m_lastError.Empty();
    const bool withPath = path && *path;
    // Read only: opening never writes the file.
    constexpr DWORD kOpenMode = STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_WRITE;
    // The compound file that tells a native document from a foreign one is the one the load reads
    // (when the host's path is the path as given): it is opened and its tree read once.
    AComPtr<IStorage> checked;
    if (withPath) {
        const std::string host = AFilePath(path).hostPath();
        const bool native =
            StgIsStorageFile(host.c_str()) == S_OK &&
            SUCCEEDED(StgOpenStorage(host.c_str(), nullptr, kOpenMode, nullptr, 0, checked.put())) &&
            isVextoDocument(checked.get(), nullptr);
        if (!native || host != path)
            checked.reset();
        if (!native)
            return openForeign(path);
        DeleteContents();
        ReleaseRootStorage();
    }
    SetModifiedFlag(TRUE); // until it is read whole
    bool opened = false;
    try {
        if (!m_lpRootStg) {
            if (!withPath)
                throw AArchiveException(AArchiveException::generic, AString(),
                                        "there is no storage to load from");
            AComPtr<IStorage> root = std::move(checked);
            const HRESULT hr = root ? S_OK : StgOpenStorage(path, nullptr, kOpenMode, nullptr, 0, root.put());
            if (FAILED(hr) || !root)
                throw COleException(
                    FAILED(hr) ? hr : STG_E_UNKNOWN,
                    ("the compound file '" + std::string(path) + "' could not be opened").c_str());
            SetRootStorage(root.get());
            opened = true;
        }
        {
            const ADocumentLoadingScope loading(this, withPath ? AFilePath(path) : AFilePath());
            LoadFromStorage();
        }
        if (withPath)
            SetPathName(path, FALSE);
        SetModifiedFlag(FALSE);
        if (opened)
            ReleaseRootStorage();
        // A document read from a file that names fonts not installed here: the user picks the
        // ones that stand in for them (the file keeps the names).
        if (withPath)
            substituteMissingFonts();
        return TRUE;
    } catch (const AUserException& e) {
        // The user stopped the load through its progress: nothing read stays, and he is not told
        // of a failure he asked for.
        DeleteContents();
        ReleaseRootStorage();
        if (!withPath)
            throw;
        m_lastError = AString(reasonOf(e).c_str());
        return FALSE;
    } catch (const std::exception& e) {
        DeleteContents();
        ReleaseRootStorage();
        if (!withPath)
            throw;
        reportFailure(kFailedToOpen, reasonOf(e));
        return FALSE;
    }
}

BOOL AOSDocument::openForeign(LPCSTR path)
{
    const AFilePath file(path);
    struct stat st {
    };
    if (::stat(path, &st) != 0) {
        reportFailure(kFailedToOpen, "'" + std::string(path) + "': " + vxErrnoText(errno));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode)) {
        reportFailure(kFailedToOpen, "'" + std::string(path) + "': " + vxErrnoText(EISDIR));
        return FALSE;
    }
    AImportFilter* filter = AImportFilter::getFilterByType(file, 0);
    if (!filter) {
        // A damaged native file is the user's document: say why it cannot be read.
        if (StgIsStorageFile(path) == S_OK) {
            AComPtr<IStorage> root, contents;
            if (SUCCEEDED(StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                         root.put())) &&
                SUCCEEDED(root->OpenStorage("Vextomark Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                            nullptr, 0, contents.put()))) {
                reportFailure(kFailedToOpen, "the document's \"Header\" is missing or damaged");
                return FALSE;
            }
            m_lastError = "the file holds no \"Vextomark Contents\" and no import filter reads it";
        } else {
            m_lastError = "no import filter reads the file";
        }
        return FALSE;
    }
    std::unique_ptr<AFile> data(filter->openFile(file));
    if (!data) {
        m_lastError = "the import filter could not open the file";
        return FALSE;
    }
    DeleteContents();
    initializeNewDocument();
    AConfig* config = AApplication::getApp() ? AApplication::getApp()->getConfig() : nullptr;
    const int autoPlace = config ? config->getAutoPlace() : 0;
    struct RestoreAutoPlace {
        AConfig* config;
        int value;
        ~RestoreAutoPlace()
        {
            if (config)
                config->setAutoPlace(value);
        }
    } restore{config, autoPlace};
    AObject* object = nullptr;
    const AImportFilter::ReadingFor readingForThis(this);
    try {
        // The page takes the size of what the file holds; an empty answer keeps the default page.
        const AFRect size = filter->getPageSize(data.get());
        const double width = std::abs(size.right - size.left), height = std::abs(size.bottom - size.top);
        if (width > 0 && height > 0)
            setPageSize(AFPoint(width, height));
        // Only a view of this document shows the new page; another document's view keeps its zoom.
        if (ADocView* view = ADocView::GetActiveView(); view && view->getDocument() == this)
            view->zoomSpecial(ADocView::eFitPage);
        const AFPoint page = getPageSize();
        if (config)
            config->setAutoPlace(1);
        object = filter->importFile(data.get(), AFPoint(page.x / 2, page.y / 2), this, nullptr);
    } catch (const std::exception& e) {
        filter->cleanup(); // nothing read for this document stays pending
        DeleteContents();
        reportFailure(kFailedToOpen, reasonOf(e));
        return FALSE;
    }
    if (!object) {
        filter->cleanup();
        DeleteContents();
        m_lastError = "the import filter read nothing from the file";
        return FALSE;
    }
    if (!object->getParent()) {
        // Not placed (no layer took it): the object is still the caller's.
        delete object;
        DeleteContents();
        m_lastError = "the imported object could not be placed on the page";
        return FALSE;
    }
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL AOSDocument::OnSaveDocument(LPCSTR path)
{
    m_lastError.Empty();
    if (AReferenceManager* references = getReferenceManager())
        references->purgeTables();
    if (!path || !*path) {
        // An embedded document writes its current storage; failures pass on.
        SaveToStorage(nullptr);
        m_bSameAsLoad = TRUE;
        m_bRemember = TRUE;
        return TRUE;
    }
    BOOL done = FALSE;
    SaveFile temporary;
    try {
        const std::string target = vxResolveLinks(path);
        const std::string folder = folderOf(target);
        struct stat st {
        };
        mode_t mode = 0666 & ~currentUmask();
        if (::stat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                throwErrno(EISDIR, "the compound file could not be created");
            mode = st.st_mode & 07777;
        }
        SaveFile::removeStale(folder);
        temporary.make(folder, mode);
        // The compound file is made in memory and written to the new file in one go.
        AComPtr<ILockBytes> memory;
        HRESULT hr = CreateILockBytesOnMemory(nullptr, 0, memory.put());
        AComPtr<IStorage> root;
        if (SUCCEEDED(hr))
            hr = StgCreateDocfileOnILockBytes(
                memory.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                root.put());
        if (FAILED(hr) || !root)
            throw COleException(FAILED(hr) ? hr : STG_E_UNKNOWN, "the compound file could not be created");
        SetRootStorage(root.get());
        root.reset();
        SaveToStorage(nullptr);
        CommitItems(m_bRemember);
        ReleaseRootStorage();
        std::vector<uint8_t> bytes;
        hr = TakeMemoryOfILockBytes(memory.get(), &bytes);
        if (FAILED(hr))
            throw COleException(hr, "the compound file could not be created");
        temporary.write(bytes);
        temporary.replace(target);
        vxSyncParentFolder(target);
        if (m_bRemember)
            SetModifiedFlag(FALSE);
        done = TRUE;
    } catch (const AUserException& e) {
        // Stopped by the user through the save's progress: the old file stays, without a message.
        ReleaseRootStorage();
        SetModifiedFlag(TRUE);
        m_lastError = AString(reasonOf(e).c_str());
    } catch (const std::exception& e) {
        ReleaseRootStorage();
        SetModifiedFlag(TRUE);
        reportFailure(kFailedToSave, reasonOf(e));
    }
    m_bSameAsLoad = TRUE;
    m_bRemember = TRUE;
    return done;
}

ADocument* AOSDocument::createMiniDocument()
{
    CDocument* made = nullptr;
    if (CDocTemplate* docTemplate = GetDocTemplate())
        made = docTemplate->CreateNewDocument();
    else
        made = dynamic_cast<CDocument*>(GetRuntimeClass()->CreateObject());
    auto* mini = dynamic_cast<AOSDocument*>(made);
    if (!mini) {
        delete made;
        return nullptr;
    }
    mini->setSaveSelection(0);
    mini->setSavePreview(0);
    return mini;
}

void AOSDocument::releaseMiniDocument(ADocument* document)
{
    if (auto* mini = dynamic_cast<AOSDocument*>(document)) {
        mini->m_bAutoDelete = TRUE;
        mini->OnCloseDocument();
    } else {
        delete document;
    }
}

BOOL AOSDocument::pasteNative(ADatabase* target, COleDataObject* data, const AFPoint* at,
                              ASelection* selection)
{
    if (!data || !target)
        return FALSE;
    HGLOBAL memory = data->GetGlobalData(static_cast<CLIPFORMAT>(AApplication::m_cfNative));
    if (!memory)
        return FALSE;
    AComPtr<ILockBytes> bytes;
    HRESULT hr = E_OUTOFMEMORY;
    uint64_t digest = 0;
    if (const void* block = GlobalLock(memory)) {
        hr = CreateILockBytesOnMemory(block, GlobalSize(memory), bytes.put());
        digest = AClipboardOutlines::digestOf(block, GlobalSize(memory));
        GlobalUnlock(memory);
    }
    GlobalFree(memory);
    if (FAILED(hr))
        AfxThrowOleException(hr, "the pasted data could not be held");
    AComPtr<IStorage> storage;
    hr = StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_PRIORITY | STGM_READ | STGM_SHARE_DENY_WRITE,
                                    nullptr, 0, storage.put());
    if (FAILED(hr) || !storage)
        AfxThrowOleException(FAILED(hr) ? hr : STG_E_UNKNOWN, "the pasted data is no compound file");

    auto* mini = dynamic_cast<AOSDocument*>(createMiniDocument());
    if (!mini)
        return FALSE;
    // The pasted OLE objects clone their items into this document, whichever view is active.
    AOleObject::PasteTarget into(this);
    try {
        IStorage* saved = mini->m_lpRootStg;
        if (saved)
            saved->AddRef();
        mini->SetRootStorage(storage.get());
        try {
            mini->OnOpenDocument(nullptr);
        } catch (...) {
            mini->SetRootStorage(saved);
            if (saved)
                saved->Release();
            throw;
        }
        mini->SetRootStorage(saved);
        if (saved)
            saved->Release();
        storage.reset();
        bytes.reset();

        // The objects of the pasted page, remembered for the selection.
        ADatabase* page = mini->getDatabase(0);
        AObList pasted;
        if (page)
            for (POSITION pos = page->getChildrenList().GetHeadPosition(); pos;)
                if (auto* layer =
                        dynamic_cast<ALayer*>(static_cast<AObject*>(page->getChildrenList().GetNext(pos))))
                    for (POSITION inner = layer->getChildrenList().GetHeadPosition(); inner;)
                        pasted.AddTail(layer->getChildrenList().GetNext(inner));
        // A paste at a point moves the objects while they are still the mini document's, so that
        // the "Paste" step records them where they land: its undo and redo redraw that area.
        if (at) {
            const AFRect box = boxOf(pasted);
            const double dx = at->x - (box.left + box.right) / 2, dy = at->y - (box.top + box.bottom) / 2;
            for (POSITION pos = pasted.GetHeadPosition(); pos;) {
                auto* object = static_cast<AObject*>(pasted.GetNext(pos));
                object->move(dx, dy);
                // Taking the box may have made outlines with the mini document's shared items.
                forgetOutlines(object);
            }
        }
        // Pasted where they were copied, the figures are those a copy in this program may just
        // have drawn: they take its outlines back once they name this document's items.
        const auto takeOutlines = [digest](ADatabase* loaded) { AClipboardOutlines::handOn(digest, loaded); };
        if (!mergeDocument(mini, target, nullptr, at ? std::function<void(ADatabase*)>() : takeOutlines)) {
            // Refused (more than one page) or failed: the mini document is still ours.
            releaseMiniDocument(mini);
            return FALSE;
        }
        mini = nullptr;
        const AFRect box = boxOf(pasted);
        AFRegion region(box);
        ATransactionRedraw record{nullptr, target, &region};
        broadcastMessage(kChannelRedrawRegion, kMsgRedraw, reinterpret_cast<long>(&record));
        if (selection) {
            selection->resetSelection(1);
            selection->addSelection(&pasted, 0, 0);
        }
        return TRUE;
    } catch (...) {
        if (mini)
            releaseMiniDocument(mini);
        throw;
    }
}
