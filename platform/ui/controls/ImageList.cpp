/*
 * Keeps image lists in process memory: a handle is a key into a map of shared lists, whose images
 * hold 24-bit pixels and a byte mask. Bitmaps and icons are cut or scaled to the list's cell size
 * on the way in, and drawImage sets them pixel by pixel on a device context. One drag exists at a
 * time, with its own copy of an image; it runs from ImageList_BeginDrag through
 * ImageList_DragEnter and ImageList_DragMove to ImageList_EndDrag, and drawOverlay paints it. A
 * single mutex guards the map, the images and the drag, and is released before display
 * notifications go out.
 */
#include "ui/controls/ImageList.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "ui/window/ADisplay.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinWindow.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// Bounds both the cell size of a list and a merged drag image, so one image takes at most 3 MiB of
// colour bytes.
constexpr int kMaxSide = 1024;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // 3 bytes a pixel, rows top down
    std::vector<uint8_t> mask; // 1: transparent

    // The bytes lie blue, green, red, so red is the third one. With a width of 16, pixel (2, 1)
    // starts at byte 3 * (16 + 2) = 54 and its red is byte 56. Nothing is range-checked here;
    // callers must stay inside the image.
    COLORREF colour(int x, int y) const
    {
        const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
        return RGB(bgr[at + 2], bgr[at + 1], bgr[at]);
    }
    bool transparent(int x, int y) const { return mask[static_cast<std::size_t>(y) * width + x] != 0; }
};

// The size and flags are fixed once the list is in g_lists, so they are read without the lock;
// images may change and needs g_mutex.
struct List {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    int grow = 1;
    std::vector<Image> images;
};

// The image is drawn only while dragging, entered and shown all hold. It is a copy, so removing
// the source image or destroying its list leaves a running drag intact.
struct Drag {
    bool dragging = false;
    Image image;
    POINT hotspot{0, 0};
    HWND lock = nullptr;
    bool entered = false;
    bool shown = false;
    POINT position{0, 0}; // in the lock window's rectangle (the screen without one)
};

// Not recursive: find and append take it themselves, so calling either while holding it would
// deadlock.
std::mutex g_mutex;
// Shared ownership keeps a list alive for a caller that got it from find while another thread
// destroys the handle.
std::map<std::uintptr_t, std::shared_ptr<List>> g_lists;
// Starts at 1 so that no valid handle is null; counting up keeps a destroyed handle from naming a
// newer list.
std::uintptr_t g_nextHandle = 1;
Drag g_drag;

// The lock ends on return, so callers must take it again before touching the images. Null means an
// unknown handle.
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
    // Rounds down but never below one: with 16-pixel cells a strip 50 wide gives 3 images and
    // drops 2 columns, and one 10 wide still gives 1. ImageList_Replace relies on there being a
    // first image.
    const int count = std::max(1, strip.GetWidth() / list.cx);
    std::vector<uint8_t> row(3 * static_cast<std::size_t>(list.cx));
    for (int n = 0; n < count; ++n) {
        Image image;
        image.width = list.cx;
        image.height = list.cy;
        // Pixels the strip doesn't reach keep these values, black and opaque.
        image.bgr.assign(3 * static_cast<std::size_t>(list.cx) * list.cy, 0);
        image.mask.assign(static_cast<std::size_t>(list.cx) * list.cy, 0);
        for (int y = 0; y < list.cy && y < strip.GetHeight(); ++y) {
            const int x0 = n * list.cx;
            // Less than a full cell only when the whole strip is narrower than one.
            const int w = std::min(list.cx, strip.GetWidth() - x0);
            if (w <= 0)
                break;
            // The row is copied unchanged, so its bytes must come in the order Image::colour
            // reads.
            strip.GetRow24(y, x0, w, row.data());
            std::copy(row.begin(), row.begin() + 3 * w,
                      image.bgr.begin() + 3 * static_cast<std::ptrdiff_t>(y) * list.cx);
            // The predicate gets strip coordinates, not cell coordinates. Without ILC_MASK it
            // isn't asked and every pixel stays opaque.
            for (int x = 0; x < w; ++x)
                image.mask[static_cast<std::size_t>(y) * list.cx + x] =
                    (list.flags & ILC_MASK) && transparentAt(x0 + x, y) ? 1 : 0;
        }
        out.push_back(std::move(image));
    }
    return out;
}

// Looks the handle up again because the list may have been destroyed while the images were cut
// outside the lock. All images go in under one lock, so they get consecutive indexes; the first is
// returned, or -1.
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

// The overlay may lie over any of these windows, so each visible one is reported. Call it without
// g_mutex, since drawOverlay takes that lock when a window is composed.
void notifyDisplay()
{
    for (HWND window : windowChildren(nullptr))
        if (IsWindowVisible(window))
            ADisplay::current().windowChanged(window);
}

// The drag image over a composed top-level window.
void drawOverlay(HWND topLevel, CBitmap* out)
{
    // Works on a copy so that the lock isn't held during the window queries and the drawing.
    Drag drag;
    {
        std::lock_guard lock(g_mutex);
        if (!g_drag.dragging || !g_drag.entered || !g_drag.shown)
            return;
        drag = g_drag;
    }
    POINT origin{0, 0};
    if (drag.lock) {
        RECT lockRect{};
        if (!GetWindowRect(drag.lock, &lockRect))
            return;
        origin = POINT{lockRect.left, lockRect.top};
    }
    RECT topRect{};
    if (!GetWindowRect(topLevel, &topRect))
        return;
    // Goes from the lock window to the screen, then into the composed window. With the lock window
    // at 100, position 30, hot spot 8 and the top-level window at 90, left is 100 + 30 - 8 - 90 =
    // 32.
    const int left = origin.x + drag.position.x - drag.hotspot.x - topRect.left;
    const int top = origin.y + drag.position.y - drag.hotspot.y - topRect.top;
    for (int y = 0; y < drag.image.height; ++y)
        for (int x = 0; x < drag.image.width; ++x)
            if (!drag.image.transparent(x, y))
                out->SetPixel(left + x, top + y, drag.image.colour(x, y));
}

// Weighs each channel separately and rounds down: 200 and 100 at 25 percent give (200 * 75 + 100 *
// 25) / 100 = 175. percentB must stay within 0 to 100, or a channel could spill into its
// neighbour.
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
    // Sizes of at least 1 also protect the division by the cell width in cut.
    if (cx < 1 || cy < 1 || cx > kMaxSide || cy > kMaxSide || initial < 0 || grow < 0)
        return nullptr;
    auto list = std::make_shared<List>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->grow = std::max(1, grow);
    // Only reserves room, at most for 4096 images; the list still starts with none.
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

// An unknown handle gives -1, which sets it apart from an empty list's 0.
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

// A strip may add several images; the result is the index of the first. White mask pixels mean
// transparent, and pixels beyond the mask's edges stay opaque.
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

// Takes transparency from the image itself by exact colour match, which has an effect only in a
// list created with ILC_MASK.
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
    // Starts fully transparent, the reverse of cut, so skipped pixels need no write. An icon whose
    // pixel count doesn't fit its size is still added, as an invisible image.
    image.mask.assign(static_cast<std::size_t>(list->cx) * list->cy, 1);
    if (icon.argb.size() == static_cast<std::size_t>(icon.width) * icon.height && icon.width > 0 &&
        icon.height > 0) {
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x) {
                // Scales by rounding down: from a 32-pixel icon to a 16-pixel cell, x = 5 reads
                // column 10 and x = 15 reads column 30, so the source is never overrun.
                const int sx = x * icon.width / list->cx;
                const int sy = y * icon.height / list->cy;
                const std::uint32_t v = icon.argb[static_cast<std::size_t>(sy) * icon.width + sx];
                // The mask has no partial transparency, so alpha is cut at half: 127 is dropped,
                // 128 becomes opaque.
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
    // The index is checked only now, under the lock, because the list may have shrunk during the
    // cutting. Only the first cell of the strip is used.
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
    // An index of -1 empties the list but keeps the handle valid.
    if (index == -1) {
        list->images.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    // Later images move down by one, so indexes above this one change their meaning.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

BOOL drawImage(HIMAGELIST handle, int index, CDC* dc, int x, int y, UINT style)
{
    auto list = find(handle);
    if (!list || !dc)
        return FALSE;
    // Copied under the lock so that drawing runs without it and a concurrent change can't disturb
    // it.
    Image image;
    {
        std::lock_guard lock(g_mutex);
        if (index < 0 || index >= static_cast<int>(list->images.size()))
            return FALSE;
        image = list->images[static_cast<std::size_t>(index)];
    }
    // ILD_BLEND50 wins if both blend flags are set.
    const int percent = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
    const COLORREF highlight = gdi::GetSysColor(COLOR_HIGHLIGHT);
    for (int py = 0; py < image.height; ++py)
        for (int px = 0; px < image.width; ++px) {
            const bool clear = image.transparent(px, py);
            // Draws the mask itself, white for transparent and black for opaque; blending plays no
            // part. In the other styles transparent pixels leave the target untouched.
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

BOOL ImageList_BeginDrag(HIMAGELIST handle, int index, int dxHotspot, int dyHotspot)
{
    auto list = find(handle);
    if (!list)
        return FALSE;
    {
        std::lock_guard lock(g_mutex);
        // A second drag is refused until ImageList_EndDrag has run.
        if (index < 0 || index >= static_cast<int>(list->images.size()) || g_drag.dragging)
            return FALSE;
        // Resetting clears entered and shown, so nothing appears until ImageList_DragEnter.
        g_drag = Drag{};
        g_drag.dragging = true;
        g_drag.image = list->images[static_cast<std::size_t>(index)];
        g_drag.hotspot = POINT{dxHotspot, dyHotspot};
    }
    setComposeOverlay(drawOverlay);
    return TRUE;
}

BOOL ImageList_SetDragCursorImage(HIMAGELIST handle, int index, int dxHotspot, int dyHotspot)
{
    auto list = find(handle);
    if (!list)
        return FALSE;
    {
        std::lock_guard lock(g_mutex);
        if (!g_drag.dragging || index < 0 || index >= static_cast<int>(list->images.size()))
            return FALSE;
        const Image& cursor = list->images[static_cast<std::size_t>(index)];
        Image& drag = g_drag.image;
        // The cursor's hot spot goes on the drag image's hot spot; the new image holds both.
        const int cursorLeft = g_drag.hotspot.x - dxHotspot;
        const int cursorTop = g_drag.hotspot.y - dyHotspot;
        // The cursor may stick out on the left or top, which makes these negative. With a 32-wide
        // drag image, hot spot 10, and a 32-wide cursor, hot spot 20, cursorLeft and left are -10,
        // right is 32 and the merged width is 42.
        const int left = std::min(0, cursorLeft);
        const int top = std::min(0, cursorTop);
        const int right = std::max(drag.width, cursorLeft + cursor.width);
        const int bottom = std::max(drag.height, cursorTop + cursor.height);
        Image merged;
        merged.width = std::min(kMaxSide, right - left);
        merged.height = std::min(kMaxSide, bottom - top);
        merged.bgr.assign(3 * static_cast<std::size_t>(merged.width) * merged.height, 0);
        merged.mask.assign(static_cast<std::size_t>(merged.width) * merged.height, 1);
        // Transparent source pixels are skipped so that what was put before shows through; pixels
        // beyond a size capped at kMaxSide are dropped.
        auto put = [&](const Image& from, int ox, int oy) {
            for (int y = 0; y < from.height; ++y)
                for (int x = 0; x < from.width; ++x) {
                    const int tx = ox + x;
                    const int ty = oy + y;
                    if (from.transparent(x, y) || tx < 0 || ty < 0 || tx >= merged.width ||
                        ty >= merged.height)
                        continue;
                    const std::size_t at = static_cast<std::size_t>(ty) * merged.width + tx;
                    const std::size_t src = 3 * (static_cast<std::size_t>(y) * from.width + x);
                    std::copy(from.bgr.begin() + static_cast<std::ptrdiff_t>(src),
                              from.bgr.begin() + static_cast<std::ptrdiff_t>(src) + 3,
                              merged.bgr.begin() + 3 * static_cast<std::ptrdiff_t>(at));
                    merged.mask[at] = 0;
                }
        };
        // The drag image goes first so that the cursor lies on top.
        put(drag, -left, -top);
        put(cursor, cursorLeft - left, cursorTop - top);
        // Must follow both put calls, as drag refers to this same image.
        g_drag.image = std::move(merged);
        // Moves the hot spot with the new origin, so the picture stays in place on screen: in the
        // example above, 10 - (-10) = 20.
        g_drag.hotspot = POINT{g_drag.hotspot.x - left, g_drag.hotspot.y - top};
    }
    notifyDisplay();
    return TRUE;
}

// Makes the drag visible and fixes the window that later positions are measured from; a null
// window means screen coordinates.
BOOL ImageList_DragEnter(HWND lock, int x, int y)
{
    if (lock && !IsWindow(lock))
        return FALSE;
    {
        std::lock_guard guard(g_mutex);
        if (!g_drag.dragging)
            return FALSE;
        g_drag.lock = lock;
        g_drag.entered = true;
        g_drag.shown = true;
        g_drag.position = POINT{x, y};
    }
    notifyDisplay();
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y)
{
    {
        std::lock_guard guard(g_mutex);
        if (!g_drag.dragging)
            return FALSE;
        g_drag.position = POINT{x, y};
    }
    notifyDisplay();
    return TRUE;
}

// Hides or shows the image without leaving the window; position and entered are kept.
BOOL ImageList_DragShowNolock(BOOL show)
{
    {
        std::lock_guard guard(g_mutex);
        if (!g_drag.dragging)
            return FALSE;
        g_drag.shown = show != FALSE;
    }
    notifyDisplay();
    return TRUE;
}

// Ends only the display, whichever window is passed. The drag goes on and ImageList_DragEnter can
// show it again.
BOOL ImageList_DragLeave(HWND)
{
    {
        std::lock_guard guard(g_mutex);
        if (!g_drag.dragging)
            return FALSE;
        g_drag.entered = false;
    }
    notifyDisplay();
    return TRUE;
}

void ImageList_EndDrag()
{
    {
        std::lock_guard guard(g_mutex);
        // Cleared before the display is notified, so the windows are composed again without the
        // image. The overlay stays registered but returns early.
        g_drag = Drag{};
    }
    notifyDisplay();
}

ADragImageState dragImageState()
{
    Drag drag;
    {
        std::lock_guard guard(g_mutex);
        drag = g_drag;
    }
    ADragImageState state;
    state.dragging = drag.dragging;
    state.visible = drag.dragging && drag.entered && drag.shown;
    state.hotspot = drag.hotspot;
    state.size = SIZE{drag.image.width, drag.image.height};
    POINT origin{0, 0};
    RECT lockRect{};
    // If the lock window no longer has a rectangle, the position is reported as if measured from
    // the screen's origin.
    if (drag.lock && GetWindowRect(drag.lock, &lockRect))
        origin = POINT{lockRect.left, lockRect.top};
    state.hotspotScreen = POINT{origin.x + drag.position.x, origin.y + drag.position.y};
    return state;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    // The old list goes first, so a failed creation leaves the object without a list.
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList ? TRUE : FALSE;
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    // Cleared so that a second call returns FALSE instead of destroying the handle again.
    m_hImageList = nullptr;
    return TRUE;
}

BOOL CImageList::DragEnter(CWnd* lock, CPoint point)
{
    return ImageList_DragEnter(lock ? lock->m_hWnd : nullptr, point.x, point.y);
}

BOOL CImageList::DragLeave(CWnd* lock)
{
    return ImageList_DragLeave(lock ? lock->m_hWnd : nullptr);
}
