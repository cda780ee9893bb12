/*
 * Implements the AFile operations on a C stdio stream. Open turns the flag bits into an fopen mode
 * and keeps the stream in m_fp, which the other operations share and which is null while no file
 * is open. Failures surface as AFileException with a cause, the errno and the path. Close reports
 * a failed last flush while Abort and the destructor drop it, so a writer that cares about its
 * data ends with Close.
 */
#include "vxutil/AStdioFile.h"

#include "vxutil/AException.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AStdioFile::AStdioFile(const char* path, unsigned flags)
{
    AFileException error;
    if (!Open(path, flags, &error))
        throw error;
}

AStdioFile::~AStdioFile()
{
    if (m_fp)
        std::fclose(m_fp);
}

bool AStdioFile::Open(const char* path, unsigned flags, AFileException* error)
{
    // The file that was open is closed first, even if the new open then fails.
    Abort();
    m_path = path ? path : "";
    bool rd = (flags & modeRead) != 0;
    bool wr = (flags & (modeWrite | modeCreate)) != 0;
    if (!rd && !wr)
        rd = true;
    const char* mode;
    // modeCreate with modeWrite gives "w", which empties the file; modeWrite alone gives "r+",
    // which fails unless the file exists.
    if (flags & modeCreate)
        mode = (flags & modeNoTruncate) ? (rd ? "a+" : "a") : (rd ? "w+" : "w");
    else
        mode = wr ? "r+" : "r";
    m_fp = std::fopen(m_path.hostPath().c_str(), mode);
    if (!m_fp) {
        int err = errno;
        if (error)
            *error = AFileException(AFileException::causeFromErrno(err), err, m_path);
        return false;
    }
    // Reading starts at the first byte; writes in append mode still go to the end.
    if ((flags & modeCreate) && (flags & modeNoTruncate))
        std::fseek(m_fp, 0, SEEK_SET);
    return true;
}

size_t AStdioFile::Read(void* buffer, size_t count)
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    size_t n = std::fread(buffer, 1, count, m_fp);
    // A short count is normal at the end of the file; ferror tells that from a failure.
    if (n < count && std::ferror(m_fp))
        throw AFileException(AFileException::hardIO, errno, m_path);
    return n;
}

void AStdioFile::Write(const void* buffer, size_t count)
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    if (std::fwrite(buffer, 1, count, m_fp) != count)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

uint64_t AStdioFile::Seek(int64_t offset, SeekPosition from)
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    if (fseeko(m_fp, static_cast<off_t>(offset), whence) != 0)
        throw AFileException(AFileException::badSeek, errno, m_path);
    return GetPosition();
}

uint64_t AStdioFile::GetPosition() const
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    off_t pos = ftello(m_fp);
    if (pos < 0)
        throw AFileException(AFileException::badSeek, errno, m_path);
    return static_cast<uint64_t>(pos);
}

uint64_t AStdioFile::GetLength() const
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    // fstat sees only what has left the stdio buffer, so 10 bytes still held there would be
    // missing from the length.
    std::fflush(m_fp);
    struct stat st;
    if (::fstat(fileno(m_fp), &st) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
    return static_cast<uint64_t>(st.st_size);
}

void AStdioFile::SetLength(uint64_t length)
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again.
    std::fflush(m_fp);
    if (::ftruncate(fileno(m_fp), static_cast<off_t>(length)) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AStdioFile::Flush()
{
    if (m_fp && std::fflush(m_fp) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AStdioFile::Close()
{
    if (!m_fp)
        return;
    FILE* fp = m_fp;
    // Cleared before fclose, which ends the stream even when it fails; the destructor must not
    // close it again.
    m_fp = nullptr;
    if (std::fclose(fp) != 0)
        throw AFileException(AFileException::causeFromErrno(errno), errno, m_path);
}

void AStdioFile::Abort()
{
    if (m_fp)
        std::fclose(m_fp);
    m_fp = nullptr;
}

bool AStdioFile::ReadString(AString& line)
{
    if (!m_fp)
        throw AFileException(AFileException::generic, EBADF, m_path);
    std::string s;
    int c;
    // Tells an empty line from the end: a lone "\n" gives true and empty text, while nothing left
    // to read gives false and leaves line unchanged.
    bool any = false;
    while ((c = std::fgetc(m_fp)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        s += static_cast<char>(c);
    }
    if (std::ferror(m_fp))
        throw AFileException(AFileException::hardIO, errno, m_path);
    if (!any)
        return false;
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    line = AString(std::move(s));
    return true;
}

void AStdioFile::WriteString(const char* text)
{
    if (text)
        Write(text, std::char_traits<char>::length(text));
}
