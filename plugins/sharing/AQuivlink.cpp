// The hot-folder sharing library for Macintosh clients. Linux has no such service of its own (the
// Samba user shares serve Macintosh clients too), so this library only records what it is asked:
// each call of its entry (share text, folder, 1 share / 0 withdraw) is kept, in order, and can be
// read back through AQuivlinkRecordCount and AQuivlinkRecord.

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr size_t kMaxRecords = 4096;

struct Records {
    std::mutex lock;
    std::vector<std::string> calls;
    int starts = 0;
    int closes = 0;
};

Records& records()
{
    static Records instance;
    return instance;
}

void record(std::string text)
{
    Records& r = records();
    std::lock_guard guard(r.lock);
    if (r.calls.size() < kMaxRecords)
        r.calls.push_back(std::move(text));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int InitAQuivlink()
{
    record("init");
    return 1;
}

__attribute__((visibility("default"))) void CloseAQuivlink()
{
    record("close");
}

// Shares (1) or withdraws (0) a folder under the share text; 1 when recorded.
__attribute__((visibility("default"))) int AQuivlink(const char* share, const char* folder, int on)
{
    record(std::string(on ? "share|" : "unshare|") + (share ? share : "") + "|" + (folder ? folder : ""));
    return 1;
}

__attribute__((visibility("default"))) int AQuivlinkRecordCount()
{
    Records& r = records();
    std::lock_guard guard(r.lock);
    return static_cast<int>(r.calls.size());
}

// Copies record `index` ("init", "close", "share|<text>|<folder>" or "unshare|<text>|<folder>")
// into `buffer`, cut to `size` - 1 characters; its length, or -1 for no such record.
__attribute__((visibility("default"))) int AQuivlinkRecord(int index, char* buffer, int size)
{
    Records& r = records();
    std::lock_guard guard(r.lock);
    if (index < 0 || static_cast<size_t>(index) >= r.calls.size() || !buffer || size <= 0)
        return -1;
    const std::string& text = r.calls[static_cast<size_t>(index)];
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(text.size());
}
}
