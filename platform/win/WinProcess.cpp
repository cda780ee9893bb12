#include "win/WinProcess.h"

#include "linux/AClock.h"
#include "win/WinKernel.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

class AProcessObject : public AWaitObject
{
  public:
    explicit AProcessObject(pid_t pid) : m_pid(pid) {}
    bool signalled() const override { return m_ended; }

    pid_t m_pid;
    // Guarded by the kernel lock.
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_endRequested = false;
    UINT m_requestedCode = 1;
    // The child leads its own process group: an end signals the group.
    bool m_group = false;
};

// The reaper: one thread polling a pidfd per running child and an eventfd for new children and
// for stopping.
struct Reaper {
    std::mutex mutex;
    struct Child {
        int pidfd;
        std::weak_ptr<AProcessObject> object;
    };
    std::map<pid_t, Child> children; // running, not yet collected
    int wakeFd = -1;
    std::thread* thread = nullptr;
    bool stopping = false;
};

Reaper& reaper()
{
    static auto* r = new Reaper;
    return *r;
}

void collect(Reaper& r, pid_t pid)
{
    // Called with r.mutex held, so no signal is sent to a pid after it was collected.
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got != pid)
        return;
    Reaper::Child child = r.children[pid];
    r.children.erase(pid);
    ::close(child.pidfd);
    if (auto object = child.object.lock()) {
        object->update([&] {
            if (WIFEXITED(status))
                object->m_exitCode = static_cast<DWORD>(WEXITSTATUS(status));
            else if (object->m_endRequested)
                object->m_exitCode = object->m_requestedCode;
            else
                object->m_exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
            object->m_ended = true;
        });
    }
}

void reaperLoop(Reaper& r)
{
    while (true) {
        std::vector<pollfd> fds{{r.wakeFd, POLLIN, 0}};
        std::vector<pid_t> pids;
        {
            std::lock_guard guard(r.mutex);
            if (r.stopping)
                return;
            for (const auto& [pid, child] : r.children) {
                fds.push_back({child.pidfd, POLLIN, 0});
                pids.push_back(pid);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(r.wakeFd, &count, sizeof count);
        }
        std::lock_guard guard(r.mutex);
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents)
                collect(r, pids[i - 1]);
    }
}

void stopReaper()
{
    Reaper& r = reaper();
    std::thread* thread = nullptr;
    {
        std::lock_guard guard(r.mutex);
        r.stopping = true;
        thread = r.thread;
        r.thread = nullptr;
    }
    if (thread) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(r.wakeFd, &one, sizeof one);
        thread->join();
        delete thread;
    }
}

void wakeReaper(Reaper& r)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(r.wakeFd, &one, sizeof one);
}

LONG errorOf(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_FORMAT;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_OUTOFMEMORY;
    }
}

std::shared_ptr<AProcessObject> processOf(HANDLE handle)
{
    return LookupKernelHandleAs<AProcessObject>(handle);
}

// What the child of startChild() is given: its bindings, and where it reports the errno value of
// a call that failed before its program ran (a close-on-exec pipe: nothing comes when the exec
// succeeded).
struct ChildStart {
    char* const* argv;
    const char* folder;
    int outputFd, errorFd;
    unsigned flags;
    pid_t parent;
    int report;
};

// The kernel's own layout of a signal action (not the C library's), for the raw call below.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

// The child's side of startChild(), in the parent's memory and on its stack until the exec. Only
// system calls run here, through syscall(): a library call may be intercepted (a sanitizer's
// runtime keeps tables in the shared memory) or take a lock another thread of the parent holds.
// Every signal is blocked on entry; each one the parent catches goes back to its default before
// any is let through, so that no handler of the parent runs in its memory.
#define VX_CHILD_SIDE __attribute__((no_sanitize("address", "thread", "undefined")))

// Reports `code` to the parent and ends the child.
[[noreturn]] VX_CHILD_SIDE void childFails(const ChildStart* start, int code)
{
    ::syscall(SYS_write, start->report, &code, sizeof code);
    for (;;)
        ::syscall(SYS_exit_group, 127);
}

[[noreturn]] VX_CHILD_SIDE void childRuns(const ChildStart* start)
{
    for (int signal = 1; signal <= 64; ++signal) {
        KernelSigaction action{};
        if (::syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof action.mask) != 0)
            continue;
        if (action.handler != SIG_DFL && action.handler != SIG_IGN) {
            KernelSigaction fallback{};
            fallback.handler = SIG_DFL;
            ::syscall(SYS_rt_sigaction, signal, &fallback, nullptr, sizeof fallback.mask);
        }
    }
    if (start->flags & kProcessOwnGroup)
        ::syscall(SYS_setpgid, 0, 0);
    if (start->flags & kProcessDiesWithParent) {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::syscall(SYS_getppid) != start->parent)
            childFails(start, ECHILD); // the parent died before the request: nobody wants this child
    }
    if (start->folder && ::syscall(SYS_chdir, start->folder) != 0)
        childFails(start, errno);
    if (start->outputFd >= 0 && ::syscall(SYS_dup2, start->outputFd, 1) < 0)
        childFails(start, errno);
    if (start->errorFd >= 0 && ::syscall(SYS_dup2, start->errorFd, 2) < 0)
        childFails(start, errno);
    // Nothing but standard input, output and error reaches the child (and the report pipe, closed
    // by the exec).
    if (start->report > 3)
        ::syscall(SYS_close_range, 3u, static_cast<unsigned>(start->report - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(start->report + 1), ~0u, 0u);
    const uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, start->argv[0], start->argv, environ);
    childFails(start, errno);
}

#undef VX_CHILD_SIDE

// Starts `argv[0]` in a child with the flags' bindings. The child is made with vfork: it shares
// this process's memory until its exec, and this thread waits for that. A fork would copy the
// page tables of the whole (large) process on every start, and the parent's threads would take a
// copy-on-write fault on each page they write afterwards. Returns the pid, or -1 with `error` (an
// errno value).
pid_t startChild(const std::vector<char*>& argv, const std::string& workingFolder, int outputFd, int errorFd,
                 unsigned flags, int& error)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    ChildStart start{};
    start.argv = argv.data();
    start.folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    start.outputFd = outputFd;
    start.errorFd = errorFd;
    start.flags = flags;
    start.parent = ::getpid();
    start.report = report[1];
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::vfork();
    if (pid == 0)
        childRuns(&start);
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = startError;
        return -1;
    }
    // Also from this side, so the group exists before anyone signals it (whichever runs first).
    if (flags & kProcessOwnGroup)
        ::setpgid(pid, pid);
    int code = 0;
    ssize_t got;
    do
        got = ::read(report[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code)) {
        ::waitpid(pid, nullptr, 0);
        error = code;
        return -1;
    }
    return pid;
}

// The thread that starts the children bound to this process: the kernel's death signal follows
// the thread that made the child, so it must live as long as the process (joined at exit).
struct Spawner {
    struct Task {
        std::function<void()> run;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Task>> tasks;
    std::thread* thread = nullptr;
    bool stopping = false;
};

Spawner& spawner()
{
    static auto* s = new Spawner;
    return *s;
}

void spawnerLoop(Spawner& s)
{
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return s.stopping || !s.tasks.empty(); });
        if (s.tasks.empty())
            return;
        std::shared_ptr<Spawner::Task> task = s.tasks.front();
        s.tasks.pop_front();
        lock.unlock();
        task->run();
        lock.lock();
        task->done = true;
        s.changed.notify_all();
    }
}

void stopSpawner()
{
    Spawner& s = spawner();
    std::thread* thread = nullptr;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        thread = s.thread;
        s.thread = nullptr;
        s.changed.notify_all();
    }
    if (thread) {
        thread->join();
        delete thread;
    }
}

// Runs `run` on the spawner thread and waits for it (a child's start and its exec: short). False
// when the process is ending.
bool onSpawner(std::function<void()> run)
{
    Spawner& s = spawner();
    auto task = std::make_shared<Spawner::Task>();
    task->run = std::move(run);
    std::unique_lock lock(s.mutex);
    if (s.stopping)
        return false;
    if (!s.thread) {
        static const bool registered = std::atexit(stopSpawner) == 0;
        (void)registered;
        s.thread = new std::thread(spawnerLoop, std::ref(s));
    }
    s.tasks.push_back(task);
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return task->done; });
    return true;
}

HANDLE startProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingFolder, DWORD* processId, int outputFd, int errorFd,
                    unsigned flags = 0)
{
    if (!workingFolder.empty()) {
        struct stat st {
        };
        if (::stat(workingFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    if (flags != 0) {
        // Forked on the spawner thread, under the reaper's lock as a spawn is.
        pid_t pid = -1;
        int error = ENOMEM;
        std::shared_ptr<AProcessObject> object;
        const bool ran = onSpawner([&] {
            Reaper& r = reaper();
            std::lock_guard guard(r.mutex);
            if (r.wakeFd < 0)
                r.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            pid = startChild(argv, workingFolder, outputFd, errorFd, flags, error);
            if (pid < 0)
                return;
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            object = std::make_shared<AProcessObject>(pid);
            object->m_group = (flags & kProcessOwnGroup) != 0;
            r.children[pid] = Reaper::Child{pidfd, object};
            if (!r.thread) {
                static const bool registered = std::atexit(stopReaper) == 0;
                (void)registered;
                r.stopping = false;
                r.thread = new std::thread(reaperLoop, std::ref(r));
            }
            wakeReaper(r);
        });
        if (!ran || !object) {
            SetLastError(static_cast<DWORD>(errorOf(ran ? error : ENOMEM)));
            return nullptr;
        }
        if (processId)
            *processId = static_cast<DWORD>(pid);
        return AddKernelHandle(object);
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    // Nothing but standard input, output and error reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    Reaper& r = reaper();
    std::lock_guard guard(r.mutex);
    if (r.wakeFd < 0)
        r.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetLastError(static_cast<DWORD>(errorOf(rc)));
        return nullptr;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto object = std::make_shared<AProcessObject>(pid);
    r.children[pid] = Reaper::Child{pidfd, object};
    if (!r.thread) {
        static const bool registered = std::atexit(stopReaper) == 0;
        (void)registered;
        r.stopping = false;
        r.thread = new std::thread(reaperLoop, std::ref(r));
    }
    wakeReaper(r);
    if (processId)
        *processId = static_cast<DWORD>(pid);
    return AddKernelHandle(object);
}

} // namespace

HANDLE vxStartProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, DWORD* processId)
{
    return startProcess(program, arguments, workingFolder, processId, -1, -1);
}

HANDLE vxStartProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingFolder, int outputFd, int errorFd, DWORD* processId)
{
    return startProcess(program, arguments, workingFolder, processId, outputFd, errorFd);
}

HANDLE vxStartProcessEx(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingFolder, int outputFd, int errorFd, unsigned flags,
                        DWORD* processId)
{
    return startProcess(program, arguments, workingFolder, processId, outputFd, errorFd, flags);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto object = processOf(process);
    if (!object || !exitCode)
        return 0;
    std::lock_guard lock(AClock::waitLock());
    *exitCode = object->m_exitCode;
    return 1;
}

BOOL vxEndProcess(HANDLE process, UINT exitCode, DWORD graceMs)
{
    auto object = processOf(process);
    if (!object)
        return 0;
    Reaper& r = reaper();
    const auto signal = [&](int sig) {
        std::lock_guard guard(r.mutex);
        if (r.children.count(object->m_pid))
            ::kill(object->m_group ? -object->m_pid : object->m_pid, sig);
    };
    object->update([&] {
        object->m_endRequested = true;
        object->m_requestedCode = exitCode;
    });
    signal(SIGTERM);
    if (WaitForSingleObject(process, graceMs) == WAIT_OBJECT_0)
        return 1;
    signal(SIGKILL);
    return WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}
