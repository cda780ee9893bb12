#include "win/WinChangeNotify.h"

#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

// All change notifications of the process share one inotify instance and one thread that reads
// it: a folder's events cost no thread of their own, a burst of events on many folders is read in
// a few large reads, and each handle is woken once per read that concerns it. The instance and its
// thread live while at least one notification is open.

namespace
{

class AChangeObject;

// How long the events after a read gather before the next (milliseconds).
constexpr int kGatherMs = 2;

// One inotify instance, its reading thread and which notifications each watch descriptor serves.
class AChangeReader
{
  public:
    AChangeReader(int inotifyFd, int stopFd) : m_inotify(inotifyFd), m_stop(stopFd) {}
    ~AChangeReader()
    {
        ::close(m_inotify);
        ::close(m_stop);
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // Wakes the thread and waits for its end (called without the registry lock).
    void stop()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
    }

    int fd() const { return m_inotify; }

    // Guarded by the registry lock: the notifications served by each watch descriptor, and
    // whether the descriptor is the watched folder itself (not a folder below it) for each.
    struct Served {
        AChangeObject* object;
        bool root;
    };
    std::unordered_map<int, std::vector<Served>> m_watches;
    std::size_t m_objects = 0;

  private:
    void run();

    int m_inotify;
    int m_stop;
    std::thread m_thread;
};

// The process's registry of change notifications: the current reader and the lock that guards
// its watch table. Lock order: the registry lock, then the kernel lock.
struct ARegistry {
    std::mutex lock;
    std::shared_ptr<AChangeReader> reader;
};

ARegistry& registry()
{
    static ARegistry* instance = new ARegistry; // lives as long as the process
    return *instance;
}

class AChangeObject : public AWaitObject
{
  public:
    explicit AChangeObject(uint32_t mask) : m_mask(mask) {}
    ~AChangeObject() override { unregister(); }
    bool signalled() const override { return m_changed || m_gone; }

    // Watches `folder` (and the folders below it with `subtree`): 0, or the error that kept it
    // from being watched.
    DWORD watch(const std::string& folder, bool subtree);

    // What one read of the reader brought for this notification (registry lock held).
    struct Delta {
        bool changed = false;
        bool gone = false;
        bool overflowed = false;
        std::vector<std::string> names;
    };
    void deliver(Delta& delta)
    {
        update([&] {
            m_changed = m_changed || delta.changed || delta.gone || delta.overflowed;
            m_gone = m_gone || delta.gone;
            AChangedFiles& f = m_files;
            if (delta.overflowed || f.names.size() + delta.names.size() > kMaxChangedFiles) {
                f.overflowed = true;
                f.names.clear();
            } else if (!f.overflowed) {
                for (std::string& name : delta.names)
                    f.names.push_back(std::move(name));
            }
        });
    }
    uint32_t mask() const { return m_mask; }

    // Guarded by the kernel lock.
    bool m_changed = false;
    bool m_gone = false;
    AChangedFiles m_files;

  private:
    void addWatch(const std::string& path, bool root);
    void addSubtree(const std::string& folder, int depth);
    void unregister();

    const uint32_t m_mask;
    std::shared_ptr<AChangeReader> m_reader; // set under the registry lock
    std::vector<int> m_wds;                  // this notification's watch descriptors
    bool m_rootWatched = false;
};

void AChangeReader::run()
{
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
    pollfd stopOnly = {m_stop, POLLIN, 0};
    std::vector<std::pair<AChangeObject*, AChangeObject::Delta>> deltas;
    bool gather = false;
    while (true) {
        // After a read that brought events, the events of a burst gather for a moment (only a stop
        // ends the pause): a thread waiting on the instance is woken by every event queued while
        // it waits, at the cost of the process that closed the file, so waiting on it at once
        // would make a writer of many files pay a wake-up per file. A lone event is read at once.
        if (gather) {
            gather = false;
            if (::poll(&stopOnly, 1, kGatherMs) > 0)
                return;
        }
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        gather = true;
        std::lock_guard lock(registry().lock);
        deltas.clear();
        const auto deltaOf = [&](AChangeObject* object) -> AChangeObject::Delta& {
            for (auto& d : deltas)
                if (d.first == object)
                    return d.second;
            deltas.emplace_back(object, AChangeObject::Delta{});
            return deltas.back().second;
        };
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (at + size > n)
                break;
            at += size;
            if (e->mask & IN_Q_OVERFLOW) {
                // Events of any folder may be lost: every notification lists its folder.
                for (auto& [wd, served] : m_watches)
                    for (const Served& s : served)
                        deltaOf(s.object).overflowed = true;
                continue;
            }
            const auto found = m_watches.find(e->wd);
            if (found == m_watches.end())
                continue; // a watch already removed
            for (const Served& s : found->second) {
                if (s.root && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                    deltaOf(s.object).gone = true;
                    continue;
                }
                // Folders watched by several notifications watch the union of their events;
                // each notification counts only its own.
                if (!(e->mask & s.object->mask()))
                    continue;
                AChangeObject::Delta& d = deltaOf(s.object);
                d.changed = true;
                if (s.root && e->len > 0 && !(e->mask & IN_ISDIR) &&
                    (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
                    d.names.emplace_back(e->name, ::strnlen(e->name, e->len));
            }
            if (e->mask & IN_IGNORED)
                m_watches.erase(found); // the kernel dropped the watch
        }
        for (auto& [object, delta] : deltas)
            object->deliver(delta);
    }
}

DWORD AChangeObject::watch(const std::string& folder, bool subtree)
{
    {
        std::lock_guard lock(registry().lock);
        ARegistry& r = registry();
        if (!r.reader) {
            const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            if (fd < 0)
                return ERROR_OUTOFMEMORY;
            const int stop = ::eventfd(0, EFD_CLOEXEC);
            if (stop < 0) {
                ::close(fd);
                return ERROR_OUTOFMEMORY;
            }
            r.reader = std::make_shared<AChangeReader>(fd, stop);
            r.reader->start();
        }
        m_reader = r.reader;
        ++m_reader->m_objects;
        addWatch(folder, true);
        if (m_rootWatched && subtree)
            addSubtree(folder, 0);
    }
    if (!m_rootWatched) {
        unregister();
        return ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

void AChangeObject::addWatch(const std::string& path, bool root)
{
    // IN_MASK_ADD: a folder another notification watches keeps the events that one asked for.
    const int wd = ::inotify_add_watch(m_reader->fd(), path.c_str(), m_mask | IN_MASK_ADD);
    if (wd < 0)
        return;
    if (root)
        m_rootWatched = true;
    auto& served = m_reader->m_watches[wd];
    for (const auto& s : served)
        if (s.object == this)
            return; // a folder reached twice below the root
    served.push_back({this, root});
    m_wds.push_back(wd);
}

void AChangeObject::addSubtree(const std::string& folder, int depth)
{
    if (depth > 64)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            addWatch(path, false);
            addSubtree(path, depth + 1);
        }
    }
    ::closedir(dir);
}

void AChangeObject::unregister()
{
    std::shared_ptr<AChangeReader> last;
    {
        std::lock_guard lock(registry().lock);
        if (!m_reader)
            return;
        for (int wd : m_wds) {
            const auto found = m_reader->m_watches.find(wd);
            if (found == m_reader->m_watches.end())
                continue; // the kernel dropped it already
            auto& served = found->second;
            std::erase_if(served, [this](const AChangeReader::Served& s) { return s.object == this; });
            if (served.empty()) {
                ::inotify_rm_watch(m_reader->fd(), wd);
                m_reader->m_watches.erase(found);
            }
        }
        m_wds.clear();
        if (--m_reader->m_objects == 0 && registry().reader == m_reader) {
            // The last notification: the reader ends; a later one starts a new instance.
            last = std::move(registry().reader);
        }
        m_reader.reset();
    }
    if (last)
        last->stop();
}

} // namespace

HANDLE FindFirstChangeNotification(LPCSTR pathName, BOOL watchSubtree, DWORD notifyFilter)
{
    if (!pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string folder = vxHostPath(pathName);
    struct stat st {
    };
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (notifyFilter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    if (notifyFilter & FILE_NOTIFY_CHANGE_ATTRIBUTES)
        mask |= IN_ATTRIB;
    auto object = std::make_shared<AChangeObject>(mask);
    if (const DWORD error = object->watch(folder, watchSubtree != 0)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return AddKernelHandle(std::move(object));
}
BOOL FindNextChangeNotification(HANDLE changeHandle)
{
    auto object = LookupKernelHandleAs<AChangeObject>(changeHandle);
    if (!object)
        return 0;
    bool gone = false;
    object->update([&] {
        gone = object->m_gone;
        object->m_changed = false;
    });
    if (gone) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return 1;
}

BOOL FindCloseChangeNotification(HANDLE changeHandle)
{
    if (!LookupKernelHandleAs<AChangeObject>(changeHandle))
        return 0;
    return CloseHandle(changeHandle);
}

AChangedFiles vxTakeChangedFiles(HANDLE changeHandle)
{
    AChangedFiles out;
    auto object = LookupKernelHandleAs<AChangeObject>(changeHandle);
    if (!object)
        return out;
    object->update([&] { std::swap(out, object->m_files); });
    return out;
}
