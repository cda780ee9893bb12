/*
 * Keeps two process-wide, replaceable sinks, each behind its own mutex. The log sink runs with its
 * mutex held, so its calls do not overlap, and it must neither log nor replace the sink itself.
 * The message-box sink is copied first and called unlocked.
 */
#include "comm/ACommLog.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& logMutex()
{
    // Built on first use, so a notice from another file's static initialiser finds the mutex
    // ready.
    static std::mutex m;
    return m;
}
ACommLogSink& logSink()
{
    static ACommLogSink sink;
    return sink;
}
} // namespace

void vxCommLog(const std::string& text, const std::string& caption)
{
    std::lock_guard<std::mutex> lock(logMutex());
    if (logSink())
        logSink()(text, caption);
    else
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

namespace
{
std::mutex& boxMutex()
{
    static std::mutex m;
    return m;
}
ACommMessageBoxSink& boxSink()
{
    static ACommMessageBoxSink sink;
    return sink;
}
} // namespace

void vxCommMessageBox(const std::string& text, const std::string& caption)
{
    vxCommLog(text, caption);
    ACommMessageBoxSink show;
    {
        std::lock_guard<std::mutex> lock(boxMutex());
        show = boxSink();
    }
    if (show)
        show(text, caption);
}

ACommMessageBoxSink vxCommSetMessageBoxSink(ACommMessageBoxSink sink)
{
    std::lock_guard<std::mutex> lock(boxMutex());
    ACommMessageBoxSink old = std::move(boxSink());
    boxSink() = std::move(sink);
    return old;
}

ACommLogSink vxCommSetLogSink(ACommLogSink sink)
{
    std::lock_guard<std::mutex> lock(logMutex());
    ACommLogSink old = std::move(logSink());
    logSink() = std::move(sink);
    return old;
}
