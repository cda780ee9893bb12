/*
 * Implements a document figure that shows a raster image, together with its undo records,
 * selection marquee, colour settings and storage. Pixels start in m_base, each operation adds a
 * result raster, and almost all readers go through getFinalHTOBmp, which yields the result of the
 * last operation or else the base. A matrix maps pixel coordinates to document coordinates, and
 * drawing, hit testing and marquee work all pass through it or its inverse. The on... methods wrap
 * a plain change with undo recording and change reports, while the plain methods only do the
 * change. Pending raster operations are flushed before pixels are copied, stored or edited.
 * Marquee animation is shared by the whole class: one bitmap at a time is animated, driven by the
 * host's timer.
 */
#include "tavion/figures/ABitmap.h"

#include "color/Orbecka.h"
#include "gdi/CDC.h"
#include "linux/AUserAgent.h"
#include "tavion/figures/ABitmapOp.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AShellServices.h"
#include "tevral/TOF_ROOT.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

VX_IMPLEMENT_PERSISTENT(ABitmap)
VX_IMPLEMENT_CLASSNAME(AUROP_SetBmpDPI)
VX_IMPLEMENT_CLASSNAME(AUROP_ChangeMarquee)

namespace
{

// The numbers are the ids used by the message and label calls further down. Texts with %s are
// filled in through formatted(), so a changed text must keep the same placeholders in the same
// order.
const AStringTable s_bitmapStrings(
    "Tavion.bitmap",
    {{2059, "Object/Bitmap"},
     {10766, "Embedded"},
     {11494, "This operation failed!"},
     {11495,
      "This operation failed! Perhaps the disk is full. Please check both TEMP and destination directories."},
     {2028, "Don't know how to import linked bitmap %s"},
     {2029, "Bitmap %s cannot be found.  Please locate it."},
     {2048, "Write file %s to disk."},
     {2049, "Embed file in document."},
     {2045, "Image must be at least %d pixels wide and high."},
     {2033, "Rasterizing"}});

// Guards each resolution before it is stored or divided by. Zero, negative values, infinities and
// NaN all fail, since scaleMatrixByDPI and setDPI would otherwise put an infinite or meaningless
// scale into the figure's matrix.
bool goodDPI(double v)
{
    return std::isfinite(v) && v > 0;
}

// The class-wide animation state.
ABitmap* s_animated = nullptr;
// Only its parity selects the pens in marqueeTick. It belongs to the class, so it carries on
// counting when the animation moves to another bitmap.
int s_frame = 0;

} // namespace

// Returns 0 without showing a box when the id has no text. Callers compare the answer with IDOK,
// so a missing text counts as not agreed.
int AfxMessageBoxFromID(unsigned id, unsigned style)
{
    AString text;
    if (!AStringTable::loadString(id, text))
        return 0;
    return AUserAgent::current().messageBox(text.c_str(), "", style);
}

// ---------------------------------------------------------------- construction

ABitmap::ABitmap()
{
    initBitmap();
}

ABitmap::ABitmap(HTOBitmap* raster, double xDPI, double yDPI)
{
    initBitmap();
    // The bitmap becomes the owner of the raster and deletes it in the destructor or when another
    // raster takes its place.
    m_base = raster;
    // An unusable resolution falls back to 72 per axis, each axis on its own: (300, 0) gives 300
    // by 72.
    m_xDPI = goodDPI(xDPI) ? xDPI : 72.0;
    m_yDPI = goodDPI(yDPI) ? yDPI : 72.0;
    scaleMatrixByDPI();
    updateBoundingBox();
}

// Sets the members to their empty state before a raster is attached. The resolution of 1.0 is a
// neutral divisor, and a rendering intent of -1 lies outside the accepted 0 to 4, which makes
// getICCProfileInfo take the document's intent instead.
void ABitmap::initBitmap()
{
    m_base = nullptr;
    m_operations = nullptr;
    m_imageLoc = kEmbedded;
    m_accessLocked = 0;
    m_marquee = m_clippedMarquee = nullptr;
    m_xDPI = m_yDPI = 1.0;
    setObjectCaps(0x100, 0);
    setDefaultName(1);
    setObjectCaps(0x40000, 0);
    m_colorManagementOn = 1;
    m_inputProfile.Empty();
    m_renderingIntent = -1;
}

ABitmap::~ABitmap()
{
    // Must come before the marquees are deleted: marqueeTick reaches the bitmap through
    // s_animated, which would otherwise point to a destroyed object on the next timer tick.
    if (s_animated == this)
        AnimateMarquee(0);
    delete m_base;
    // The list stores plain pointers, so the operations still in it are deleted here one by one.
    // An operation taken out by removeBitmapOp is no longer reached by this loop.
    if (m_operations) {
        for (POSITION pos = m_operations->GetHeadPosition(); pos;)
            delete static_cast<ABitmapOp*>(m_operations->GetNext(pos));
        delete m_operations;
    }
    delete m_marquee;
    delete m_clippedMarquee;
}

// Turns the present matrix into one that takes pixels to document units, and flips the vertical
// axis because raster rows run downwards. From an identity matrix at 72 DPI, a becomes 1/72 and d
// becomes -1/72. It works on the matrix as it stands, so a second call would scale again and undo
// the flip; it has to meet an unscaled matrix.
void ABitmap::scaleMatrixByDPI()
{
    AQuickMatrix& m = matrixRef();
    m.a /= m_xDPI;
    m.d = -(m.d / m_yDPI);
}

AQuickMatrix ABitmap::figureMatrix() const
{
    AQuickMatrix m;
    getMatrix(&m);
    return m;
}

bool ABitmap::createBitmap(int width, int height, double xDPI, double yDPI, unsigned char bpp,
                           unsigned char subKind, unsigned char kind, int paletteCount, const ST_RGB* palette)
{
    if (!goodDPI(xDPI) || !goodDPI(yDPI))
        return false;
    HTOBitmapInfo info;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bpp;
    info.colorKind = kind;
    info.colorSubKind = subKind;
    info.paletteCount = paletteCount;
    // The new raster is completed before anything in the figure changes, so a failed creation
    // leaves the old raster, resolution and matrix as they were.
    auto* raster = new HTOBitmap();
    if (raster->createBiBmp(info, palette) < 0) {
        delete raster;
        return false;
    }
    m_xDPI = xDPI;
    m_yDPI = yDPI;
    delete m_base;
    m_base = raster;
    scaleMatrixByDPI();
    updateBoundingBox();
    return true;
}

// ---------------------------------------------------------------- accessors

HTOBitmap* ABitmap::getFinalHTOBmp() const
{
    // Operations form a chain in list order, so the tail holds the newest picture. An empty list
    // is treated like no list, which covers the state after the last operation was removed.
    if (m_operations && !m_operations->IsEmpty())
        return static_cast<ABitmapOp*>(m_operations->GetTail())->getResultBitmap();
    return m_base;
}

int ABitmap::getWidthInPixels() const
{
    HTOBitmap* r = getFinalHTOBmp();
    return r ? r->info().width : 0;
}

int ABitmap::getHeightInPixels() const
{
    HTOBitmap* r = getFinalHTOBmp();
    return r ? r->info().height : 0;
}

int ABitmap::getBitsPerPixel() const
{
    HTOBitmap* r = getFinalHTOBmp();
    return r ? r->info().bitsPerPixel : 0;
}

// Derives the model from two raster fields. Kinds 0 and 4 are split by the sub-kind, so kind 4
// with sub-kind 1 is CM_RGB and with sub-kind 2 is CM_CMYK; for kinds 1 to 3 the kind alone
// decides. An absent or uncreated raster gives CM_NONE.
ABitmap::COLOR_MODEL ABitmap::getColorModel() const
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated())
        return CM_NONE;
    const HTOBitmapInfo& info = r->info();
    switch (info.colorKind) {
    case 0:
    case 4:
        return info.colorSubKind == 1   ? CM_RGB
               : info.colorSubKind == 2 ? CM_CMYK
               : info.colorSubKind == 3 ? CM_OTHER
                                        : CM_NONE;
    case 1:
        return CM_TWO_LEVEL;
    case 2:
        return CM_GREY;
    case 3:
        return CM_PALETTE;
    default:
        return CM_NONE;
    }
}

// Adds to the model the distinction between RGB and CMYK palettes, which getICCProfileInfo needs
// to choose a profile. CM_OTHER has no matching space and ends as CS_NONE, so CopyTo24BitRGB
// refuses it.
ABitmap::COLOR_SPACE ABitmap::getColorSpace() const
{
    switch (getColorModel()) {
    case CM_RGB:
        return CS_RGB;
    case CM_TWO_LEVEL:
        return CS_TWO_LEVEL;
    case CM_GREY:
        return CS_GREY;
    case CM_CMYK:
        return CS_CMYK;
    default:
        break;
    }
    HTOBitmap* r = getFinalHTOBmp();
    if (r && r->isCreated() && r->info().colorKind == 3) {
        if (r->info().colorSubKind == 1)
            return CS_RGB_PALETTE;
        if (r->info().colorSubKind == 2)
            return CS_CMYK_PALETTE;
    }
    return CS_NONE;
}

// The caller must supply room for the whole table; storeEmbeddedImage passes 256 entries. Without
// a raster the count is 0, and count itself may be null.
void ABitmap::getColorTable(ST_RGB* out, unsigned* count) const
{
    HTOBitmap* r = getFinalHTOBmp();
    int n = 0;
    if (r)
        r->getColorTable(out, &n);
    if (count)
        *count = unsigned(n);
}

void ABitmap::lockAccess()
{
    // Access is prepared on whichever raster is final at this moment. The matching unlockAccess
    // looks the raster up again, so no operation may be added or removed between the two calls.
    if (HTOBitmap* r = getFinalHTOBmp())
        r->prepAccess();
    m_accessLocked = 1;
}

void ABitmap::unlockAccess()
{
    if (HTOBitmap* r = getFinalHTOBmp())
        r->endAccess();
    m_accessLocked = 0;
}

// ---------------------------------------------------------------- pixels

int ABitmap::readData(int row, uint8_t* buffer) const
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated())
        return 0;
    // The raster's calls report success as 0, while this class reports it as 1, hence the
    // comparison. The buffer needs bytesPerRow bytes, and the range is half open: row to row + 1
    // is a single row.
    return r->getBits(0, row, r->info().width, row + 1, buffer, size_t(r->info().bytesPerRow)) == 0 ? 1 : 0;
}

int ABitmap::writeData(int row, const uint8_t* buffer)
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated())
        return 0;
    return r->setBits(0, row, r->info().width, row + 1, buffer, size_t(r->info().bytesPerRow)) == 0 ? 1 : 0;
}

int ABitmap::readData(const ARect& rect, uint8_t* buffer) const
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated() || rect.IsRectEmpty())
        return 0;
    // Rows are packed for the rectangle's own width and not for the raster's, so the buffer needs
    // rowBytes(width, bitsPerPixel) times the height of the rectangle.
    const size_t stride = size_t(HTOBitmap::rowBytes(rect.Width(), r->info().bitsPerPixel));
    return r->getBits(rect.left, rect.top, rect.right, rect.bottom, buffer, stride) == 0 ? 1 : 0;
}

int ABitmap::writeData(const ARect& rect, const uint8_t* buffer, int rowLength)
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated() || rect.IsRectEmpty())
        return 0;
    // A negative rowLength means rows packed as readData leaves them. Any other value is the
    // distance in bytes between row starts, which lets the caller write from a wider buffer.
    const size_t stride =
        rowLength < 0 ? size_t(HTOBitmap::rowBytes(rect.Width(), r->info().bitsPerPixel)) : size_t(rowLength);
    return r->setBits(rect.left, rect.top, rect.right, rect.bottom, buffer, stride) == 0 ? 1 : 0;
}

int ABitmap::readRGB(const APoint& p, ST_RGB& out) const
{
    HTOBitmap* r = getFinalHTOBmp();
    return r && r->getPixelRGB(p.x, p.y, out) == 0 ? 1 : 0;
}

int ABitmap::readRGB(const ARect& rect, ST_RGB* out) const
{
    HTOBitmap* r = getFinalHTOBmp();
    // The whole rectangle is checked up front because the results of the single pixel reads below
    // are ignored. Right and bottom are exclusive, so they may equal the raster's width and
    // height.
    if (!r || !r->isCreated() || rect.IsRectEmpty() || rect.left < 0 || rect.top < 0 ||
        rect.right > r->info().width || rect.bottom > r->info().height)
        return 0;
    // Fills the output row by row, so it must hold width times height entries. For a rectangle 3
    // wide and 2 high that is 6 entries, and the pixel one right and one below the corner lands at
    // index 4.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            r->getPixelRGB(x, y, *out++);
    return 1;
}

int ABitmap::readCMYK(const APoint& p, ST_CMYK& out) const
{
    HTOBitmap* r = getFinalHTOBmp();
    return r && r->getPixelCMYK(p.x, p.y, out) == 0 ? 1 : 0;
}

int ABitmap::readCMYK(const ARect& rect, ST_CMYK* out) const
{
    HTOBitmap* r = getFinalHTOBmp();
    if (!r || !r->isCreated() || rect.IsRectEmpty() || rect.left < 0 || rect.top < 0 ||
        rect.right > r->info().width || rect.bottom > r->info().height)
        return 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            r->getPixelCMYK(x, y, *out++);
    return 1;
}

// Overwrites the final raster in place and records no undo step, unlike onDeleteContent, which
// puts the cleared picture in a new operation.
int ABitmap::clearBmp(uint8_t r, uint8_t g, uint8_t b)
{
    HTOBitmap* raster = getFinalHTOBmp();
    if (!raster || !raster->isCreated())
        return 0;
    return raster->clearBmp(r, g, b) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------- coordinates

AFPoint ABitmap::BmpToDoc(const APoint& p, const AQuickMatrix* m) const
{
    // A null matrix means the figure's own. Callers that draw with an extra matrix pass the
    // combined one, so both directions of the conversion agree.
    const AQuickMatrix mm = m ? *m : figureMatrix();
    return mm.transform(AFPoint{double(p.x), double(p.y)});
}

APoint ABitmap::DocToBmp(const AFPoint& p, const AQuickMatrix* m) const
{
    const AQuickMatrix mm = m ? *m : figureMatrix();
    AQuickMatrix inv;
    // A matrix without an inverse, such as one that flattens the figure to a line, yields pixel
    // (0, 0). The caller can't tell this from a real hit on that pixel.
    if (!mm.getInverse(inv))
        return {0, 0};
    const AFPoint q = inv.transform(p);
    auto toInt = [](double v) {
        // Rounding down gives the pixel that contains the point, also to the left of the raster:
        // 3.7 becomes 3 and -0.2 becomes -1, where truncation would give 0 and count as inside.
        v = std::floor(v);
        // Limits the value to the 32-bit range first, because converting an out-of-range double to
        // an integer is undefined in C++.
        v = std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                       double(std::numeric_limits<int32_t>::max()));
        return int32_t(v);
    };
    return {toInt(q.x), toInt(q.y)};
}

// All four corners are converted, since a rotated or flipped matrix can make any of them the
// extreme. With the usual vertical flip the raster's top row ends up with the larger y.
AFRect ABitmap::BmpToDoc(const ARect& r, const AQuickMatrix* m) const
{
    const AFPoint c[4] = {BmpToDoc(APoint{r.left, r.top}, m), BmpToDoc(APoint{r.right, r.top}, m),
                          BmpToDoc(APoint{r.right, r.bottom}, m), BmpToDoc(APoint{r.left, r.bottom}, m)};
    AFRect out(c[0].x, c[0].y, c[0].x, c[0].y);
    for (const AFPoint& p : c) {
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.top = std::min(out.top, p.y);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

// Right and bottom are the pixels in which the far corners fall, not one past them. Callers that
// need a half-open range have to add 1, as drawImage does.
ARect ABitmap::DocToBmp(const AFRect& r, const AQuickMatrix* m) const
{
    const APoint c[4] = {DocToBmp(AFPoint{r.left, r.top}, m), DocToBmp(AFPoint{r.right, r.top}, m),
                         DocToBmp(AFPoint{r.right, r.bottom}, m), DocToBmp(AFPoint{r.left, r.bottom}, m)};
    ARect out(c[0].x, c[0].y, c[0].x, c[0].y);
    for (const APoint& p : c) {
        out.left = std::min(out.left, p.x);
        out.right = std::max(out.right, p.x);
        out.top = std::min(out.top, p.y);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

// The order is part of the contract: (0, 0), (0, h), (w, h), (w, 0) in pixels, going down the left
// side first. draw, convertToPath and getNewResult depend on the indices. The inset is applied in
// pixel space, before the figure's matrix, and extra is applied after it.
void ABitmap::getCornerPoints(AFPoint out[4], double inset, const AQuickMatrix* extra) const
{
    const double w = getWidthInPixels(), h = getHeightInPixels();
    const AFPoint px[4] = {{inset, inset}, {inset, h - inset}, {w - inset, h - inset}, {w - inset, inset}};
    const AQuickMatrix m = figureMatrix();
    for (int i = 0; i < 4; ++i) {
        out[i] = m.transform(px[i]);
        if (extra)
            out[i] = extra->transform(out[i]);
    }
}

APoint ABitmap::pickPixel(const AFPoint& p) const
{
    APoint px = DocToBmp(p);
    // A point on the far edge converts to the width itself, one past the last pixel, and is pulled
    // back onto it. The inner max keeps the upper limit at 0 for an empty raster, because
    // std::clamp requires its limits in order.
    px.x = std::clamp(px.x, 0, std::max(0, getWidthInPixels() - 1));
    px.y = std::clamp(px.y, 0, std::max(0, getHeightInPixels() - 1));
    return px;
}

// ---------------------------------------------------------------- resolution

int ABitmap::setDPI(double x, double y)
{
    if (!goodDPI(x) || !goodDPI(y))
        return 0;
    const AQuickMatrix old = figureMatrix();
    AQuickMatrix inv;
    if (!old.getInverse(inv))
        return 0;
    // The ratio is old over new, since more pixels per unit make each pixel smaller. Going from 72
    // to 144 gives 0.5, so the figure is drawn at half its former width. It has to be taken before
    // the members are overwritten.
    const double sx = m_xDPI / x, sy = m_yDPI / y;
    m_xDPI = x;
    m_yDPI = y;
    // Undoes the present placement, which leaves an identity matrix to scale along the raster's
    // own axes; the old matrix is then put back on top. Scaling the placed matrix from outside
    // would distort a rotated bitmap when the two ratios differ.
    applyMatrix(inv);
    AQuickMatrix& m = matrixRef();
    m.a *= sx;
    m.b *= sx;
    m.c *= sy;
    m.d *= sy;
    applyMatrix(old);
    return 1;
}

int ABitmap::onSetDPI(double x, double y)
{
    if (isLocked() || !goodDPI(x) || !goodDPI(y))
        return 0;
    AUndoRedoOp* op = nullptr;
    // The record takes the old resolution from the members, so it is built before setDPI changes
    // them.
    if (getObjectFlags(OF_RECORDING))
        op = new AUROP_SetBmpDPI(this, m_xDPI, m_yDPI, x, y);
    // The drawing area is reported here with the old size and once more after the change with the
    // new one, so that both places get repainted.
    reportChange_DrawArea();
    setDPI(x, y);
    reportChange(op, 1);
    reportChange_DrawArea();
    return 1;
}

AUROP_SetBmpDPI::AUROP_SetBmpDPI(ABitmap* bitmap, double oldX, double oldY, double newX, double newY)
    : m_bitmap(bitmap), m_before{oldX, oldY}, m_after{newX, newY}
{
}

// One function serves both directions: the flag selects the stored pair and is then toggled, so
// the next call goes the other way. It uses setDPI and not onSetDPI, which would record a further
// undo step.
int AUROP_SetBmpDPI::execute()
{
    const double* v = isUndoEnabled() ? m_before : m_after;
    m_bitmap->setDPI(v[0], v[1]);
    toggleUndoEnabledFlag();
    return 1;
}

// ---------------------------------------------------------------- marquee

int ABitmap::onSetMarquee(HTOMarquee* marquee)
{
    // On a locked figure the marquee isn't taken over and still belongs to the caller. On success
    // it belongs to the bitmap.
    if (isLocked())
        return 0;
    AUndoRedoOp* op = nullptr;
    // The record gets duplicates of its own because resetMarquee deletes the present marquee and
    // keeps the new one. A null on either side stands for no marquee.
    if (getObjectFlags(OF_RECORDING))
        op = new AUROP_ChangeMarquee(this, m_marquee ? m_marquee->duplicate() : nullptr,
                                     marquee ? marquee->duplicate() : nullptr);
    reportChange_DrawArea();
    resetMarquee(marquee);
    reportChange(op, 1);
    reportChange_DrawArea();
    return 1;
}

// Takes ownership and rebuilds the clipped version. Passing the present marquee again is allowed:
// it isn't deleted, only clipped anew.
void ABitmap::resetMarquee(HTOMarquee* marquee)
{
    if (marquee != m_marquee)
        delete m_marquee;
    m_marquee = marquee;
    ClipOriginalMarquee();
}

// Rebuilds m_clippedMarquee, which drawing, animation and content deletion use, while m_marquee
// keeps the full shape. The result depends on the final raster's size in pixels, the space in
// which the marquee is expressed.
void ABitmap::ClipOriginalMarquee()
{
    delete m_clippedMarquee;
    m_clippedMarquee = nullptr;
    if (!m_marquee)
        return;
    const double w = getWidthInPixels(), h = getHeightInPixels();
    AFPoint mn, mx;
    // A marquee wholly within the raster is just duplicated, which spares the area computation and
    // leaves its paths as they were. On a raster 100 by 80, one from (10, 10) to (50, 40) takes
    // this route, while one starting at x = -10 goes on to be cut at 0.
    if (m_marquee->getPathBBox(mn, mx) == 0 && mn.x >= 0 && mn.y >= 0 && mx.x <= w && mx.y <= h) {
        m_clippedMarquee = m_marquee->duplicate();
        return;
    }
    // The part of the marquee inside the raster: the raster's rectangle and the marquee's paths
    // combined by the engine's common area.
    TOF_CombineCommon common;
    auto* frame = new HTOPath(4, 5, 1);
    frame->setStartPoint({0, 0});
    const AFPoint corners[4] = {{w, 0}, {w, h}, {0, h}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        tagPathSegment seg;
        seg.type = HTO_SEG_LINE;
        seg.end = corners[i];
        frame->appendSegmentData(i, seg, 0);
    }
    frame->setClosure(1);
    common.appendObj(HTO_PATH, frame, 0);
    // The paths are copied into the compound, so the computation works on its own objects and
    // m_marquee stays whole.
    auto* marqueePaths = TOF_ROOT::makeHTOCompound();
    for (int i = 0; i < m_marquee->pathCount(); ++i)
        marqueePaths->appendHTOPath(new HTOPath(*m_marquee->pathAt(i)));
    common.appendObj(HTO_COMPOUND, marqueePaths, 0);
    auto* clipped = new HTOMarquee();
    clipped->startBuild();
    // When the two areas share nothing, or the computation fails, the loop is skipped and the
    // clipped marquee exists but has no paths. drawMarquee then returns without drawing.
    if (common.doAction(nullptr) >= 1) {
        int kind = 0;
        while (void* obj = common.removeObj(&kind)) {
            if (kind == HTO_PATH) {
                clipped->appendHTOPath(static_cast<HTOPath*>(obj));
            } else if (kind == HTO_COMPOUND) {
                // The paths are moved out of the compound into the marquee first, and only then is
                // the emptied compound deleted.
                auto* compound = static_cast<HTOCompound*>(obj);
                while (HTOPath* p = compound->removeHTOPath())
                    clipped->appendHTOPath(p);
                delete compound;
            } else {
                delete static_cast<HTOCollectable*>(obj);
            }
        }
    }
    clipped->endBuild();
    m_clippedMarquee = clipped;
}

AUROP_ChangeMarquee::AUROP_ChangeMarquee(ABitmap* bitmap, HTOMarquee* before, HTOMarquee* after)
    : m_bitmap(bitmap), m_before(before), m_after(after)
{
}

// The record owns both marquees for as long as it lives, since execute can be called again and
// again in either direction.
AUROP_ChangeMarquee::~AUROP_ChangeMarquee()
{
    delete m_before;
    delete m_after;
}

int AUROP_ChangeMarquee::execute()
{
    HTOMarquee* chosen = isUndoEnabled() ? m_before : m_after;
    // Hands over a duplicate because resetMarquee takes ownership; the stored one is needed for
    // the next undo or redo.
    m_bitmap->resetMarquee(chosen ? chosen->duplicate() : nullptr);
    toggleUndoEnabledFlag();
    return 1;
}

// ---------------------------------------------------------------- marquee animation

namespace
{
ABitmap::MarqueeHost* s_marqueeHost = nullptr;
} // namespace

void ABitmap::setMarqueeHost(MarqueeHost* host)
{
    s_marqueeHost = host;
}

ABitmap* ABitmap::getAnimatedBitmap()
{
    return s_animated;
}

int ABitmap::getMarqueeFrame()
{
    return s_frame;
}

void ABitmap::AnimateMarquee(int on)
{
    // Only a bitmap with a clipped marquee can start. The timer is set up only if nothing was
    // animated before; when the animation passes from one bitmap to another, the running timer is
    // kept and just the pointer changes.
    if (on && m_marquee && m_clippedMarquee) {
        if (!s_animated && s_marqueeHost) {
            s_marqueeHost->killTimer(kMarqueeTimerId);
            s_marqueeHost->setTimer(kMarqueeTimerId, kMarqueeTimerPeriod);
        }
        s_animated = this;
        return;
    }
    // A request to start without a marquee stops the animation, whichever bitmap had it. A request
    // to stop counts only from the bitmap being animated, so a bitmap that loses the selection
    // late can't end the animation another has begun.
    if (on || s_animated == this) {
        s_animated = nullptr;
        if (s_marqueeHost)
            s_marqueeHost->killTimer(kMarqueeTimerId);
    }
}

// Reacts to message 1 by comparing the active view's selection with this bitmap. It animates only
// when it is the sole selected object; with two objects selected it stops, even if it is one of
// them. The return value is 0 in every case.
long ABitmap::listenMessage(unsigned, unsigned message, long)
{
    if (message != 1)
        return 0;
    AShellServices& shell = AShellServices::get();
    ASelection* selection = shell.getSelection(shell.getActiveView());
    AObject* single = nullptr;
    const long count = selection ? selection->getCount() : 0;
    if (count == 1)
        single = selection->getSelectedChild(1); // positions are 1-based
    if (count == 1 && single == this) {
        if (s_animated != this)
            AnimateMarquee(1);
    } else if (s_animated == this) {
        AnimateMarquee(0);
    }
    return 0;
}

namespace
{

// Width 0.0 asks for a hairline. A solid pen in one colour under a dashed pen in the other gives a
// line that shows up on light and dark pixels alike. The caller owns the pen.
APen* marqueePen(bool white, bool dashed)
{
    return new APen(white ? AColor(255, 255, 255) : AColor(0, 0, 0), 0.0,
                    dashed ? EPenStyle(6) : EPenStyle(0), EPenCapStyle(2), EPenJoinStyle(1), 4.0f);
}

} // namespace

// Draws one frame of the animated marquee straight onto the host's view device. Everything that
// could be absent is checked before the device is fetched or right after, so every device obtained
// is also released.
void ABitmap::marqueeTick()
{
    ABitmap* bitmap = s_animated;
    if (!bitmap || !bitmap->m_clippedMarquee || !s_marqueeHost)
        return;
    ADevice* device = s_marqueeHost->getViewDevice();
    if (!device)
        return;
    std::unique_ptr<APen> whiteSolid(marqueePen(true, false)), blackSolid(marqueePen(false, false));
    std::unique_ptr<APen> whiteDash(marqueePen(true, true)), blackDash(marqueePen(false, true));
    static AQuickMatrix s_matrix;
    bitmap->getMatrix(&s_matrix);
    const unsigned start = s_marqueeHost->tickCount();
    // Odd frames put black dashes on white, even frames white dashes on black. The swap of colours
    // on each tick creates the impression of movement, without erasing the previous frame.
    if (s_frame % 2) {
        ::drawMarquee(device, whiteSolid.get(), bitmap->m_clippedMarquee, &s_matrix, 0);
        ::drawMarquee(device, blackDash.get(), bitmap->m_clippedMarquee, &s_matrix, 0);
    } else {
        ::drawMarquee(device, blackSolid.get(), bitmap->m_clippedMarquee, &s_matrix, 0);
        ::drawMarquee(device, whiteDash.get(), bitmap->m_clippedMarquee, &s_matrix, 0);
    }
    // Unsigned subtraction gives the right duration even when the tick counter wraps around
    // between the two readings.
    const unsigned elapsed = s_marqueeHost->tickCount() - start;
    // If drawing uses more than half the period, the timer is slowed to four times the drawing
    // time. With a period of 100, a frame that took 60 gives 120 > 100 and a new period of 240,
    // which leaves time for other messages.
    if (2 * elapsed > kMarqueeTimerPeriod)
        s_marqueeHost->setTimer(kMarqueeTimerId, 4 * elapsed);
    s_marqueeHost->releaseViewDevice(device);
    // Wraps from 255 to 0, which keeps the odd and even frames alternating.
    s_frame = (s_frame + 1) & 0xFF;
}

void drawMarquee(ADevice* device, APen* pen, HTOMarquee* marquee, AQuickMatrix* matrix, int xorMode)
{
    if (!device || !pen || !marquee || marquee->pathCount() == 0)
        return;
    const AQuickMatrix m = matrix ? *matrix : AQuickMatrix();
    // The length of one device pixel in document units, used to skip line steps too short to be
    // seen. Without a screen or with a zero scale it stays 0, and every step is drawn.
    double minStep = 0;
    if (const AScreenInfo* screen = device->ScreenInfo(); screen && screen->getScaleX() != 0)
        minStep = 1.0 / std::fabs(screen->getScaleX());
    if (xorMode)
        device->SetXOR(1);
    device->DrawStart(pen, nullptr, nullptr, 0);
    // getNextPath advances a position kept in the marquee itself, so without the rewind a second
    // pass over the same marquee, as in marqueeTick, would find nothing.
    marquee->rewind();
    while (HTOPath* path = marquee->getNextPath()) {
        AFPoint last = m.transform(path->getStartPoint());
        device->MoveTo(last);
        const tagPathSegment* segs = path->getBzpath();
        for (int i = 0; i < path->getNumSegments(); ++i) {
            const tagPathSegment& s = segs[i];
            const AFPoint end = m.transform(s.end);
            if (s.type == HTO_SEG_CURVE) {
                device->CurveTo(m.transform(s.ctrl1), m.transform(s.ctrl2), end);
                // The position advances only when something is drawn, so short steps add up
                // instead of being lost. With a least step of 0.01, steps of 0.004 along a line
                // reach 0.004, 0.008 and 0.012, and the third one is drawn.
                last = end;
            } else if (std::hypot(end.x - last.x, end.y - last.y) >= minStep) {
                device->LineTo(end, 0);
                last = end;
            }
        }
        // Closing to the exact start also fills any gap left by skipped short steps at the end of
        // the path.
        if (path->isClosed())
            device->LineTo(m.transform(path->getStartPoint()), 0);
    }
    device->DrawEnd(nullptr);
    if (xorMode)
        device->SetXOR(0);
}

void ABitmap::drawMarquee(ADevice* device, const ADrawInfo* info)
{
    if (!m_clippedMarquee)
        return;
    // The draw-info matrix is applied after the figure's own, the same order as in drawImage, so
    // the marquee stays aligned with the pixels.
    AQuickMatrix m = figureMatrix();
    if (info && info->getMatrix())
        m = m * *info->getMatrix();
    std::unique_ptr<APen> white(marqueePen(true, false)), black(marqueePen(false, true));
    ::drawMarquee(device, white.get(), m_clippedMarquee, &m, 0);
    ::drawMarquee(device, black.get(), m_clippedMarquee, &m, 0);
}

AFRect ABitmap::getMarqBBoxInScreenSpace(HTOMarquee* marquee)
{
    AFRect out;
    if (!marquee)
        return out;
    // Transforms a duplicate, because applyQuickMatrix changes the paths it is called on and the
    // caller's marquee has to stay in pixel coordinates.
    std::unique_ptr<HTOMarquee> copy(marquee->duplicate());
    AQuickMatrix m = figureMatrix();
    copy->applyQuickMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
    AShellServices& shell = AShellServices::get();
    double scale = 1.0;
    // Without a scale from the active view the box is left in document units. A null marquee, or
    // one for which no box can be computed, gives a default rectangle.
    if (shell.getViewScale(shell.getActiveView(), scale))
        copy->applyQuickMatrix(scale, 0, 0, scale, 0, 0);
    AFPoint mn, mx;
    if (copy->getPathBBox(mn, mx) == 0)
        out = AFRect(mn, mx);
    return out;
}

// ---------------------------------------------------------------- operations

void ABitmap::addBitmapOp(ABitmapOp* op)
{
    if (!op)
        return;
    if (!m_operations)
        m_operations = new AObList();
    // The caches of the raster that has been final up to now are dropped. This must happen before
    // the operation is appended, because afterwards getFinalHTOBmp returns the new operation's
    // raster.
    if (HTOBitmap* r = getFinalHTOBmp()) {
        r->ClearFinalBmps();
        r->ClearPreviewBmps(1);
    }
    m_operations->AddTail(op);
    invalidateResult();
}

// Unlinks the operation without deleting it, so whoever calls this must hold on to it. Only the
// caches of its result raster are cleared. An operation not in the list changes nothing but the
// cached result.
void ABitmap::removeBitmapOp(ABitmapOp* op)
{
    if (!m_operations || !op)
        return;
    if (POSITION pos = m_operations->Find(op)) {
        m_operations->RemoveAt(pos);
        if (HTOBitmap* r = op->getResultBitmap()) {
            r->ClearFinalBmps();
            r->ClearPreviewBmps(1);
        }
    }
    invalidateResult();
}

// Answers whether the presence of the operation matches the expectation: 1 if it is in the list
// and shouldExist is set, or if it is absent and shouldExist is 0.
int ABitmap::verifyBitmapOpExisting(ABitmapOp* op, int shouldExist) const
{
    const bool present = m_operations && m_operations->Find(op) != nullptr;
    return present == (shouldExist != 0) ? 1 : 0;
}

// The operation must already have been performed, as in onDeleteContent, since its result raster
// becomes the visible picture once it is linked. From then on the bitmap's list refers to it, and
// the undo record is given only while changes are being recorded.
int ABitmap::onAddBitmapOp(ABitmapOp* op)
{
    const bool live = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    addBitmapOp(op);
    reportChange(live ? new AUROP_Add_RemoveBitmapOp(this, op) : nullptr, 1);
    reportChange_DrawArea();
    if (getObjectFlags(OF_NOTIFY_PARENT))
        if (AParent* parent = getParent())
            parent->onNotifyChildChangeAttribute(this);
    return 1;
}

int ABitmap::flushRaster(HTOBitmap* raster)
{
    if (!raster)
        return 0;
    int result;
    // Large rasters are worked on with a progress display, smaller ones without. The display lives
    // in this block only, so it is gone before the result is examined.
    if (raster->getBmpSpace() > 1000000) {
        AProgressReporter reporter(AProgressReporter::kStyleBar, 1);
        HTOReporterProgress progress(reporter);
        result = raster->doOperations(&progress);
    } else {
        result = raster->doOperations(nullptr);
    }
    raster->resetDisplayRatio(1.0);
    return result >= 0 ? 1 : 0;
}

int ABitmap::FlushAllOps()
{
    return flushRaster(getFinalHTOBmp());
}

int ABitmap::onDeleteContent(const AColor& color)
{
    // The operation reads the final raster's pixels, so whatever is pending on it has to be
    // carried out first.
    if (!FlushAllOps())
        return 0;
    // Held in a smart pointer so that every failed step below deletes it together with its result.
    // Ownership is released only once the operation is handed to the list.
    std::unique_ptr<ADeleteContentOp> op(new ADeleteContentOp(color));
    // The clipped marquee limits the change; it is null when nothing is selected.
    if (op->performOp(getFinalHTOBmp(), m_clippedMarquee, nullptr) < 0 || !op->getResultBitmap())
        return 0;
    if (!flushRaster(op->getResultBitmap()))
        return 0;
    onAddBitmapOp(op.release());
    return 1;
}

// ---------------------------------------------------------------- drawing

int ABitmap::draw(ADevice* device, ADrawInfo* info)
{
    // A hidden figure, a metafile target and a figure outside the invalid area return 1: having
    // nothing to draw counts as success.
    if (!device || getObjectFlags(OF_HIDDEN))
        return 1;
    if (device->GetDC() && device->GetDC()->isMetaFile())
        return 1;
    AFRect box;
    if (!getBoundingBox(&box, info ? info->getMatrix() : nullptr))
        return 1;
    if (info && info->getInvalidRect()) {
        const AFRect& area = *info->getInvalidRect();
        // The invalid area is compared with the box after the extra matrix. Rectangles that meet
        // along an edge still count as overlapping, while a common single point does not. Testing
        // with > also keeps a box of zero width drawable.
        const double l = std::max(box.left, area.left), r = std::min(box.right, area.right);
        const double t = std::max(box.top, area.top), b = std::min(box.bottom, area.bottom);
        if (l > r || t > b || (l == r && t == b))
            return 1;
    }
    const unsigned mode = info ? info->getDrawMode() : ADrawInfo::kModeNormal;
    const unsigned flags = info ? info->getFlags() : 0x20000u;
    const AQuickMatrix* extra = info ? info->getMatrix() : nullptr;
    AFPoint c[4];
    switch (mode) {
    case 1:
    case 2: {
        // Bit 0x20000 set with 0x200000 clear requests the pixels. Any other combination draws an
        // outline in their place.
        if ((flags & 0x220000u) == 0x20000u) {
            device->DrawStart(nullptr, nullptr, nullptr, 0);
            const int result = drawImage(device, info);
            device->DrawEnd(info);
            return result;
        }
        APen* pen = getPen();
        ABrush* brush = getBrush();
        AColor* penColor = nullptr;
        AColor* brushColor = nullptr;
        // A copy is switched to mode 2 for the choice of pen, so the caller's draw info keeps its
        // own mode.
        ADrawInfo outline = info ? *info : ADrawInfo(2, nullptr, 0);
        outline.setDrawMode(2);
        getDrawPenAndBrush(outline, pen, brush, penColor, brushColor);
        device->DrawStart(pen, nullptr, penColor, nullptr, 0);
        getCornerPoints(c, 0, extra);
        device->MoveTo(c[0]);
        device->LineTo(c[1], 0);
        device->LineTo(c[2], 0);
        device->LineTo(c[3], 0);
        device->LineTo(c[0], 0);
        // Both diagonals are added unless only 0x200000 is set. With neither bit or with both, the
        // result is a crossed box; with 0x200000 alone, a plain one.
        if ((flags & 0x220000u) != 0x200000u) {
            device->LineTo(c[2], 0);
            device->DrawEnd(info);
            device->DrawStart(pen, nullptr, penColor, nullptr, 0);
            device->MoveTo(c[1]);
            device->LineTo(c[3], 0);
        }
        device->DrawEnd(info);
        return 1;
    }
    case 4: {
        const AQuickMatrix m = figureMatrix();
        const double inset = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
        getCornerPoints(c, inset, extra);
        const AColor black(0, 0, 0);
        device->DrawStart(&black, nullptr);
        device->MoveTo(c[0]);
        for (int i = 1; i < 4; ++i)
            device->LineTo(c[i], 0);
        device->LineTo(c[0], 0);
        device->DrawEnd(info);
        return 1;
    }
    case 8: {
        getCornerPoints(c, 0, extra);
        // A tenth of the way from corner 0 to corner 1, that is down the raster's left side. For a
        // height of 100 pixels this is the place of pixel (0, 10), also when the figure is
        // rotated.
        const AFPoint p{0.9 * c[0].x + 0.1 * c[1].x, 0.9 * c[0].y + 0.1 * c[1].y};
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
        getCornerPoints(c, 0, extra);
        device->DrawStart(getPen(), nullptr, nullptr, nullptr, 0);
        device->MoveTo(c[0]);
        for (int i = 1; i < 4; ++i)
            device->LineTo(c[i], 0);
        device->LineTo(c[0], 0);
        device->DrawEnd(info);
        return 1;
    }
    }
}

// Intersects the figure, the device area and the invalid area in document space, turns the rest
// back into a pixel range and lets the raster display just that. An empty intersection returns 1;
// only a failed display returns 0.
int ABitmap::drawImage(ADevice* device, const ADrawInfo* info)
{
    HTOBitmap* raster = getFinalHTOBmp();
    if (!device || !raster || !raster->isCreated())
        return 1;
    CDC* dc = device->GetDC();
    const AScreenInfo* screen = device->ScreenInfo();
    if (!dc || !screen)
        return 1;
    // Pixel coordinates -> document -> draw-info matrix -> device pixels.
    AQuickMatrix m = figureMatrix();
    if (info && info->getMatrix())
        m = m * *info->getMatrix();
    const AQuickMatrix toDevice(screen->getScaleX(), 0, 0, screen->getScaleY(), screen->getPixelOffsetX(),
                                screen->getPixelOffsetY());
    const AQuickMatrix pixelToDevice = m * toDevice;

    AFRect box;
    if (!getBoundingBox(&box, info ? info->getMatrix() : nullptr))
        return 1;
    AFRect visible = device->Rect();
    visible.left = std::max(visible.left, box.left);
    visible.right = std::min(visible.right, box.right);
    visible.top = std::max(visible.top, box.top);
    visible.bottom = std::min(visible.bottom, box.bottom);
    if (info && info->getInvalidRect()) {
        const AFRect& area = *info->getInvalidRect();
        visible.left = std::max(visible.left, area.left);
        visible.right = std::min(visible.right, area.right);
        visible.top = std::max(visible.top, area.top);
        visible.bottom = std::min(visible.bottom, area.bottom);
    }
    if (visible.left >= visible.right || visible.top >= visible.bottom)
        return 1;
    // Two device pixels expressed in document units, so that rounding leaves no seam at the
    // borders of a repainted area. At a scale of 100 this adds 0.02 on each side. The lower limit
    // avoids a division by zero.
    const double grow = 2.0 / std::max(1e-12, std::fabs(screen->getScaleX()));
    visible.left -= grow;
    visible.top -= grow;
    visible.right += grow;
    visible.bottom += grow;
    // The conversion uses the combined matrix because the visible area lies beyond the draw-info
    // matrix. With the figure's matrix alone, the wrong pixels would be chosen.
    ARect src = DocToBmp(visible, &m);
    src.right += 1; // the pixel the far corner falls in
    src.bottom += 1;
    // The enlarged area may reach beyond the raster; the clamp brings it back to columns and rows
    // that exist. Right and bottom are exclusive, so they may equal the full size.
    src.left = std::clamp(src.left, 0, raster->info().width);
    src.right = std::clamp(src.right, 0, raster->info().width);
    src.top = std::clamp(src.top, 0, raster->info().height);
    src.bottom = std::clamp(src.bottom, 0, raster->info().height);

    ICCProfile record;
    // The record points to these paths and doesn't hold copies, so they are declared here to live
    // until the display call is over.
    AFilePath input, monitor, separations, composite;
    const bool managed = getICCProfileInfo(record, input, monitor, separations, composite, 0) != 0;
    ARect clip = device->GetScreenClipRect();
    clip.left -= 2;
    clip.top -= 2;
    clip.right += 2;
    clip.bottom += 2;
    return raster->display(src, pixelToDevice, clip, dc, managed ? &record : nullptr) >= 0 ? 1 : 0;
}

// Fills the record for converting this raster's colours. It returns 0 if there is no colour
// manager, document or settings, and 1 otherwise, even if colour management is off and only the
// flags are set. The four path arguments are the storage the record points to, so they must
// outlive it.
int ABitmap::getICCProfileInfo(ICCProfile& record, AFilePath& input, AFilePath& monitor,
                               AFilePath& separations, AFilePath& composite, int useActiveDocument)
{
    AShellServices& shell = AShellServices::get();
    if (!shell.getCMSManager())
        return 0;
    ADocument* doc = getDocument();
    if (!doc && useActiveDocument)
        doc = shell.getActiveDocument();
    if (!doc)
        return 0;
    const ACMSManager* settings = shell.getColorSettings(doc);
    if (!settings)
        return 0;
    record = ICCProfile();
    const COLOR_SPACE space = getColorSpace();
    if (space > CS_CMYK_PALETTE)
        return 1;
    // Management needs both switches, the document's and the bitmap's own; either one turns it
    // off.
    const int on = settings->getColorManagementOnOff() && m_colorManagementOn;
    record.flags = getICCProfileFlags(
        on, settings->getDisplaySimulatedPrinterColor(), settings->getSimulateWhichPrinter(),
        settings->getCompositeSimulatesSeparations(), settings->getSimulationPreservesWhitePoint());
    if ((record.flags & 3) == 0)
        return 1;
    AFilePath folder;
    AString name;
    if (space == CS_RGB || space == CS_RGB_PALETTE) {
        folder = settings->getRGBProfileFolder();
        name = settings->getRGBProfile();
    } else if (space == CS_CMYK || space == CS_CMYK_PALETTE) {
        folder = settings->getCMYKProfileFolder();
        name = settings->getCMYKProfile();
    } else {
        folder = settings->getGrayscaleProfileFolder();
        name = settings->getGrayscaleProfile();
    }
    // The bitmap's own profile replaces the document's only if it is found in the folder chosen
    // for this colour space. Otherwise the document's choice stands, so a document from another
    // machine still gets a profile.
    if (!m_inputProfile.IsEmpty() && ProfileExists(folder, m_inputProfile))
        name = m_inputProfile;
    if (!name.IsEmpty()) {
        input = folder;
        input.Append(name.c_str());
        record.inputProfile = &input;
    }
    if (!settings->getMonitorProfile().IsEmpty()) {
        monitor = settings->getMonitorProfileFolder();
        monitor.Append(settings->getMonitorProfile().c_str());
        record.monitorProfile = &monitor;
    }
    if (!settings->getSeparationsPrinterProfile().IsEmpty()) {
        separations = settings->getPrinterProfileFolder();
        separations.Append(settings->getSeparationsPrinterProfile().c_str());
        record.separationsPrinterProfile = &separations;
    }
    if (!settings->getCompositePrinterProfile().IsEmpty()) {
        composite = settings->getPrinterProfileFolder();
        composite.Append(settings->getCompositePrinterProfile().c_str());
        record.compositePrinterProfile = &composite;
    }
    int intent = m_renderingIntent;
    // Resolves the intent in three steps: the bitmap's own, the document's for images, then 0. The
    // default of -1 fails the first test and leads to the document's value.
    if (intent < 0 || intent > 4)
        intent = int(settings->getRenderingIntentImage());
    if (intent < 0 || intent > 4)
        intent = 0;
    record.intent = RenderingIntentQ27ToColorDev(intent);
    return 1;
}

int ABitmap::CopyTo24BitRGB(ABitmap*& out)
{
    // Cleared first, so that the caller finds null after each failure. On success the caller owns
    // the new bitmap.
    out = nullptr;
    const int w = getWidthInPixels(), h = getHeightInPixels();
    auto copy = std::make_unique<ABitmap>();
    // Operations are flushed before pixels are read. The target has 24 bits, kind 4 and sub-kind
    // 1, which getColorModel reports as CM_RGB.
    if (!FlushAllOps() || !copy->createBitmap(w, h, m_xDPI, m_yDPI, 24, 1, 4, 0, nullptr))
        return 0;
    ICCProfile record;
    AFilePath input, monitor, separations, composite;
    const bool managed = getICCProfileInfo(record, input, monitor, separations, composite, 0) != 0;
    HTOBitmap* src = getFinalHTOBmp();
    HTOBitmap* dst = copy->getHTOBitmap();
    const COLOR_SPACE space = getColorSpace();
    if (space == CS_NONE)
        return 0;
    const int ch = src->displayChannels();
    // Four bytes per pixel are enough for a CMYK row, and three are what the target takes.
    std::vector<uint8_t> row(size_t(w) * 4), rgb(size_t(w) * 3);
    // The converters report success as 10. Starting with that value lets the loop begin, and any
    // other result ends it and discards the copy.
    long result = 10;
    for (int y = 0; y < h && result == 10; ++y) {
        // These spaces can be read directly as RGB. The others are read in display form and,
        // unless that has three channels, converted with the profile record when one is available.
        if (space == CS_RGB || space == CS_RGB_PALETTE || space == CS_TWO_LEVEL) {
            src->toRGB24(0, y, w, y + 1, row.data(), row.size());
            result = BI_CopyBmp(row.data(), rgb.data(), size_t(w));
        } else {
            src->toDisplay(0, y, w, y + 1, row.data(), row.size());
            if (ch == 3) // a CMYK palette: its entries are RGB
                result = BI_CopyBmp(row.data(), rgb.data(), size_t(w));
            else
                result = BI_CopyBmpToRGBTrueColor(row.data(), ch, rgb.data(), size_t(w),
                                                  managed ? &record : nullptr);
        }
        dst->setBits(0, y, w, y + 1, rgb.data(), rgb.size());
    }
    if (result != 10)
        return 0;
    // Replaces the matrix createBitmap derived from the resolution, so the copy covers exactly the
    // same place in the document, rotation included.
    AQuickMatrix m = figureMatrix();
    copy->setMatrix(&m);
    copy->setPen(nullptr);
    copy->setBrush(nullptr);
    copy->updateBoundingBox();
    out = copy.release();
    return 1;
}

// ---------------------------------------------------------------- picking

namespace
{

// Builds the closed outline for both hit tests. The index wraps by modulo 4, so the fourth line
// ends on the start point again.
HTOPath cornerPath(const AFPoint c[4])
{
    HTOPath path(4, 5, 1);
    path.setStartPoint(c[0]);
    for (int i = 0; i < 4; ++i) {
        tagPathSegment seg;
        seg.type = HTO_SEG_LINE;
        seg.end = c[(i + 1) % 4];
        path.appendSegmentData(i, seg, 0);
    }
    path.setClosure(1);
    return path;
}

} // namespace

// Looks at the bounding box first because it is cheap, then at the real outline, since a rotated
// bitmap doesn't fill its box. Flags 0x81 ask for the interior and 0x02 for the edge; with both
// kinds set, an interior hit wins.
int ABitmap::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    if (getObjectFlags(OF_HIDDEN) || !getFinalHTOBmp())
        return 0;
    AFRect box;
    if (!getBoundingBox(&box))
        return 0;
    if (point.x < box.left - tolerance || point.x > box.right + tolerance || point.y < box.top - tolerance ||
        point.y > box.bottom + tolerance)
        return 0;
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    const HTOPath path = cornerPath(c);
    if ((flags & 0x81) && path.ptInsideClosedPath(point) == 0)
        return 1;
    if (flags & 0x02) {
        int index = -1;
        AFPoint nearest;
        double d2 = 0, t = 0;
        // The limit is a squared distance, so a tolerance of 0.5 is passed as 0.25. The index
        // remains -1 when no edge is near enough.
        path.segSelect(point, tolerance * tolerance, &index, &nearest, &d2, &t);
        return index != -1 ? 1 : 0;
    }
    return 0;
}

int ABitmap::hitTest(const AFRect& rect, unsigned, double tolerance)
{
    if (getObjectFlags(OF_HIDDEN) || !getFinalHTOBmp())
        return 0;
    AFRect box;
    if (!getBoundingBox(&box))
        return 0;
    // Rejects only when a full gap wider than the tolerance lies between the boxes. The exact test
    // with the outline follows, because the corners of a rotated figure's box are empty.
    if (box.right + tolerance < rect.left || box.left - tolerance > rect.right ||
        box.bottom + tolerance < rect.top || box.top - tolerance > rect.bottom)
        return 0;
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    const HTOPath path = cornerPath(c);
    return path.intersectWithBBox(rect.TopLeft(), AFPoint{rect.right, rect.bottom}, tolerance) ? 1 : 0;
}

APen* ABitmap::getPenAtPoint(const AFPoint&, APen*& pen, int& owned)
{
    pen = nullptr;
    owned = 0;
    return nullptr;
}

ABrush* ABitmap::getBrushAtPoint(const AFPoint&, ABrush*& brush, int& owned)
{
    brush = nullptr;
    owned = 0;
    return nullptr;
}

// Picks the colour of the pixel under the point as a new item, which belongs to the caller when
// owned is 1. On every failure the item is null and owned is 0. CMYK rasters give a CMYK item so
// that the ink values aren't lost through RGB.
AColorItem* ABitmap::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned, const AColorItem*)
{
    item = nullptr;
    owned = 0;
    // Flags 3 accept the interior and the border. A point on the border may convert to a pixel
    // just outside, which pickPixel brings back in.
    if (!hitTest(p, 3, 0.0))
        return nullptr;
    const APoint px = pickPixel(p);
    const COLOR_MODEL model = getColorModel();
    if (model == CM_OTHER || model == CM_NONE)
        return nullptr;
    if (model == CM_CMYK) {
        ST_CMYK v;
        if (!readCMYK(px, v))
            return nullptr;
        auto* cmyk = new ACMYKColorItem();
        cmyk->setCMYK(v.cyan, v.magenta, v.yellow, v.black);
        cmyk->UpdateOutputColor();
        item = cmyk;
    } else {
        ST_RGB v;
        if (!readRGB(px, v))
            return nullptr;
        item = new ARGBColorItem(AColor(v.red, v.green, v.blue));
    }
    owned = 1;
    return item;
}

// ---------------------------------------------------------------- other figure operations

AString ABitmap::getInfoString() const
{
    AString text = AObject::getInfoString();
    text += " (";
    if (m_imageLoc == kLinked) {
        const std::string path = m_filePath.c_str();
        // Looks for both separators, so a path from either kind of system is shortened:
        // "images/pic.tif" shows as "pic.tif". A path without a separator is shown whole.
        const size_t slash = path.find_last_of("/\\");
        text += (slash == std::string::npos ? path : path.substr(slash + 1)).c_str();
    } else {
        text += AStringTable::getString(10766);
    }
    text += ")";
    return text;
}

AObject* ABitmap::convertToPath()
{
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    auto* outline = new HTOPath(4, 5, 1);
    // Starts at the last corner, so the four lines to corners 0, 1, 2 and 3 end where they began
    // and the loop needs no wrap of its index.
    outline->setStartPoint(c[3]);
    for (int i = 0; i < 4; ++i) {
        tagPathSegment seg;
        seg.type = HTO_SEG_LINE;
        seg.end = c[i];
        outline->appendSegmentData(i, seg, 0);
    }
    outline->setClosure(1);
    return new APath(getPen(), getBrush(), *outline);
}

AResult* ABitmap::getNewResult()
{
    // The copy placed inside a result carries m_resultCopy and yields no result of its own;
    // otherwise each copy would build another copy without end.
    if (m_resultCopy || !getFinalHTOBmp() || !getFinalHTOBmp()->isCreated())
        return nullptr;
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    // A missing pen or fill is made of the document's black colour item (the bitmap's document,
    // else the active one): a hairline pen on it, a solid fill of it entered in the document's
    // fills. Without a document they own black items of their own.
    std::unique_ptr<APen> hairline;
    std::unique_ptr<ABrush> fill;
    if (!getPen() || !getBrush()) {
        AShellServices& shell = AShellServices::get();
        ADocument* document = getDocument();
        if (!document)
            document = shell.getActiveDocument();
        AColorItem* black = document ? shell.addColor(document, AColor(0, 0, 0), 0) : nullptr;
        if (!getPen()) {
            if (black) {
                hairline = std::make_unique<APen>(new APenItem(black, 0.0, 0, 2, 1, 4.0f, nullptr));
                hairline->setOwnerPen(1);
            } else {
                hairline = std::make_unique<APen>(AColor(0, 0, 0), 0.0, 0, 2, 1, 4.0f);
            }
        }
        if (!getBrush()) {
            if (black) {
                fill = std::make_unique<ASolidBrush>(black, 1);
                shell.addBrush(document, fill.get(), 0);
            } else {
                fill = std::make_unique<ASolidBrush>(AColor(0, 0, 0), nullptr);
            }
        }
    }
    APen* pen = getPen() ? getPen() : hairline.get();
    const ABrush* brush = getBrush() ? getBrush() : fill.get();
    auto* outline = new APath(pen, brush, c[3]);
    for (int i = 0; i < 4; ++i)
        outline->appendLine(c[i], 1);
    auto* copy = new ABitmap();
    // Set before deepCopy, so the copy is already marked while its contents are being filled in.
    copy->m_resultCopy = true;
    copy->deepCopy(*this);
    auto* mask = new AMask();
    mask->insertChild(copy, nullptr, 0);
    mask->insertChild(outline, nullptr, 0);
    mask->updateBoundingBox();
    auto* result = new AResult(this, 1);
    result->AddTail(mask);
    result->updateBoundingBox();
    return result;
}

void ABitmap::updateBoundingBox()
{
    if (!getFinalHTOBmp() || !getFinalHTOBmp()->isCreated()) {
        // Without a raster the boxes are empty but still flagged valid, so they count as computed
        // until the next call.
        setCachedBoxes(AFRect(), AFRect());
        setObjectFlags(OF_BBOX_VALID, 1);
        return;
    }
    AFPoint c[4];
    getCornerPoints(c, 0, nullptr);
    AFRect box(c[0].x, c[0].y, c[0].x, c[0].y);
    for (const AFPoint& p : c) {
        box.left = std::min(box.left, p.x);
        box.right = std::max(box.right, p.x);
        box.top = std::min(box.top, p.y);
        box.bottom = std::max(box.bottom, p.y);
    }
    setCachedBoxes(box, box);
    setObjectFlags(OF_BBOX_VALID, 1);
}

// Copies the picture as it now looks: the source's final raster becomes this bitmap's base. The
// source's operations aren't carried over one by one, and its marquee isn't copied here.
int ABitmap::deepCopy(const ARoot& src)
{
    const auto* other = dynamic_cast<const ABitmap*>(&src);
    if (!other || !AFigure::deepCopy(src))
        return 0;
    delete m_base;
    m_base = nullptr;
    if (HTOBitmap* r = other->getFinalHTOBmp())
        m_base = r->dup();
    m_imageLoc = other->m_imageLoc;
    m_filePath = other->m_filePath;
    m_filterName = other->m_filterName;
    m_xDPI = other->m_xDPI;
    m_yDPI = other->m_yDPI;
    m_colorManagementOn = other->m_colorManagementOn;
    m_inputProfile = other->m_inputProfile;
    m_renderingIntent = other->m_renderingIntent;
    invalidateResult();
    return 1;
}

// ---------------------------------------------------------------- buffers

int ABitmap::getLoadBufferLength() const
{
    HTOBitmap* r = getFinalHTOBmp();
    const uint64_t rowBytes = r ? uint64_t(r->info().bytesPerRow) : 0;
    // Halves the row count from 256 until a block fits into 0x100000 bytes, the common block size
    // for storing and loading. With 6000 bytes per row, 256 rows need 1536000 bytes, so 128 rows
    // are used. A row longer than the limit still gives 1, never 0.
    int length = 256;
    while (length > 1 && uint64_t(length) * rowBytes > 0x100000)
        length /= 2;
    return length;
}

void ABitmap::getRasterizeBufferSize(int& w, int& h) const
{
    w = getWidthInPixels();
    h = getHeightInPixels();
    // Up to 0x80000 pixels, which is 2 to the power 19, the full size is used. The product is
    // taken in 64 bits because two large sides would overflow an int.
    if (int64_t(w) * int64_t(h) <= 0x80000)
        return;
    // Works with powers of two whose exponents add up to 19. For 3000 by 2000 the width becomes
    // 1024, exponent 10, and the height 512, exponent 9. A narrow raster keeps its width: 100 by
    // 10000 has exponent 7, so the height is cut to 4096.
    int bw = int(std::floor(std::log2(double(std::max(w, 1))) + 0.99));
    if (bw > 10) {
        bw = 10;
        w = 1024;
    }
    if (int(std::floor(std::log2(double(std::max(h, 1))) + 0.99)) > 19 - bw)
        h = 1 << (19 - bw);
}

int ABitmap::genLowRes()
{
    HTOBitmap* r = getFinalHTOBmp();
    return r ? r->genLowRes() : -1;
}

// ---------------------------------------------------------------- streaming

namespace
{
ABitmap::LinkedImageServices* s_linkedServices = nullptr;

[[noreturn]] void badBlock(const char* detail)
{
    throw AArchiveException(AArchiveException::badSchema, AString(), AString("bitmap: ") + detail);
}

AString formatted(unsigned id, const AString& arg)
{
    AString text;
    text.Format(AStringTable::getString(id).c_str(), arg.c_str());
    return text;
}

int messageWith(unsigned id, const AString& arg, unsigned style)
{
    return AUserAgent::current().messageBox(formatted(id, arg).c_str(), "", style);
}

} // namespace

void ABitmap::setLinkedImageServices(LinkedImageServices* services)
{
    s_linkedServices = services;
}

ABitmap::LinkedImageServices* ABitmap::getLinkedImageServices()
{
    return s_linkedServices;
}

int ABitmap::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    // The base class has its own tag 0. The early return must still close the tag block, or the
    // archive's nesting would be off for whatever follows.
    int ok = AFigure::vextoSerialize(ar.Tag(0));
    if (!ok) {
        ar.TagEnd();
        return ok;
    }
    int result = 1;
    if (ar.IsStoring()) {
        // Only finished pixels can be stored, so the operations pending on the final raster are
        // carried out first.
        if (!FlushAllOps())
            throw AArchiveException(AArchiveException::generic, AString(),
                                    "bitmap: the raster's operations failed");
        result = m_imageLoc == kLinked ? storeLinkedImage(ar) : storeEmbeddedImage(ar);
        // Written after the image, because storeLinkedImage can turn a linked bitmap into an
        // embedded one. Written earlier, the tag could announce a kind of storage that isn't
        // there.
        ar.Tag(1) << uint8_t(m_imageLoc == kLinked ? 1 : 0);
        ar.Tag(14) << uint32_t(m_colorManagementOn);
        ar.Tag(15) << m_inputProfile;
        ar.Tag(16) << uint32_t(m_renderingIntent);
    } else {
        if (!ar.GetTag(1))
            badBlock("no storage kind");
        uint8_t loc = 0;
        ar.Tag(1) >> loc;
        m_imageLoc = loc == 1 ? kLinked : kEmbedded;
        result = m_imageLoc == kLinked ? loadLinkedImage(ar) : loadEmbeddedImage(ar);
        uint32_t cm = 1;
        ar.Tag(14) >> cm;
        m_colorManagementOn = cm ? 1 : 0;
        m_inputProfile.Empty();
        ar.Tag(15) >> m_inputProfile;
        uint32_t intent = 0;
        ar.Tag(16) >> intent;
        // The intent travels as an unsigned number, so -1 is stored as 0xFFFFFFFF. The cast turns
        // it back into -1, and with it the choice of the document's intent.
        m_renderingIntent = int32_t(intent);
        updateBoundingBox();
    }
    ar.TagEnd();
    return result;
}

void ABitmap::writeSizeTags(AArchive& ar)
{
    ar.Tag(2) << m_xDPI;
    ar.Tag(3) << m_yDPI;
    ar.Tag(4) << uint32_t(getHeightInPixels());
    ar.Tag(5) << uint32_t(getWidthInPixels());
}

int ABitmap::storeEmbeddedImage(AArchive& ar)
{
    HTOBitmap* raster = getFinalHTOBmp();
    if (!raster || !raster->isCreated())
        throw AArchiveException(AArchiveException::generic, AString(), "bitmap: no raster to store");
    const HTOBitmapInfo& info = raster->info();
    writeSizeTags(ar);
    ar.Tag(6) << info.bitsPerPixel;
    ar.Tag(7) << info.colorKind;
    ar.Tag(8) << info.colorSubKind;
    ar.Tag(9) << uint8_t(0);
    std::vector<ST_RGB> palette(256);
    int count = 0;
    raster->getColorTable(palette.data(), &count);
    ar.Tag(12) << uint32_t(count);
    // The colours follow the count inside the same tag, three bytes each, in the order in which
    // loadEmbeddedImage reads them.
    for (int i = 0; i < count; ++i)
        ar << palette[size_t(i)].red << palette[size_t(i)].green << palette[size_t(i)].blue;

    // The rows go to the file block by block when the outermost block is written: the archive
    // never holds a copy of the whole raster.
    const int width = info.width, height = info.height;
    const size_t rowBytes = size_t(info.bytesPerRow);
    const int rowsPerBlock = getLoadBufferLength();
    // Division rounded up: 1000 rows in blocks of 128 make 8 blocks, the last with 104 rows.
    const int blocks = (height + rowsPerBlock - 1) / rowsPerBlock;
    AProgressReporter* progress = int64_t(width) * height > 1000000 ? VXGetProgressReporter() : nullptr;
    if (progress) {
        AString prefix;
        prefix.Format("%s : ", getName().c_str());
        progress->setPrefix(prefix);
    }
    ar.Tag(13);
    // The length is announced now and the pixels are delivered later, so the pieces must add up to
    // exactly rowBytes times height. Until the write takes place the bitmap must stay alive and
    // its raster unchanged, since the lambda keeps a pointer to this and copies of the sizes.
    ar.WriteLater(uint64_t(rowBytes) * uint64_t(height), [=, this](const AArchive::APieceWriter& put) {
        std::vector<uint8_t> buffer(rowBytes * size_t(rowsPerBlock));
        lockAccess();
        // Ends the access when the lambda is left by any route, including the exceptions for a
        // failed read or a cancelled progress display.
        struct Unlock {
            ABitmap* bitmap;
            ~Unlock() { bitmap->unlockAccess(); }
        } unlock{this};
        for (int block = 0; block < blocks; ++block) {
            const int first = block * rowsPerBlock;
            const int rows = std::min(rowsPerBlock, height - first);
            if (!readData(ARect(0, first, width, first + rows), buffer.data()))
                throw AArchiveException(AArchiveException::generic, AString(),
                                        "bitmap: the raster changed while it was stored");
            put(buffer.data(), rowBytes * size_t(rows));
            if (progress && progress->setProgress(short(100 * (block + 1) / blocks)))
                throw AUserException();
        }
    });
    return 1;
}

int ABitmap::createReadRaster(const HTOBitmapInfo& info, const ST_RGB* palette)
{
    auto* raster = new HTOBitmap();
    const int result = raster->createBiBmp(info, palette);
    // On failure the user is told, with text 11495 about a full disk for -50 and -38 and the
    // general text for other codes. The former raster is replaced only on success.
    if (result != HTOBitmap::kDone) {
        delete raster;
        AfxMessageBoxFromID(result == -50 || result == -38 ? 11495 : 11494, 0);
        return 0;
    }
    delete m_base;
    m_base = raster;
    return 1;
}

int ABitmap::loadEmbeddedImage(AArchive& ar)
{
    double xDPI = m_xDPI, yDPI = m_yDPI;
    ar.Tag(2) >> xDPI;
    ar.Tag(3) >> yDPI;
    if (!goodDPI(xDPI) || !goodDPI(yDPI))
        badBlock("resolution not positive and finite");
    // All of these must be present before anything is read, so a damaged block is refused without
    // touching the bitmap's raster.
    for (uint8_t tag : {4, 5, 6, 7, 8, 12, 13})
        if (!ar.GetTag(tag))
            badBlock("raster description incomplete");
    uint32_t height = 0, width = 0, paletteCount = 0;
    HTOBitmapInfo info;
    ar.Tag(4) >> height;
    ar.Tag(5) >> width;
    ar.Tag(6) >> info.bitsPerPixel;
    ar.Tag(7) >> info.colorKind;
    ar.Tag(8) >> info.colorSubKind;
    ar.Tag(12) >> paletteCount;
    // Tested while still unsigned: a value above the signed range would turn negative in the
    // conversion below and slip past an upper limit.
    if (width > uint32_t(HTOBitmap::kMaxSide) || height > uint32_t(HTOBitmap::kMaxSide) || paletteCount > 256)
        badBlock("raster size or palette out of range");
    info.width = int32_t(width);
    info.height = int32_t(height);
    info.paletteCount = int32_t(paletteCount);
    std::string why;
    if (HTOBitmap::checkInfo(info, &why) != HTOBitmap::kDone)
        badBlock(why.c_str());
    std::vector<ST_RGB> palette(paletteCount);
    // Each colour takes three bytes, so the full 256 entries need 768.
    if (ar.remaining() < uint64_t(paletteCount) * 3)
        badBlock("palette shorter than its count");
    for (ST_RGB& entry : palette)
        ar >> entry.red >> entry.green >> entry.blue;

    const uint64_t rowBytes = HTOBitmap::rowBytes(info.width, info.bitsPerPixel);
    ar.Tag(13);
    // The stored length must match the description exactly. Testing it before the raster is
    // created means that a wrong size costs no allocation.
    if (ar.remaining() != rowBytes * uint64_t(info.height))
        badBlock("pixel data of the wrong length");
    if (!createReadRaster(info, paletteCount ? palette.data() : nullptr))
        throw AArchiveException(AArchiveException::generic, AString(),
                                "bitmap: the raster cannot be created");
    m_xDPI = xDPI;
    m_yDPI = yDPI;

    // Has to follow createReadRaster, because the block length is computed from the row size of
    // the raster just attached.
    const int rowsPerBlock = getLoadBufferLength();
    const int blocks = (info.height + rowsPerBlock - 1) / rowsPerBlock;
    AProgressReporter* progress =
        int64_t(info.width) * info.height > 1000000 ? VXGetProgressReporter() : nullptr;
    std::vector<uint8_t> buffer(size_t(rowBytes) * size_t(rowsPerBlock));
    for (int block = 0; block < blocks; ++block) {
        const int first = block * rowsPerBlock;
        const int rows = std::min(rowsPerBlock, info.height - first);
        ar.Read(buffer.data(), size_t(rowBytes) * size_t(rows));
        // The rows in the buffer are packed for the full width, which is what -1 tells writeData.
        writeData(ARect(0, first, info.width, first + rows), buffer.data(), -1);
        if (progress && progress->setProgress(short(100 * (block + 1) / blocks)))
            throw AUserException();
    }
    // The reduced version is made from the pixels, so it comes after the last block.
    genLowRes();
    return 1;
}

int ABitmap::storeLinkedImage(AArchive& ar)
{
    // A final raster other than the base means that operations have changed the picture since it
    // was loaded, so the linked file no longer matches. The user may write the file or, if that is
    // declined or fails, embed the picture. If both are declined, the link alone is stored.
    if (getFinalHTOBmp() != m_base) {
        bool written = false;
        if (messageWith(2048, m_filePath, MB_OKCANCEL) == IDOK && s_linkedServices)
            written = s_linkedServices->exportImage(*this, m_filePath, m_filterName) != 0;
        if (!written && AfxMessageBoxFromID(2049, MB_OKCANCEL) == IDOK) {
            m_imageLoc = kEmbedded;
            return storeEmbeddedImage(ar);
        }
    }
    writeSizeTags(ar);
    ar.Tag(10) << m_filePath;
    ar.Tag(11) << m_filterName;
    return 1;
}

int ABitmap::loadLinkedImage(AArchive& ar)
{
    double xDPI = m_xDPI, yDPI = m_yDPI;
    uint32_t height = 0, width = 0;
    ar.Tag(2) >> xDPI;
    ar.Tag(3) >> yDPI;
    ar.Tag(4) >> height;
    ar.Tag(5) >> width;
    ar.Tag(10) >> m_filePath;
    ar.Tag(11) >> m_filterName;
    if (!goodDPI(xDPI) || !goodDPI(yDPI))
        badBlock("resolution not positive and finite");

    // Takes over the raster of an imported image and deletes the image itself on every route. If
    // the raster is the image's base, the pointer is moved and cleared there, so that it isn't
    // deleted with it; a result raster belongs to its operation and is duplicated. The file's own
    // resolution replaces the stored one.
    auto adopt = [&](ABitmap* image) {
        std::unique_ptr<ABitmap> owned(image);
        HTOBitmap* raster = image->getFinalHTOBmp();
        if (!raster || !raster->isCreated())
            return false;
        if (raster == image->m_base)
            image->m_base = nullptr;
        else
            raster = raster->dup();
        if (!raster)
            return false;
        delete m_base;
        m_base = raster;
        m_xDPI = image->m_xDPI;
        m_yDPI = image->m_yDPI;
        genLowRes();
        return true;
    };

    if (s_linkedServices) {
        // The search works on a copy of the filter name. The stored path and filter are changed
        // together, and only after the image has been taken over.
        AString filter = m_filterName;
        ABitmap* image = nullptr;
        const int found = s_linkedServices->importImage(m_filePath, filter, image);
        // With no filter for this kind of file, looking elsewhere wouldn't help, so the search
        // ends and the placeholder is used.
        if (found == LinkedImageServices::kNoFilter) {
            messageWith(2028, m_filePath, 0);
        } else {
            if (found == LinkedImageServices::kImported && adopt(image))
                return 1;
            // Next to the document.
            AFilePath beside = s_linkedServices->besideDocument(ar.m_pDocument, m_filePath);
            if (!beside.IsEmpty()) {
                image = nullptr;
                if (s_linkedServices->importImage(beside, filter, image) == LinkedImageServices::kImported &&
                    adopt(image)) {
                    m_filePath = beside;
                    m_filterName = filter;
                    return 1;
                }
            }
            // Ask the user.
            messageWith(2029, m_filePath, 0);
            // Asks again after each file that can't be used. The loop ends only with an adopted
            // image or with the answer -3, after which the placeholder is built.
            for (;;) {
                AFilePath picked;
                AString pickedFilter;
                if (s_linkedServices->promptForFile(picked, m_filterName, pickedFilter) == -3)
                    break;
                if (pickedFilter.IsEmpty()) {
                    messageWith(2028, picked, 0);
                    continue;
                }
                image = nullptr;
                const int result = s_linkedServices->importImage(picked, pickedFilter, image);
                if (result == LinkedImageServices::kNoFilter) {
                    messageWith(2028, picked, 0);
                    continue;
                }
                if (result == LinkedImageServices::kImported && adopt(image)) {
                    m_filePath = picked;
                    m_filterName = pickedFilter;
                    return 1;
                }
            }
        }
    } else {
        messageWith(2029, m_filePath, 0);
    }
    // The grey placeholder of the stored size.
    HTOBitmapInfo info;
    // A stored size beyond the limit is cut to the limit plus one, so that it stays positive after
    // conversion and checkInfo still refuses it. A plain cast of 0xFFFFFFFF would give -1.
    info.width = int32_t(std::min<uint32_t>(width, uint32_t(HTOBitmap::kMaxSide) + 1));
    info.height = int32_t(std::min<uint32_t>(height, uint32_t(HTOBitmap::kMaxSide) + 1));
    info.bitsPerPixel = 24;
    info.colorKind = 4;
    info.colorSubKind = 1;
    std::string why;
    if (HTOBitmap::checkInfo(info, &why) == HTOBitmap::kErrBadInfo)
        badBlock(why.c_str());
    if (!createReadRaster(info, nullptr))
        throw AArchiveException(AArchiveException::generic, AString(),
                                "bitmap: the placeholder cannot be created");
    // The placeholder keeps the stored size and resolution, so the figure fills its place in the
    // document. File path and filter stay as they were read, and saving again keeps the link.
    m_xDPI = xDPI;
    m_yDPI = yDPI;
    m_base->clearBmp(127, 127, 127);
    genLowRes();
    return 1;
}
