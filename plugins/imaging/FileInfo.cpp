// The imaging library's file identification ("LTFIL80N.DLL", ordinal 100 -> "L_FileInfo") on
// libmagic. It fills the first 32-bit field of the caller's 1124-byte information record with a
// format code of the table in docs/file-identification.md and clears the rest of the record.

#include <magic.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

constexpr int kInfoRecordSize = 1124;

constexpr int kNotKnown = 0;
constexpr int kPostScript = 1;
constexpr int kEps = 2;
constexpr int kPdf = 3;
constexpr int kTiff = 4;
constexpr int kBmp = 5;
constexpr int kJpeg = 6;
constexpr int kPng = 7;
constexpr int kGif = 8;

struct MimeCode {
    const char* mime;
    int code;
};
constexpr MimeCode kTable[] = {
    {"application/postscript", kPostScript},
    {"application/pdf", kPdf},
    {"image/tiff", kTiff},
    {"image/bmp", kBmp},
    {"image/x-ms-bmp", kBmp},
    {"image/jpeg", kJpeg},
    {"image/png", kPng},
    {"image/gif", kGif},
};

// libmagic's cookies are not safe to share between threads: one cookie, used under a lock.
std::mutex g_lock;
magic_t g_cookie = nullptr;

// The MIME type and description of a file, or false when libmagic fails.
bool query(const char* path, std::string& mime, std::string& description)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_cookie) {
        magic_t cookie = magic_open(MAGIC_NONE);
        if (!cookie)
            return false;
        if (magic_load(cookie, nullptr) != 0) {
            magic_close(cookie);
            return false;
        }
        g_cookie = cookie;
    }
    if (magic_setflags(g_cookie, MAGIC_MIME_TYPE) != 0)
        return false;
    const char* m = magic_file(g_cookie, path);
    if (!m)
        return false;
    mime = m;
    if (magic_setflags(g_cookie, MAGIC_NONE) != 0)
        return false;
    const char* d = magic_file(g_cookie, path);
    if (!d)
        return false;
    description = d;
    return true;
}

struct CloseAtUnload {
    ~CloseAtUnload()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_cookie)
            magic_close(g_cookie);
        g_cookie = nullptr;
    }
} g_closeAtUnload;

} // namespace

// `path` is a host path. Returns 0 with the code in the record, or -1 when the file cannot be read
// or identified (the record is then left cleared).
extern "C" __attribute__((visibility("default"))) int L_FileInfo(const char* path, void* info)
{
    if (!path || !info)
        return -1;
    std::memset(info, 0, kInfoRecordSize);
    struct stat st {
    };
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    std::string mime, description;
    if (!query(path, mime, description))
        return -1;
    std::int32_t code = kNotKnown;
    for (const MimeCode& row : kTable)
        if (mime == row.mime)
            code = row.code;
    if (code == kPostScript && description.find("EPS") != std::string::npos)
        code = kEps;
    std::memcpy(info, &code, sizeof code);
    return 0;
}
