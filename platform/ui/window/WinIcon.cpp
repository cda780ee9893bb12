/*
 * Makes icons and cursors from icon files, module resources and drawn shapes, and hands them out
 * as handles. A handle is either the fixed id of a standard cursor or the address of an AIcon; the
 * image and size queries test for an id first, then look the address up in the live set under
 * g_iconMutex. Icon files go through readDirectory, makeIcon and a PNG or bitmap decoder, while
 * resources are decoded on first use and shared from then on. Both end as one array of ARGB
 * values, which vxDrawIcon copies out by handle and blends onto a device context.
 */
#include "ui/window/WinIcon.h"

#include "gdi/CDC.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/resources/AResources.h"
#include "ui/window/WinWindow.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// What a non-standard handle points to: the HICON is this object's address, so the object must not
// move while it is in icons(). An image whose argb is empty is still a valid icon; it has a size
// but draws nothing.
struct AIcon {
    AIconImage image;
    bool shared = false; // a resource icon or cursor: never freed
};

// Guards icons(), sharedIcons() and the objects they point to. Both functions return a bare
// reference, so the caller takes this lock before calling them.
std::mutex g_iconMutex;
// The live AIcon objects, shared ones included. A handle is checked by looking its address up
// here, before anything is read through it. The set is never freed, so it is still usable while
// static objects are destroyed at exit.
std::set<AIcon*>& icons()
{
    static auto* live = new std::set<AIcon*>;
    return *live;
}
// Shared resource icons and cursors by (module, cursor, id).
std::map<std::tuple<std::string, bool, UINT>, AIcon*>& sharedIcons()
{
    static auto* loaded = new std::map<std::tuple<std::string, bool, UINT>, AIcon*>;
    return *loaded;
}

constexpr std::size_t kMaxIconFileBytes = 16 * 1024 * 1024;
// Bounds the sides of images decoded from icon files, to 1024 * 1024 * 4 bytes (4 MiB) of pixels
// at most, and also the size vxDrawIcon draws at.
constexpr int kMaxIconSide = 1024;

// One image as the file's directory lists it. readDirectory lets entries out only when offset and
// size lie inside the bytes, and makeIcon relies on that.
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
    // Each byte is widened before its shift; p[3] << 24 as a plain int could reach the sign bit.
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
        // A side is stored in one byte, where 0 stands for 256.
        Entry entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, le32(e + 8), le32(e + 12)};
        // Testing the offset first keeps the subtraction from wrapping. With 100 bytes, offset 90
        // and size 20, 20 > 10 refuses the entry, and one bad entry refuses the whole file.
        if (entry.size == 0 || entry.offset > bytes.size() || entry.size > bytes.size() - entry.offset)
            return {};
        entries.push_back(entry);
    }
    return entries;
}

// An icon file's bitmap image: an information header, the palette, the colour rows and the AND
// mask rows (both bottom up); the header's height counts both. False for anything else or for
// rows that do not fit in the bytes.
bool decodeIconBitmap(const uint8_t* d, std::size_t size, AIconImage* out)
{
    if (size < 40)
        return false;
    const uint32_t headerSize = le32(d);
    const auto width = static_cast<int32_t>(le32(d + 4));
    const auto doubled = static_cast<int32_t>(le32(d + 8));
    const unsigned bpp = le16(d + 14);
    const uint32_t compression = le32(d + 16);
    // The 40 bytes checked above cover every field read so far. A header longer than 40 is
    // accepted, and the palette then starts after its real length. Bounding both sides here also
    // keeps the offset sums below far from overflow.
    if (headerSize < 40 || headerSize > size || width < 1 || width > kMaxIconSide || doubled < 2 ||
        doubled > 2 * kMaxIconSide || compression != 0 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return false;
    const int height = doubled / 2;
    // Up to 8 bits per pixel the image has a palette; a count of 0, or one too large for the
    // depth, means the full palette, such as 16 colours at 4 bits.
    uint32_t colours = bpp <= 8 ? le32(d + 32) : 0;
    if (bpp <= 8 && (colours == 0 || colours > (1u << bpp)))
        colours = 1u << bpp;
    const std::size_t paletteAt = headerSize;
    const std::size_t colourAt = paletteAt + std::size_t(colours) * 4;
    // Rows are padded to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words, 8
    // bytes. The mask always has 1 bit per pixel, whatever the colour depth.
    const std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
    const std::size_t maskStride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t maskAt = colourAt + stride * std::size_t(height);
    // A 32-bit image may leave its mask out: its alpha says it all.
    const bool hasMask = maskAt + maskStride * std::size_t(height) <= size;
    if (maskAt > size || (!hasMask && bpp != 32))
        return false;
    out->width = width;
    out->height = height;
    out->argb.assign(std::size_t(width) * std::size_t(height), 0);
    // Becomes true once a 32-bit pixel has a non-zero alpha. It must be known for the whole image
    // before transparency is settled, hence the second pass over the pixels below.
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Turns the rows top down: with a height of 16, output row 0 reads stored row 15.
        const uint8_t* row = d + colourAt + stride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            if (bpp >= 24) {
                const uint8_t* p = row + std::size_t(x) * (bpp / 8);
                v = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                if (bpp == 32) {
                    v |= uint32_t(p[3]) << 24;
                    anyAlpha = anyAlpha || p[3] != 0;
                }
            } else {
                const std::size_t bit = std::size_t(x) * bpp;
                // Pixels are packed from the high bits down. At 4 bits, x = 2 starts at bit 8 and
                // takes byte 1 shifted by 4, its high half; x = 3 takes the low half with a shift
                // of 0.
                const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A short palette may not cover every index. Failing here leaves `out` partly
                // filled, so callers use it only after true.
                if (index >= colours)
                    return false;
                const uint8_t* p = d + paletteAt + std::size_t(index) * 4;
                v = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            out->argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
        }
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* mask = hasMask ? d + maskAt + maskStride * std::size_t(height - 1 - y) : nullptr;
        for (int x = 0; x < width; ++x) {
            uint32_t& v = out->argb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (anyAlpha)
                continue; // the alpha channel holds the transparency
            // A set mask bit means transparent, and the leftmost pixel is the highest bit. Without
            // a mask the pixel becomes opaque, which covers a 32-bit image with neither mask nor
            // alpha.
            const bool clear = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
            v = clear ? (v & 0x00FFFFFFu) : (v | 0xFF000000u);
        }
    }
    return true;
}

// Gives a new handle even when the image cannot be decoded: the icon then keeps the directory's
// size and no pixels. The caller owns the handle and frees it with DestroyIcon. The bytes are
// needed only during the call.
HICON makeIcon(const std::vector<uint8_t>& bytes, const Entry& entry)
{
    auto* icon = new AIcon;
    icon->image.width = entry.width;
    icon->image.height = entry.height;
    icon->image.hotspot = POINT{entry.width / 2, entry.height / 2};
    const uint8_t* data = bytes.data() + entry.offset;
    AIconImage decoded;
    std::string why;
    const bool png = entry.size >= 8 && data[0] == 0x89 && data[1] == 'P';
    // A PNG image is decoded only when its header names a size an icon may have.
    auto be32 = [](const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    // Width and height stand big-endian at bytes 16 and 20 of a PNG, so 24 bytes must be there
    // before they are read. A PNG that fails this test is not tried as a bitmap.
    const bool pngFits = png && entry.size >= 24 && be32(data + 16) >= 1 && be32(data + 16) <= kMaxIconSide &&
                         be32(data + 20) >= 1 && be32(data + 20) <= kMaxIconSide;
    if (png ? pngFits &&
                  ui::decodeImageFile(data, entry.size, &decoded.width, &decoded.height, &decoded.argb, &why)
            : decodeIconBitmap(data, entry.size, &decoded)) {
        icon->image.width = decoded.width;
        icon->image.height = decoded.height;
        icon->image.hotspot = POINT{decoded.width / 2, decoded.height / 2};
        icon->image.argb = std::move(decoded.argb);
    }
    std::lock_guard lock(g_iconMutex);
    icons().insert(icon);
    return reinterpret_cast<HICON>(icon);
}

// ---- the standard cursors, drawn at 32 x 32

constexpr int kCursorSide = 32;

// A cursor of `body` pixels (white, with a black edge) and `ink` pixels (black, with a white
// halo), hot spot at (hx, hy).
template <typename Body, typename Ink> AIconImage drawnCursor(int hx, int hy, Body body, Ink ink)
{
    AIconImage image;
    image.width = image.height = kCursorSide;
    image.hotspot = POINT{hx, hy};
    image.cursor = true;
    image.argb.assign(std::size_t(kCursorSide) * kCursorSide, 0);
    auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < kCursorSide && y < kCursorSide; };
    auto isBody = [&](int x, int y) { return inside(x, y) && body(x, y); };
    auto isInk = [&](int x, int y) { return inside(x, y) && ink(x, y); };
    // Ink wins over body, and the halo goes only to pixels that are neither. Positions outside the
    // square count as empty, so a body touching the border gets a black edge there too.
    for (int y = 0; y < kCursorSide; ++y)
        for (int x = 0; x < kCursorSide; ++x) {
            uint32_t& v = image.argb[std::size_t(y) * kCursorSide + std::size_t(x)];
            if (isInk(x, y)) {
                v = 0xFF000000u;
            } else if (isBody(x, y)) {
                const bool edge =
                    !isBody(x - 1, y) || !isBody(x + 1, y) || !isBody(x, y - 1) || !isBody(x, y + 1);
                v = edge ? 0xFF000000u : 0xFFFFFFFFu;
            } else {
                for (int dy = -1; dy <= 1 && !v; ++dy)
                    for (int dx = -1; dx <= 1 && !v; ++dx)
                        if (isInk(x + dx, y + dy))
                            v = 0xFFFFFFFFu;
            }
        }
    return image;
}

auto none = [](int, int) { return false; };

// The pointer: its outline as a polygon, tested at each pixel's centre.
bool arrowShape(int x, int y)
{
    static constexpr double kOutline[][2] = {{0, 0},       {0, 17.5},   {4, 13.5},   {7, 21},
                                             {10.8, 19.6}, {7.8, 12.4}, {12.6, 12.4}};
    constexpr int n = sizeof kOutline / sizeof kOutline[0];
    const double px = x + 0.5, py = y + 0.5;
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = kOutline[i][0], yi = kOutline[i][1], xj = kOutline[j][0], yj = kOutline[j][1];
        // Even-odd rule: each outline edge crossed to the right of the point flips `in`. The first
        // test also skips horizontal edges, so yj - yi is never 0. For pixel (0, 0), at (0.5,
        // 0.5), only the edge from (12.6, 12.4) to (0, 0) counts, crossing at x = 0.508, so the
        // hot spot is inside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

// A line from (x0, y0) to (x1, y1) with arrow heads at both ends, `heads` pixels long.
bool doubleArrow(int x, int y, int x0, int y0, int x1, int y1, int heads)
{
    // The pixel is measured along the line and across it, using the line's unit direction. The two
    // ends must differ, or the length of 0 would be divided by.
    const double dx = x1 - x0, dy = y1 - y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / length, uy = dy / length;
    const double along = (x - x0) * ux + (y - y0) * uy;
    const double across = std::abs((x - x0) * uy - (y - y0) * ux);
    if (along < -0.5 || along > length + 0.5)
        return false;
    // 0.6 keeps the shaft one pixel wide at either slope used: the next pixel beside a level line
    // is 1 away, beside a diagonal one about 0.71.
    if (across <= 0.6)
        return true;
    const double fromEnd = std::min(along, length - along);
    return fromEnd < heads && across <= heads - fromEnd - 0.4;
}

AIconImage standardImage(std::uintptr_t id)
{
    // The centre column and row, 15 of 0 to 31; most of the shapes and hot spots below are placed
    // around it.
    const int c = kCursorSide / 2 - 1;
    switch (id) {
    case IDC_IBEAM:
        return drawnCursor(c, c, none, [c](int x, int y) {
            return (x == c && y >= 6 && y <= 24) ||
                   ((y == 5 || y == 25) && x >= c - 3 && x <= c + 3 && x != c);
        });
    case IDC_CROSS:
        return drawnCursor(c, c, none, [c](int x, int y) {
            return (x == c && y >= c - 10 && y <= c + 10) || (y == c && x >= c - 10 && x <= c + 10);
        });
    case IDC_UPARROW:
        return drawnCursor(
            c, 2,
            [c](int x, int y) {
                // The head widens by one pixel on each side per row, from the tip at y = 2, the
                // hot spot, to 8 each side at y = 10; the shaft below reaches 2 each side.
                return (y >= 2 && y <= 10 && std::abs(x - c) <= y - 2) ||
                       (y > 10 && y <= 26 && std::abs(x - c) <= 2);
            },
            none);
    case IDC_WAIT:
        return drawnCursor(
            c, c,
            [c](int x, int y) {
                // The hourglass narrows towards the middle: 8 pixels each side at 11 rows from the
                // centre, 1 at the centre itself. The ink bars close it above and below.
                const int from = std::abs(y - c);
                return y >= c - 11 && y <= c + 11 && std::abs(x - c) <= std::max(1, from * 8 / 11);
            },
            [c](int x, int y) { return (y == c - 12 || y == c + 12) && std::abs(x - c) <= 9; });
    case IDC_SIZEWE:
        return drawnCursor(c, c, none,
                           [c](int x, int y) { return doubleArrow(x, y, c - 10, c, c + 10, c, 4); });
    case IDC_SIZENS:
        return drawnCursor(c, c, none,
                           [c](int x, int y) { return doubleArrow(x, y, c, c - 10, c, c + 10, 4); });
    case IDC_SIZENWSE:
        return drawnCursor(c, c, none,
                           [c](int x, int y) { return doubleArrow(x, y, c - 8, c - 8, c + 8, c + 8, 5); });
    case IDC_SIZENESW:
        return drawnCursor(c, c, none,
                           [c](int x, int y) { return doubleArrow(x, y, c + 8, c - 8, c - 8, c + 8, 5); });
    case IDC_SIZEALL:
    case VX_IDC_DRAGSCROLL:
        return drawnCursor(c, c, none, [c](int x, int y) {
            return doubleArrow(x, y, c - 10, c, c + 10, c, 4) || doubleArrow(x, y, c, c - 10, c, c + 10, 4);
        });
    case IDC_NO:
        return drawnCursor(c, c, none, [c](int x, int y) {
            // A ring about 2 pixels thick, and a bar from upper left to lower right that ends
            // inside it.
            const double r = std::sqrt(double((x - c) * (x - c) + (y - c) * (y - c)));
            return (r >= 8.5 && r <= 10.5) || (std::abs((x - c) - (y - c)) <= 1 && r <= 9.5);
        });
    case VX_IDC_DRAGMOVE:
    case VX_IDC_DRAGCOPY:
    case VX_IDC_DRAGLINK:
        // The arrow with a sheet below it: a plus on the sheet for a copy, a bent arrow for a link.
        return drawnCursor(
            0, 0, [](int x, int y) { return arrowShape(x, y) || (x >= 12 && x <= 24 && y >= 18 && y <= 28); },
            [id](int x, int y) {
                if (id == VX_IDC_DRAGCOPY)
                    return (x == 18 && y >= 20 && y <= 26) || (y == 23 && x >= 15 && x <= 21);
                if (id == VX_IDC_DRAGLINK)
                    return (x == 15 && y >= 22 && y <= 26) || (y == 22 && x >= 15 && x <= 21) ||
                           (x == 20 && (y == 21 || y == 23)) || (x == 19 && (y == 20 || y == 24));
                return false;
            });
    default: // the arrow, also for the hand, the working arrow and the help cursor
        return drawnCursor(0, 0, arrowShape, none);
    }
}

// Such a handle is an id and not an address, so it must be recognised before any cast to AIcon is
// followed. An id in these ranges without a picture of its own gets the arrow.
bool isStandardCursor(std::uintptr_t id)
{
    return (id >= IDC_ARROW && id <= IDC_HELP) || (id >= VX_IDC_DRAGMOVE && id <= VX_IDC_DRAGSCROLL);
}

// Draws each cursor once and keeps it. Entries are never removed and map nodes do not move, so the
// reference stays good after the lock is released.
const AIconImage& standardCursor(std::uintptr_t id)
{
    static std::mutex mutex;
    static auto* drawn = new std::map<std::uintptr_t, AIconImage>;
    std::lock_guard lock(mutex);
    auto at = drawn->find(id);
    if (at == drawn->end())
        at = drawn->emplace(id, standardImage(id)).first;
    return at->second;
}

// Looks in the named module, or in each module in turn when `module` is null. The first one that
// has the resource decides: if its image cannot be decoded the answer is null, and later modules
// are not tried.
HICON loadResource(const char* module, UINT id, bool cursor)
{
    std::vector<std::string> names;
    if (module)
        names.push_back(module);
    else
        names = ui::AResourceSet::modules();
    const auto kind = cursor ? ui::AImageResource::kCursor : ui::AImageResource::kIcon;
    for (const std::string& name : names) {
        const ui::AResourceSet* set = ui::AResourceSet::find(name);
        const ui::AImageResource* resource = set ? set->image(kind, static_cast<int>(id)) : nullptr;
        if (!resource)
            continue;
        {
            std::lock_guard lock(g_iconMutex);
            auto at = sharedIcons().find({name, cursor, id});
            if (at != sharedIcons().end())
                return reinterpret_cast<HICON>(at->second);
        }
        const ui::AEmbeddedFile* file = set->imageFile(*resource);
        auto icon = std::make_unique<AIcon>();
        icon->shared = true;
        AIconImage& image = icon->image;
        if (!file ||
            !ui::decodeImageFile(file->data, file->size, &image.width, &image.height, &image.argb, nullptr))
            return nullptr;
        image.cursor = cursor;
        image.hotspot =
            cursor ? POINT{resource->hotX, resource->hotY} : POINT{image.width / 2, image.height / 2};
        std::lock_guard lock(g_iconMutex);
        // The lock was not held while decoding, so another thread may have stored the same
        // resource meanwhile. Then emplace keeps the earlier icon, this copy is freed by its
        // unique_ptr, and both callers get the same handle.
        auto [at, made] = sharedIcons().emplace(std::make_tuple(name, cursor, id), icon.get());
        if (made)
            icons().insert(icon.release());
        return reinterpret_cast<HICON>(at->second);
    }
    return nullptr;
}

} // namespace

// Treats the file as a single icon in several sizes: `large` gets the biggest image and `small`
// the one closest to 16 wide. At most one handle is written to each, whatever `count` says, and
// both are cleared first, so they are null after a failure.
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
    // The last, partial read fails but still delivers bytes, which gcount() catches: a 70000-byte
    // file comes as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxIconFileBytes)
            return 0;
    }
    const std::vector<Entry> entries = readDirectory(bytes);
    if (entries.empty())
        return 0;
    // Index -1 asks only how many icons the file holds; no handle is made.
    if (index == -1)
        return 1;
    if (index != 0 || count == 0)
        return 0;
    const Entry* largest = &entries[0];
    const Entry* nearest16 = &entries[0];
    for (const Entry& e : entries) {
        if (e.width * e.height > largest->width * largest->height)
            largest = &e;
        // Strict comparisons let the earlier entry win a tie, here and for the largest. Of widths
        // 48, 32 and 24, 24 is chosen, being 8 away.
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
        if (!icon || icons().count(object) == 0)
            return FALSE;
        // A shared icon reports success but stays alive, since later loads return the same handle.
        if (object->shared)
            return TRUE;
        icons().erase(object);
    }
    // Once erased under the lock, the address can no longer be found by other threads, so deleting
    // needs no lock. A standard cursor's id is not in the set and gets FALSE above.
    delete object;
    return TRUE;
}

// Copies the image out, so the caller's copy outlives the handle. With a null `out` it only tells
// whether the handle is valid.
BOOL vxGetIconImage(HICON icon, AIconImage* out)
{
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    if (isStandardCursor(value)) {
        if (out)
            *out = standardCursor(value);
        return TRUE;
    }
    // Held through the copy, so that DestroyIcon on another thread cannot free the image halfway.
    std::lock_guard lock(g_iconMutex);
    auto* object = reinterpret_cast<AIcon*>(icon);
    if (!icon || icons().count(object) == 0)
        return FALSE;
    if (out)
        *out = object->image;
    return TRUE;
}

// Answers without copying pixels, and without drawing a standard cursor. For an icon whose image
// could not be decoded this is the size from the file's directory.
BOOL vxGetIconSize(HICON icon, int* width, int* height)
{
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    if (isStandardCursor(value)) {
        if (width)
            *width = kCursorSide;
        if (height)
            *height = kCursorSide;
        return TRUE;
    }
    std::lock_guard lock(g_iconMutex);
    auto* object = reinterpret_cast<AIcon*>(icon);
    if (!icon || icons().count(object) == 0)
        return FALSE;
    if (width)
        *width = object->image.width;
    if (height)
        *height = object->image.height;
    return TRUE;
}

HICON LoadResourceIcon(const char* module, UINT id)
{
    return loadResource(module, id, false);
}

HCURSOR LoadResourceCursor(const char* module, UINT id)
{
    return loadResource(module, id, true);
}

BOOL vxDrawIcon(CDC* dc, int x, int y, HICON icon, int cx, int cy)
{
    AIconImage image;
    if (!dc || !vxGetIconImage(icon, &image))
        return FALSE;
    // This also rules out a side of 0 before the sizes are used below.
    if (image.argb.size() != std::size_t(image.width) * std::size_t(image.height) || image.argb.empty())
        return TRUE; // an icon without pixels draws nothing
    // A size of 0 or less means the image's own.
    const int width = cx > 0 ? std::min(cx, kMaxIconSide) : image.width;
    const int height = cy > 0 ? std::min(cy, kMaxIconSide) : image.height;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            // The nearest pixel of the image at the drawn size.
            const int sx = px * image.width / width;
            // Rounding down keeps the source inside the image: 16 rows drawn at 32 map row 31 to
            // 31 * 16 / 32 = 15.
            const int sy = py * image.height / height;
            const uint32_t v = image.argb[std::size_t(sy) * std::size_t(image.width) + std::size_t(sx)];
            const uint32_t a = v >> 24;
            if (a == 0)
                continue;
            COLORREF colour = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
            // Only partly transparent pixels need the colour beneath. Where that cannot be read
            // there is nothing to blend with, and the pixel is left alone.
            if (a < 255) {
                const COLORREF under = dc->GetPixel(x + px, y + py);
                if (under == CLR_INVALID)
                    continue;
                // Weighted mean, with 127 added to round to nearest: white over black at a = 128
                // gives (255 * 128 + 127) / 255 = 128.
                auto mix = [a](uint32_t top, uint32_t bottom) {
                    return static_cast<BYTE>((top * a + bottom * (255 - a) + 127) / 255);
                };
                colour =
                    RGB(mix(GetRValue(colour), GetRValue(under)), mix(GetGValue(colour), GetGValue(under)),
                        mix(GetBValue(colour), GetBValue(under)));
            }
            dc->SetPixel(x + px, y + py, colour);
        }
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    return vxDrawIcon(dcFromHandle(dc), x, y, icon);
}
