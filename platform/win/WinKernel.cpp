/*
 * Keeps the last error per thread, takes ticks and sleeps from the current AClock, and derives the
 * computer name from the host name.
 */
#include "win/WinKernel.h"

#include "linux/AClock.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

thread_local DWORD t_lastError = 0;

} // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(AClock::current().milliseconds());
}

void Sleep(DWORD milliseconds)
{
    AClock::current().sleep(milliseconds);
}

BOOL GetComputerName(LPSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The zeroed last byte is never offered to gethostname, so the text ends even if the name is
    // cut.
    char host[256] = {};
    std::string name;
    if (::gethostname(host, sizeof host - 1) == 0)
        name = host;
    name = name.substr(0, name.find('.'));
    if (name.empty())
        name = "LOCALHOST";
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');

    // Equality fails too, since the terminator needs room: a 7-letter name takes a buffer of 8.
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return 1;
}
