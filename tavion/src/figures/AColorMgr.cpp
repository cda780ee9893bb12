/*
 * Converts colour values between channel layouts with plain arithmetic, using RGB bytes as the
 * common middle step. Each source colour is reduced to three bytes by toRGB and spread into the
 * target layout by fromRGB, so a new format needs a rule in both and a size in getChannelCount.
 * The functions that work on an item fetch its channels into a temporary value, convert that and
 * free the buffers themselves.
 */
#include "AColorMgr.h"

#include "AColorItem.h"

#include <algorithm>
#include <cstring>

int AColorMgr::getChannelCount(int format)
{
    // The low byte alone selects the layout, so a code of 0x102 is sized like 2, with four bytes a
    // colour.
    switch (format & 0xFF) {
    case 1:
    case 4:
        return 3;
    case 2:
    case 33:
        return 4;
    case 28:
    case 29:
    case 43:
        return 6;
    default:
        return 1;
    }
}

namespace {

// One colour of a value as RGB bytes, by the plain rules (no profiles).
void toRGB(int format, const uint8_t* p, uint8_t rgb[3])
{
    switch (format & 0xFF) {
    case 2: { // CMYK: complement of the ink plus black
        const int k = p[3];
        // The sum is capped before the complement: ink 200 with black 100 gives 0 instead of
        // wrapping round.
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<uint8_t>(255 - std::min(255, p[i] + k));
        break;
    }
    case 43: // XYZ: high bytes of the 16-bit channels
        for (int i = 0; i < 3; ++i)
            rgb[i] = p[2 * i + 1];
        break;
    case 1:
    case 4:
        std::memcpy(rgb, p, 3);
        break;
    default: // one channel: grey
        rgb[0] = rgb[1] = rgb[2] = p[0];
        break;
    }
}

// One RGB colour into the format's channels (the buffer holds the format's channel count).
void fromRGB(int format, const uint8_t rgb[3], uint8_t* p)
{
    switch (format & 0xFF) {
    case 2: {
        // Black takes the ink that the three channels share: RGB 200, 100, 50 gives black 55 and
        // inks 0, 100, 150, which toRGB turns back into 200, 100, 50.
        const uint8_t k = static_cast<uint8_t>(255 - std::max({rgb[0], rgb[1], rgb[2]}));
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>(255 - rgb[i] - k);
        p[3] = k;
        break;
    }
    case 43:
        for (int i = 0; i < 3; ++i) {
            // The value goes into the high byte, the one toRGB reads, so bytes survive the way
            // there and back.
            p[2 * i] = 0;
            p[2 * i + 1] = rgb[i];
        }
        break;
    case 1:
    case 4:
        std::memcpy(p, rgb, 3);
        break;
    default:
        // The weights add up to 100, so white stays 255. Further channels of a wider format are
        // set to zero.
        p[0] = static_cast<uint8_t>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
        for (int i = 1; i < AColorMgr::getChannelCount(format); ++i)
            p[i] = 0;
        break;
    }
}

} // namespace

int AColorMgr::icmDummyConvert(const ACMSColorValue* src, ACMSColorValue* dst)
{
    if (!src || !dst || !src->data || src->count == 0)
        return 0;
    const int inChannels = getChannelCount(src->format);
    const int outChannels = getChannelCount(dst->format);
    // The target's old buffer is released before the source is read, so src and dst must not share
    // a buffer.
    dst->freeData();
    dst->count = src->count;
    dst->data = new uint8_t[size_t(src->count) * outChannels]();
    for (uint32_t i = 0; i < src->count; ++i) {
        uint8_t rgb[3];
        toRGB(src->format, src->data + size_t(i) * inChannels, rgb);
        fromRGB(dst->format, rgb, dst->data + size_t(i) * outChannels);
    }
    return 1;
}

AColor AColorMgr::icmGetOutputColor(const AColorItem* item, const AString*)
{
    if (!item)
        return AColor();
    ACMSColorValue value;
    // An item without channel values shows its plain colour.
    if (!item->getColorValues(value))
        return item->getColor();
    ACMSColorValue rgb;
    rgb.format = 1;
    AColor color;
    if (icmDummyConvert(&value, &rgb))
        color = AColor(rgb.data[0], rgb.data[1], rgb.data[2]);
    value.freeData();
    rgb.freeData();
    return color;
}

int AColorMgr::icmSetInputColor(AColorItem* item, const AColor& color, const AString*)
{
    if (!item)
        return 0;
    ACMSColorValue current;
    if (!item->getColorValues(current)) {
        item->setColor(color);
        return 1;
    }
    ACMSColorValue src;
    src.format = 1;
    src.count = 1;
    src.data = new uint8_t[3]{color.getRed(), color.getGreen(), color.getBlue()};
    ACMSColorValue dst;
    // The item keeps its own format: a screen colour set on a CMYK item is stored as CMYK
    // channels.
    dst.format = current.format;
    int ok = icmDummyConvert(&src, &dst);
    if (ok)
        item->setColorValues(dst);
    current.freeData();
    src.freeData();
    dst.freeData();
    return ok;
}

int AColorMgr::icmBatchGamutCorrection(AColorItem* item, AColor& color, ACMSColorValue& out, int)
{
    if (!item)
        return 1;
    color = item->getOutputColor(nullptr);
    // A buffer that out already holds is kept, and the item's channels are not fetched.
    if (!out.data)
        item->getColorValues(out);
    return 1;
}

int AColorMgr::icmBatchCMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                                uint8_t* b, int)
{
    const uint8_t in[4] = {c, m, y, k};
    uint8_t rgb[3];
    toRGB(2, in, rgb);
    if (r)
        *r = rgb[0];
    if (g)
        *g = rgb[1];
    if (b)
        *b = rgb[2];
    return 1;
}

int AColorMgr::icmBatchRGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y,
                                uint8_t* k, int)
{
    const uint8_t rgb[3] = {r, g, b};
    uint8_t out[4];
    fromRGB(2, rgb, out);
    if (c)
        *c = out[0];
    if (m)
        *m = out[1];
    if (y)
        *y = out[2];
    if (k)
        *k = out[3];
    return 1;
}

int AColorMgr::icmGetLabValues(const AColorItem* item, ACMSColorValue& out)
{
    if (!item)
        return 0;
    ACMSColorValue value;
    if (!item->getColorValues(value))
        return 0;
    out.freeData();
    out.format = 4;
    int ok = icmDummyConvert(&value, &out);
    value.freeData();
    return ok;
}

int AColorMgr::doCheckNReplaceProfile(const AColorItem*, AString&) { return 1; }
