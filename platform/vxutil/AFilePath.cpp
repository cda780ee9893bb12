/*
 * Splits and rebuilds path text in either separator style, and turns it into a host path when the
 * file system is asked. The part accessors all rest on nameStart, which divides directory from
 * name, so directory plus file name gives back the whole path. Two process-wide hooks, held in
 * atomics, can replace the host mapping and the program folder lookup.
 */
#include "vxutil/AFilePath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<AFilePath::HostPathMapper> g_mapper{nullptr};
std::atomic<AFilePath::ProgramFolderFunction> g_programFolder{nullptr};

bool isSep(char c)
{
    return c == '\\' || c == '/';
}

// Index just after the last separator (or drive colon), 0 when the path has neither.
int nameStart(const std::string& s)
{
    // The colon counts only as the second character: "C:a.txt" splits after "C:", while "/tmp/a:b"
    // splits after the last slash.
    for (size_t i = s.size(); i > 0; --i)
        if (isSep(s[i - 1]) || (s[i - 1] == ':' && i == 2))
            return static_cast<int>(i);
    return 0;
}
} // namespace

AString AFilePath::GetDirectory() const
{
    return Left(nameStart(str()));
}

AString AFilePath::GetFileName() const
{
    return Mid(nameStart(str()));
}

AString AFilePath::GetFileTitle() const
{
    AString name = GetFileName();
    // Searching the name alone keeps a dot in a folder out of it: "v1.2/data" has no extension.
    // The last dot wins, so "a.tar.gz" has title "a.tar".
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

AString AFilePath::GetExtension() const
{
    AString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? AString() : name.Mid(dot);
}

void AFilePath::SetExtension(const char* ext)
{
    AString dir = GetDirectory();
    AString title = GetFileTitle();
    AString e(ext);
    // An empty extension gets no dot, so passing "" strips the current one.
    if (!e.IsEmpty() && e[0] != '.')
        e = AString(".") + e;
    *this = dir + title + e;
}

void AFilePath::SetFileName(const char* name)
{
    *this = GetDirectory() + AString(name);
}

void AFilePath::Append(const char* component)
{
    if (!component || !*component)
        return;
    const std::string& s = str();
    if (!s.empty() && !isSep(s.back())) {
        // A backslash anywhere or a drive colon selects the backslash: "C:" plus "a" gives "C:\a".
        bool windows = s.find('\\') != std::string::npos || (s.size() >= 2 && s[1] == ':');
        *this += windows ? '\\' : '/';
    }
    const char* c = component;
    // Leading separators are skipped only behind existing text, so an absolute component appended
    // to an empty path stays absolute.
    if (!s.empty())
        while (isSep(*c))
            ++c;
    *this += c;
}

void AFilePath::setHostPathMapper(HostPathMapper mapper)
{
    g_mapper.store(mapper);
}

void AFilePath::setProgramFolderFunction(ProgramFolderFunction function)
{
    g_programFolder.store(function);
}

std::string AFilePath::hostPath() const
{
    // Loading once ensures the pointer tested is the one called, even if another thread swaps the
    // hook.
    if (HostPathMapper mapper = g_mapper.load())
        return mapper(str());
    std::string s = str();
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool AFilePath::exists() const
{
    if (IsEmpty())
        return false;
    struct stat st;
    return ::stat(hostPath().c_str(), &st) == 0;
}

AFilePath AFilePath::GetExecutableDir()
{
    std::string folder;
    if (ProgramFolderFunction function = g_programFolder.load())
        folder = function();
    else if (const char* env = std::getenv("VX_PROGRAM_DIR"); env && *env)
        folder = env;
    // If an installed function answers with an empty string, the lookup goes on to the executable
    // link without consulting the environment.
    if (!folder.empty()) {
        if (folder.back() != '/')
            folder += '/';
        return AFilePath(folder);
    }
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return AFilePath("./");
    // readlink writes no terminator; the buffer's extra byte leaves room for it.
    buf[n] = 0;
    AFilePath self(buf);
    return AFilePath(self.GetDirectory());
}

AFilePath AFilePath::makeTempPath(const char* prefix, const char* extension)
{
    const char* dir = std::getenv("TMPDIR");
    std::string base = (dir && *dir) ? dir : "/tmp";
    if (base.back() != '/')
        base += '/';
    std::string ext = (extension && *extension) ? extension : ".tmp";
    if (ext[0] != '.')
        ext = "." + ext;
    std::random_device rd;
    std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%08llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
        std::string path = base + (prefix ? prefix : "") + tag + ext;
        // O_EXCL makes the check and the creation one step, so two processes cannot get the same
        // name. The caller has to remove the file.
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return AFilePath(path);
        }
        // Only a name collision is worth another tag; other errors, such as a missing folder, end
        // the loop and yield an empty path.
        if (errno != EEXIST)
            break;
    }
    return AFilePath();
}
