#include "ui/window/WinIcon.h"

#include "win/WinPath.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

namespace
{

struct AIcon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> image;
};

std::mutex g_iconMutex;
std::set<AIcon*>& icons()
{
    static auto* live = new std::set<AIcon*>;
    return *live;
}

constexpr std::size_t kMaxIconFileBytes = 16 * 1024 * 1024;

struct Entry {
    int width;
    int height;
    uint32_t size;
    uint32_t offset;
};

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The directory of an icon file; empty when the bytes are not one.
std::vector<Entry> readDirectory(const std::vector<uint8_t>& bytes)
{
    std::vector<Entry> entries;
    if (bytes.size() < 6 || le16(&bytes[0]) != 0 || le16(&bytes[2]) != 1)
        return entries;
    const uint16_t count = le16(&bytes[4]);
    if (count == 0 || bytes.size() < 6 + std::size_t(count) * 16)
        return entries;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[6 + std::size_t(i) * 16];
        Entry entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, le32(e + 8), le32(e + 12)};
        if (entry.size == 0 || entry.offset > bytes.size() || entry.size > bytes.size() - entry.offset)
            return {};
        entries.push_back(entry);
    }
    return entries;
}

HICON makeIcon(const std::vector<uint8_t>& bytes, const Entry& entry)
{
    auto* icon = new AIcon{
        entry.width, entry.height,
        std::vector<uint8_t>(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.size)};
    std::lock_guard lock(g_iconMutex);
    icons().insert(icon);
    return reinterpret_cast<HICON>(icon);
}

} // namespace

UINT ExtractIconEx(LPCSTR fileName, int index, HICON* large, HICON* small, UINT count)
{
    if (large)
        *large = nullptr;
    if (small)
        *small = nullptr;
    if (!fileName || !*fileName)
        return 0;
    std::ifstream in(vxHostPath(fileName), std::ios::binary);
    if (!in)
        return 0;
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxIconFileBytes)
            return 0;
    }
    const std::vector<Entry> entries = readDirectory(bytes);
    if (entries.empty())
        return 0;
    if (index == -1)
        return 1;
    if (index != 0 || count == 0)
        return 0;
    const Entry* largest = &entries[0];
    const Entry* nearest16 = &entries[0];
    for (const Entry& e : entries) {
        if (e.width * e.height > largest->width * largest->height)
            largest = &e;
        if (std::abs(e.width - 16) < std::abs(nearest16->width - 16))
            nearest16 = &e;
    }
    UINT made = 0;
    if (large) {
        *large = makeIcon(bytes, *largest);
        ++made;
    }
    if (small) {
        *small = makeIcon(bytes, *nearest16);
        ++made;
    }
    return made;
}

BOOL DestroyIcon(HICON icon)
{
    auto* object = reinterpret_cast<AIcon*>(icon);
    {
        std::lock_guard lock(g_iconMutex);
        if (!icon || icons().erase(object) == 0)
            return FALSE;
    }
    delete object;
    return TRUE;
}

BOOL vxGetIconSize(HICON icon, int* width, int* height)
{
    std::lock_guard lock(g_iconMutex);
    auto* object = reinterpret_cast<AIcon*>(icon);
    if (!icon || icons().count(object) == 0)
        return FALSE;
    if (width)
        *width = object->width;
    if (height)
        *height = object->height;
    return TRUE;
}
