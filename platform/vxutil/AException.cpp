/*
 * Builds the readable text of archive and file errors and maps errno values to file causes. The
 * AArchiveException and AFileException constructors compose m_message once, as cause, then detail
 * or system text, then file name in parentheses, leaving out empty parts; what and GetErrorMessage
 * only read it afterwards.
 */
#include "vxutil/AException.h"

#include <cerrno>
#include <cstring>

// The returned pointer may point into m_message, so it must not be used after the exception is
// gone. An empty message still gives a text here, whereas GetErrorMessage returns false and leaves
// its output alone.
const char* AException::what() const noexcept
{
    return m_message.IsEmpty() ? "error" : m_message.c_str();
}

bool AException::GetErrorMessage(AString& out) const
{
    if (m_message.IsEmpty())
        return false;
    out = m_message;
    return true;
}

namespace
{
const char* archiveCauseText(int cause)
{
    switch (cause) {
    case AArchiveException::generic:
        return "archive error";
    case AArchiveException::readOnly:
        return "storing into an archive that loads";
    case AArchiveException::endOfFile:
        return "unexpected end of archive data";
    case AArchiveException::writeOnly:
        return "loading from an archive that stores";
    case AArchiveException::badIndex:
        return "bad object reference or object class in archive";
    case AArchiveException::badClass:
        return "archive holds a class that cannot be created";
    case AArchiveException::badSchema:
        return "malformed archive data";
    default:
        return "archive error";
    }
}
} // namespace

AArchiveException::AArchiveException(int cause, const AString& fileName, const AString& detail)
    : m_cause(cause), m_strFileName(fileName)
{
    m_message = archiveCauseText(cause);
    if (!detail.IsEmpty())
        m_message += AString(": ") + detail;
    if (!fileName.IsEmpty())
        m_message += AString(" (") + fileName + ")";
}

AFileException::AFileException(int cause, long osError, const AString& fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
    m_message.Format("file error %d", cause);
    // cause is not derived from osError, so the caller passes both, for instance
    // causeFromErrno(ENOENT) with ENOENT. A zero osError adds no system text.
    if (osError)
        m_message += AString(": ") + std::strerror(static_cast<int>(osError));
    if (!fileName.IsEmpty())
        m_message += AString(" (") + fileName + ")";
}

// Several errno values share one cause, EACCES and EISDIR both giving accessDenied, so the errno
// itself must be kept where the exact reason matters.
int AFileException::causeFromErrno(int err)
{
    switch (err) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
        return accessDenied;
    case EBUSY:
        return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    case EIO:
        return hardIO;
    case ESPIPE:
        return badSeek;
    default:
        return generic;
    }
}
