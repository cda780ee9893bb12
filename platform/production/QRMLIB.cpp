/*
 * Keeps one parsed definition in process-wide state and answers C callers' queries from it. A load
 * fills that state, the queries copy texts out of it, and a release empties it. Each entry point
 * holds the one lock from start to finish, so a query can't see a definition being replaced
 * halfway.
 */
#include "production/QRMLIB.h"

#include "production/AQrmDefinition.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace
{

struct QrmState {
    std::mutex lock;
    std::optional<AQrmDefinition> current;
    std::string lastError;
};

QrmState& state()
{
    static QrmState s;
    return s;
}

// Copies at most `size` bytes of `text` into `buffer`, backing off so that a multi-byte UTF-8
// sequence is never cut in two.
int copyOut(const std::string& text, char* buffer, int32_t size)
{
    // `size` must not be negative, as the cast would turn it into a huge count; both callers
    // reject that first.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size));
    // text[n] is the first byte left out. With bytes 61 C3 A9 and size 2, A9 is a continuation
    // byte, so n drops to 1 and only 61 is copied.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    if (n)
        std::memcpy(buffer, text.data(), n);
    return static_cast<int>(n);
}

} // namespace

extern "C" int loadDllData(const char* path)
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Dropped before the path is checked, so a failed load leaves no definition current, not the
    // previous one.
    s.current.reset();
    if (!path) {
        s.lastError = "no file name given";
        return 0;
    }
    try {
        s.current = AQrmDefinition::load(path);
        s.lastError.clear();
        return 1;
    } catch (const AQrmError& e) {
        s.lastError = e.what();
        return 0;
    }
}

extern "C" int getValue(const char* key, char* buffer, int32_t size)
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.current || !key || !buffer || size < 0)
        return -1;
    const std::string* v = s.current->value(key);
    return v ? copyOut(*v, buffer, size) : 0;
}

extern "C" int32_t getListCount(const char* key)
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.current || !key)
        return -1;
    return static_cast<int32_t>(s.current->list(key).size());
}

extern "C" int getListItem(const char* key, int32_t item, char* buffer, int32_t size)
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.current || !key || !buffer || size < 0 || item < 0)
        return -1;
    const auto& items = s.current->list(key);
    if (static_cast<std::size_t>(item) >= items.size())
        return -1;
    return copyOut(items[static_cast<std::size_t>(item)], buffer, size);
}

extern "C" int releaseDllData()
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.current.reset();
    // Succeeds even when nothing was loaded, and leaves lastError as it was.
    return 1;
}

std::string qrmLastError()
{
    QrmState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lastError;
}
