#include "comm/ACommLog.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& logMutex()
{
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

ACommLogSink vxCommSetLogSink(ACommLogSink sink)
{
    std::lock_guard<std::mutex> lock(logMutex());
    ACommLogSink old = std::move(logSink());
    logSink() = std::move(sink);
    return old;
}
