// A raster of the geometry engine: width × height pixels stored row after row from the top, each
// row (bitsPerPixel × width + 7) / 8 bytes with no padding. Kinds (colorKind / colorSubKind):
//
//   kind 0 or 4, sub-kind 1   RGB, 24 bits: red, green, blue
//   kind 0 or 4, sub-kind 2   CMYK, 32 bits: cyan, magenta, yellow, black (0 = no ink)
//   kind 0 or 4, sub-kind 3   three opaque channels, 24 bits (not converted to colours)
//   kind 1                    two-level, 1 bit: 0 black, 1 white
//   kind 2                    grey, 1, 2, 4 or 8 bits: 0 black, the largest value white
//   kind 3                    palette, 1, 2, 4 or 8 bits: an index into 1 .. min(2^bits, 256)
//                             RGB entries (an index past the palette reads as entry 0)
//
// Sub-byte pixels fill a byte from its most significant bit. Sizes are checked before anything is
// allocated: both sides 1 .. kMaxSide and at most kMaxBytes of pixel data.
//
// Edits are pending operations (HTOBitmapOperation) that doOperations carries out in order;
// cached rasters (the flattened final image and the halved low-resolution copies that display
// picks from) are dropped whenever the pixels change. Results: kDone (10) for success, negative for
// failure (kErrBadInfo for a description that is not a raster, kErrNoMemory when the raster would be
// too large or memory cannot be had, kErrCancelled when a progress reporter asked to stop).
#pragma once

#include "color/ABitmapCopy.h"
#include "tevral/HTOProgressInfo.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AQuickMatrix.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDC;
struct ARect;
class HTOBitmap;

struct ST_RGB {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const ST_RGB&, const ST_RGB&) = default;
};

struct ST_CMYK {
    uint8_t cyan = 0;
    uint8_t magenta = 0;
    uint8_t yellow = 0;
    uint8_t black = 0;
    friend bool operator==(const ST_CMYK&, const ST_CMYK&) = default;
};

struct HTOBitmapInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitsPerPixel = 0;
    int32_t bytesPerRow = 0; // computed by createBiBmp
    uint8_t colorKind = 0;
    uint8_t colorSubKind = 0;
    int32_t paletteCount = 0; // kind 3 only
};

// One pending edit of a raster. The update flag belongs to the caller that made the edit.
class HTOBitmapOperation
{
  public:
    virtual ~HTOBitmapOperation() = default;
    // Carries the edit out on the raster's pixels; kDone or a negative result.
    virtual int apply(HTOBitmap& target, HTOProgressInfo* progress) = 0;
    void setUpdateFlag(int flag) { m_updateFlag = flag; }
    int getUpdateFlag() const { return m_updateFlag; }

  private:
    int m_updateFlag = 0;
};

class HTOBitmap
{
  public:
    static constexpr int kDone = 10;
    static constexpr int kErrBadInfo = -1;
    static constexpr int kErrNoMemory = -50;
    static constexpr int kErrCancelled = -2;
    static constexpr int32_t kMaxSide = 1 << 20;
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 31;

    HTOBitmap();
    ~HTOBitmap();
    HTOBitmap(const HTOBitmap&) = delete;
    HTOBitmap& operator=(const HTOBitmap&) = delete;

    // Checks a description: sides, bits per pixel of the kind, palette count and the byte size
    // (64-bit, capped). kDone when it is a raster this engine holds, else kErrBadInfo or
    // kErrNoMemory with the reason in *why when given.
    static int checkInfo(const HTOBitmapInfo& info, std::string* why = nullptr);
    // Bytes of one row: (bitsPerPixel × width + 7) / 8, in 64 bits.
    static uint64_t rowBytes(int64_t width, int bitsPerPixel)
    {
        return (uint64_t(bitsPerPixel) * uint64_t(width) + 7) / 8;
    }

    // Creates the raster (all bytes 0) with the palette (paletteCount entries, kind 3; entries not
    // given are black). kDone, or a negative result with nothing changed.
    int createBiBmp(const HTOBitmapInfo& info, const ST_RGB* palette = nullptr);
    bool isCreated() const { return m_info.width > 0; }
    // The description (zeros without raster); 1 with a raster.
    int getBmpInfo(HTOBitmapInfo& info) const;
    const HTOBitmapInfo& info() const { return m_info; }

    // Direct access brackets (counted); getBits/setBits work inside and outside them.
    void prepAccess() { ++m_access; }
    void endAccess()
    {
        if (m_access > 0)
            --m_access;
    }
    int accessDepth() const { return m_access; }
    // Copies the pixel rectangle [left, right) × [top, bottom) out of or into a buffer whose rows
    // are rowStride bytes apart (each row holding rowBytes(right − left) bytes, sub-byte pixels
    // starting at the first bit). -1 for a rectangle outside the raster, an empty one or a stride
    // shorter than a row; else 0. setBits drops the cached rasters.
    int getBits(int left, int top, int right, int bottom, uint8_t* out, size_t rowStride) const;
    int setBits(int left, int top, int right, int bottom, const uint8_t* in, size_t rowStride);
    // The pixel bytes (null without raster).
    uint8_t* getBiBmp() { return m_bits.empty() ? nullptr : m_bits.data(); }
    const uint8_t* getBiBmp() const { return m_bits.empty() ? nullptr : m_bits.data(); }
    // Palette entries (kind 3) into out when given; the count is returned in *count (0 for other
    // kinds). Returns the count.
    int getColorTable(ST_RGB* out, int* count) const;

    // One pixel as RGB (grey 0 black; CMYK by 255 − c − k per channel, clamped; opaque channels as
    // they stand) or as CMYK (from RGB by the complementary rule with k = min). -1 outside or
    // without raster.
    int getPixelRGB(int x, int y, ST_RGB& out) const;
    int getPixelCMYK(int x, int y, ST_CMYK& out) const;
    // Raw pixel value (index, grey level or packed bytes, the first byte the most significant).
    uint32_t getPixelValue(int x, int y) const;
    void setPixelValue(int x, int y, uint32_t value);
    // The pixel value of this raster's kind nearest to the colour (nearest palette entry, grey by
    // luminance, two-level at mid grey).
    uint32_t valueForColor(uint8_t r, uint8_t g, uint8_t b) const;

    // Fills the whole raster with the colour; -1 without raster, else kDone.
    int clearBmp(uint8_t r, uint8_t g, uint8_t b);
    // An independent copy of the final image: this raster's pending operations are carried out
    // first; null without raster, after a failed operation or without memory.
    HTOBitmap* dup();
    // Bytes of pixel data.
    uint64_t getBmpSpace() const { return m_bits.size(); }

    // Pending operations: takes ownership; they run in order in doOperations.
    void addOperation(std::unique_ptr<HTOBitmapOperation> op);
    size_t pendingOperations() const { return m_pending.size(); }
    // Carries the pending operations out (progress may cancel). kDone, or the first negative
    // result; operations that ran stay applied, the failed one and the rest are dropped.
    int doOperations(HTOProgressInfo* progress);
    // The operation added last (it stays after it ran), or null.
    HTOBitmapOperation* GetLastOp() const
    {
        return m_pending.empty() ? m_lastOp.get() : m_pending.back().get();
    }

    // Display caches.
    void resetDisplayRatio(double ratio) { m_displayRatio = ratio > 0 ? ratio : 1.0; }
    double displayRatio() const { return m_displayRatio; }
    void ClearFinalBmps() { m_final.reset(); }
    void ClearPreviewBmps(int all);
    // The number of the halved copy that suits drawing at `scale` device pixels per raster pixel:
    // the largest n with 2^n ≤ 1 / scale, at most the copies that exist (0 = the raster itself).
    int determineLowResNum(double scale) const;
    // Builds the halved copies (in the display channels) down to a side of 64 pixels (at most 12
    // levels).
    int genLowRes();
    int lowResCount() const { return int(m_lowRes.size()); }

    // Draws the source rectangle (raster pixels) mapped by pixelToDevice (raster pixel
    // coordinates to the context's device pixels) into the context, inside clip (device pixels)
    // and the context's own clip, colour-managed from icc when given. The picture is resampled from
    // the halved copy that suits the scale (bilinear when reducing, nearest pixel when enlarging). 1 when
    // drawn, 0 for nothing to draw, negative on failure.
    int display(const ARect& source, const AQuickMatrix& pixelToDevice, const ARect& clip, CDC* dc,
                const ICCProfile* icc);

    // Converts pixels of the given rectangle to 8-bit RGB rows (3 × width bytes each), no colour
    // management. Used by display, copies and codecs.
    void toRGB24(int left, int top, int right, int bottom, uint8_t* out, size_t stride) const;
    // The channels display works in: 4 for CMYK, 1 for grey and two-level, else 3 (RGB; palettes
    // looked up). toDisplay converts a rectangle to rows of that many bytes per pixel.
    int displayChannels() const;
    void toDisplay(int left, int top, int right, int bottom, uint8_t* out, size_t stride) const;

  private:
    struct LowRes {
        int width = 0, height = 0;
        std::vector<uint8_t> px; // displayChannels() bytes per pixel
    };
    void dropCaches();

    // Display's scratch buffers, kept between calls so that drawing allocates nothing.
    void releaseDisplayScratch();
    std::vector<uint8_t> m_scratchNative, m_scratchRGB;
    struct _cairo_surface* m_scratchImage = nullptr;

    HTOBitmapInfo m_info;
    std::vector<uint8_t> m_bits;
    std::vector<ST_RGB> m_palette;
    int m_access = 0;
    std::vector<std::unique_ptr<HTOBitmapOperation>> m_pending;
    std::unique_ptr<HTOBitmapOperation> m_lastOp; // the last one that ran
    std::unique_ptr<HTOBitmap> m_final;
    std::vector<LowRes> m_lowRes;
    double m_displayRatio = 1.0;
};
