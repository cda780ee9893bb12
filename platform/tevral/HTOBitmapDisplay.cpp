// Drawing a raster into a drawing context: the visible part of the suitable halved copy is
// converted to the screen's RGB (BI_CopyBmpToRGBTrueColor: a LittleCMS transform when colour
// management is on),
// then painted by cairo under the pixel matrix with a bilinear filter, clipped to the given
// rectangle and the context's clip.
#include "color/ABitmapCopy.h"
#include "gdi/CDC.h"
#include "tevral/HTOBitmap.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <new>

int HTOBitmap::display(const ARect& source, const AQuickMatrix& m, const ARect& clip, CDC* dc,
                       const ICCProfile* icc)
{
    if (!isCreated() || !dc || dc->isMetaFile())
        return 0;
    CBitmap* target = dc->raster();
    if (!target || !target->surface())
        return 0;
    if (doOperations(nullptr) < 0)
        return -1;
    ARect src = source;
    src.left = std::clamp(src.left, 0, m_info.width);
    src.right = std::clamp(src.right, 0, m_info.width);
    src.top = std::clamp(src.top, 0, m_info.height);
    src.bottom = std::clamp(src.bottom, 0, m_info.height);
    if (src.IsRectEmpty() || clip.IsRectEmpty())
        return 0;
    const double det = std::fabs(m.determinant());
    if (!(det > 0) || !std::isfinite(det))
        return 0;
    const double scale = std::sqrt(det) * m_displayRatio;

    // The copy that suits the scale, and the source rectangle in its pixels.
    const int level = determineLowResNum(scale);
    const int factor = 1 << level;
    const int lw = level ? m_lowRes[size_t(level - 1)].width : m_info.width;
    const int lh = level ? m_lowRes[size_t(level - 1)].height : m_info.height;
    const int lx0 = src.left / factor, ly0 = src.top / factor;
    const int lx1 = std::min(lw, (src.right + factor - 1) / factor);
    const int ly1 = std::min(lh, (src.bottom + factor - 1) / factor);
    const int w = lx1 - lx0, h = ly1 - ly0;
    if (w <= 0 || h <= 0)
        return 0;
    const int ch = displayChannels();

    // The picture to paint from: a scratch image at least w × h, kept between calls.
    if (m_scratchImage && (cairo_image_surface_get_width(m_scratchImage) < w ||
                           cairo_image_surface_get_height(m_scratchImage) < h))
        releaseDisplayScratch();
    if (!m_scratchImage) {
        m_scratchImage = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        if (cairo_surface_status(m_scratchImage) != CAIRO_STATUS_SUCCESS) {
            releaseDisplayScratch();
            return kErrNoMemory;
        }
    }
    cairo_surface_t* image = m_scratchImage;
    {
        // The visible block in the display channels, converted in one call (one transform).
        const size_t count = size_t(w) * size_t(h);
        try {
            if (m_scratchNative.size() < count * size_t(ch))
                m_scratchNative.resize(count * size_t(ch));
            if (m_scratchRGB.size() < count * 3)
                m_scratchRGB.resize(count * 3);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        uint8_t* native = m_scratchNative.data();
        const size_t nativeRow = size_t(w) * size_t(ch);
        if (level == 0) {
            toDisplay(lx0, ly0, lx1, ly1, native, nativeRow);
        } else {
            const LowRes& lr = m_lowRes[size_t(level - 1)];
            for (int y = 0; y < h; ++y)
                std::memcpy(native + size_t(y) * nativeRow,
                            lr.px.data() + (size_t(ly0 + y) * size_t(lw) + size_t(lx0)) * size_t(ch),
                            nativeRow);
        }
        if (BI_CopyBmpToRGBTrueColor(native, ch, m_scratchRGB.data(), count, icc) != 10)
            BI_CopyBmpToRGBTrueColor(native, ch, m_scratchRGB.data(), count, nullptr);
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const uint8_t* p = m_scratchRGB.data();
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < w; ++x, p += 3)
                row[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        cairo_surface_mark_dirty(image);
    }

    // Clip: the given rectangle and the context's clip box, in device pixels.
    ARect box;
    dc->GetClipBox(&box);
    const APoint org = dc->GetViewportOrg();
    box.OffsetRect(org.x, org.y);
    const int cl = std::max(clip.left, box.left), ct = std::max(clip.top, box.top);
    const int cr = std::min(clip.right, box.right), cb = std::min(clip.bottom, box.bottom);
    int drawn = 0;
    if (cl < cr && ct < cb) {
        target->flush();
        cairo_t* cr2 = cairo_create(target->surface());
        cairo_set_antialias(cr2, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(cr2, cl, ct, cr - cl, cb - ct);
        cairo_clip(cr2);
        // The copy's pixels to device pixels; values within rounding error of whole numbers are
        // made whole, so that an unscaled, unshifted picture takes cairo's plain copy.
        cairo_matrix_t cm;
        cairo_matrix_init(&cm, m.a * factor, m.b * factor, m.c * factor, m.d * factor,
                          m.tx + (m.a * lx0 + m.c * ly0) * factor, m.ty + (m.b * lx0 + m.d * ly0) * factor);
        for (double* v : {&cm.xx, &cm.yx, &cm.xy, &cm.yy, &cm.x0, &cm.y0})
            if (std::fabs(*v - std::round(*v)) < 1e-6)
                *v = std::round(*v);
        cairo_set_matrix(cr2, &cm);
        // Only the source rectangle's part of the copy is painted.
        const double sx0 = double(src.left) / factor - lx0, sy0 = double(src.top) / factor - ly0;
        const double sx1 = double(src.right) / factor - lx0, sy1 = double(src.bottom) / factor - ly0;
        cairo_rectangle(cr2, sx0, sy0, sx1 - sx0, sy1 - sy0);
        const bool nearest = scale >= 1.0;
        // The rectangle takes a device pixel whose centre lies on its left or top edge. A nearest
        // sample on the border of two picture pixels must decide the same way, for the pixel to
        // the device's right and below: the sample point moves a sliver of a device pixel that
        // way (else a picture on half pixels shows its first column twice and never its last).
        double ox = 0, oy = 0;
        const bool plainCopy = cm.xx == 1 && cm.yy == 1 && cm.xy == 0 && cm.yx == 0 &&
                               cm.x0 == std::round(cm.x0) && cm.y0 == std::round(cm.y0);
        if (nearest && !plainCopy) {
            cairo_matrix_t inverse = cm;
            if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
                constexpr double kSliver = 1.0 / 64;
                ox = kSliver;
                oy = kSliver;
                cairo_matrix_transform_distance(&inverse, &ox, &oy);
                ox = -ox;
                oy = -oy;
            }
        }
        cairo_set_source_surface(cr2, image, ox, oy);
        cairo_pattern_t* pattern = cairo_get_source(cr2);
        cairo_pattern_set_filter(pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_fill(cr2);
        drawn = cairo_status(cr2) == CAIRO_STATUS_SUCCESS ? 1 : -1;
        cairo_destroy(cr2);
        cairo_surface_flush(target->surface());
    }
    return drawn;
}

void HTOBitmap::releaseDisplayScratch()
{
    if (m_scratchImage)
        cairo_surface_destroy(m_scratchImage);
    m_scratchImage = nullptr;
}
