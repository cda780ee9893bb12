#include "win/WinRegistry.h"

#include "vxutil/ASafeFile.h"
#include "win/WinPath.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// A hive file larger than this is taken for damaged rather than read into memory.
constexpr off_t kMaxHiveFile = 256 * 1024 * 1024;

constexpr std::uintptr_t kPredefinedBase = 0x80000000u;

struct OpenKey {
    ARegHive::Root root = ARegHive::CurrentUser;
    std::vector<std::string> path;
    REGSAM access = 0;
};

struct FileStamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path)
{
    FileStamp s;
    struct stat st {
    };
    if (::stat(path.c_str(), &st) == 0) {
        s.present = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One change made to the hive since it was last written, replayable on another image of the hive
// (the file as another process left it).
using Change = std::function<void(ARegHive&)>;

ARegHive::Key* resolveIn(ARegHive& hive, ARegHive::Root root, const std::vector<std::string>& path)
{
    ARegHive::Key* key = &hive.root(root);
    for (const auto& part : path) {
        key = key->findSubKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

ARegHive::Key& createIn(ARegHive& hive, ARegHive::Root root, const std::vector<std::string>& path)
{
    ARegHive::Key* key = &hive.root(root);
    for (const auto& part : path)
        key = &key->subKey(part);
    return *key;
}

class FileLock;

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool initialised = false;
    std::string path; // empty: memory hive
    ARegHive hive;
    std::string loadError;
    FileStamp stamp;
    std::map<std::uintptr_t, OpenKey> handles;
    std::uintptr_t nextHandle = 0x1000;

    // Changes not yet in the file, in the order they were made; empty when the file is current.
    std::vector<Change> pending;
    std::chrono::steady_clock::time_point writeBy;
    std::chrono::milliseconds flushDelay{ARegistry::kDefaultFlushDelayMs};
    std::size_t writes = 0;
    std::optional<std::chrono::steady_clock::time_point> lastWrite; // none since the hive was chosen
    // The thread that writes pending changes once their delay has passed.
    std::thread* writer = nullptr;
    pid_t writerProcess = 0;
    std::vector<std::thread*> parentsWriters; // in a forked child: see state()
    bool stopWriter = false;

    // Loads the file into the hive; a damaged file is moved aside and the hive starts empty.
    void load()
    {
        hive.clear();
        loadError.clear();
        stamp = FileStamp{};
        if (path.empty())
            return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                report("cannot open " + path + ": " + std::strerror(errno), false);
            return;
        }
        struct stat st {
        };
        std::vector<BYTE> bytes;
        std::string error;
        if (::fstat(fd, &st) != 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
        } else if (st.st_size > kMaxHiveFile) {
            error = "registry hive: file too large";
        } else {
            bytes.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            bytes.resize(got);
        }
        ::close(fd);
        // The stamp of the file actually read: a newer file renamed in meanwhile is seen as a change.
        stamp = FileStamp{};
        if (st.st_ino != 0) {
            stamp.present = true;
            stamp.dev = st.st_dev;
            stamp.ino = st.st_ino;
            stamp.size = st.st_size;
            stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        }
        if (!error.empty()) {
            report(error, true);
            return;
        }
        try {
            hive = ARegHive::parse(bytes.data(), bytes.size());
        } catch (const ARegHiveError& e) {
            hive.clear();
            report(e.what(), true);
        }
    }

    void report(const std::string& why, bool damaged)
    {
        loadError = why;
        std::string aside;
        if (damaged) {
            aside = path + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
            if (::rename(path.c_str(), aside.c_str()) != 0)
                aside.clear();
            stamp = stampOf(path);
        }
        std::fprintf(stderr, "registry: %s is unusable (%s)%s%s; starting with an empty registry\n",
                     path.c_str(), why.c_str(), aside.empty() ? "" : "; kept as ", aside.c_str());
    }

    void ensureInitialised()
    {
        if (initialised)
            return;
        initialised = true;
        path = vxUserFolder() + "/registry.hive";
        load();
    }

    // Picks up a change another process made to the file.
    void refresh()
    {
        ensureInitialised();
        if (!path.empty() && !(stampOf(path) == stamp)) {
            load();
            replayPending();
        }
    }

    void replayPending()
    {
        for (const auto& change : pending)
            change(hive);
    }

    // Applies a change to the hive now and keeps it for the file, which is written at the latest
    // flushDelay after the first change not yet written.
    void change(Change c)
    {
        c(hive);
        if (path.empty())
            return;
        if (pending.empty())
            writeBy = std::chrono::steady_clock::now() + flushDelay;
        pending.push_back(std::move(c));
        startWriter();
        wake.notify_all();
    }

    void startWriter();

    // Writes the pending changes, if any, under the file lock, over the file as it is now (another
    // process may have changed it since it was read). Called with `mutex` held.
    bool writePending();

    bool save()
    {
        if (path.empty())
            return true;
        try {
            if (!makeFolders(folderOf(path)))
                return false;
            const std::vector<BYTE> bytes = hive.serialize();
            // Never write a file that the next load would refuse.
            if (bytes.size() > static_cast<std::size_t>(kMaxHiveFile)) {
                std::fprintf(stderr, "registry: %s would exceed %lld bytes; change not written\n",
                             path.c_str(), static_cast<long long>(kMaxHiveFile));
                return false;
            }
            vxSafeReplaceBytes(path, bytes.data(), bytes.size());
            stamp = stampOf(path);
            ++writes;
            lastWrite = std::chrono::steady_clock::now();
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "registry: cannot write %s: %s\n", path.c_str(), e.what());
            return false;
        }
    }

    ARegHive::Key* resolve(const OpenKey& open)
    {
        ARegHive::Key* key = &hive.root(open.root);
        for (const auto& part : open.path) {
            key = key->findSubKey(part);
            if (!key)
                return nullptr;
        }
        return key;
    }

    LONG lookup(HKEY handle, OpenKey& out) const
    {
        const auto value = reinterpret_cast<std::uintptr_t>(handle);
        if (value >= kPredefinedBase && value < kPredefinedBase + ARegHive::RootCount) {
            out = OpenKey{static_cast<ARegHive::Root>(value - kPredefinedBase), {}, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        }
        const auto it = handles.find(value);
        if (it == handles.end())
            return ERROR_INVALID_HANDLE;
        out = it->second;
        return ERROR_SUCCESS;
    }

    HKEY addHandle(OpenKey open)
    {
        const std::uintptr_t value = nextHandle;
        nextHandle += 4;
        if (nextHandle >= kPredefinedBase)
            nextHandle = 0x1000;
        handles[value] = std::move(open);
        return reinterpret_cast<HKEY>(value);
    }
};

void writerLoop(State& s)
{
    std::unique_lock lock(s.mutex);
    while (!s.stopWriter) {
        if (s.pending.empty()) {
            s.wake.wait(lock);
            continue;
        }
        if (s.wake.wait_until(lock, s.writeBy) == std::cv_status::timeout && !s.pending.empty() &&
            !s.writePending())
            s.writeBy = std::chrono::steady_clock::now() + s.flushDelay; // try again later
    }
}

// Stops the writer thread and writes what is pending; at exit and when the hive is switched.
void stopWriter(State& s, std::unique_lock<std::mutex>& lock)
{
    if (s.writer) {
        s.stopWriter = true;
        s.wake.notify_all();
        std::thread* writer = s.writer;
        lock.unlock();
        writer->join();
        lock.lock();
        delete writer;
        s.writer = nullptr;
        s.writerProcess = 0;
        s.stopWriter = false;
    }
    s.writePending();
}

State& state()
{
    // Never destroyed, so registry calls from other objects' destructors at exit stay valid.
    static State* s = [] {
        auto* made = new State;
        // A forked child gets the registry in a consistent state: the fork waits for the lock, and
        // the child starts with a fresh condition (the parent's writer, waiting on it, does not
        // exist there) and no writer thread.
        ::pthread_atfork([] { state().mutex.lock(); }, [] { state().mutex.unlock(); },
                         [] {
                             State& c = state();
                             new (&c.wake) std::condition_variable();
                             // The parent's thread object, whose thread does not run here; kept
                             // (never joined) rather than destroyed, which would end the process.
                             if (c.writer)
                                 c.parentsWriters.push_back(c.writer);
                             c.writer = nullptr;
                             c.writerProcess = 0;
                             c.mutex.unlock();
                         });
        return made;
    }();
    return *s;
}

void writeAtExit()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    stopWriter(s, lock);
}

void State::startWriter()
{
    // A child made by fork has no writer thread, though its copy of `writer` looks started.
    if (writerProcess == ::getpid())
        return;
    static const bool registered = std::atexit(writeAtExit) == 0;
    (void)registered;
    writerProcess = ::getpid();
    writer = new std::thread(writerLoop, std::ref(*this));
}

// Holds the advisory lock that serialises changes of one hive file between processes.
class FileLock
{
  public:
    explicit FileLock(const std::string& hivePath)
    {
        if (hivePath.empty())
            return;
        makeFolders(folderOf(hivePath));
        m_fd = ::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int m_fd = -1;
};

bool State::writePending()
{
    if (pending.empty() || path.empty()) {
        pending.clear();
        return true;
    }
    FileLock fileLock(path);
    if (!(stampOf(path) == stamp)) {
        load();
        replayPending();
    }
    if (!save())
        return false;
    pending.clear();
    return true;
}

LONG splitPath(LPCSTR subKey, std::vector<std::string>& parts)
{
    if (!subKey)
        return ERROR_SUCCESS;
    std::string_view rest(subKey);
    if (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    if (rest.empty())
        return subKey[0] == '\0' ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
    while (true) {
        const auto slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (part.size() > ARegHive::kMaxKeyName)
            return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

bool allowed(const OpenKey& open, REGSAM right)
{
    return (open.access & right) == right;
}

std::string_view valueNameOf(LPCSTR name)
{
    return name ? std::string_view(name) : std::string_view();
}

// Copies `name` with its terminator into a caller buffer measured in characters.
LONG copyName(const std::string& name, LPSTR buffer, LPDWORD length)
{
    if (*length <= name.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// What a call on an open key works with once withKey has found the key.
struct FoundKey {
    State& state;
    const OpenKey& open; // the handle's path and access rights
    ARegHive::Key& node; // the key in the hive
};

// How a registry call uses the hive. Changes are applied in memory and kept as pending changes; they
// reach the file through State::writePending, which replays them over the file as it is then.
enum class KeyUse { read, change };

// The start every call on an open key shares: takes the registry lock, picks up another process's change of
// the file, looks the handle up, runs check(open key) (a needed access right or the sub-key path; its error
// is returned as it is), finds the key in the hive (ERROR_KEY_DELETED when it has gone) and then runs
// body(FoundKey) under the same locks, returning what it returns.
template <class Check, class Body> LONG withKey(HKEY key, KeyUse use, Check&& check, Body&& body)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    (void)use;
    s.refresh();

    OpenKey open;
    if (const LONG rc = s.lookup(key, open); rc != ERROR_SUCCESS)
        return rc;
    if (const LONG rc = check(open); rc != ERROR_SUCCESS)
        return rc;
    ARegHive::Key* node = s.resolve(open);
    if (!node)
        return ERROR_KEY_DELETED;
    return body(FoundKey{s, open, *node});
}

// A check that the handle was opened with `right`.
auto needs(REGSAM right)
{
    return [right](const OpenKey& key) { return allowed(key, right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
}

// A check that the sub-key path is well formed; it is split into parts.
auto splits(LPCSTR subKey, std::vector<std::string>& parts)
{
    return [subKey, &parts](const OpenKey&) { return splitPath(subKey, parts); };
}

} // namespace

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/, DWORD /*options*/,
                    REGSAM access, LPSECURITY_ATTRIBUTES /*security*/, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts;
    return withKey(key, KeyUse::change, splits(subKey, parts), [&](const FoundKey& k) {
        // Creating a key needs the right to create sub-keys on the handle given.
        std::size_t existing = 0;
        for (ARegHive::Key* walk = &k.node; existing < parts.size(); ++existing) {
            walk = walk->findSubKey(parts[existing]);
            if (!walk)
                break;
        }
        const bool created = existing < parts.size();
        if (created && !allowed(k.open, KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        OpenKey child{k.open.root, k.open.path, access};
        child.path.insert(child.path.end(), parts.begin(), parts.end());
        if (created)
            k.state.change(
                [root = child.root, path = child.path](ARegHive& hive) { createIn(hive, root, path); });

        *result = k.state.addHandle(std::move(child));
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts;
    return withKey(key, KeyUse::read, splits(subKey, parts), [&](const FoundKey& k) {
        OpenKey child{k.open.root, k.open.path, access};
        child.path.insert(child.path.end(), parts.begin(), parts.end());
        if (!k.state.resolve(child))
            return ERROR_FILE_NOT_FOUND;
        *result = k.state.addHandle(std::move(child));
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key)
{
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (value >= kPredefinedBase && value < kPredefinedBase + ARegHive::RootCount)
        return ERROR_SUCCESS;
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (!s.handles.erase(value))
        return ERROR_INVALID_HANDLE;
    // Closing the last open key writes what is pending, unless the file was written less than the
    // writer's delay ago: then the writer thread writes it by its deadline, so a program that opens,
    // sets and closes a key per value does not rewrite the file for every value. A failed write is
    // retried by the writer.
    const auto now = std::chrono::steady_clock::now();
    if (s.handles.empty() && !s.pending.empty() && (!s.lastWrite || now - *s.lastWrite >= s.flushDelay) &&
        !s.writePending())
        s.writeBy = now + s.flushDelay;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize)
{
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KeyUse::read, needs(KEY_QUERY_VALUE), [&](const FoundKey& k) {
        const ARegHive::Value* value = k.node.findValue(valueNameOf(valueName));
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = value->type;
        const auto size = static_cast<DWORD>(value->data.size());
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(data, value->data.data(), size);
        }
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    const std::string_view name = valueNameOf(valueName);
    if (name.size() > ARegHive::kMaxValueName)
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KeyUse::change, needs(KEY_SET_VALUE), [&](const FoundKey& k) {
        k.state.change([root = k.open.root, path = k.open.path, name = std::string(name), type,
                        bytes = std::vector<BYTE>(data, data + dataSize)](ARegHive& hive) {
            createIn(hive, root, path).setValue(name, type, bytes);
        });
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, LPCSTR valueName)
{
    return withKey(key, KeyUse::change, needs(KEY_SET_VALUE), [&](const FoundKey& k) {
        if (!k.node.findValue(valueNameOf(valueName)))
            return ERROR_FILE_NOT_FOUND;
        k.state.change([root = k.open.root, path = k.open.path,
                        name = std::string(valueNameOf(valueName))](ARegHive& hive) {
            if (ARegHive::Key* node = resolveIn(hive, root, path))
                node->removeValue(name);
        });
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, LPCSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string> parts;
    const auto namesASubKey = [&](const OpenKey&) {
        if (const LONG rc = splitPath(subKey, parts); rc != ERROR_SUCCESS)
            return rc;
        return parts.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    };
    return withKey(key, KeyUse::change, namesASubKey, [&](const FoundKey& k) {
        OpenKey parentPath{k.open.root, k.open.path, 0};
        parentPath.path.insert(parentPath.path.end(), parts.begin(), parts.end() - 1);
        ARegHive::Key* parent = k.state.resolve(parentPath);
        ARegHive::Key* victim = parent ? parent->findSubKey(parts.back()) : nullptr;
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        if (!victim->subKeys.empty())
            return ERROR_ACCESS_DENIED;
        k.state.change([root = parentPath.root, path = parentPath.path, name = parts.back()](ARegHive& hive) {
            ARegHive::Key* parent = resolveIn(hive, root, path);
            ARegHive::Key* victim = parent ? parent->findSubKey(name) : nullptr;
            if (victim && victim->subKeys.empty())
                parent->subKeys.erase(parent->subKeys.find(name));
        });
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                  LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (!name || !nameLength || reserved || (keyClass && !classLength))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KeyUse::read, needs(KEY_ENUMERATE_SUB_KEYS), [&](const FoundKey& k) {
        if (index >= k.node.subKeys.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = k.node.subKeys.begin();
        std::advance(it, index);
        if (const LONG rc = copyName(it->second->name, name, nameLength); rc != ERROR_SUCCESS)
            return rc;
        if (keyClass) {
            if (*classLength < 1)
                return ERROR_MORE_DATA;
            keyClass[0] = '\0';
            *classLength = 0;
        }
        if (lastWriteTime)
            *lastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD dataSize)
{
    if (!name || !nameLength || reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, KeyUse::read, needs(KEY_QUERY_VALUE), [&](const FoundKey& k) {
        if (index >= k.node.values.size())
            return ERROR_NO_MORE_ITEMS;
        const ARegHive::Value& value = k.node.values[index];
        const auto size = static_cast<DWORD>(value.data.size());
        if (*nameLength <= value.name.size() || (data && *dataSize < size)) {
            if (dataSize)
                *dataSize = size;
            return ERROR_MORE_DATA;
        }
        copyName(value.name, name, nameLength);
        if (type)
            *type = value.type;
        if (data && size)
            std::memcpy(data, value.data.data(), size);
        if (dataSize)
            *dataSize = size;
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY key)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    s.ensureInitialised();
    OpenKey open;
    if (const LONG rc = s.lookup(key, open); rc != ERROR_SUCCESS)
        return rc;
    return s.writePending() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

void ARegistry::useMemoryHive()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    stopWriter(s, lock);
    s.pending.clear();
    s.lastWrite.reset();
    s.initialised = true;
    s.handles.clear();
    s.path.clear();
    s.load();
}

void ARegistry::useHiveFile(const std::string& path)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    stopWriter(s, lock);
    s.pending.clear();
    s.lastWrite.reset();
    s.initialised = true;
    s.handles.clear();
    s.path = path;
    FileLock fileLock(s.path);
    s.load();
}

std::string ARegistry::hivePath()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    s.ensureInitialised();
    return s.path;
}

std::string ARegistry::loadError()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    s.ensureInitialised();
    return s.loadError;
}

std::size_t ARegistry::openHandleCount()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    return s.handles.size();
}

void ARegistry::flush()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    stopWriter(s, lock);
}

void ARegistry::setFlushDelay(unsigned milliseconds)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    s.flushDelay = std::chrono::milliseconds(milliseconds);
}

std::size_t ARegistry::fileWriteCount()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    return s.writes;
}
