/*
 * Renders an object or a selection into a new bitmap by drawing it once per tile into a small
 * offscreen device and copying each tile's pixels across. The size in pixels is settled first,
 * then the bitmap's place on the drawing, and each tile's rectangle is derived from that place.
 * The bitmap is held by a unique_ptr until the end, so an early return or an exception frees it.
 */
#include "tavion/figures/ARasterize.h"

#include "gdi/CDC.h"
#include "linux/AUserAgent.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AException.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AStringTable.h"

#include <cmath>
#include <memory>
#include <vector>

ABitmap* ARasterize(AObject* object, ASelection* selection, const AFRect& box, double resolution, unsigned,
                    int showProgress)
{
    if ((!object && !selection) || !(resolution > 0) || !std::isfinite(resolution))
        return nullptr;
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    if (!view)
        return nullptr;
    const double l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    const double b = std::min(box.top, box.bottom), t = std::max(box.top, box.bottom);
    // Each edge is rounded by itself, so the width depends on position as well as size: at 72
    // pixels per inch, 0 to 0.1 gives pixels 0 to 7, but 0.09 to 0.19 gives 6 to 14.
    const double px0 = std::floor(l * resolution + 0.5), px1 = std::floor(r * resolution + 0.5);
    const double py0 = std::floor(b * resolution + 0.5), py1 = std::floor(t * resolution + 0.5);
    double w = px1 - px0, h = py1 - py0;
    constexpr int kSmallest = 6;
    if (selection && (w < kSmallest || h < kSmallest)) {
        AString text;
        text.Format(AStringTable::getString(2045).c_str(), kSmallest);
        AUserAgent::current().messageBox(text.c_str(), "", 0);
        return nullptr;
    }
    // The negated test also catches a width that is not a number, and the upper bound keeps the
    // casts to int below in range.
    if (!(w >= 1 && h >= 1) || w > HTOBitmap::kMaxSide || h > HTOBitmap::kMaxSide)
        return nullptr;
    // Widths and heights that are multiples of 4.
    const int width = int(w) + (4 - int(w) % 4) % 4;
    // The outer % 4 leaves a multiple of 4 alone: 10 grows by 2 to 12, while 8 grows by 0.
    const int height = int(h) + (4 - int(h) % 4) % 4;

    auto bitmap = std::make_unique<ABitmap>();
    if (!bitmap->createBitmap(width, height, resolution, resolution, 24, 1, 4, 0, nullptr))
        return nullptr;
    bitmap->clearBmp(255, 255, 255);
    // Pixel (0, 0)'s top-left corner, so that the bitmap is centred on the box.
    const double x0 = (l + r) / 2 - width / (2 * resolution);
    // Drawing y points up, so pixel row j starts at y1 - j / resolution.
    const double y1 = (b + t) / 2 + height / (2 * resolution);

    CDC refDC;
    AScreenInfo refInfo;
    refInfo.setZoomFactor(resolution);
    ADevice ref(&refDC, &refInfo);
    int tw = 0, th = 0;
    bitmap->getRasterizeBufferSize(tw, th);
    // Division rounded up, so a partial last tile counts: 1000 pixels in tiles of 256 make 4
    // columns.
    const int columns = (width + tw - 1) / tw, rows = (height + th - 1) / th;
    std::vector<uint8_t> buffer(size_t(tw) * size_t(th) * 3), bgr(size_t(tw) * 3);
    AProgressReporter* progress = showProgress && rows > 3 ? VXGetProgressReporter() : nullptr;
    // Two extra pixels on each side of a tile; the copy below skips them by reading from row y + 2
    // and column 2.
    const double pad = 2.0 / resolution;
    // Drawing a page for its picture leaves its layers as they are.
    ALayer::DrawingScope unchanged;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int i0 = column * tw, i1 = std::min(width, i0 + tw);
            const int j0 = row * th, j1 = std::min(height, j0 + th);
            // AFRect takes the lower y first, hence j1 before j0.
            const AFRect tile(x0 + i0 / resolution - pad, y1 - j1 / resolution - pad,
                              x0 + i1 / resolution + pad, y1 - j0 / resolution + pad);
            AOffscreenDevice off(ref, tile, 0);
            off.Fill(AColor(255, 255, 255));
            ADrawInfo info(0x20001, view, 0);
            if (object)
                object->draw(&off, &info);
            else
                selection->draw(&off, &info, nullptr);
            const CBitmap* pixels = off.getBitmap();
            if (!pixels)
                return nullptr;
            const int tileW = i1 - i0;
            for (int y = 0; y < j1 - j0; ++y) {
                // Rows are packed at the tile's real width, so a narrower tile at the right edge
                // leaves no gaps.
                uint8_t* out = buffer.data() + size_t(y) * size_t(tileW) * 3;
                // A row that cannot be read turns white and the work goes on.
                if (!pixels->GetRow24(y + 2, 2, tileW, bgr.data()))
                    std::fill(out, out + size_t(tileW) * 3, uint8_t(255));
                else
                    for (int x = 0; x < tileW; ++x) {
                        // Swaps the first and third byte of each pixel.
                        out[3 * x] = bgr[3 * size_t(x) + 2];
                        out[3 * x + 1] = bgr[3 * size_t(x) + 1];
                        out[3 * x + 2] = bgr[3 * size_t(x)];
                    }
            }
            bitmap->writeData(ARect(i0, j0, i1, j1), buffer.data(), -1);
        }
        if (progress) {
            AString text;
            text.Format("%s %d %%", AStringTable::getString(2033).c_str(), (row + 1) * 100 / rows);
            // A non-zero result means cancel.
            if (progress->setProgress(&text, short((row + 1) * 100 / rows)))
                throw AUserException();
        }
    }
    bitmap->genLowRes();
    bitmap->move(x0, y1);
    bitmap->updateBoundingBox();
    return bitmap.release();
}
