/*
 * Stores a raster as tightly packed rows and reads, writes, converts and shrinks it at 1 to 32
 * bits per pixel. createBiBmp accepts only descriptions that pass checkInfo, and the pixel code
 * relies on what that guarantees: a depth that fits the kind, at least one palette entry for kind
 * 3, and sizes that cannot overflow. The RGB and CMYK conversions work on the packed value that
 * the raw pixel accessors read and write. Queued operations run in order in doOperations, which
 * dup calls before copying. genLowRes builds the halved copies from toDisplay's output, and
 * setBits and clearBmp discard them.
 */
#include "tevral/HTOBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// The sub-kind counts only for kinds 0 and 4; kinds 1 to 3 ignore it. An unknown kind or sub-kind
// fits no depth, so checkInfo rejects it.
bool validBitsFor(int kind, int subKind, int bpp)
{
    switch (kind) {
    case 0:
    case 4:
        if (subKind == 1 || subKind == 3)
            return bpp == 24;
        if (subKind == 2)
            return bpp == 32;
        return false;
    case 1:
        return bpp == 1;
    case 2:
    case 3:
        return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
    default:
        return false;
    }
}

uint8_t clamp255(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

HTOBitmap::HTOBitmap() = default;
HTOBitmap::~HTOBitmap()
{
    // The scratch image is held by a raw pointer, which member destruction alone would not free.
    releaseDisplayScratch();
}

int HTOBitmap::checkInfo(const HTOBitmapInfo& info, std::string* why)
{
    auto bad = [&](int code, const char* text) {
        if (why)
            *why = text;
        return code;
    };
    if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide)
        return bad(kErrBadInfo, "raster size out of range");
    if (!validBitsFor(info.colorKind, info.colorSubKind, info.bitsPerPixel))
        return bad(kErrBadInfo, "bits per pixel do not fit the colour kind");
    if (info.colorKind == 3) {
        // The index width bounds the palette: 4 bits allow 1 to 16 entries. At least one is
        // required because getPixelRGB falls back on entry 0.
        const int64_t most = std::min<int64_t>(int64_t(1) << info.bitsPerPixel, 256);
        if (info.paletteCount < 1 || info.paletteCount > most)
            return bad(kErrBadInfo, "palette count out of range");
    } else if (info.paletteCount != 0) {
        return bad(kErrBadInfo, "palette on a raster without palette");
    }
    // The sides are already bounded here, so this cannot overflow: at worst 2^20 pixels of 32 bits
    // give 2^22 bytes a row and 2^42 in all.
    const uint64_t bytes = rowBytes(info.width, info.bitsPerPixel) * uint64_t(info.height);
    if (bytes > kMaxBytes)
        return bad(kErrNoMemory, "raster too large");
    return kDone;
}

int HTOBitmap::createBiBmp(const HTOBitmapInfo& given, const ST_RGB* palette)
{
    int check = checkInfo(given);
    if (check != kDone)
        return check;
    HTOBitmapInfo info = given;
    // Whatever bytesPerRow the caller passed is replaced; all row addressing depends on this
    // value.
    info.bytesPerRow = int32_t(rowBytes(info.width, info.bitsPerPixel));
    // Both buffers are built as locals, so running out of memory returns with the old raster
    // intact. The members change only after the last step that can fail.
    std::vector<uint8_t> bits;
    std::vector<ST_RGB> pal;
    try {
        bits.assign(size_t(info.bytesPerRow) * size_t(info.height), 0);
        pal.assign(size_t(info.paletteCount), ST_RGB{});
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    if (palette)
        std::copy(palette, palette + info.paletteCount, pal.begin());
    m_info = info;
    m_bits.swap(bits);
    m_palette.swap(pal);
    // Operations queued for the previous raster, and the last one run, do not carry over to the
    // new one.
    m_pending.clear();
    m_lastOp.reset();
    dropCaches();
    return kDone;
}

int HTOBitmap::getBmpInfo(HTOBitmapInfo& info) const
{
    info = m_info;
    return isCreated() ? 1 : 0;
}

namespace
{

// Copies `bits` bits from src starting at bit srcBit to dst starting at bit dstBit (MSB first).
void copyBitRun(const uint8_t* src, uint64_t srcBit, uint8_t* dst, uint64_t dstBit, uint64_t bits)
{
    // When both positions are byte-aligned, whole bytes go by memcpy and fewer than 8 bits remain
    // for the loop: 19 bits copy as 2 bytes plus 3 single bits. Otherwise the loop carries the
    // entire run. The buffers must not overlap.
    if (srcBit % 8 == 0 && dstBit % 8 == 0) {
        const uint64_t whole = bits / 8;
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, size_t(whole));
        srcBit += whole * 8;
        dstBit += whole * 8;
        bits -= whole * 8;
    }
    for (uint64_t i = 0; i < bits; ++i) {
        const uint64_t s = srcBit + i, d = dstBit + i;
        // Bit 0 of a byte is its top bit: s = 10 reads byte 1 shifted right by 5.
        const int v = (src[s / 8] >> (7 - s % 8)) & 1;
        uint8_t& out = dst[d / 8];
        const uint8_t mask = uint8_t(0x80u >> (d % 8));
        // Changes just this one bit, so pixels sharing the byte survive; setBits needs that at the
        // edges of its rectangle.
        out = v ? uint8_t(out | mask) : uint8_t(out & ~mask);
    }
}

} // namespace

int HTOBitmap::getBits(int left, int top, int right, int bottom, uint8_t* out, size_t rowStride) const
{
    if (!isCreated() || !out || left < 0 || top < 0 || right > m_info.width || bottom > m_info.height ||
        left >= right || top >= bottom)
        return -1;
    const uint64_t bpp = m_info.bitsPerPixel;
    const uint64_t runBits = bpp * uint64_t(right - left);
    // Five pixels of 2 bits make 10 bits, so a row needs at least 2 bytes. Any bytes from there up
    // to rowStride are left untouched.
    if (rowStride < (runBits + 7) / 8)
        return -1;
    for (int y = top; y < bottom; ++y) {
        uint8_t* dst = out + size_t(y - top) * rowStride;
        const uint8_t* src = m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow);
        // This has to precede the copy, because copyBitRun keeps the bits outside its run.
        if (runBits % 8)
            dst[runBits / 8] = 0; // the unused low bits of the last byte are 0
        copyBitRun(src, bpp * uint64_t(left), dst, 0, runBits);
    }
    return 0;
}

int HTOBitmap::setBits(int left, int top, int right, int bottom, const uint8_t* in, size_t rowStride)
{
    if (!isCreated() || !in || left < 0 || top < 0 || right > m_info.width || bottom > m_info.height ||
        left >= right || top >= bottom)
        return -1;
    const uint64_t bpp = m_info.bitsPerPixel;
    const uint64_t runBits = bpp * uint64_t(right - left);
    if (rowStride < (runBits + 7) / 8)
        return -1;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* src = in + size_t(y - top) * rowStride;
        uint8_t* dst = m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow);
        // Input rows start at bit 0, raster rows at the left edge: with 1-bit pixels and left = 3,
        // the first pixel lands in bit 3 and bits 0 to 2 stay as they were.
        copyBitRun(src, 0, dst, bpp * uint64_t(left), runBits);
    }
    dropCaches();
    return 0;
}

// With a null out the call just reports the count, which a caller can use to size its buffer; out
// must have room for that many entries.
int HTOBitmap::getColorTable(ST_RGB* out, int* count) const
{
    const int n = m_info.colorKind == 3 ? int(m_palette.size()) : 0;
    if (out && n)
        std::copy(m_palette.begin(), m_palette.end(), out);
    if (count)
        *count = n;
    return n;
}

// Coordinates are not checked, so the caller must keep them inside an existing raster, as
// getPixelRGB and getPixelCMYK do.
uint32_t HTOBitmap::getPixelValue(int x, int y) const
{
    const int bpp = m_info.bitsPerPixel;
    const uint8_t* row = m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow);
    if (bpp >= 8) {
        const uint8_t* p = row + size_t(x) * size_t(bpp / 8);
        uint32_t v = 0;
        for (int i = 0; i < bpp / 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    const uint64_t bit = uint64_t(x) * uint64_t(bpp);
    // Depths 1, 2 and 4 divide 8, so a pixel never straddles two bytes. With 2 bits and x = 1, bit
    // is 2 and the shift is 8 - 2 - 2 = 4.
    const int shift = 8 - bpp - int(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bpp) - 1);
}

void HTOBitmap::setPixelValue(int x, int y, uint32_t value)
{
    const int bpp = m_info.bitsPerPixel;
    uint8_t* row = m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow);
    if (bpp >= 8) {
        uint8_t* p = row + size_t(x) * size_t(bpp / 8);
        // Runs from the last byte back, taking the low 8 bits each time, so the most significant
        // byte ends up first, as getPixelValue expects.
        for (int i = bpp / 8 - 1; i >= 0; --i) {
            p[i] = uint8_t(value & 0xFF);
            value >>= 8;
        }
        return;
    }
    const uint64_t bit = uint64_t(x) * uint64_t(bpp);
    const int shift = 8 - bpp - int(bit % 8);
    // The mask confines the write to this pixel, so a value too large for the depth loses its
    // upper bits. With 4 bits and x = 0, the mask is 0xF0 and 0x1A is stored as 0xA.
    const uint8_t mask = uint8_t(((1u << bpp) - 1) << shift);
    uint8_t& b = row[bit / 8];
    b = uint8_t((b & ~mask) | ((value << shift) & mask));
}

int HTOBitmap::getPixelRGB(int x, int y, ST_RGB& out) const
{
    if (!isCreated() || x < 0 || y < 0 || x >= m_info.width || y >= m_info.height)
        return -1;
    const uint32_t v = getPixelValue(x, y);
    const int bpp = m_info.bitsPerPixel;
    switch (m_info.colorKind) {
    case 1:
    case 2: {
        // Stretches the levels so that the largest becomes 255: with 2 bits, level 1 gives 255 / 3
        // = 85.
        const uint32_t maxValue = (1u << bpp) - 1;
        const uint8_t g = uint8_t(v * 255 / maxValue);
        out = {g, g, g};
        return 0;
    }
    case 3:
        out = v < m_palette.size() ? m_palette[v] : m_palette[0];
        return 0;
    default:
        if (m_info.colorSubKind == 2) {
            const int c = int(v >> 24), m = int((v >> 16) & 0xFF), ye = int((v >> 8) & 0xFF),
                      k = int(v & 0xFF);
            // Ink and black together can exceed 255, hence the clamp: c = 200 with k = 100 gives
            // -45, which becomes 0.
            out = {clamp255(255 - c - k), clamp255(255 - m - k), clamp255(255 - ye - k)};
        } else {
            out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        }
        return 0;
    }
}

int HTOBitmap::getPixelCMYK(int x, int y, ST_CMYK& out) const
{
    if (!isCreated() || x < 0 || y < 0 || x >= m_info.width || y >= m_info.height)
        return -1;
    if ((m_info.colorKind == 0 || m_info.colorKind == 4) && m_info.colorSubKind == 2) {
        const uint32_t v = getPixelValue(x, y);
        out = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return 0;
    }
    ST_RGB rgb;
    getPixelRGB(x, y, rgb);
    const int c = 255 - rgb.red, m = 255 - rgb.green, ye = 255 - rgb.blue;
    // The ink shared by all three channels moves to black, leaving at least one of them 0. RGB
    // 200, 100, 50 gives 55, 155, 205, so k = 55 and the result is 0, 100, 150, 55.
    const int k = std::min({c, m, ye});
    out = {uint8_t(c - k), uint8_t(m - k), uint8_t(ye - k), uint8_t(k)};
    return 0;
}

uint32_t HTOBitmap::valueForColor(uint8_t r, uint8_t g, uint8_t b) const
{
    const int bpp = m_info.bitsPerPixel;
    switch (m_info.colorKind) {
    case 1:
    case 2: {
        // The weights add up to 1000, so white stays 255; the 500 rounds to nearest.
        const int lum = (299 * r + 587 * g + 114 * b + 500) / 1000;
        const uint32_t maxValue = (1u << bpp) - 1;
        // Adding 127 rounds to the nearest level. With 1 bit, luminance 127 gives 254 / 255 = 0
        // and 128 gives 1.
        return uint32_t((lum * int(maxValue) + 127) / 255);
    }
    case 3: {
        uint32_t best = 0;
        long bestDist = -1;
        for (size_t i = 0; i < m_palette.size(); ++i) {
            const long dr = long(m_palette[i].red) - r, dg = long(m_palette[i].green) - g,
                       db = long(m_palette[i].blue) - b;
            const long d = dr * dr + dg * dg + db * db;
            // A negative bestDist means no entry has been tried yet. The strict comparison lets
            // the lowest index win among equally near entries.
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = uint32_t(i);
            }
        }
        return best;
    }
    default:
        if (m_info.colorSubKind == 2) {
            const int c = 255 - r, m = 255 - g, ye = 255 - b;
            const int k = std::min({c, m, ye});
            return (uint32_t(c - k) << 24) | (uint32_t(m - k) << 16) | (uint32_t(ye - k) << 8) | uint32_t(k);
        }
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
}

int HTOBitmap::clearBmp(uint8_t r, uint8_t g, uint8_t b)
{
    if (!isCreated())
        return -1;
    const uint32_t v = valueForColor(r, g, b);
    // Only the first row is set pixel by pixel, which handles every depth; the others are copied
    // from it whole.
    for (int x = 0; x < m_info.width; ++x)
        setPixelValue(x, 0, v);
    const size_t row = size_t(m_info.bytesPerRow);
    for (int y = 1; y < m_info.height; ++y)
        std::memcpy(m_bits.data() + size_t(y) * row, m_bits.data(), row);
    dropCaches();
    return kDone;
}

// Not const, because the pending operations change this raster first. The copy starts with an
// empty queue, no last operation and no cached rasters, and the caller owns it.
HTOBitmap* HTOBitmap::dup()
{
    if (!isCreated() || doOperations(nullptr) < 0)
        return nullptr;
    auto* copy = new (std::nothrow) HTOBitmap();
    if (!copy)
        return nullptr;
    try {
        copy->m_info = m_info;
        copy->m_bits = m_bits;
        copy->m_palette = m_palette;
    } catch (const std::bad_alloc&) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void HTOBitmap::addOperation(std::unique_ptr<HTOBitmapOperation> op)
{
    if (!op)
        return;
    m_pending.push_back(std::move(op));
    dropCaches();
}

int HTOBitmap::doOperations(HTOProgressInfo* progress)
{
    while (!m_pending.empty()) {
        // The operation leaves the queue before it runs, so apply may queue more, which this loop
        // then reaches, or call createBiBmp, which clears the queue, without destroying the
        // running operation.
        std::unique_ptr<HTOBitmapOperation> op = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        const int result = op->apply(*this, progress);
        if (result < 0) {
            // m_lastOp still holds the last operation that succeeded, if there was one.
            m_pending.clear();
            return result;
        }
        m_lastOp = std::move(op);
    }
    return kDone;
}

void HTOBitmap::dropCaches()
{
    m_final.reset();
    m_lowRes.clear();
}

// The argument is ignored: all halved copies go, while m_final stays.
void HTOBitmap::ClearPreviewBmps(int)
{
    m_lowRes.clear();
}

int HTOBitmap::determineLowResNum(double scale) const
{
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        return 0;
    int n = 0;
    // Scale 0.3 allows a reduction of up to 3.33, so 2 fits, 4 does not, and the result is 1.
    // Without halved copies the result is 0.
    while (n < int(m_lowRes.size()) && std::ldexp(1.0, n + 1) <= 1.0 / scale)
        ++n;
    return n;
}

void HTOBitmap::toRGB24(int left, int top, int right, int bottom, uint8_t* out, size_t stride) const
{
    // Sub-kind 3 takes the direct copy too, its channels passing unchanged. That path has no
    // bounds check, so the rectangle must lie inside the raster.
    const bool rgb = (m_info.colorKind == 0 || m_info.colorKind == 4) && m_info.colorSubKind != 2;
    for (int y = top; y < bottom; ++y) {
        uint8_t* dst = out + size_t(y - top) * stride;
        if (rgb) {
            std::memcpy(dst, m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow) + size_t(left) * 3,
                        size_t(right - left) * 3);
            continue;
        }
        for (int x = left; x < right; ++x, dst += 3) {
            ST_RGB c;
            getPixelRGB(x, y, c);
            dst[0] = c.red;
            dst[1] = c.green;
            dst[2] = c.blue;
        }
    }
}

int HTOBitmap::displayChannels() const
{
    if (m_info.colorKind == 1 || m_info.colorKind == 2)
        return 1;
    if ((m_info.colorKind == 0 || m_info.colorKind == 4) && m_info.colorSubKind == 2)
        return 4;
    return 3;
}

void HTOBitmap::toDisplay(int left, int top, int right, int bottom, uint8_t* out, size_t stride) const
{
    const int ch = displayChannels();
    if (ch == 3) {
        toRGB24(left, top, right, bottom, out, stride);
        return;
    }
    for (int y = top; y < bottom; ++y) {
        uint8_t* dst = out + size_t(y - top) * stride;
        if (ch == 4) {
            std::memcpy(dst, m_bits.data() + size_t(y) * size_t(m_info.bytesPerRow) + size_t(left) * 4,
                        size_t(right - left) * 4);
            continue;
        }
        // Uses the same stretch to 0..255 as getPixelRGB, but writes one byte per pixel.
        const uint32_t maxValue = (1u << m_info.bitsPerPixel) - 1;
        for (int x = left; x < right; ++x)
            *dst++ = uint8_t(getPixelValue(x, y) * 255 / maxValue);
    }
}

int HTOBitmap::genLowRes()
{
    m_lowRes.clear();
    if (!isCreated())
        return -1;
    const int ch = displayChannels();
    int w = m_info.width, h = m_info.height;
    std::vector<uint8_t> level0;
    const std::vector<uint8_t>* prev = nullptr;
    m_lowRes.reserve(12);
    // A 1000 × 300 raster yields 500 × 150, 250 × 75, 125 × 38 and 63 × 19, then stops. One of 64
    // × 64 yields no copies and still returns kDone.
    while (m_lowRes.size() < 12 && (w > 64 || h > 64) && w > 1 && h > 1) {
        const int nw = (w + 1) / 2, nh = (h + 1) / 2;
        LowRes level;
        level.width = nw;
        level.height = nh;
        try {
            level.px.assign(size_t(nw) * size_t(nh) * size_t(ch), 0);
            // The full-size display copy is made only once a first level is needed; each later
            // level is reduced from the one before.
            if (!prev) {
                level0.resize(size_t(w) * size_t(h) * size_t(ch));
                toDisplay(0, 0, w, h, level0.data(), size_t(w) * size_t(ch));
                prev = &level0;
            }
        } catch (const std::bad_alloc&) {
            // Drops the finished levels too, so a failure leaves no partial set and
            // determineLowResNum returns 0.
            m_lowRes.clear();
            return kErrNoMemory;
        }
        const uint8_t* src = prev->data();
        const size_t sw = size_t(w) * size_t(ch);
        for (int y = 0; y < nh; ++y) {
            const uint8_t* r0 = src + size_t(2 * y) * sw;
            // With an odd height the last row has no partner and is paired with itself; columns do
            // the same. For w = 5, x = 2 reads column 4 twice.
            const uint8_t* r1 = src + size_t(std::min(2 * y + 1, h - 1)) * sw;
            uint8_t* dst = level.px.data() + size_t(y) * size_t(nw) * size_t(ch);
            for (int x = 0; x < nw; ++x) {
                const size_t x0 = size_t(2 * x) * size_t(ch),
                             x1 = size_t(std::min(2 * x + 1, w - 1)) * size_t(ch);
                // Averages a 2 × 2 block per channel, with 2 added to round: 10, 11, 11, 11 gives
                // 45 / 4 = 11. The sum is taken in int, so it cannot wrap at 255.
                for (int c = 0; c < ch; ++c)
                    *dst++ = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
            }
        }
        m_lowRes.push_back(std::move(level));
        prev = &m_lowRes.back().px;
        w = nw;
        h = nh;
    }
    return kDone;
}
