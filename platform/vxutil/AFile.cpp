/*
 * Wraps one POSIX file descriptor, with m_fd below zero meaning closed. Open stores the descriptor
 * only after its checks pass; the transfer, position and length methods then throw when there is
 * none, while Flush, Close and Abort accept a closed file. System errors become AFileException
 * objects carrying errno and the stored path. Read, Write and Seek share the kernel's file
 * position, so their order matters.
 */
#include "vxutil/AFile.h"

#include "vxutil/AException.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AFile::AFile() = default;

AFile::AFile(const char* path, unsigned flags)
{
    AFileException error;
    if (!Open(path, flags, &error))
        throw error;
}

AFile::~AFile()
{
    // Close can throw, which a destructor must not do, so the descriptor is closed directly and
    // errors are dropped.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AFile::Open(const char* path, unsigned flags, AFileException* error)
{
    // Reopening drops the previous file first, so a failed Open leaves the object closed, with
    // m_path already naming the new file.
    Abort();
    m_path = path ? path : "";
    int oflags = O_CLOEXEC;
    bool rd = (flags & modeRead) != 0;
    bool wr = (flags & modeWrite) != 0;
    // Creating implies writing: 0x102 gives O_WRONLY with O_CREAT and O_TRUNC, and 0x101 gives
    // O_RDWR. With no access bit at all the file opens for reading.
    if (flags & modeCreate)
        wr = true;
    if (!rd && !wr)
        rd = true;
    oflags |= (rd && wr) ? O_RDWR : (wr ? O_WRONLY : O_RDONLY);
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    int fd = ::open(m_path.hostPath().c_str(), oflags, 0666);
    if (fd < 0) {
        // Save errno before later calls can overwrite it.
        int err = errno;
        if (error)
            *error = AFileException(AFileException::causeFromErrno(err), err, m_path);
        return false;
    }
    struct stat st;
    // A read-only open of a directory succeeds on POSIX systems, so directories are turned away
    // here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = AFileException(AFileException::accessDenied, EISDIR, m_path);
        return false;
    }
    m_fd = fd;
    return true;
}

size_t AFile::Read(void* buffer, size_t count)
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    // One read may deliver less than asked, so the loop continues until count is met or the end is
    // reached; a result below count therefore means end of file. After an error the position may
    // already have moved.
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void AFile::Write(const void* buffer, size_t count)
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    size_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
        }
        // A partial write continues from the first unwritten byte; if a later pass throws, the
        // earlier bytes are already in the file.
        done += static_cast<size_t>(n);
    }
}

uint64_t AFile::Seek(int64_t offset, SeekPosition from)
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        throw AFileException(AFileException::badSeek, errno, m_path);
    return static_cast<uint64_t>(pos);
}

uint64_t AFile::GetPosition() const
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        throw AFileException(AFileException::badSeek, errno, m_path);
    return static_cast<uint64_t>(pos);
}

uint64_t AFile::GetLength() const
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
    return static_cast<uint64_t>(st.st_size);
}

void AFile::SetLength(uint64_t length)
{
    if (m_fd < 0)
        throw AFileException(AFileException::generic, EBADF, m_path);
    // Growing the file fills the gap with zeros, and the file position stays where it was in
    // either direction.
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AFile::Flush()
{
    // EINVAL means the descriptor does not support syncing, as with a pipe, and is not treated as
    // a failure.
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // Cleared before closing, so a throw still leaves the object closed and the destructor cannot
    // close the same number again.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AFile::Abort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool AFile::IsOpen() const
{
    return m_fd >= 0;
}

void AFile::Remove(const char* path)
{
    AFilePath p(path);
    if (::unlink(p.hostPath().c_str()) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, p);
}

void AFile::Rename(const char* oldPath, const char* newPath)
{
    AFilePath from(oldPath), to(newPath);
    // An existing file at the new path is replaced; the exception names the old path.
    if (::rename(from.hostPath().c_str(), to.hostPath().c_str()) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, from);
}
