#include "vxutil/ASafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

[[noreturn]] void throwErrno(int err, const std::string& what)
{
    throw std::system_error(err, std::generic_category(), what);
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

mode_t currentUmask()
{
    // umask can only be read by setting it; restore at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

bool vxSyncParentFolder(const std::string& path) noexcept
{
    const std::string folder = parentFolder(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

ASafeFile::ASafeFile(std::string target) : m_target(std::move(target))
{
    if (m_target.empty() || m_target.back() == '/')
        throwErrno(EINVAL, "safe replace: no file name in '" + m_target + "'");

    std::vector<char> name(m_target.begin(), m_target.end());
    const std::string suffix = ".tmp-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, "safe replace: cannot create a temporary file beside '" + m_target + "'");
    m_temp.assign(name.data());

    // Keep the permissions of the file being replaced; a new file gets the usual default.
    struct stat st {
    };
    const mode_t mode = ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd, mode);

    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        const int err = errno;
        ::close(fd);
        ::unlink(m_temp.c_str());
        throwErrno(err, "safe replace: cannot open '" + m_temp + "'");
    }
}

ASafeFile::~ASafeFile()
{
    discard();
}

void ASafeFile::write(const void* data, std::size_t size)
{
    if (!m_file)
        throwErrno(EBADF, "safe replace: '" + m_target + "' is already committed or discarded");
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size)
        throwErrno(errno ? errno : EIO, "safe replace: cannot write '" + m_temp + "'");
}

void ASafeFile::commit()
{
    if (!m_file)
        throwErrno(EBADF, "safe replace: '" + m_target + "' is already committed or discarded");

    int err = 0;
    if (std::ferror(m_file))
        err = EIO;
    if (!err && std::fflush(m_file) != 0)
        err = errno ? errno : EIO;
    if (!err && ::fsync(::fileno(m_file)) != 0)
        err = errno;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (!err && closed != 0)
        err = errno ? errno : EIO;
    if (!err && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        throwErrno(err, "safe replace: cannot replace '" + m_target + "'");
    }
    m_temp.clear();
    m_committed = true;
    // The new content is in place; a failing folder sync only weakens durability, it does not
    // make the replace fail.
    vxSyncParentFolder(m_target);
}

void ASafeFile::discard() noexcept
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

void vxSafeReplace(const std::string& target, const std::function<void(std::FILE*)>& write)
{
    ASafeFile out(target);
    write(out.file());
    out.commit();
}

void vxSafeReplaceBytes(const std::string& target, const void* data, std::size_t size)
{
    ASafeFile out(target);
    out.write(data, size);
    out.commit();
}
