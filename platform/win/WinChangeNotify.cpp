#include "win/WinChangeNotify.h"

#include "win/WinKernel.h"
#include "win/WinPath.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

class AChangeObject : public AWaitObject
{
  public:
    AChangeObject(int inotifyFd, int stopFd, int rootWatch)
        : m_inotify(inotifyFd), m_stop(stopFd), m_rootWatch(rootWatch)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~AChangeObject() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_inotify);
        ::close(m_stop);
    }
    bool signalled() const override { return m_changed || m_gone; }

    // Guarded by the kernel lock.
    bool m_changed = false;
    bool m_gone = false;
    AChangedFiles m_files;

  private:
    void run()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (true) {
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
            bool gone = false;
            bool overflow = false;
            std::vector<std::string> names;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const ssize_t size = static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (at + size > n)
                    break;
                if (e->mask & IN_Q_OVERFLOW)
                    overflow = true;
                if (e->wd == m_rootWatch && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
                    gone = true;
                if (e->wd == m_rootWatch && e->len > 0 && !(e->mask & IN_ISDIR) &&
                    (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
                    names.emplace_back(e->name, ::strnlen(e->name, e->len));
                at += size;
            }
            update([&] {
                m_changed = true;
                m_gone = m_gone || gone;
                AChangedFiles& f = m_files;
                if (overflow || f.names.size() + names.size() > kMaxChangedFiles) {
                    f.overflowed = true;
                    f.names.clear();
                } else if (!f.overflowed) {
                    for (std::string& name : names)
                        f.names.push_back(std::move(name));
                }
            });
        }
    }

    int m_inotify;
    int m_stop;
    int m_rootWatch;
    std::thread m_thread;
};

void addSubtree(int fd, const std::string& folder, uint32_t mask, int depth)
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
            ::inotify_add_watch(fd, path.c_str(), mask);
            addSubtree(fd, path, mask, depth + 1);
        }
    }
    ::closedir(dir);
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
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) {
        SetLastError(ERROR_OUTOFMEMORY);
        return INVALID_HANDLE_VALUE;
    }
    const int root = ::inotify_add_watch(fd, folder.c_str(), mask);
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    if (root < 0 || stop < 0) {
        ::close(fd);
        if (stop >= 0)
            ::close(stop);
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (watchSubtree)
        addSubtree(fd, folder, mask, 0);
    return AddKernelHandle(std::make_shared<AChangeObject>(fd, stop, root));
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
