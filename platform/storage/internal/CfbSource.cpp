#include "storage/internal/CfbSource.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/internal/CfbFormat.h"

namespace cfb
{

FileSource::FileSource(int fd, std::string path) : m_fd(fd), m_path(std::move(path))
{
    struct stat st {
    };
    if (::fstat(m_fd, &st) != 0) {
        ::close(m_fd);
        m_fd = -1;
        fail(STG_E_READFAULT, "cannot read the size of the file");
    }
    m_size = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileSource::readAt(uint64_t offset, void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail(STG_E_READFAULT, "cannot read the file");
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
}

LockBytesSource::LockBytesSource(ILockBytes* lockBytes) : m_lockBytes(lockBytes)
{
    m_lockBytes->AddRef();
    STATSTG st;
    if (FAILED(m_lockBytes->Stat(&st, STATFLAG_NONAME))) {
        m_lockBytes->Release();
        fail(STG_E_READFAULT, "cannot read the size of the lock bytes");
    }
    m_size = st.cbSize;
}

LockBytesSource::~LockBytesSource()
{
    m_lockBytes->Release();
}

void LockBytesSource::readAt(uint64_t offset, void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ULONG chunk = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
        ULONG got = 0;
        if (FAILED(m_lockBytes->ReadAt(offset, out, chunk, &got)) || got == 0 || got > chunk)
            fail(STG_E_READFAULT, "cannot read the lock bytes");
        out += got;
        offset += got;
        count -= got;
    }
}

} // namespace cfb
