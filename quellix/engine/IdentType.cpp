#include "quellix/engine/IdentType.h"

#include "win/WinFile.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The program's path with its file name replaced by "rip*.dll" (the whole text when it has no
// backslash).
std::string programPattern(char* buffer)
{
    const DWORD n = GetModuleFileName(nullptr, buffer, IdentType::kBufferSize);
    std::string path(buffer, n < static_cast<DWORD>(IdentType::kBufferSize) ? n : 0);
    const auto sep = path.rfind('\\');
    return sep == std::string::npos ? std::string("rip*.dll") : path.substr(0, sep + 1) + "rip*.dll";
}

} // namespace

IdentType::IdentType(int first, int second)
    : buffer(new char[kBufferSize]), firstExtra(first), secondExtra(second), identifiers(nullptr)
{
    std::memset(buffer, 0, kBufferSize);
    Load(programPattern(buffer));
}

IdentType::IdentType(int first, int second, const std::string& windowsFolder)
    : buffer(new char[kBufferSize]), firstExtra(first), secondExtra(second), identifiers(nullptr)
{
    std::memset(buffer, 0, kBufferSize);
    std::string folder = windowsFolder;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    Load(folder + "rip*.dll");
}

IdentType::~IdentType()
{
    while (identifiers) {
        Node* n = identifiers;
        identifiers = n->next;
        delete n;
    }
    delete[] buffer;
}

void IdentType::Load(const std::string& searchPattern)
{
    // "rip*.dll" stands for the host's file names of such libraries ("rip*.so", "librip*.so");
    // each candidate pattern is searched in turn and every match loaded by its full path.
    std::vector<std::string> found;
    for (const std::string& candidate : vxLibraryCandidates(searchPattern)) {
        const auto sep = candidate.rfind('/');
        const std::string folder = sep == std::string::npos ? std::string() : candidate.substr(0, sep + 1);
        WIN32_FIND_DATA data{};
        HANDLE find = FindFirstFile(candidate.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                found.push_back(folder + data.cFileName);
        } while (FindNextFile(find, &data));
        FindClose(find);
    }
    for (const std::string& path : found) {
        HMODULE module = LoadLibrary(path.c_str());
        if (!module)
            continue;
        // The library stays loaded for the life of the process, with or without the entry.
        auto construct = reinterpret_cast<RipConstructProc>(GetProcAddress(module, "Construct"));
        if (construct)
            Insert(construct());
    }
}

void IdentType::Insert(RipIdentifier* first)
{
    for (RipIdentifier* id = first; id; id = id->next) {
        auto node = std::make_unique<Node>(Node{nullptr, id});
        const char* name = id->GetName() ? id->GetName() : "";
        Node** at = &identifiers;
        while (*at) {
            const char* other = (*at)->identifier->GetName() ? (*at)->identifier->GetName() : "";
            if (std::strcmp(other, name) > 0)
                break;
            at = &(*at)->next;
        }
        node->next = *at;
        *at = node.release();
    }
}

namespace
{

AIdentifiedFile identityFrom(const struct stat& st)
{
    AIdentifiedFile f;
    f.present = true;
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.inode = static_cast<std::uint64_t>(st.st_ino);
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    f.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return f;
}

} // namespace

AIdentifiedFile vxIdentityOf(const char* path)
{
    if (!path)
        return {};
    struct stat st {
    };
    const std::string spelled = vxHostPathAsSpelled(path);
    if ((!spelled.empty() && ::stat(spelled.c_str(), &st) == 0) || ::stat(vxHostPath(path).c_str(), &st) == 0)
        return identityFrom(st);
    return {};
}

RipBase* IdentType::Identify(const char* path, bool* missing, AIdentifiedFile* seen)
{
    if (missing)
        *missing = false;
    if (seen)
        *seen = AIdentifiedFile{};
    if (!path)
        return nullptr;
    // The file's head straight into the buffer: one open, one read and one close per file (intake
    // identifies every file that arrives, so no stream buffer of its own is made each time).
    // The path as spelled first; a spelling the disk does not have goes through the mapping.
    // Never blocking: a named pipe in a folder others write to would hold the reader.
    const std::string spelled = vxHostPathAsSpelled(path);
    int fd = spelled.empty() ? -1 : ::open(spelled.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fd = ::open(vxHostPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT || errno == ENOTDIR;
        return nullptr;
    }
    struct stat st {
    };
    // Only a regular file is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (seen)
        *seen = identityFrom(st);
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(kBufferSize)) {
        const ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(kBufferSize) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got == 0)
        return nullptr;
    for (Node* n = identifiers; n; n = n->next) {
        if (RipBase* filter =
                n->identifier->identify(buffer, static_cast<int>(got), path, firstExtra, secondExtra))
            return filter;
    }
    return nullptr;
}

std::string IdentType::Names() const
{
    std::string out;
    for (Node* n = identifiers; n; n = n->next) {
        if (n != identifiers)
            out += ',';
        out += n->identifier->GetName() ? n->identifier->GetName() : "";
    }
    return out;
}

int IdentType::Count() const
{
    int count = 0;
    for (Node* n = identifiers; n; n = n->next)
        ++count;
    return count;
}
