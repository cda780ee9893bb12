/*
 * Makes two EPS files from one PostScript string and puts them on the page as figures. For the
 * first, a preview is drawn pixel by pixel into a temporary TIFF, read back as bytes and joined to
 * the PostScript behind a binary header; the second is the bare PostScript. Both become figures
 * before the transaction opens, the page takes them inside it, and their previews are loaded after
 * it has closed.
 */
#include "SamplePostScript.h"

#include "gdi/APictureFiles.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APostScript.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "vxutil/AObList.h"

#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

// 1 x 0.5 inch: an orange band under a violet one, with a black diagonal.
const char* kArtwork = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%%Title: sample art\n"
                       "%%EndComments\n"
                       "1 0.55 0 setrgbcolor 0 0 72 18 rectfill 0.5 0.2 0.8 setrgbcolor 0 18 72 18 rectfill\n"
                       "0 setgray 2 setlinewidth 0 0 moveto 72 36 lineto stroke showpage\n%%EOF\n";

// A small RGB TIFF of the artwork as its preview (drawn here, not rendered).
bool writePreviewTiff(const std::string& path)
{
    constexpr int w = 72, h = 36;
    // The pointer closes the file on each way out. TIFFClose also writes what libtiff still holds,
    // so the file is complete only once this function has returned.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), &TIFFClose);
    if (!tif)
        return false;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> row(w * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Row 0 is the top of the picture but PostScript counts upwards, so rows 0 to 17 take
            // the violet that the artwork paints at heights 18 to 36.
            const bool top = y < h / 2;
            // The diagonal runs two pixels across for each row up: in row 35 it covers x 0 and 1,
            // in row 0 x 69 to 71.
            const bool line = std::abs((h - 1 - y) * 2 - x) <= 1;
            uint8_t* p = &row[x * 3];
            p[0] = line ? 0 : top ? 128 : 255;
            p[1] = line ? 0 : top ? 51 : 140;
            p[2] = line ? 0 : top ? 204 : 0;
        }
        if (TIFFWriteScanline(tif.get(), row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

void le32(std::string& out, uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 32 becomes 20 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

bool writeDosEps(const std::string& path, const std::string& ps, const std::string& tiff)
{
    // The header is 32 bytes: a 4-byte mark, six numbers of 4 bytes and 4 closing bytes. The
    // numbers are offset and length of the PostScript, of a Windows metafile (zero, as there is
    // none) and of the TIFF.
    std::string out = "\xC5\xD0\xD3\xC6";
    le32(out, 32);
    le32(out, uint32_t(ps.size()));
    le32(out, 0);
    le32(out, 0);
    // The TIFF follows the PostScript directly, so with 300 bytes of PostScript it starts at 332.
    le32(out, uint32_t(32 + ps.size()));
    le32(out, uint32_t(tiff.size()));
    out += "\xFF\xFF\xFF\xFF";
    std::ofstream file(path, std::ios::binary);
    file << out << ps << tiff;
    return bool(file);
}

APostScript* placeOne(const std::string& path, IMAGE_LOC storage, int rasterise, double x, double y)
{
    AObList made;
    AFilePath file(path);
    if (APostScript::createAPSfromPS(file, made, rasterise, storage, "AImpImportFilter_PSIH") != 1)
        return nullptr;
    auto* object = static_cast<APostScript*>(made.GetHead());
    // Scaled about the origin first, 1 x 0.5 inch becoming 0.8 x 0.4; after the move the offset
    // would shrink too, 7.35 to 5.88.
    object->scale(AFPoint(0, 0), 0.8, 0.8);
    object->move(x, y);
    return object;
}

} // namespace

int vxAddSamplePostScript(AOSDocument& document, const std::string& folder,
                          const std::function<void(const std::string&)>& log)
{
    ADatabase* page = document.getDatabase(0);
    ALayer* layer = page ? page->getCurrentLayer() : nullptr;
    if (!layer)
        return 0;
    const std::string tiff = folder + "/sample-preview.tif";
    const std::string withPreview = folder + "/sample-preview.eps";
    const std::string plain = folder + "/sample-page.eps";
    if (!writePreviewTiff(tiff)) {
        log("placed PostScript: the preview picture could not be written");
        return 0;
    }
    std::ifstream in(tiff, std::ios::binary);
    const std::string tiffBytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::remove(tiff.c_str());
    std::ofstream(plain, std::ios::binary) << kArtwork;
    if (!writeDosEps(withPreview, kArtwork, tiffBytes)) {
        log("placed PostScript: the EPS files could not be written");
        return 0;
    }
    // Embedded with its TIFF preview, and linked with a page that Ghostscript renders.
    std::unique_ptr<APostScript> embedded(placeOne(withPreview, IMAGE_EMBEDDED, 0, 7.35, 3.25));
    std::unique_ptr<APostScript> linked(placeOne(plain, IMAGE_LINKED, 1, 7.35, 2.5));
    // The transaction is tried last, so a figure that could not be made leaves none open.
    if (!embedded || !linked || page->beginTransaction() != 1) {
        log("placed PostScript: the EPS files could not be placed");
        return 0;
    }
    embedded->setName(AString("EPS with TIFF preview"));
    linked->setName(AString("EPS rendered by Ghostscript"));
    const bool placed = page->onInsertChild(embedded.get(), nullptr, 0, layer) &&
                        page->onInsertChild(linked.get(), nullptr, 0, layer);
    // Closed whether or not the inserts succeeded, so the refusal below does not return with a
    // transaction open.
    page->endTransaction("Place PostScript");
    if (!placed) {
        log("placed PostScript: the page refused the EPS figures");
        return 0;
    }
    // The page holds the figures now; without the release they would be deleted on return while
    // still on it.
    APostScript* first = embedded.release();
    APostScript* second = linked.release();
    first->loadPreview(&document);
    second->loadPreview(&document);
    if (AUndoRedoManager* history = document.getUndoRedoManager())
        history->clearUndoRedoInfo();
    auto state = [](const APostScript* o) {
        switch (o->getPreviewState()) {
        case APostScript::kPreviewFromSection:
            return std::string("its TIFF section");
        case APostScript::kPreviewRasterised:
            return std::string("Ghostscript");
        default:
            return std::string("no preview (wireframe)");
        }
    };
    log("placed PostScript: an embedded EPS previewed from " + state(first) + ", a linked EPS previewed by " +
        state(second) + (vxGhostscriptAvailable() ? "" : " (Ghostscript is not installed)"));
    return 1;
}
