/*
 * Keeps debug lines and tones in one process-wide record behind a mutex. vxTrace formats its text
 * and hands it to OutputDebugString, which stores it; Beep stores its tone directly. The readers
 * return copies made under the lock, so a caller can go through them while other threads keep
 * writing.
 */
#include "win/WinDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace
{

struct Record {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::vector<AToneRecord> tones;
};

// Built on the first call, so static initialisers elsewhere can already write debug output.
Record& record()
{
    static Record r;
    return r;
}

bool echoToStderr()
{
    static const bool on = std::getenv("VX_DEBUG_OUTPUT") != nullptr;
    return on;
}

} // namespace

void OutputDebugString(const char* text)
{
    const std::string line = text ? text : "";
    // Echoed before the lock is taken, so threads never wait for standard error while holding the
    // record.
    if (echoToStderr())
        std::fputs(line.c_str(), stderr);
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lines.push_back(line);
    while (r.lines.size() > kKeptDebugLines)
        r.lines.pop_front();
}

void vxTrace(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugString(text);
}

BOOL Beep(DWORD frequency, DWORD duration)
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tones.push_back(AToneRecord{frequency, duration});
    return TRUE;
}

std::vector<std::string> vxDebugOutput()
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    return {r.lines.begin(), r.lines.end()};
}

std::vector<AToneRecord> vxToneLog()
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.tones;
}

void vxClearDebugRecord()
{
    Record& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lines.clear();
    r.tones.clear();
}
