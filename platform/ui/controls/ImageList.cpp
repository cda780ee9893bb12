#include "ui/controls/ImageList.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

constexpr int kMaxSide = 1024;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // 3 bytes a pixel, rows top down
    std::vector<uint8_t> mask; // 1: transparent

    COLORREF colour(int x, int y) const
    {
        const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
        return RGB(bgr[at + 2], bgr[at + 1], bgr[at]);
    }
    bool transparent(int x, int y) const { return mask[static_cast<std::size_t>(y) * width + x] != 0; }
};

struct List {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    int grow = 1;
    std::vector<Image> images;
};

std::mutex g_mutex;
std::map<std::uintptr_t, std::shared_ptr<List>> g_lists;
std::uintptr_t g_nextHandle = 1;

std::shared_ptr<List> find(HIMAGELIST handle)
{
    std::lock_guard lock(g_mutex);
    auto at = g_lists.find(reinterpret_cast<std::uintptr_t>(handle));
    return at == g_lists.end() ? nullptr : at->second;
}

// Cuts `count` images of the list's size out of a strip; `transparentAt` decides the mask.
template <typename Mask> std::vector<Image> cut(const List& list, const CBitmap& strip, Mask transparentAt)
{
    std::vector<Image> out;
    const int count = std::max(1, strip.GetWidth() / list.cx);
    std::vector<uint8_t> row(3 * static_cast<std::size_t>(list.cx));
    for (int n = 0; n < count; ++n) {
        Image image;
        image.width = list.cx;
        image.height = list.cy;
        image.bgr.assign(3 * static_cast<std::size_t>(list.cx) * list.cy, 0);
        image.mask.assign(static_cast<std::size_t>(list.cx) * list.cy, 0);
        for (int y = 0; y < list.cy && y < strip.GetHeight(); ++y) {
            const int x0 = n * list.cx;
            const int w = std::min(list.cx, strip.GetWidth() - x0);
            if (w <= 0)
                break;
            strip.GetRow24(y, x0, w, row.data());
            std::copy(row.begin(), row.begin() + 3 * w,
                      image.bgr.begin() + 3 * static_cast<std::ptrdiff_t>(y) * list.cx);
            for (int x = 0; x < w; ++x)
                image.mask[static_cast<std::size_t>(y) * list.cx + x] =
                    (list.flags & ILC_MASK) && transparentAt(x0 + x, y) ? 1 : 0;
        }
        out.push_back(std::move(image));
    }
    return out;
}

int append(HIMAGELIST handle, std::vector<Image> images)
{
    std::lock_guard lock(g_mutex);
    auto at = g_lists.find(reinterpret_cast<std::uintptr_t>(handle));
    if (at == g_lists.end() || images.empty())
        return -1;
    List& list = *at->second;
    const int first = static_cast<int>(list.images.size());
    for (Image& image : images)
        list.images.push_back(std::move(image));
    return first;
}

COLORREF blend(COLORREF a, COLORREF b, int percentB)
{
    auto mix = [&](int shift) {
        const int ca = (a >> shift) & 0xFF;
        const int cb = (b >> shift) & 0xFF;
        return static_cast<COLORREF>((ca * (100 - percentB) + cb * percentB) / 100) << shift;
    };
    return mix(0) | mix(8) | mix(16);
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow)
{
    if (cx < 1 || cy < 1 || cx > kMaxSide || cy > kMaxSide || initial < 0 || grow < 0)
        return nullptr;
    auto list = std::make_shared<List>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->grow = std::max(1, grow);
    list->images.reserve(static_cast<std::size_t>(std::min(initial, 4096)));
    std::lock_guard lock(g_mutex);
    const std::uintptr_t handle = g_nextHandle++;
    g_lists[handle] = std::move(list);
    return reinterpret_cast<HIMAGELIST>(handle);
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    std::lock_guard lock(g_mutex);
    return g_lists.erase(reinterpret_cast<std::uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST handle)
{
    std::lock_guard lock(g_mutex);
    auto at = g_lists.find(reinterpret_cast<std::uintptr_t>(handle));
    return at == g_lists.end() ? -1 : static_cast<int>(at->second->images.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy)
{
    auto list = find(handle);
    if (!list)
        return FALSE;
    if (cx)
        *cx = list->cx;
    if (cy)
        *cy = list->cy;
    return TRUE;
}

int ImageList_Add(HIMAGELIST handle, const CBitmap* image, const CBitmap* mask)
{
    auto list = find(handle);
    if (!list || !image || !image->isCreated())
        return -1;
    const bool useMask = mask && mask->isCreated();
    return append(handle, cut(*list, *image, [&](int x, int y) {
                      return useMask && x < mask->GetWidth() && y < mask->GetHeight() &&
                             mask->GetPixel(x, y) == RGB(255, 255, 255);
                  }));
}

int ImageList_AddMasked(HIMAGELIST handle, const CBitmap* image, COLORREF maskColour)
{
    auto list = find(handle);
    if (!list || !image || !image->isCreated())
        return -1;
    return append(handle,
                  cut(*list, *image, [&](int x, int y) { return image->GetPixel(x, y) == maskColour; }));
}

int ImageList_AddIcon(HIMAGELIST handle, HICON iconHandle)
{
    auto list = find(handle);
    if (!list || !iconHandle)
        return -1;
    AIconImage icon;
    if (!vxGetIconImage(iconHandle, &icon))
        return -1;
    // The icon's pixels at the list's size (nearest pixel), its transparency as the mask.
    Image image;
    image.width = list->cx;
    image.height = list->cy;
    image.bgr.assign(3 * static_cast<std::size_t>(list->cx) * list->cy, 0);
    image.mask.assign(static_cast<std::size_t>(list->cx) * list->cy, 1);
    if (icon.argb.size() == static_cast<std::size_t>(icon.width) * icon.height && icon.width > 0 &&
        icon.height > 0) {
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x) {
                const int sx = x * icon.width / list->cx;
                const int sy = y * icon.height / list->cy;
                const std::uint32_t v = icon.argb[static_cast<std::size_t>(sy) * icon.width + sx];
                if ((v >> 24) < 128)
                    continue;
                const std::size_t at = static_cast<std::size_t>(y) * list->cx + x;
                image.mask[at] = 0;
                image.bgr[3 * at] = static_cast<uint8_t>(v & 0xFF);
                image.bgr[3 * at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
                image.bgr[3 * at + 2] = static_cast<uint8_t>((v >> 16) & 0xFF);
            }
    }
    std::vector<Image> images;
    images.push_back(std::move(image));
    return append(handle, std::move(images));
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, const CBitmap* image, const CBitmap* mask)
{
    auto list = find(handle);
    if (!list || !image || !image->isCreated())
        return FALSE;
    const bool useMask = mask && mask->isCreated();
    std::vector<Image> images = cut(*list, *image, [&](int x, int y) {
        return useMask && x < mask->GetWidth() && y < mask->GetHeight() &&
               mask->GetPixel(x, y) == RGB(255, 255, 255);
    });
    std::lock_guard lock(g_mutex);
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    list->images[static_cast<std::size_t>(index)] = std::move(images.front());
    return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index)
{
    auto list = find(handle);
    if (!list)
        return FALSE;
    std::lock_guard lock(g_mutex);
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

BOOL drawImage(HIMAGELIST handle, int index, CDC* dc, int x, int y, UINT style)
{
    auto list = find(handle);
    if (!list || !dc)
        return FALSE;
    Image image;
    {
        std::lock_guard lock(g_mutex);
        if (index < 0 || index >= static_cast<int>(list->images.size()))
            return FALSE;
        image = list->images[static_cast<std::size_t>(index)];
    }
    const int percent = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
    const COLORREF highlight = gdi::GetSysColor(COLOR_HIGHLIGHT);
    for (int py = 0; py < image.height; ++py)
        for (int px = 0; px < image.width; ++px) {
            const bool clear = image.transparent(px, py);
            if (style & ILD_MASK) {
                dc->SetPixel(x + px, y + py, clear ? RGB(255, 255, 255) : RGB(0, 0, 0));
                continue;
            }
            if (clear)
                continue;
            COLORREF c = image.colour(px, py);
            if (percent)
                c = blend(c, highlight, percent);
            dc->SetPixel(x + px, y + py, c);
        }
    return TRUE;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList ? TRUE : FALSE;
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}
