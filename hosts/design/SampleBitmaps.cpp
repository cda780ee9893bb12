/*
 * Draws two small pictures, encodes them to a PNG and a TIFF file, and reads them back through the
 * import filters as bitmap figures. vxAddSampleBitmaps embeds the first and links the second,
 * fills a diamond on the first, and inserts both into the current layer in one transaction. Smart
 * pointers hold the figures until the page has accepted them.
 */
#include "SampleBitmaps.h"

#include "plugins/filters/codecs/ImageCodecs.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tevral/HTOPath.h"
#include "tevral/tagPathSegment.h"
#include "vxutil/AFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

constexpr int kWidth = 144;
constexpr int kHeight = 96;

// An evening sky over a dark hill with a low sun, as 24-bit RGB.
std::unique_ptr<HTOBitmap> photo()
{
    HTOBitmapInfo info;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 24;
    info.colorKind = 4;
    info.colorSubKind = 1;
    auto r = std::make_unique<HTOBitmap>();
    if (r->createBiBmp(info) != HTOBitmap::kDone)
        return nullptr;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // t runs from 0 at the top row to just under 1 at the last. Row 48 has t = 0.5, giving
            // red 147.5, green 115 and blue 110, and the conversion below cuts the fraction off.
            // The formulas stay within 0 to 255, as the packing needs.
            const double t = double(y) / kHeight;
            double red = 40 + 215 * t, green = 60 + 110 * t, blue = 160 - 100 * t;
            const double dx = x - 100.0, dy = y - 58.0;
            // The sun is a disc of radius 16 around (100, 58), so it reaches from row 43 to row
            // 73.
            if (dx * dx + dy * dy < 16.0 * 16.0) {
                red = 255;
                green = 225;
                blue = 90;
            }
            // Tested after the sun, so the hill covers it where they meet. The hill's edge swings
            // between rows 60 and 80; at x = 100 it lies near row 60.4, which hides the sun's
            // lower part.
            if (y > 70 + 10 * std::sin(x / 20.0)) {
                red = 30;
                green = 70 + 30 * t;
                blue = 40;
            }
            r->setPixelValue(x, y, uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue));
        }
    return r;
}

// A grey scan: rings around the centre.
std::unique_ptr<HTOBitmap> scan()
{
    HTOBitmapInfo info;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 8;
    info.colorKind = 2;
    auto r = std::make_unique<HTOBitmap>();
    if (r->createBiBmp(info) != HTOBitmap::kDone)
        return nullptr;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
            // The cosine keeps the grey between 8 and 248, inside one byte. A ring repeats about
            // every 31 pixels, 5 times 2 pi.
            r->setPixelValue(x, y, uint32_t(128 + 120 * std::cos(d / 5.0)));
        }
    return r;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the bytes unchanged. If the file cannot be opened, the stream is already
    // in its error state, the write does nothing and the result is false.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Returns a new bitmap that the caller owns, or null when no filter takes the file, it cannot be
// opened, or the import yields something other than a bitmap.
ABitmap* importPicture(const std::string& path, bool link)
{
    AFilePath file(path.c_str());
    AImportFilter* filter = AImportFilter::getFilterByType(file, 0);
    if (!filter)
        return nullptr;
    filter->cleanup();
    std::unique_ptr<AFile> opened(filter->openFile(file));
    if (!opened)
        return nullptr;
    filter->setLinkFile(link ? 1 : 0);
    AObject* object = filter->importObject(opened.get(), AFPoint(), nullptr);
    // The link setting belongs to the filter object, which outlives this call, so it is put back
    // for the next import.
    filter->setLinkFile(0);
    auto* bitmap = dynamic_cast<ABitmap*>(object);
    if (!bitmap)
        delete object;
    return bitmap;
}

// A diamond in pixel space.
HTOMarquee* diamond(double cx, double cy, double rx, double ry)
{
    auto* path = new HTOPath(4, 5, 1);
    // Starts at the top corner; the four segments then end at the right, bottom, left and top
    // corners, which closes the outline. diamond(40, 30, 22, 18) runs (40, 12), (62, 30), (40,
    // 48), (18, 30), (40, 12).
    path->setStartPoint({cx, cy - ry});
    const AFPoint points[] = {{cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}};
    for (int i = 0; i < 4; ++i) {
        tagPathSegment segment;
        segment.end = points[i];
        path->appendSegmentData(i, segment, 0);
    }
    auto* marquee = new HTOMarquee();
    marquee->startBuild();
    marquee->appendHTOPath(path);
    marquee->endBuild();
    return marquee;
}

// Moves the bitmap so that its box's top-left corner lies at (left, top).
void placeAt(ABitmap& bitmap, double left, double top)
{
    bitmap.updateBoundingBox();
    AFRect box;
    bitmap.getBoundingBox(&box);
    // Page y grows upwards, so the top is the larger y, and min and max work whichever way round
    // the box is stored. A box whose top is at 1.0 moves up by 0.9 to reach 1.9.
    bitmap.move(left - std::min(box.left, box.right), top - std::max(box.top, box.bottom));
}

} // namespace

int vxAddSampleBitmaps(AOSDocument& document, const std::string& folder,
                       const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    if (!layer)
        return 0;
    const std::string pngPath = folder + "/sample-photo.png";
    const std::string tiffPath = folder + "/sample-scan.tif";
    std::unique_ptr<HTOBitmap> picture = photo(), grey = scan();
    std::vector<uint8_t> png, tiff;
    std::string error;
    // The chain stops at the first failure. `error` comes from the encoders, so it stays empty
    // when writing a file was what failed.
    if (!picture || !grey || !vxEncodePng(*picture, 96, 96, png, &error) ||
        !vxEncodeTiff(*grey, 96, 96, tiff, &error) || !writeFile(pngPath, png) ||
        !writeFile(tiffPath, tiff)) {
        log("bitmaps: the sample pictures could not be written " + error);
        return 0;
    }
    if (!AImportFilter::getFilterByType(AFilePath(pngPath.c_str()), 0)) {
        // An installation without the picture filters places no pictures.
        log("bitmaps: none placed (the image filters were not loaded from the Plugins folder)");
        return 1;
    }
    std::unique_ptr<ABitmap> embedded(importPicture(pngPath, false));
    std::unique_ptr<ABitmap> linked(importPicture(tiffPath, true));
    if (!embedded || !linked) {
        log("bitmaps: the sample pictures could not be read through the image filters");
        return 0;
    }
    embedded->setName(AString("Photo embedded from a PNG"));
    linked->setName(AString("Scan linked to a TIFF"));
    // A marquee fill: the diamond on the sky turns white.
    embedded->resetMarquee(diamond(40, 30, 22, 18));
    if (embedded->onDeleteContent(AColor(255, 255, 255)) != 1) {
        log("bitmaps: the marquee fill failed");
        return 0;
    }
    // The marquee was needed for the fill alone and is removed before the bitmap is placed.
    embedded->resetMarquee(nullptr);
    placeAt(*embedded, 0.4, 1.9);
    placeAt(*linked, 2.1, 1.9);
    if (page->beginTransaction() != 1)
        return 0;
    const bool placed = page->onInsertChild(embedded.get(), nullptr, 0, layer) &&
                        page->onInsertChild(linked.get(), nullptr, 0, layer);
    page->endTransaction("Place pictures");
    if (!placed) {
        log("bitmaps: the page refused the pictures");
        return 0;
    }
    // The page holds both figures now; without the release the smart pointers would delete them on
    // return.
    embedded.release();
    linked.release();
    log("bitmaps: a PNG embedded with a marquee fill and a TIFF linked, read through the image filters");
    return 1;
}
