/*
 * Reads a text file line by line through one binary stream, so that the line ends are recognised
 * here and not by the library. open() first drops the previous file, and lineInput() relies on
 * eof() to refuse a read past the end.
 */
#include "ui/forms/AFormTextFile.h"

#include "ui/forms/AFormError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

void AFormTextFile::open(const std::string& hostPath)
{
    // Also clears the stream's error bits, which would spoil reading the next file.
    close();
    struct stat st {
    };
    if (::stat(hostPath.c_str(), &st) != 0) {
        if (errno == ENOTDIR)
            throw AFormError(AFormError::kPathNotFound, "Path not found");
        if (errno == EACCES)
            throw AFormError(AFormError::kPermissionDenied, "Permission denied");
        throw AFormError(AFormError::kFileNotFound, "File not found");
    }
    // Only plain files are read: a folder is no file, and a pipe or device could block or never end.
    if (!S_ISREG(st.st_mode))
        throw AFormError(AFormError::kPathFileAccess, "Path/File access error");
    m_in.open(hostPath, std::ios::binary);
    if (!m_in.is_open())
        throw AFormError(AFormError::kPermissionDenied, "Permission denied");
}

bool AFormTextFile::eof()
{
    // peek() looks at the next byte without taking it; a file that is not open counts as ended.
    return !m_in.is_open() || m_in.peek() == std::char_traits<char>::eof();
}

std::string AFormTextFile::lineInput()
{
    if (eof())
        throw AFormError(AFormError::kInputPastEnd, "Input past end of file");
    std::string line;
    for (;;) {
        int c = m_in.get();
        if (c == std::char_traits<char>::eof())
            break;
        if (c == '\n')
            break;
        if (c == '\r') {
            // CR LF is one line end: without this the LF would give an extra empty line.
            if (m_in.peek() == '\n')
                m_in.get();
            break;
        }
        // A line of exactly 65536 bytes passes; one more byte throws.
        if (line.size() >= kMaxLineBytes)
            throw AFormError(AFormError::kOutOfStringSpace, "Line too long");
        line.push_back(static_cast<char>(c));
    }
    if (m_in.bad())
        throw AFormError(AFormError::kInputPastEnd, "Input past end of file");
    // Ending a last line at the end of the file sets these bits; the next eof() peeks afresh.
    m_in.clear(m_in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
    return line;
}

void AFormTextFile::close()
{
    if (m_in.is_open())
        m_in.close();
    m_in.clear();
}
