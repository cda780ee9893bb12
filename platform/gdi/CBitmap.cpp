/*
 * Keeps a bitmap as a cairo image surface and gives direct access to its pixels. Creation caches
 * the surface's data pointer, stride and size, and the pixel methods work on that memory through
 * rawGet and rawSet, which hide whether a pixel is a 32-bit word or a single bit. Because cairo
 * draws on the same memory, reads come after flush, and writes are framed by flush and markDirty.
 * The surface is owned here and released by DeleteObject.
 */
#include "gdi/CBitmap.h"

#include "gdi/CDC.h"

#include <cairo.h>

#include <cstring>

namespace
{
inline bool monoBit(const unsigned char* row, int x)
{
    // The A1 format packs pixels into 32-bit words in the machine's byte order, with the leftmost
    // pixel in the lowest bit on little-endian machines: x 37 is bit 5 of word 1. The access
    // therefore has to go by words, not bytes.
    const uint32_t word = reinterpret_cast<const uint32_t*>(row)[x >> 5];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (word >> (31 - (x & 31))) & 1u;
#else
    return (word >> (x & 31)) & 1u;
#endif
}
inline void setMonoBit(unsigned char* row, int x, bool on)
{
    uint32_t& word = reinterpret_cast<uint32_t*>(row)[x >> 5];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint32_t bit = 1u << (31 - (x & 31));
#else
    const uint32_t bit = 1u << (x & 31);
#endif
    word = on ? (word | bit) : (word & ~bit);
}
} // namespace

CBitmap::~CBitmap()
{
    DeleteObject();
}

void CBitmap::DeleteObject()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    m_data = nullptr;
    m_width = m_height = m_stride = 0;
    m_mono = false;
}

int CBitmap::CreateBitmap(int width, int height, int planes, int bitsPerPixel)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || planes != 1)
        return 0;
    bool mono;
    if (bitsPerPixel == 1)
        mono = true;
    else if (bitsPerPixel == 24 || bitsPerPixel == 32)
        mono = false;
    else
        return 0;
    cairo_surface_t* s =
        cairo_image_surface_create(mono ? CAIRO_FORMAT_A1 : CAIRO_FORMAT_RGB24, width, height);
    // cairo reports failure through an error surface instead of null, and that too has to be
    // destroyed. The old bitmap is let go only after this test, so a failed call leaves it usable.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return 0;
    }
    DeleteObject();
    m_surface = s;
    m_data = cairo_image_surface_get_data(s);
    m_stride = cairo_image_surface_get_stride(s);
    m_width = width;
    m_height = height;
    m_mono = mono;
    // A new mask is black (all bits clear) like the platform's; colour surfaces start black too.
    // A surface cairo allocates itself starts cleared, so it is not written over again here.
    markDirty();
    return 1;
}

int CBitmap::CreateCompatibleBitmap(const CDC* dc, int width, int height)
{
    const bool mono = dc && dc->GetSelectedBitmap() && dc->GetSelectedBitmap()->isMono();
    return CreateBitmap(width, height, 1, mono ? 1 : 24);
}

int CBitmap::GetWidthBytes() const
{
    // A mask 17 pixels wide needs (17 + 15) / 16 = 2 words, 4 bytes; a colour row of 3 pixels has
    // 72 bits and takes 5 words, 10 bytes.
    return ((m_width * bitsPerPixel() + 15) / 16) * 2;
}

size_t CBitmap::GetBitmapBits(size_t outSize, uint8_t* out) const
{
    if (!m_surface || !out)
        return 0;
    const size_t rowBytes = size_t(GetWidthBytes());
    const size_t need = rowBytes * size_t(m_height);
    if (outSize < need)
        return 0;
    flush();
    // Mask bits are only ORed in below, and the padding at the end of a row is not written at all,
    // so the buffer has to start at zero.
    std::memset(out, 0, need);
    for (int y = 0; y < m_height; ++y) {
        uint8_t* dst = out + rowBytes * size_t(y);
        const unsigned char* row = m_data + size_t(y) * m_stride;
        for (int x = 0; x < m_width; ++x) {
            if (m_mono) {
                if (monoBit(row, x))
                    dst[x >> 3] |= uint8_t(0x80u >> (x & 7));
            } else {
                const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
                dst[3 * x] = uint8_t(v);
                dst[3 * x + 1] = uint8_t(v >> 8);
                dst[3 * x + 2] = uint8_t(v >> 16);
            }
        }
    }
    return need;
}

uint32_t CBitmap::rawGet(int x, int y) const
{
    const unsigned char* row = m_data + size_t(y) * m_stride;
    if (m_mono)
        return monoBit(row, x) ? 0xFFFFFFu : 0u;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
}

void CBitmap::rawSet(int x, int y, uint32_t v)
{
    unsigned char* row = m_data + size_t(y) * m_stride;
    if (m_mono)
        setMonoBit(row, x, (v & 0xFFFFFFu) != 0);
    else
        reinterpret_cast<uint32_t*>(row)[x] = 0xFF000000u | (v & 0xFFFFFFu);
}

uint32_t CBitmap::toRaw(COLORREF c) const
{
    if (m_mono) {
        // The threshold lies at about half of the largest sum, 765: grey 128 gives 384 and becomes
        // white, grey 127 gives 381 and becomes black, as does pure red with 255.
        const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
        return sum >= 384 ? 0xFFFFFFu : 0u;
    }
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

COLORREF CBitmap::rawToColor(uint32_t v)
{
    // COLORREF holds red in its lowest byte and the raw value holds it in the third, so red and
    // blue change places.
    return RGB(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

COLORREF CBitmap::GetPixel(int x, int y) const
{
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    flush();
    return rawToColor(rawGet(x, y));
}

int CBitmap::SetPixel(int x, int y, COLORREF c)
{
    if (!m_surface || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    flush();
    rawSet(x, y, toRaw(c));
    markDirty();
    return 1;
}

int CBitmap::GetRow24(int y, int x, int count, uint8_t* bgr) const
{
    if (!m_surface || !bgr || y < 0 || y >= m_height || x < 0 || count < 0 || x + count > m_width)
        return 0;
    flush();
    for (int i = 0; i < count; ++i) {
        const uint32_t v = rawGet(x + i, y);
        bgr[3 * i] = uint8_t(v);
        bgr[3 * i + 1] = uint8_t(v >> 8);
        bgr[3 * i + 2] = uint8_t(v >> 16);
    }
    return 1;
}

int CBitmap::SetRow24(int y, int x, int count, const uint8_t* bgr)
{
    if (!m_surface || !bgr || y < 0 || y >= m_height || x < 0 || count < 0 || x + count > m_width)
        return 0;
    flush();
    for (int i = 0; i < count; ++i) {
        // Each pixel goes through toRaw, so a colour row written to a mask is reduced to black and
        // white by the same threshold as in SetPixel.
        const COLORREF c = RGB(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]);
        rawSet(x + i, y, toRaw(c));
    }
    markDirty();
    return 1;
}

int CBitmap::WritePNG(const char* path) const
{
    if (!m_surface || !path)
        return 0;
    flush();
    if (!m_mono)
        return cairo_surface_write_to_png(m_surface, path) == CAIRO_STATUS_SUCCESS;
    // A mask is written as black and white pixels.
    cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height);
    unsigned char* d = cairo_image_surface_get_data(rgb);
    const int st = cairo_image_surface_get_stride(rgb);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            reinterpret_cast<uint32_t*>(d + size_t(y) * st)[x] = rawGet(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
    cairo_surface_mark_dirty(rgb);
    const int ok = cairo_surface_write_to_png(rgb, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(rgb);
    return ok;
}

void CBitmap::flush() const
{
    if (m_surface)
        cairo_surface_flush(m_surface);
}

void CBitmap::markDirty() const
{
    if (m_surface)
        cairo_surface_mark_dirty(m_surface);
}
