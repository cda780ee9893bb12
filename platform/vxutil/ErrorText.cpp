/*
 * Turns error codes into short phrases for messages. Where a code alone says too little, the path
 * is examined with stat to tell a missing folder, a folder in the file's place or a file in a
 * folder's place apart. These checks look at the disk when the text is asked for, not at the
 * moment of the failure. The result is a phrase without the path.
 */
#include "vxutil/ErrorText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives "." for the current folder.
std::string parentOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What lies at a path, as far as it bears on creating a file there.
enum class Spot { nothing, file, folder, noFolder, fileOnTheWay, other };

Spot spotOf(const std::string& path)
{
    if (path.empty())
        return Spot::other;
    struct stat st {
    };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Spot::folder : S_ISREG(st.st_mode) ? Spot::file : Spot::other;
    // A component before the last one exists but is not a folder.
    if (errno == ENOTDIR)
        return Spot::fileOnTheWay;
    // Other failures, such as a folder that may not be searched, tell nothing about what lies
    // there.
    if (errno != ENOENT)
        return Spot::other;
    // ENOENT does not say which part is missing, so the parent is examined too. If it is a folder,
    // only the last name is absent and the result is nothing.
    if (::stat(parentOf(path).c_str(), &st) != 0)
        return errno == ENOTDIR ? Spot::fileOnTheWay : Spot::noFolder;
    return S_ISDIR(st.st_mode) ? Spot::nothing : Spot::fileOnTheWay;
}

} // namespace

std::string vxErrnoText(int error)
{
    switch (error) {
    case 0:
        return "no error";
    case EACCES:
    case EPERM:
        return "access denied";
    case EROFS:
        return "access denied (the disk is read-only)";
    case EISDIR:
        return "is a folder";
    case ENOTDIR:
        return "a folder on the way is a file";
    case ENOENT:
        return "not found";
    case ENOSPC:
        return "disk full";
    case EDQUOT:
        return "disk quota full";
    case EEXIST:
        return "already exists";
    case ENAMETOOLONG:
        return "the name is too long";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    case ENOMEM:
        return "out of memory";
    case EIO:
        return "input or output error on the disk";
    case ENOEXEC:
        return "not a program this system can run";
    case EBUSY:
    case ETXTBSY:
        return "in use";
    default:
        return std::strerror(error);
    }
}

std::string vxStorageErrorText(HRESULT hr, const std::string& path)
{
    switch (hr) {
    case STG_E_ACCESSDENIED:
    case STG_E_FILENOTFOUND:
    case STG_E_PATHNOTFOUND:
        // These three codes can share a cause that the path reveals, so the path is looked at
        // first; the plain wording remains for when it shows nothing special.
        switch (spotOf(path)) {
        case Spot::folder:
            return "is a folder";
        case Spot::noFolder:
            return "its folder does not exist";
        case Spot::fileOnTheWay:
            return "a folder on the way is a file";
        default:
            break;
        }
        return hr == STG_E_ACCESSDENIED ? "access denied" : "not found";
    case STG_E_MEDIUMFULL:
        return "disk full";
    case STG_E_INSUFFICIENTMEMORY:
    case E_OUTOFMEMORY:
        return "out of memory";
    case STG_E_WRITEFAULT:
        return "the disk could not be written";
    case STG_E_READFAULT:
        return "the disk could not be read";
    case STG_E_SHAREVIOLATION:
    case STG_E_LOCKVIOLATION:
        return "in use by another program";
    case STG_E_FILEALREADYEXISTS:
        return "already exists";
    case STG_E_INVALIDHEADER:
    case STG_E_DOCFILECORRUPT:
        return "not a compound file or damaged";
    case STG_E_INVALIDNAME:
        return "the name is not valid";
    default: {
        char code[32];
        // The cast lets the signed code print as eight hexadecimal digits, as in "error
        // 0x80004005".
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
        return code;
    }
    }
}

std::string vxWriteErrorText(const std::string& path, int error)
{
    // Causes are tried from the most specific to the least: the place itself, then write
    // permission on its folder, then free space. The caller's code is used only when none of these
    // explains the failure.
    switch (spotOf(path)) {
    case Spot::folder:
        return "is a folder";
    case Spot::noFolder:
        return "its folder does not exist";
    case Spot::fileOnTheWay:
        return "a folder on the way is a file";
    default:
        break;
    }
    const std::string parent = parentOf(path);
    // Here errno is the one access has just set, not the caller's error. Failures of access for
    // other reasons fall through to the next check.
    if (::access(parent.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        return vxErrnoText(errno);
    struct statvfs fs {
    };
    // f_bavail counts the blocks open to unprivileged users, so it can be 0 while the system still
    // holds a reserve.
    if (::statvfs(parent.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return "disk full";
    // An error of 0 means no code is known; passing it on would produce "no error".
    return error ? vxErrnoText(error) : "the file could not be written";
}
