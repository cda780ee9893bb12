/*
 * Opens, creates, commits, reverts and closes a compound file kept on disk or on a lock-bytes
 * object. The four factories check the mode, take hold of the target and fill m_root, from Reader
 * when opening and from a fresh or converted root when creating. Saving goes through writeFile,
 * where a Writer serialises the tree, pulling unchanged stream bytes from m_source, and the new
 * file then becomes m_source. m_dirty and m_sourceIsTree together decide whether a commit has work
 * to do and what a revert returns to.
 */
#include "storage/internal/CfbDocument.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <set>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "storage/internal/CfbFormat.h"
#include "storage/internal/CfbMemoryLockBytes.h"
#include "storage/internal/CfbReader.h"
#include "storage/internal/CfbWriter.h"
#include "vxutil/ASafeFile.h"

namespace cfb
{
namespace
{

// Paths of the files this process holds open for writing.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}
std::set<std::string>& registry()
{
    static std::set<std::string> paths;
    return paths;
}

bool registerWriter(const std::string& path)
{
    // Lookup and claim are one insert under one lock, so of two threads racing for a path just one
    // gets true.
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().insert(path).second;
}

void unregisterWriter(const std::string& path)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(path);
}

HRESULT fromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case ENOMEM:
        return STG_E_INSUFFICIENTMEMORY;
    case ENAMETOOLONG:
        return STG_E_INVALIDNAME;
    default:
        return STG_E_WRITEFAULT;
    }
}

// The path with its folder resolved, so one file has one name in the registry.
std::string canonicalPath(const char* path)
{
    if (!path)
        fail(STG_E_INVALIDPOINTER, "no file name");
    const std::string p(path);
    // "a.cfb" splits into "." and "a.cfb", "/a.cfb" into "/" and "a.cfb". A trailing slash leaves
    // an empty base, refused below.
    const auto slash = p.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        fail(STG_E_INVALIDNAME, "no file name");
    char resolved[PATH_MAX];
    // An existing file is named by its real path, so that a link keeps pointing at the file that
    // commits replace.
    if (::realpath(p.c_str(), resolved))
        return resolved;
    // Reached when the path itself does not resolve, as for a file about to be created; its folder
    // must still exist.
    if (!::realpath(folder.c_str(), resolved))
        fail(errno == ENOENT || errno == ENOTDIR ? STG_E_PATHNOTFOUND : fromErrno(errno), "bad folder");
    std::string out(resolved);
    if (out != "/")
        out += '/';
    return out + base;
}

// Owns a descriptor until released.
class Fd
{
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        // -1 means empty, while 0 is a valid descriptor.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

// Takes the writer's lock on an open descriptor of path and checks that the descriptor is still
// the file at path (a committing writer may have renamed a new file over it meanwhile).
// Returns false when the file changed; throws Error when another writer holds it.
bool lockForWriting(int fd, const std::string& path)
{
    // LOCK_NB turns a held lock into an immediate refusal instead of a wait.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            fail(STG_E_SHAREVIOLATION, "the file is open for writing elsewhere");
        fail(STG_E_LOCKVIOLATION, "cannot lock the file");
    }
    struct stat held {
    }, named{};
    // Compared after locking, since the name may have moved to another file between open and
    // flock. A failed stat, as when the name is gone, also returns false, and the caller opens the
    // path again.
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Tests the descriptor, not the path, so the object checked is the one used. A folder can be
// opened read-only, so openFile's open does not rule it out.
void checkRegular(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(STG_E_ACCESSDENIED, "not a regular file");
}

// The low two bits hold the access: 0 reads, 1 writes, 2 does both. 3 throws, so callers can treat
// anything but STGM_READ as writable.
DWORD accessOf(DWORD mode)
{
    const DWORD access = mode & 3;
    if (access == 3)
        fail(STG_E_INVALIDFLAG, "bad access mode");
    return access;
}

class FileSink final : public Sink
{
  public:
    explicit FileSink(ASafeFile& out) : m_out(out) {}
    void write(const void* data, size_t size) override { m_out.write(data, size); }

  private:
    ASafeFile& m_out;
};

class VectorSink final : public Sink
{
  public:
    explicit VectorSink(std::vector<uint8_t>& out) : m_out(out) {}
    void write(const void* data, size_t size) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }

  private:
    std::vector<uint8_t>& m_out;
};

std::shared_ptr<Node> newRoot()
{
    return std::make_shared<Node>(u"Root Entry", true);
}

// The root of a converted file: one stream "CONTENTS" holding the bytes the source had.
std::shared_ptr<Node> convertedRoot(Source& source)
{
    auto root = newRoot();
    auto contents = std::make_shared<Node>(u"CONTENTS", false);
    // Nothing is copied: a 700-byte source becomes a 700-byte stream whose run starts at offset 0
    // of that source.
    contents->size = source.size();
    contents->setSourceRun(0);
    contents->parent = root.get();
    root->children.emplace(contents->key, contents);
    return root;
}

} // namespace

Document::Document() = default;

// Saves nothing; pending changes are written by close. This also cleans up when a factory throws
// halfway.
Document::~Document()
{
    release();
}

// Clears each holding as it gives it up, so the destructor can run this again after close without
// a second Release.
void Document::release()
{
    // The source goes first: it works on the lock bytes, so it must not outlive the reference, and
    // it was handed the file's descriptor, so the path should not be offered to other writers
    // before it is gone.
    m_source.reset();
    if (m_lockBytes) {
        m_lockBytes->Release();
        m_lockBytes = nullptr;
    }
    if (m_registered) {
        unregisterWriter(m_path);
        m_registered = false;
    }
}

void Document::readTree()
{
    m_root = Reader::read(*m_source);
    m_sourceIsTree = true;
}

std::shared_ptr<Document> Document::forFile(const char* path, DWORD mode, DWORD access)
{
    auto doc = std::make_shared<Document>();
    doc->m_path = canonicalPath(path);
    doc->m_mode = mode;
    doc->m_writable = access != STGM_READ;
    doc->m_transacted = (mode & STGM_TRANSACTED) != 0;
    if (doc->m_writable) {
        // If the claim fails, m_registered is still false and the destructor leaves the other
        // writer's entry alone; if a later step throws, the destructor removes this one.
        if (!registerWriter(doc->m_path))
            fail(STG_E_SHAREVIOLATION, "the file is open for writing");
        doc->m_registered = true;
    }
    return doc;
}

std::shared_ptr<Document> Document::openFile(const char* path, DWORD mode)
{
    const DWORD access = accessOf(mode);
    if (mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE))
        fail(STG_E_INVALIDFLAG, "bad mode for opening");
    auto doc = forFile(path, mode, access);
    // Up to nine tries, attempts 0 to 8. Each opens the path anew, and continue closes the stale
    // descriptor, which drops its lock on the replaced file.
    for (int attempt = 0;; ++attempt) {
        Fd fd(::open(doc->m_path.c_str(), (doc->m_writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        if (fd.get() < 0)
            fail(fromErrno(errno), "cannot open the file");
        checkRegular(fd.get());
        if (doc->m_writable && !lockForWriting(fd.get(), doc->m_path)) {
            if (attempt < 8)
                continue;
            fail(STG_E_SHAREVIOLATION, "the file keeps changing");
        }
        doc->m_source = std::make_unique<FileSource>(fd.release(), doc->m_path);
        break;
    }
    if (doc->m_writable)
        vxRemoveStrayTemporaries(doc->m_path);
    doc->readTree();
    return doc;
}

std::shared_ptr<Document> Document::createFile(const char* path, DWORD mode, HRESULT& status)
{
    status = S_OK;
    const DWORD access = accessOf(mode);
    const bool create = (mode & STGM_CREATE) != 0;
    const bool convert = (mode & STGM_CONVERT) != 0;
    // Read access is accepted just with conversion, which can present an existing file as a tree
    // in memory; creating needs to write.
    if ((create && convert) || (access == STGM_READ && !convert) || (mode & STGM_DELETEONRELEASE))
        fail(STG_E_INVALIDFLAG, "bad mode for creating");
    auto doc = forFile(path, mode, access);
    bool created = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 8)
            fail(STG_E_SHAREVIOLATION, "the file keeps changing");
        Fd fd(::open(doc->m_path.c_str(), (doc->m_writable ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        if (fd.get() < 0 && errno == ENOENT && doc->m_writable) {
            // A new file: write it whole, empty, and only then give it the name (never replacing),
            // so the name never shows a file that is not a whole compound file.
            doc->m_root = newRoot();
            // m_source is still null here, which is enough because an empty root has no stream
            // bytes to fetch.
            doc->m_dirty = true;
            if (doc->writeFile(false)) {
                created = true;
                break;
            }
            continue; // made by someone else meanwhile: open that one
        }
        if (fd.get() < 0)
            fail(fromErrno(errno), "cannot create the file");
        checkRegular(fd.get());
        if (!create && !convert)
            fail(STG_E_FILEALREADYEXISTS, "the file exists");
        if (doc->m_writable && !lockForWriting(fd.get(), doc->m_path))
            continue;
        doc->m_source = std::make_unique<FileSource>(fd.release(), doc->m_path);
        break;
    }
    // A file made above already matches its tree. An existing one keeps its old content on disk
    // until a commit; so far the new tree is in memory, with m_dirty set and m_sourceIsTree false.
    if (!created) {
        if (doc->m_writable)
            vxRemoveStrayTemporaries(doc->m_path);
        // Converting a missing path has made an empty file above and leaves status at S_OK.
        if (convert) {
            doc->m_root = convertedRoot(*doc->m_source);
            status = STG_S_CONVERTED;
        } else {
            doc->m_root = newRoot();
        }
        doc->m_dirty = true;
    }
    return doc;
}

std::shared_ptr<Document> Document::openLockBytes(ILockBytes* lockBytes, DWORD mode)
{
    if (!lockBytes)
        fail(STG_E_INVALIDPOINTER, "no lock bytes");
    const DWORD access = accessOf(mode);
    if (mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE))
        fail(STG_E_INVALIDFLAG, "bad mode for opening");
    auto doc = std::make_shared<Document>();
    doc->m_mode = mode;
    doc->m_writable = access != STGM_READ;
    doc->m_transacted = (mode & STGM_TRANSACTED) != 0;
    // The reference is taken before the steps that can throw, so the destructor's Release has its
    // AddRef even when the tree cannot be read.
    doc->m_lockBytes = lockBytes;
    lockBytes->AddRef();
    doc->m_source = std::make_unique<LockBytesSource>(lockBytes);
    doc->readTree();
    return doc;
}

std::shared_ptr<Document> Document::createLockBytes(ILockBytes* lockBytes, DWORD mode, HRESULT& status)
{
    status = S_OK;
    if (!lockBytes)
        fail(STG_E_INVALIDPOINTER, "no lock bytes");
    const DWORD access = accessOf(mode);
    const bool create = (mode & STGM_CREATE) != 0;
    const bool convert = (mode & STGM_CONVERT) != 0;
    if ((create && convert) || (access == STGM_READ && !convert) || (mode & STGM_DELETEONRELEASE))
        fail(STG_E_INVALIDFLAG, "bad mode for creating");
    auto doc = std::make_shared<Document>();
    doc->m_mode = mode;
    doc->m_writable = access != STGM_READ;
    doc->m_transacted = (mode & STGM_TRANSACTED) != 0;
    doc->m_lockBytes = lockBytes;
    lockBytes->AddRef();
    doc->m_source = std::make_unique<LockBytesSource>(lockBytes);
    const bool empty = doc->m_source->size() == 0;
    if (!empty && !create && !convert)
        fail(STG_E_FILEALREADYEXISTS, "the lock bytes are not empty");
    // Converting an empty block gives a plain empty root and S_OK.
    if (convert && !empty) {
        doc->m_root = convertedRoot(*doc->m_source);
        status = STG_S_CONVERTED;
    } else {
        doc->m_root = newRoot();
    }
    doc->m_dirty = true;
    // A created file is written at once, transacted or not. A converted one waits for a commit, so
    // the original bytes stay in place until then.
    if (doc->m_writable && !convert)
        doc->commit();
    return doc;
}

void Document::commit()
{
    if (m_closed)
        fail(STG_E_REVERTED, "the file is closed");
    if (!m_writable)
        fail(STG_E_ACCESSDENIED, "the file is open for reading only");
    // Both flags matter: reverting a created but never committed file clears m_dirty while
    // m_sourceIsTree stays false, and a later commit must still write the empty tree.
    if (!m_dirty && m_sourceIsTree)
        return; // the file already holds exactly this tree
    writeFile(true);
}

bool Document::writeFile(bool replace)
{
    Writer writer(*m_root);
    if (m_lockBytes) {
        // Built whole in memory first, because the writer reads unchanged streams from m_source,
        // which sits on these same lock bytes; writing in place could overwrite bytes still to be
        // read.
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<size_t>(writer.fileSize()));
        VectorSink sink(bytes);
        writer.write(sink, m_source.get());
        if (auto* memory = dynamic_cast<MemoryLockBytes*>(m_lockBytes)) {
            // A block in memory takes the new file as it stands.
            memory->replace(std::move(bytes));
            // Makes the moved-from vector certainly empty, so the loop below writes nothing.
            bytes.clear();
        } else if (FAILED(m_lockBytes->SetSize(bytes.size()))) {
            fail(STG_E_MEDIUMFULL, "cannot size the lock bytes");
        }
        uint64_t done = 0;
        while (done < bytes.size()) {
            // WriteAt counts in ULONG, so a file goes out in pieces of at most 1 GiB: 2.5 GiB
            // takes calls of 1, 1 and 0.5. A short write counts as failure.
            const ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(bytes.size() - done, 0x40000000u));
            ULONG written = 0;
            if (FAILED(m_lockBytes->WriteAt(done, bytes.data() + done, chunk, &written)) || written != chunk)
                fail(STG_E_WRITEFAULT, "cannot write the lock bytes");
            done += chunk;
        }
        if (FAILED(m_lockBytes->Flush()))
            fail(STG_E_WRITEFAULT, "cannot flush the lock bytes");
        m_source = std::make_unique<LockBytesSource>(m_lockBytes);
    } else {
        try {
            ASafeFile out(m_path);
            FileSink sink(out);
            writer.write(sink, m_source.get());
            // Lock the new file before it takes the target's name, so no other writer can slip in
            // between the rename and our taking hold of it.
            Fd held(::dup(::fileno(out.file())));
            // dup shares the open file description, so the lock taken through held lasts after out
            // closes its own descriptor.
            if (held.get() < 0 || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
                fail(STG_E_LOCKVIOLATION, "cannot lock the new file");
            // When a file has turned up at the path, returning false leaves m_source and the flags
            // untouched, and createFile opens that file instead.
            if (replace)
                out.commit();
            else if (!out.commitIfAbsent())
                return false;
            if ((::fcntl(held.get(), F_GETFL) & O_ACCMODE) == O_WRONLY) {
                // Not readable: take the new file by name (the lock stays on the held descriptor
                // until the switch below).
                Fd readable(::open(m_path.c_str(), O_RDWR | O_CLOEXEC));
                if (readable.get() < 0 || ::flock(readable.get(), LOCK_EX | LOCK_NB) != 0)
                    fail(STG_E_LOCKVIOLATION, "cannot reopen the new file");
                held.reset(readable.release());
            }
            m_source = std::make_unique<FileSource>(held.release(), m_path);
        } catch (const std::system_error& e) {
            // Errors thrown by fail above are not std::system_error, so they pass this handler
            // unchanged.
            throw Error(fromErrno(e.code().value()), e.what());
        }
    }
    // Runs after the source is switched, so that stream positions and m_source change together. A
    // write that fails earlier leaves m_dirty set and the changes still pending.
    writer.repointStreams();
    m_sourceIsTree = true;
    m_dirty = false;
    return true;
}

void Document::revert()
{
    if (m_closed)
        fail(STG_E_REVERTED, "the file is closed");
    if (!m_transacted || !m_dirty)
        return;
    // A created file that was never committed goes back to empty.
    std::shared_ptr<Node> fresh = m_sourceIsTree ? Reader::read(*m_source) : newRoot();
    // The replacement was read first, so a read failure throws with the current tree intact.
    // Marking the old nodes tells elements still open on them that their tree is gone.
    m_root->markRemoved();
    m_root = std::move(fresh);
    m_dirty = false;
}

HRESULT Document::close()
{
    if (m_closed)
        return S_OK;
    HRESULT hr = S_OK;
    // A transacted file's uncommitted changes are dropped, a direct file's are saved. This must
    // precede setting m_closed, because commit refuses a closed document.
    if (m_writable && !m_transacted && m_dirty) {
        try {
            commit();
        } catch (...) {
            // A failed save does not stop the closing; the code is kept for the caller while file
            // and lock are let go.
            hr = currentErrorCode();
        }
        if (FAILED(hr))
            std::fprintf(stderr, "compound file: changes to '%s' could not be written (0x%08X)\n",
                         m_path.empty() ? "(memory)" : m_path.c_str(), static_cast<unsigned>(hr));
    }
    m_closed = true;
    if (m_root)
        m_root->markRemoved();
    release();
    return hr;
}

} // namespace cfb
