// The "Hot Folder" port: a CUPS backend that delivers each print job as a file into a hot folder.
//
// Its device URI names the folder: hotfolder:/path/of/the/folder (characters other than letters,
// digits and "/-_.~" percent-encoded). The job is written under a temporary name the hot-folder
// scan ignores (".<name>.<job>.part"), flushed, and then renamed in under its final name, which
// never replaces a file already there; so whatever program prints to the queue, the folder's
// watcher sees one complete file appear.
//
// Without arguments it lists itself for device discovery, as backends do.
//
//   hotfolder job-id user title copies options [file]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kOk = 0;     // CUPS_BACKEND_OK
constexpr int kFailed = 1; // CUPS_BACKEND_FAILED
constexpr size_t kMaxBase = 100;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The folder of a hotfolder URI; empty when the URI is malformed.
std::string folderOf(const char* uri)
{
    static const char scheme[] = "hotfolder:";
    if (!uri || std::strncmp(uri, scheme, sizeof scheme - 1) != 0)
        return std::string();
    std::string folder;
    for (const char* p = uri + sizeof scheme - 1; *p; ++p) {
        if (*p != '%') {
            folder.push_back(*p);
            continue;
        }
        const int hi = hexValue(p[1]);
        const int lo = hi < 0 ? -1 : hexValue(p[2]);
        if (lo < 0 || (hi == 0 && lo == 0))
            return std::string();
        folder.push_back(static_cast<char>(hi * 16 + lo));
        p += 2;
    }
    // "hotfolder://" forms carry an empty authority before the path.
    if (folder.rfind("//", 0) == 0)
        folder.erase(0, 2);
    return !folder.empty() && folder.front() == '/' ? folder : std::string();
}

bool hasExtension(const std::string& name, const char* extension)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, extension) == 0;
}

// A plain file name made of the job's title: its last component, letters, digits and "-_. "
// only, not starting with a dot; a print-file extension the hot folder takes.
std::string fileNameOf(const char* title, const char* jobId)
{
    std::string text = title ? title : "";
    const size_t cut = text.find_last_of("/\\");
    if (cut != std::string::npos)
        text.erase(0, cut + 1);
    std::string base;
    for (unsigned char c : text) {
        if (base.size() >= kMaxBase)
            break;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == ' ';
        base.push_back(plain ? static_cast<char>(c) : '_');
    }
    while (!base.empty() && (base.front() == '.' || base.front() == ' '))
        base.erase(0, 1);
    if (base.empty())
        base = std::string("job") + jobId;
    if (!hasExtension(base, "ps") && !hasExtension(base, "eps") && !hasExtension(base, "pdf") &&
        !hasExtension(base, "prn"))
        base += ".prn";
    return base;
}

bool copyAll(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// Renames the temporary file to `name`, or to "<stem>-<job>[-<n>].<ext>" when that is taken;
// never over an existing file.
bool renameIn(int folder, const std::string& temp, const std::string& name, const char* jobId)
{
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string target = name;
        if (attempt == 1)
            target = stem + "-" + jobId + extension;
        else if (attempt > 1)
            target = stem + "-" + jobId + "-" + std::to_string(attempt) + extension;
        if (::renameat2(folder, temp.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        std::puts("direct hotfolder \"Unknown\" \"Hot Folder\"");
        return kOk;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return kFailed;
    }
    const char* jobId = argv[1];
    for (const char* p = jobId; *p; ++p)
        if (*p < '0' || *p > '9' || p - jobId > 10) {
            std::fputs("ERROR: bad job id\n", stderr);
            return kFailed;
        }
    const std::string folder = folderOf(std::getenv("DEVICE_URI"));
    if (folder.empty()) {
        std::fputs("ERROR: the device URI names no hot folder\n", stderr);
        return kFailed;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        std::fprintf(stderr, "ERROR: cannot open the hot folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return kFailed;
    }
    int input = 0;
    if (argc == 7) {
        input = ::open(argv[6], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (input < 0) {
            std::fprintf(stderr, "ERROR: cannot open %s: %s\n", argv[6], std::strerror(errno));
            ::close(dir);
            return kFailed;
        }
    }
    const std::string name = fileNameOf(argv[3], jobId);
    const std::string temp = "." + name + "." + jobId + ".part";
    const int out = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    if (ok) {
        // Readable by the hot folder's owner whatever the spooler's umask.
        ::fchmod(out, 0644);
        ok = copyAll(input, out) && ::fsync(out) == 0;
        ok = (::close(out) == 0) && ok;
        ok = ok && renameIn(dir, temp, name, jobId);
        if (!ok)
            ::unlinkat(dir, temp.c_str(), 0);
    }
    if (!ok)
        std::fprintf(stderr, "ERROR: cannot deliver the job to %s: %s\n", folder.c_str(),
                     std::strerror(errno));
    if (input > 0)
        ::close(input);
    ::close(dir);
    return ok ? kOk : kFailed;
}
