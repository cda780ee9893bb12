// A bitmap: a colour surface (24 bits per pixel, kept as 32-bit pixels) or a 1-bit mask
// (1 = white, 0 = black). Sizes are limited to 1..32767 pixels per side, the range of the
// platform's 16-bit coordinates; creation fails outside it.
#pragma once

#include "gdi/ARect.h"
#include "gdi/GdiTypes.h"

#include <cstddef>
#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

class CDC;

class CBitmap
{
  public:
    static constexpr int kMaxSide = 32767;

    CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    ~CBitmap();

    // planes 1 with 1 bit per pixel: a mask; planes 1 with 24 or 32 bits: a colour surface. Any
    // other combination, a side outside 1..32767 or memory that cannot be had: 0.
    int CreateBitmap(int width, int height, int planes, int bitsPerPixel);
    // A surface of the context's kind: a mask for a context whose selected bitmap is a mask,
    // else a colour surface.
    int CreateCompatibleBitmap(const CDC* dc, int width, int height);
    void DeleteObject();

    bool isCreated() const { return m_surface != nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool isMono() const { return m_mono; }
    int bitsPerPixel() const { return m_mono ? 1 : 24; }
    // Bytes per row of the platform's bitmap bits: rows padded to 16 bits.
    int GetWidthBytes() const;
    // Copies the bitmap bits into out (height · GetWidthBytes() bytes): for a mask the most
    // significant bit is the leftmost pixel; for colour 3 bytes per pixel, blue, green, red.
    // Returns the bytes written, 0 when out is smaller than needed.
    size_t GetBitmapBits(size_t outSize, uint8_t* out) const;

    // The pixel as a colour (a mask gives black or white); CLR_INVALID outside.
    COLORREF GetPixel(int x, int y) const;
    // Sets the pixel (a mask takes white for a light colour, else black); 0 outside.
    int SetPixel(int x, int y, COLORREF c);
    // One row as 24-bit device-independent pixels (blue, green, red), `count` pixels from column
    // x; 0 when the row or the run does not lie on the bitmap.
    int GetRow24(int y, int x, int count, uint8_t* bgr) const;
    int SetRow24(int y, int x, int count, const uint8_t* bgr);
    // Writes the surface as a PNG; 1 on success.
    int WritePNG(const char* path) const;

    // Pixel values used by the raster operations: 0x00RRGGBB for colour, 0 or 0xFFFFFF for a
    // mask (no bounds check: callers clip).
    uint32_t rawGet(int x, int y) const;
    void rawSet(int x, int y, uint32_t v);
    // The raw value of a colour on this surface.
    uint32_t toRaw(COLORREF c) const;
    static COLORREF rawToColor(uint32_t v);

    cairo_surface_t* surface() const { return m_surface; }
    unsigned char* data() const { return m_data; }
    int stride() const { return m_stride; }
    // Call before and after touching the pixels directly while cairo may hold them.
    void flush() const;
    void markDirty() const;

  private:
    cairo_surface_t* m_surface = nullptr;
    unsigned char* m_data = nullptr;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_mono = false;
};
