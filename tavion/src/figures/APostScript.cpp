/*
 * Places a page of a PostScript file as a framed figure, either linked to its file or carrying the
 * bytes itself. The frame is centred on the origin and put in place by the figure's matrix;
 * corners, hit tests and previews all build on that. A preview comes from the file's own picture
 * section or, if asked for, from rendering the page through the installed services, and a crossed
 * frame is drawn when there is none. Embedded bytes are shared between figures and written to a
 * temporary file, so linked and embedded figures are both read through m_filePath.
 */
#include "tavion/figures/APostScript.h"

#include "gdi/APictureFiles.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/DSCInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AObject.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tevral/HTOBitmap.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AObList.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

VX_IMPLEMENT_PERSISTENT(APostScript)

namespace
{

// Keys into s_strings below; loadText looks them up.
constexpr unsigned IDS_POSTSCRIPT = 11384;
constexpr unsigned IDS_EMBEDDED = 10766;
constexpr unsigned IDS_PS_MISSING = 11383;
constexpr unsigned IDS_PS_SELECT = 11382;

// The missing-file text must keep its single %s, which relinkFile fills with the path.
const AStringTable s_strings("Tavion.postscript",
                             {{IDS_POSTSCRIPT, "PostScript"},
                              {IDS_EMBEDDED, "Embedded"},
                              {IDS_PS_MISSING, "PostScript \"%s\" is missing. Do you want to locate it?"},
                              {IDS_PS_SELECT, "Select PostScript"}});

AString loadText(unsigned id)
{
    AString text;
    AStringTable::loadString(id, text);
    return text;
}

uint32_t le32(const uint8_t* p)
{
    // Lowest byte first: 1E 00 00 00 gives 30. The casts come before the shifts because a top byte
    // of 0x80 or more, shifted by 24 as a plain int, would run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lets FilePtr close the stream on an early return. Where the result of closing matters, the code
// releases the pointer and calls fclose itself.
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A regular file (not a folder, FIFO or device) at the path.
bool isRegularFile(const AFilePath& file)
{
    struct stat info {
    };
    return !file.IsEmpty() && ::stat(file.hostPath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Writes the bytes to a new file at path (created empty by makeTempPath); false on any failure.
bool writeBytes(const AFilePath& path, const std::vector<uint8_t>& bytes)
{
    FilePtr f(std::fopen(path.hostPath().c_str(), "wb"));
    if (!f)
        return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        return false;
    // Buffered data may reach the disk only at this point, so the close result decides success.
    // release() keeps the deleter from closing the stream a second time.
    return std::fclose(f.release()) == 0;
}

// Reads a whole regular file; false when it cannot be read.
bool readBytes(const AFilePath& path, std::vector<uint8_t>& out)
{
    // Tested before fopen, because opening a FIFO for reading could wait for a writer.
    if (!isRegularFile(path))
        return false;
    FilePtr f(std::fopen(path.hostPath().c_str(), "rb"));
    if (!f)
        return false;
    out.clear();
    uint8_t block[65536];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, f.get());
        out.insert(out.end(), block, block + n);
        // A short block means end of file or an error, and ferror tells them apart. A file of
        // exactly 65536 bytes takes a second read, which returns 0 and ends the loop.
        if (n < sizeof block)
            return !std::ferror(f.get());
    }
}

AString extensionOf(const AFilePath& file)
{
    const std::string name = file.GetFileName().c_str();
    const size_t dot = name.rfind('.');
    // The dot is included: "page.tar.eps" gives ".eps", and a name without a dot gives an empty
    // string.
    return dot == std::string::npos ? AString() : AString(name.substr(dot).c_str());
}

struct ADefaultPostScriptServices final : APostScriptServices {
};
ADefaultPostScriptServices s_defaultServices;
// Not owned: whoever installs an object has to keep it alive until another one, or null, is
// installed.
APostScriptServices* s_services = nullptr;

// Whether the point lies inside the convex quadrilateral c0..c3 (either orientation).
bool insideQuad(const AFPoint c[4], const AFPoint& p)
{
    // Walks the edges and checks that the point keeps to the same side of them. For the square
    // (0,0), (0,1), (1,1), (1,0) the point (0.5, 0.5) gives -0.5 on all four edges and is inside;
    // (2, 0.5) gives -2 on the first and +1 on the third and is outside.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const AFPoint& a = c[i];
        const AFPoint& b = c[(i + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        // A point on an edge's line gives no side and does not decide, so points on the outline
        // count as inside.
        if (s == 0)
            continue;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

double segmentDistance2(const AFPoint& a, const AFPoint& b, const AFPoint& p)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular along the segment. For (0,0) to (10,0) and p = (13, 4) it
    // is 1.3, clamped to 1, so the distance is measured to the end point: 9 + 16 = 25. A segment
    // of zero length uses t = 0 and so the distance to `a`. The result is squared, and callers
    // compare it with a squared tolerance.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Whether the segment meets the rectangle (Liang-Barsky clipping).
bool segmentMeetsRect(const AFPoint& a, const AFPoint& b, const AFRect& r)
{
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Each p/q pair stands for one side in the order left, right, top, bottom. From (-5, 5) to (5,
    // 5) against a rectangle of 0 to 10, the left side gives t = -5 / -10 = 0.5 as entry and the
    // right side 15 / 10 = 1.5 as exit. The range 0.5 to 1 remains, so they meet.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it is either wholly beyond it, or the side sets
        // no limit. Handling it here also avoids a division by zero.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // An equal pair still passes, so merely touching the rectangle counts.
        if (t0 > t1)
            return false;
    }
    return true;
}

// Never returns, so the loading code can go on after a check without an else branch.
[[noreturn]] void damaged(const char* what)
{
    throw AArchiveException(AArchiveException::badSchema, AString(), AString("placed PostScript: ") + what);
}

} // namespace

// ---------------------------------------------------------------- DOS EPS header

int ADosEpsHeader::previewFormat() const
{
    // A WMF section wins when both are present. The same order is repeated in previewOffset and
    // previewLength, and the three must agree or a section would be read with the wrong position
    // or size. The codes 2 and 4 are those importPreview expects.
    return wmfOffset ? 2 : tiffOffset ? 4 : 0;
}

uint32_t ADosEpsHeader::previewOffset() const
{
    return wmfOffset ? wmfOffset : tiffOffset;
}

uint32_t ADosEpsHeader::previewLength() const
{
    return wmfOffset ? wmfLength : tiffOffset ? tiffLength : 0;
}

bool readDosEpsHeader(const uint8_t* data, std::size_t size, ADosEpsHeader& out)
{
    static const uint8_t magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    // `out` is untouched when this fails, whether for null data, too few bytes or a different
    // start.
    if (!data || size < kDosEpsHeaderSize || std::memcmp(data, magic, 4) != 0)
        return false;
    out.psOffset = le32(data + 4);
    out.psLength = le32(data + 8);
    out.wmfOffset = le32(data + 12);
    out.wmfLength = le32(data + 16);
    out.tiffOffset = le32(data + 20);
    out.tiffLength = le32(data + 24);
    out.checksum = uint16_t(data[28] | data[29] << 8);
    return true;
}

bool readDosEpsHeader(const AFilePath& file, ADosEpsHeader& out)
{
    // A file shorter than the header fails on the read count before anything is parsed.
    if (!isRegularFile(file))
        return false;
    FilePtr f(std::fopen(file.hostPath().c_str(), "rb"));
    uint8_t header[kDosEpsHeaderSize];
    return f && std::fread(header, 1, sizeof header, f.get()) == sizeof header &&
           readDosEpsHeader(header, sizeof header, out);
}

// Copies the preview section to a temporary file of its own. On success the caller owns that file
// and has to delete it, as loadPreview does; on failure `target` and `format` keep their values.
bool extractEpsPreview(const AFilePath& file, AFilePath& target, int& format)
{
    ADosEpsHeader header;
    if (!readDosEpsHeader(file, header) || header.previewFormat() == 0 || header.previewLength() < 1)
        return false;
    FilePtr in(std::fopen(file.hostPath().c_str(), "rb"));
    if (!in)
        return false;
    // The section must lie inside the file: a seek past the end "lands elsewhere".
    struct stat info {
    };
    if (::fstat(fileno(in.get()), &info) != 0 ||
        uint64_t(header.previewOffset()) + header.previewLength() > uint64_t(info.st_size) ||
        std::fseek(in.get(), long(header.previewOffset()), SEEK_SET) != 0 ||
        std::ftell(in.get()) != long(header.previewOffset()))
        return false;
    const int kind = header.previewFormat();
    AFilePath out = AFilePath::makeTempPath("vxpv", kind == 2 ? ".wmf" : ".tif");
    FilePtr dst(std::fopen(out.hostPath().c_str(), "wb"));
    bool ok = bool(dst);
    uint32_t left = header.previewLength();
    uint8_t block[1024];
    while (ok && left > 0) {
        // The last block is cut to what is left, so 2500 bytes are copied as 1024, 1024 and 452.
        const size_t want = std::min<size_t>(left, sizeof block);
        ok = std::fread(block, 1, want, in.get()) == want && std::fwrite(block, 1, want, dst.get()) == want;
        left -= uint32_t(want);
    }
    // Closed before success is reported, because a write error may show up only here. After a
    // failure the partly written file is removed.
    if (dst && std::fclose(dst.release()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(out.hostPath().c_str());
        return false;
    }
    target = out;
    format = kind;
    return true;
}

AString sanitizePostScriptExtension(const AString& extension)
{
    const std::string text = extension.c_str();
    // Accepts a dot followed by one to eight ASCII letters or digits. ".eps" passes, while ".p/s"
    // becomes ".PS". The extension may come from a stored document and ends up in a temporary file
    // name, so separators must not get through.
    bool ok = text.size() >= 2 && text.size() <= 9 && text[0] == '.';
    for (size_t i = 1; ok && i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    return ok ? extension : AString(".PS");
}

// ---------------------------------------------------------------- embedded bytes

APostScriptBytes::APostScriptBytes(std::vector<uint8_t> bytes, const AString& extension)
    : m_bytes(std::move(bytes)), m_extension(sanitizePostScriptExtension(extension))
{
    // The bytes stay usable when no temporary file can be made or written; file() is then empty,
    // which callers have to check before taking it as their path.
    AFilePath file = AFilePath::makeTempPath("vxps", m_extension.c_str());
    if (file.IsEmpty())
        return;
    if (writeBytes(file, m_bytes))
        m_file = file;
    else
        ::unlink(file.hostPath().c_str());
}

APostScriptBytes::~APostScriptBytes()
{
    // Runs when the last figure sharing these bytes lets go of them, so a path taken from file()
    // is good only while a reference is held.
    if (!m_file.IsEmpty())
        ::unlink(m_file.hostPath().c_str());
}

std::shared_ptr<APostScriptBytes> APostScriptBytes::fromFile(const AFilePath& file)
{
    std::vector<uint8_t> bytes;
    // Null means that the file could not be read; an empty file still gives an object.
    if (!readBytes(file, bytes))
        return nullptr;
    AString extension = extensionOf(file);
    if (extension.IsEmpty())
        extension = ".PS";
    return std::make_shared<APostScriptBytes>(std::move(bytes), extension);
}

// ---------------------------------------------------------------- services

APostScriptServices& APostScriptServices::get()
{
    // With nothing installed, or after install(nullptr), the built-in services answer.
    return s_services ? *s_services : s_defaultServices;
}

void APostScriptServices::install(APostScriptServices* services)
{
    s_services = services;
}

namespace
{

// A 24-bit RGB bitmap of the raster at 72 dots per inch, or null.
AObject* bitmapOf(const ARasterRGB& raster)
{
    // Held by the unique_ptr until the ABitmap takes it over, so the failure path below frees it.
    auto engine = std::make_unique<HTOBitmap>();
    HTOBitmapInfo info;
    info.width = raster.width;
    info.height = raster.height;
    info.bitsPerPixel = 24;
    info.colorKind = 4;
    info.colorSubKind = 1;
    // The two calls report success differently, kDone and 0. The row length passed is width times
    // 3, so the raster rows must be packed without padding.
    if (engine->createBiBmp(info) != HTOBitmap::kDone ||
        engine->setBits(0, 0, raster.width, raster.height, raster.rgb.data(), size_t(raster.width) * 3) != 0)
        return nullptr;
    return new ABitmap(engine.release(), 72.0, 72.0);
}

} // namespace

AObject* APostScriptServices::importPreview(const AFilePath& file, int format, ADocument*, double frameWidth,
                                            double frameHeight)
{
    // TIFF sections decode through libtiff, WMF sections play through libwmf at the frame's size.
    auto pixels = [](double inches) {
        // Inches to whole pixels at 72 per inch: 8.5 gives 612, and 0.001 gives 0.072, rounded up
        // to 1. The clamp comes before the cast, so huge sizes end at 32767 instead of overflowing
        // int, and a size that is not finite becomes 1.
        return std::isfinite(inches) ? int(std::clamp(std::ceil(std::fabs(inches) * 72.0), 1.0, 32767.0)) : 1;
    };
    ARasterRGB raster;
    // Formats other than 2 and 4 count as unreadable and give null. The frame size matters for WMF
    // alone.
    const bool read = format == 4   ? vxReadTiffRaster(file.hostPath(), raster)
                      : format == 2 ? vxReadWmfRaster(file.hostPath(), raster, nullptr, 72.0,
                                                      pixels(frameWidth), pixels(frameHeight))
                                    : false;
    return read ? bitmapOf(raster) : nullptr;
}

AObject* APostScriptServices::importPage(const AFilePath& file, int page, ADocument*, const AString&)
{
    // Ghostscript renders the page as a picture (not as editable objects); without it, nothing.
    AGhostscriptRequest request;
    request.file = file.hostPath();
    request.page = page;
    request.eps = APostScript::isEPS(file) != 0;
    // Has to match the resolution bitmapOf gives the bitmap; otherwise the picture's size in
    // inches would differ from the page's.
    request.dpi = 72.0;
    ARasterRGB raster;
    if (!vxRenderPostScriptPage(request, raster))
        return nullptr;
    return bitmapOf(raster);
}

int APostScriptServices::chooseFile(AFilePath&, const AString&)
{
    // Without the application's file choice no file can be chosen: the relink is declined.
    return 0;
}

// ---------------------------------------------------------------- the figure

APostScript::APostScript()
{
    init();
}

APostScript::APostScript(const AFilePath& file, const AQuickMatrix& m, double width, double height,
                         const AFRect& pageBox, int page, int rasterisePreview, IMAGE_LOC storage,
                         const AString& filterName)
    : m_filePath(file), m_pageWidth(std::fabs(width)), m_pageHeight(std::fabs(height)), m_pageBox(pageBox),
      m_pageNum(std::max(page, 0)), m_storage(storage), m_rasterisePreview(rasterisePreview),
      m_filterName(filterName)
{
    init();
    // Applied after init(), on members that the initialiser list has already filled.
    setMatrix(&m);
    if (m_storage == IMAGE_EMBEDDED) {
        m_embedded = APostScriptBytes::fromFile(file);
        // From here on the figure reads the temporary copy. If that copy could not be written, the
        // given path stays in use.
        if (m_embedded && !m_embedded->file().IsEmpty())
            m_filePath = m_embedded->file();
    }
}

APostScript::~APostScript()
{
    deletePreview();
}

void APostScript::init()
{
    setDefaultName(1);
    m_flags &= ~uint32_t(0x00040000u | 0x00000100u);
}

void APostScript::deletePreview()
{
    // The figure owns its preview. The pointer is cleared because the destructor and later loads
    // call this again.
    delete m_preview;
    m_preview = nullptr;
}

int APostScript::canLoad()
{
    // A rendered preview is enough by itself, so such a figure stays loadable after its file has
    // gone.
    if (m_previewState == kPreviewRasterised)
        return m_preview ? 1 : 0;
    return isRegularFile(m_filePath) ? 1 : 0;
}

int APostScript::isEPS(const AFilePath& file)
{
    DSCInfoPtr info(DSCScanFile(file.hostPath().c_str()));
    // A file the scanner gives no result for counts as not EPS.
    return info && info->isEPSF ? 1 : 0;
}

int APostScript::isSinglePagePS(const AFilePath& file)
{
    DSCInfoPtr info(DSCScanFile(file.hostPath().c_str()));
    return info && !info->isEPSF && info->pages == 1 ? 1 : 0;
}

int APostScript::hasPreview(const AFilePath& file)
{
    ADosEpsHeader header;
    // Looks at the header alone and does not compare the section with the file's size, so
    // extractEpsPreview can still fail after a 1.
    return readDosEpsHeader(file, header) && header.previewFormat() != 0 && header.previewLength() > 0 ? 1
                                                                                                       : 0;
}

int APostScript::createAPSfromPS(AFilePath& file, AObList& out, int rasterisePreview, IMAGE_LOC storage,
                                 const AString& filterName)
{
    // Makes one figure for each page and appends them to `out`; the return value is their number,
    // with 0 for a file that is missing or cannot be scanned or read.
    if (!isRegularFile(file))
        return 0;
    DSCInfoPtr info(DSCScanFile(file.hostPath().c_str()));
    if (!info)
        return 0;
    const double* bb = info->boundingBox;
    // Used when the bounding box is missing or degenerate. A box of 0 0 612 792 gives the same 8.5
    // by 11 after division by 72.
    double width = 8.5, height = 11.0;
    // Extents taken in magnitude: a box given upside down still has the page's size.
    const double dx = std::fabs(bb[2] - bb[0]), dy = std::fabs(bb[3] - bb[1]);
    if (std::isfinite(dx) && std::isfinite(dy) && dx >= 1e-5 && dy >= 1e-5) {
        width = dx / 72.0;
        height = dy / 72.0;
    }
    // A file that declares no pages still gives one figure, and kMaxPages bounds the number of
    // objects made.
    const int count = std::clamp<int>(info->pages, 1, kMaxPages);
    const AFRect box(bb[0], bb[1], bb[2], bb[3]);
    std::shared_ptr<APostScriptBytes> bytes;
    if (storage == IMAGE_EMBEDDED) {
        // Read once, before the loop, so that all pages share one copy of the bytes and one
        // temporary file.
        bytes = APostScriptBytes::fromFile(file);
        if (!bytes)
            return 0;
    }
    int made = 0;
    for (int page = 0; page < count; ++page) {
        // Built as linked with an empty path on purpose: with IMAGE_EMBEDDED the constructor would
        // read the file again for each page. Storage and path are set right after. Page numbers
        // start at 0.
        auto* object = new APostScript(AFilePath(), AQuickMatrix(), width, height, box, page,
                                       rasterisePreview, IMAGE_LINKED, filterName);
        object->m_storage = storage;
        if (bytes) {
            object->m_embedded = bytes;
            object->m_filePath = bytes->file();
        } else {
            object->m_filePath = file;
        }
        out.AddTail(object);
        ++made;
    }
    return made;
}

int APostScript::relinkFile(AFilePath& file)
{
    AString text;
    text.Format(loadText(IDS_PS_MISSING).c_str(), file.c_str());
    if (vxMessageBox(text.c_str(), "", MB_YESNO) != IDYES)
        return 0;
    // Works on a copy, so the caller's path changes only after a regular file has been chosen.
    // Answering no, cancelling or picking something else leaves it as it was.
    AFilePath chosen = file;
    if (!APostScriptServices::get().chooseFile(chosen, loadText(IDS_PS_SELECT)) || !isRegularFile(chosen))
        return 0;
    file = chosen;
    return 1;
}

int APostScript::relink()
{
    // One refusal is remembered for this figure; without that, later loads would bring up the same
    // question again.
    if (m_relinkDeclined)
        return 0;
    if (relinkFile(m_filePath))
        return 1;
    m_relinkDeclined = true;
    return 0;
}

AObject* APostScript::loadPSObjects(AFilePath& file, int page, ADocument* doc, const AString& filterName)
{
    // As a static method it has no figure to remember a refusal in, so a missing file leads to the
    // question on each call.
    if (!isRegularFile(file) && !relinkFile(file))
        return nullptr;
    return APostScriptServices::get().importPage(file, page, doc, filterName);
}

AObject* APostScript::getAllObjects()
{
    // An embedded figure never asks for a file, since its path is just a temporary copy the user
    // would not know.
    if (!isRegularFile(m_filePath) && (m_storage == IMAGE_EMBEDDED || !relink()))
        return nullptr;
    AObject* objects =
        APostScriptServices::get().importPage(m_filePath, m_pageNum, getDocument(), m_filterName);
    if (!objects)
        return nullptr;
    AFRect box;
    objects->getBoundingBox(&box);
    // Centres the page on the origin, where the figure's frame lies before its matrix is applied.
    // A box from (0, 0) to (8, 10) moves by (-4, -5). Doing this after applyMatrix would lose the
    // figure's position.
    objects->move(-(box.left + box.right) / 2, -(box.top + box.bottom) / 2);
    AQuickMatrix m;
    getMatrix(&m);
    objects->applyMatrix(m);
    return objects;
}

void APostScript::fitPreview()
{
    if (!m_preview)
        return;
    AFRect box;
    m_preview->getBoundingBox(&box);
    // Centring comes before scaling, because the scale is about the origin and would otherwise
    // shift the picture. A box 4.25 wide on a page of 8.5 is scaled by 2; width and height are
    // fitted separately, so proportions follow the frame.
    m_preview->move(-(box.left + box.right) / 2, -(box.top + box.bottom) / 2);
    const double w = std::fabs(box.right - box.left), h = std::fabs(box.bottom - box.top);
    // A picture with almost no width or height is centred but not scaled, which keeps the
    // divisions finite.
    if (w >= 1e-5 && h >= 1e-5)
        m_preview->scale(AFPoint(0, 0), m_pageWidth / w, m_pageHeight / h);
}

void APostScript::loadPreview(ADocument* doc)
{
    // Set before anything is tried, so each early return leaves the state as tried without success
    // and draw does not load again at every repaint.
    m_previewState = kPreviewNone;
    deletePreview();
    AFilePath previewFile;
    int format = 0;
    if (isRegularFile(m_filePath) && extractEpsPreview(m_filePath, previewFile, format)) {
        // The picture is decoded completely before the extracted file is deleted below. If
        // decoding fails, the page rendering further down still gets its turn.
        AObject* picture =
            APostScriptServices::get().importPreview(previewFile, format, doc, m_pageWidth, m_pageHeight);
        ::unlink(previewFile.hostPath().c_str());
        if (picture) {
            m_preview = picture;
            m_previewState = kPreviewFromSection;
            fitPreview();
            return;
        }
    }
    // Rendering the page is optional; without the flag the figure falls back to the wireframe.
    if (!m_rasterisePreview)
        return;
    // As in getAllObjects, only a linked figure may ask for its file, and a refusal ends the
    // attempt.
    if (!isRegularFile(m_filePath) && (m_storage == IMAGE_EMBEDDED || !relink()))
        return;
    AObject* objects = APostScriptServices::get().importPage(m_filePath, m_pageNum, doc, m_filterName);
    if (!objects)
        return;
    m_previewState = kPreviewRasterised;
    // The page comes in as a picture; the services give it already rasterised or as objects that
    // draw as they stand.
    m_preview = objects;
    fitPreview();
    updateBoundingBox();
}

int APostScript::embeddedToLinked(AFilePath& target)
{
    if (m_storage != IMAGE_EMBEDDED || !m_embedded)
        return 0;
    FilePtr f(std::fopen(target.hostPath().c_str(), "wb"));
    const auto& bytes = m_embedded->bytes();
    // The close is reached only when the write succeeded, so its result covers the whole file;
    // after a short write the FilePtr closes the stream instead.
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) ||
        std::fclose(f.release()) != 0)
        return 0;
    // The figure switches over only once the new file is complete, so a failed write leaves it
    // embedded. Dropping the bytes comes last; their temporary file disappears when no other
    // figure shares them.
    m_filePath = target;
    m_storage = IMAGE_LINKED;
    m_embedded.reset();
    return 1;
}

int APostScript::linkedToEmbedded()
{
    if (m_storage != IMAGE_LINKED)
        return 0;
    std::shared_ptr<APostScriptBytes> bytes = APostScriptBytes::fromFile(m_filePath);
    if (!bytes)
        return 0;
    // Reached only with the bytes in memory, so a linked file that cannot be read leaves the
    // figure linked and its path intact.
    m_embedded = bytes;
    if (!bytes->file().IsEmpty())
        m_filePath = bytes->file();
    m_storage = IMAGE_EMBEDDED;
    return 1;
}

AString APostScript::getInfoString() const
{
    AString text = AObject::getInfoString();
    text += " (";
    // An embedded figure shows a label, because its path names just a temporary file.
    text += m_storage == IMAGE_LINKED ? m_filePath.GetFileName() : loadText(IDS_EMBEDDED);
    text += ")";
    return text;
}

void APostScript::getCornerPoints(AFPoint corners[4], double d, const AQuickMatrix* extra) const
{
    // d insets the frame on all sides. For a page of 8 by 6 and d = 0.5 the corners before the
    // matrix are (-3.5, -2.5), (-3.5, 2.5), (3.5, 2.5) and (3.5, -2.5). Neighbours in the array
    // are neighbours on the outline, which drawing, insideQuad and the edge loops rely on.
    const double w = m_pageWidth / 2, h = m_pageHeight / 2;
    corners[0] = AFPoint(d - w, d - h);
    corners[1] = AFPoint(d - w, h - d);
    corners[2] = AFPoint(w - d, h - d);
    corners[3] = AFPoint(w - d, d - h);
    AQuickMatrix m;
    getMatrix(&m);
    for (int i = 0; i < 4; ++i) {
        corners[i] = m.transform(corners[i]);
        // Applied after the figure's own matrix; the other way round, a caller's shift would
        // itself be rotated or scaled by the figure.
        if (extra)
            corners[i] = extra->transform(corners[i]);
    }
}

void APostScript::updateBoundingBox()
{
    // Taken from the transformed corners, so a turned figure gets a larger box: a page of 2 by 2
    // turned by 45 degrees reaches about 1.414 from its centre on each side.
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    AFRect box(c[0], c[0]);
    for (const AFPoint& p : c) {
        box.left = std::min(box.left, p.x);
        box.right = std::max(box.right, p.x);
        box.top = std::min(box.top, p.y);
        box.bottom = std::max(box.bottom, p.y);
    }
    setCachedBoxes(box, box);
    m_flags |= OF_BBOX_VALID;
}

int APostScript::deepCopy(const ARoot& src)
{
    const int ok = AFigure::deepCopy(src);
    const auto* other = dynamic_cast<const APostScript*>(&src);
    // Copying onto itself has to stop here, since the next step would delete the preview that is
    // about to be duplicated.
    if (!other || other == this)
        return ok;
    deletePreview();
    if (other->m_preview)
        m_preview = dynamic_cast<AObject*>(other->m_preview->duplicate());
    m_filePath = other->m_filePath;
    // If the source had tried to load a preview and no duplicate came about, the copy is marked as
    // not tried, so its next draw loads one. A source already in kPreviewNone passes that on, and
    // the copy does not retry.
    m_previewState =
        m_preview || other->m_previewState == kPreviewNone ? other->m_previewState : kPreviewNotTried;
    m_pageWidth = other->m_pageWidth;
    m_pageHeight = other->m_pageHeight;
    m_pageBox = other->m_pageBox;
    m_pageNum = other->m_pageNum;
    m_storage = other->m_storage;
    m_rasterisePreview = other->m_rasterisePreview;
    m_filterName = other->m_filterName;
    // The bytes are shared, not duplicated, so the temporary file named by m_filePath lives as
    // long as any of the sharers.
    m_embedded = other->m_embedded;
    m_relinkDeclined = other->m_relinkDeclined;
    return ok;
}

int APostScript::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (!AFigure::vextoSerialize(ar.Tag(0))) {
        // The block is closed even when the base part fails, so the tags stay balanced.
        ar.TagEnd();
        return 0;
    }
    if (ar.IsStoring()) {
        // Stored as 1 for linked and 0 for embedded, independent of the enum's own values; loading
        // translates back.
        ar.Tag(1) << uint8_t(m_storage == IMAGE_LINKED ? 1 : 0);
        ar.Tag(2) << m_pageWidth;
        ar.Tag(3) << m_pageHeight;
        ar.Tag(8) << m_pageBox;
        ar.Tag(4) << uint32_t(m_pageNum);
        if (m_storage == IMAGE_LINKED) {
            ar.Tag(5) << m_filePath;
        } else {
            // The bytes are in memory; without them the save fails rather than lose the file.
            if (!m_embedded)
                throw AArchiveException(AArchiveException::generic, AString(),
                                        "placed PostScript: the embedded file's bytes are missing");
            const auto& bytes = m_embedded->bytes();
            // The length is stored in 32 bits, so a larger size is refused before the cast below
            // could cut it.
            if (bytes.size() > std::numeric_limits<uint32_t>::max())
                throw AArchiveException(AArchiveException::generic, AString(),
                                        "placed PostScript: the embedded file is larger than 4 GiB");
            ar.Tag(6) << m_embedded->extension();
            AArchive& field = ar.Tag(7);
            field << uint32_t(bytes.size());
            // Written in pieces of up to 1024 bytes after the length; an empty file writes the
            // length 0 and nothing more.
            for (size_t at = 0; at < bytes.size(); at += 1024)
                field.Write(bytes.data() + at, std::min<size_t>(1024, bytes.size() - at));
        }
        ar.Tag(9) << uint32_t(m_rasterisePreview);
        ar.Tag(10) << m_filterName;
        ar.TagEnd();
        return 1;
    }

    // The old preview belongs to the previous content and goes before any field is replaced.
    deletePreview();
    m_previewState = kPreviewNotTried;
    // The locals start from the present values and are checked before they reach the members.
    uint8_t storage = m_storage == IMAGE_LINKED ? 1 : 0;
    ar.Tag(1) >> storage;
    if (storage > 1)
        damaged("unknown storage kind");
    m_storage = storage ? IMAGE_LINKED : IMAGE_EMBEDDED;
    double width = m_pageWidth, height = m_pageHeight;
    ar.Tag(2) >> width;
    ar.Tag(3) >> height;
    // Tested before fabs, which would let infinity and NaN through into the corner computation.
    if (!std::isfinite(width) || !std::isfinite(height))
        damaged("page size is not finite");
    m_pageWidth = std::fabs(width);
    m_pageHeight = std::fabs(height);
    ar.Tag(8) >> m_pageBox;
    uint32_t page = uint32_t(m_pageNum);
    ar.Tag(4) >> page;
    // Compared as unsigned before the cast, so a large stored value cannot turn into a negative
    // page number.
    if (page > uint32_t(std::numeric_limits<int>::max()))
        damaged("page number out of range");
    m_pageNum = int(page);
    if (m_storage == IMAGE_LINKED) {
        m_embedded.reset();
        ar.Tag(5) >> m_filePath;
    } else {
        AString extension(".PS");
        ar.Tag(6) >> extension;
        std::vector<uint8_t> bytes;
        // Without this tag the byte list stays empty, and an empty embedded file is set up.
        if (ar.GetTag(7)) {
            AArchive& field = ar.Tag(7);
            uint32_t count = 0;
            field >> count;
            // A count past the field is a damaged file, checked before anything is allocated.
            if (count > field.remaining())
                throw AArchiveException(AArchiveException::endOfFile, AString(),
                                        "placed PostScript: the embedded file is cut short");
            bytes.resize(count);
            if (count)
                field.Read(bytes.data(), count);
        }
        // Creates a new temporary file for the loaded bytes, and the path follows it; a path from
        // an earlier session is never stored for embedded figures.
        m_embedded = std::make_shared<APostScriptBytes>(std::move(bytes), extension);
        m_filePath = m_embedded->file();
    }
    uint32_t rasterise = uint32_t(m_rasterisePreview);
    ar.Tag(9) >> rasterise;
    m_rasterisePreview = rasterise ? 1 : 0;
    ar.Tag(10) >> m_filterName;
    ar.TagEnd();

    // A missing linked file: the user may locate it; declined, the object keeps its stored path
    // and shows the wireframe (the rest of the document loads).
    if (m_storage == IMAGE_LINKED && !isRegularFile(m_filePath))
        relink();
    // Needs storage, path, page and size in place, so it comes after all fields. A refusal above
    // is remembered in m_relinkDeclined, so the loader does not ask a second time.
    loadPreview(static_cast<ADocument*>(ar.m_pDocument));
    // Cleared after loadPreview, which may have marked the box as valid.
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

AResult* APostScript::getNewResult()
{
    // The copy placed in the result would otherwise build a result of its own, and so on without
    // end.
    if (m_resultCopy)
        return nullptr;
    AFPoint c[4];
    // Taken with the figure's matrix but no drawing matrix, so the clip frame lies in the same
    // coordinates as the copy.
    getCornerPoints(c, 0, nullptr);
    // The frame takes copies of the object's pen and fill, else of a black hairline and a black
    // fill.
    const APen hairline(AColor(0, 0, 0), 0.0, 0, 2, 1, 4.0f);
    const ASolidBrush black(AColor(0, 0, 0), nullptr);
    APen* pen = getPen() ? getPen() : const_cast<APen*>(&hairline);
    const ABrush* brush = getBrush() ? getBrush() : &black;
    auto* frame = new APath(pen, brush, c[0]);
    for (int i = 1; i < 4; ++i)
        frame->appendLine(c[i], 1);
    frame->appendLine(c[0], 1);
    auto* copy = new APostScript();
    copy->deepCopy(*this);
    // deepCopy does not carry this mark over, so it has to be set on the copy by hand.
    copy->m_resultCopy = true;
    auto* mask = new AMask();
    // The copy goes in first and the frame second; both boxes feed the mask's box, which is
    // updated before the result's.
    mask->insertChild(copy, nullptr, 0);
    mask->insertChild(frame, nullptr, 0);
    mask->updateBoundingBox();
    auto* result = new AResult(this, 1);
    result->AddTail(mask);
    result->updateBoundingBox();
    return result;
}

void APostScript::drawWireframe(ADevice* device, ADrawInfo* info, const AQuickMatrix* extra)
{
    AFPoint c[4];
    // Draws outline and both diagonals in two strokes: the first goes round the frame and on from
    // corner 0 to corner 2, the second joins corners 1 and 3. The device must not be null; draw
    // has checked that.
    getCornerPoints(c, 0, extra);
    const AColor black(0, 0, 0);
    device->DrawStart(&black, nullptr);
    device->MoveTo(c[0]);
    device->LineTo(c[1], 0);
    device->LineTo(c[2], 0);
    device->LineTo(c[3], 0);
    device->LineTo(c[0], 0);
    device->LineTo(c[2], 0);
    device->DrawEnd(info);
    device->DrawStart(&black, nullptr);
    device->MoveTo(c[1]);
    device->LineTo(c[3], 0);
    device->DrawEnd(info);
}

int APostScript::draw(ADevice* device, ADrawInfo* info)
{
    // A hidden figure or a missing device counts as handled and returns 1.
    if (!device || getObjectFlags(OF_HIDDEN))
        return 1;
    const AQuickMatrix* extra = info ? info->getMatrix() : nullptr;
    if (info && info->getInvalidRect()) {
        AFRect box;
        getBoundingBox(&box, extra);
        const AFRect& area = *info->getInvalidRect();
        const double l = std::max(box.left, area.left), r = std::min(box.right, area.right);
        const double t = std::max(box.top, area.top), b = std::min(box.bottom, area.bottom);
        // The box is taken under the drawing matrix, like the invalid rectangle. The overlap must
        // have area, so boxes that merely share an edge are not drawn; written as a negation, a
        // NaN also ends here.
        if (!(l < r && t < b))
            return 1;
    }
    const unsigned mode = info ? info->getDrawMode() : ADrawInfo::kModeNormal;
    AFPoint c[4];
    switch (mode) {
    case 1: {
        // Loading is put off until the preview is first needed. loadPreview moves the state on
        // from kPreviewNotTried, so this happens once, not at each repaint.
        if (m_previewState == kPreviewNotTried)
            loadPreview(getDocument());
        if (!m_preview) {
            drawWireframe(device, info, extra);
            return 1;
        }
        // The preview lives in the frame's own coordinates: it draws under the figure's matrix
        // followed by the caller's, in a copy of the draw info (the preview is never moved).
        AQuickMatrix composed;
        getMatrix(&composed);
        if (extra)
            composed = composed * *extra;
        // `local` is given the address of `composed`, so both have to live until the preview's
        // draw returns.
        ADrawInfo local = info ? ADrawInfo(*info) : ADrawInfo(ADrawInfo::kModeNormal, nullptr, 0);
        local.setMatrix(&composed);
        // The overlap was already tested above for the whole frame, so the preview is drawn
        // without a second test.
        local.setInvalidRect(nullptr);
        return m_preview->draw(device, &local);
    }
    case 2:
        drawWireframe(device, info, extra);
        return 1;
    // A black fill of the frame's shape, without an outline.
    case 4: {
        getCornerPoints(c, 0, extra);
        const AColor black(0, 0, 0);
        device->DrawStart(nullptr, &black);
        device->MoveTo(c[0]);
        for (int i = 1; i < 4; ++i)
            device->LineTo(c[i], 0);
        device->DrawEnd(info);
        return 1;
    }
    case 8: {
        getCornerPoints(c, 0, extra);
        // Next to the third corner, a tenth of the way towards the fourth.
        const AFPoint p{0.9 * c[2].x + 0.1 * c[3].x, 0.9 * c[2].y + 0.1 * c[3].y};
        // A locked figure shows an icon at the same place instead of the handle.
        if (!isLocked()) {
            device->DrawToolHandle(p, ADevice::HANDLE_STATE(2), ADevice::eHandleCircle,
                                   ADevice::eHandleSmall);
        } else {
            device->DrawStart(nullptr, nullptr, nullptr, 1);
            device->DrawIcon(p, 1008, ADevice::eHandleNormal);
            device->DrawEnd(nullptr);
        }
        return 1;
    }
    default: {
        APen* pen = getPen();
        ABrush* brush = getBrush();
        AColor* penColor = nullptr;
        AColor* brushColor = nullptr;
        // Stands in when the caller passes no draw info, since getDrawPenAndBrush takes a
        // reference. That call receives pen, brush and both colours, and DrawStart uses them as it
        // leaves them.
        const ADrawInfo plain(ADrawInfo::kModeNormal, nullptr, 0);
        getDrawPenAndBrush(info ? *info : plain, pen, brush, penColor, brushColor);
        device->DrawStart(pen, brush, penColor, brushColor, 1);
        getCornerPoints(c, 0, extra);
        device->MoveTo(c[0]);
        for (int i = 1; i < 4; ++i)
            device->LineTo(c[i], 0);
        device->LineTo(c[0], 0);
        device->DrawEnd(info);
        return 1;
    }
    }
}

int APostScript::hitTest(const AFPoint& p, unsigned flags, double tolerance)
{
    if (getObjectFlags(OF_HIDDEN))
        return 0;
    AFRect box;
    getBoundingBox(&box);
    // A cheap rejection before the exact tests, using the box grown by the tolerance. The right
    // and bottom limits are exclusive.
    if (p.x < box.left - tolerance || p.x >= box.right + tolerance || p.y < box.top - tolerance ||
        p.y >= box.bottom + tolerance)
        return 0;
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    // Bit 0x1 asks for the inside and bit 0x2 for the outline. The inside test takes no tolerance,
    // so a point just outside the frame is found through the outline bit alone; with neither bit
    // set nothing hits.
    if ((flags & 0x1) && insideQuad(c, p))
        return 1;
    if (flags & 0x2)
        for (int i = 0; i < 4; ++i)
            if (segmentDistance2(c[i], c[(i + 1) % 4], p) <= tolerance * tolerance)
                return 1;
    return 0;
}

int APostScript::hitTest(const AFRect& rect, unsigned, double tolerance)
{
    if (getObjectFlags(OF_HIDDEN))
        return 0;
    AFRect box;
    getBoundingBox(&box);
    // A selection may be dragged in any direction, so the sides are put in order first; the
    // clipping test needs left below right and top below bottom.
    const AFRect r(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                   std::max(rect.left, rect.right), std::max(rect.top, rect.bottom));
    const double l = std::max(box.left - tolerance, r.left), rr = std::min(box.right + tolerance, r.right);
    const double t = std::max(box.top - tolerance, r.top), b = std::min(box.bottom + tolerance, r.bottom);
    // An overlap without width or height still goes on to the exact tests, so thin rectangles can
    // hit. Boxes that share a single point are rejected.
    if (l > rr || t > b || (l == rr && t == b))
        return 0;
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    const AFRect grown(r.left - tolerance, r.top - tolerance, r.right + tolerance, r.bottom + tolerance);
    // Covers a rectangle crossing the outline and one that encloses the whole frame, since the
    // edges then lie inside it.
    for (int i = 0; i < 4; ++i)
        if (segmentMeetsRect(c[i], c[(i + 1) % 4], grown))
            return 1;
    // The rectangle wholly inside the frame.
    return insideQuad(c, AFPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)) ? 1 : 0;
}
