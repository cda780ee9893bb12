/*
 * Offers the first page of a drawing to containers and the clipboard. OnGetClipboardData fills one
 * data source with a metafile picture, a bitmap and the drawing's own compound document, in that
 * order; all three are made from the copy document when the item has one, else from the serving
 * document. Both pictures take the same steps: check the page's box, choose a scale within a size
 * limit, draw the page through a device. The item holds the copy until its destructor releases it.
 */
#include "tavion/app/APCSrvrItem.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "ole/COleException.h"
#include "ole/OleDataFormats.h"
#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AClipboardOutlines.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/ASerializeStateScope.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "win/WinGlobal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

IMPLEMENT_DYNAMIC(APCSrvrItem, CDocObjectServerItem)

namespace
{
// The largest side of the recorded picture in its units.
constexpr double kMaxPictureUnits = 32758.0;
constexpr double kPictureUnitsPerInch = 2540.0;
constexpr double kMaxBitmapPixels = 768.0;
constexpr double kScreenPixelsPerInch = 96.0;

// The first page and its box (false for an empty or missing page).
bool pageAndBox(AOSDocument* document, ADatabase** page, AFRect* box)
{
    *page = document ? document->getDatabase(0) : nullptr;
    if (!*page || !(*page)->getBoundingBox(box))
        return false;
    // A box with no width or no height passes, since a single straight line has one; infinite,
    // undefined or inverted boxes do not. The sizes and scales worked out from it rely on this.
    return std::isfinite(box->left) && std::isfinite(box->right) && std::isfinite(box->top) &&
           std::isfinite(box->bottom) && box->right >= box->left && box->bottom >= box->top;
}

} // namespace

APCSrvrItem::APCSrvrItem(AOSDocument* document, AOSDocument* copy)
    : CDocObjectServerItem(document, TRUE), m_copyDoc(copy)
{
}

APCSrvrItem::~APCSrvrItem()
{
    // The pointer is cleared before the release, so nothing reached from there finds a copy that
    // is going away. Without a serving document the copy releases itself.
    if (AOSDocument* copy = std::exchange(m_copyDoc, nullptr)) {
        if (AOSDocument* serving = getServingDocument())
            serving->releaseMiniDocument(copy);
        else
            copy->releaseMiniDocument(copy);
    }
}

AOSDocument* APCSrvrItem::getServingDocument() const
{
    return dynamic_cast<AOSDocument*>(GetDocument());
}

BOOL APCSrvrItem::OnDraw(CDC*, CSize&)
{
    return TRUE;
}

BOOL APCSrvrItem::OnGetExtent(DVASPECT aspect, CSize& size)
{
    if (aspect != DVASPECT_CONTENT)
        return CDocObjectServerItem::OnGetExtent(aspect, size);
    AOSDocument* document = getServingDocument();
    if (!document)
        return FALSE;
    const AFPoint page = document->getPageSize();
    // Inches to 0.01 mm, the unit OLE extents use: a page of 8.5 by 11 gives 21590 by 27940.
    size = CSize(LONG(page.x * 2540.0), LONG(page.y * 2540.0));
    return TRUE;
}

COleDataSource* APCSrvrItem::OnGetClipboardData(BOOL, LPPOINT, LPSIZE)
{
    // Building the native data may throw, and the smart pointer then frees the source. The results
    // of the two pictures are not looked at, so one that could not be made just leaves its format
    // out. The caller owns the returned source.
    auto source = std::make_unique<COleDataSource>();
    getMetaFileClipboardData(source.get());
    getBitmapClipboardData(source.get());
    getNativeClipboardData(source.get());
    return source.release();
}

int APCSrvrItem::vextoSerialize(AArchive& ar)
{
    AOSDocument* serving = getServingDocument();
    if (!serving)
        return 0;
    // An embedded item, or one without a copy, stands for the whole serving document, which is
    // stored and loaded here; the qualified calls go to ADocument's own versions, past any
    // override. Otherwise the copy is written, and loading gives 0.
    if (IsEmbeddedItem() || !m_copyDoc) {
        if (ar.IsStoring())
            return serving->ADocument::vextoStore(ar, nullptr);
        return serving->ADocument::vextoLoad(ar, nullptr, nullptr);
    }
    if (!ar.IsStoring())
        return 0;
    return m_copyDoc->vextoStore(ar, m_copyDoc->m_lpRootStg ? nullptr : serving->m_lpRootStg);
}

void APCSrvrItem::getNativeClipboardData(COleDataSource* source)
{
    AOSDocument* copy = m_copyDoc ? m_copyDoc : getServingDocument();
    if (!copy || !source)
        return;
    AComPtr<ILockBytes> bytes;
    HRESULT hr = CreateILockBytesOnMemory(nullptr, 0, bytes.put());
    if (FAILED(hr))
        AfxThrowOleException(hr, "the clipboard's document could not be held");
    AComPtr<IStorage> storage;
    hr = StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      storage.put());
    if (FAILED(hr))
        AfxThrowOleException(hr, "the clipboard's document could not be made");
    {
        // A paste in progress must not make the copy's OLE objects clone their items; whatever the
        // state was, it is back afterwards.
        AApplication* app = AApplication::getApp();
        ASerializeStateScope state(
            app && app->getSerializeState() == 2 ? 0 : (app ? app->getSerializeState() : 0));
        IStorage* saved = copy->m_lpRootStg;
        // SetRootStorage may drop the document's reference to the old storage, so one is held here
        // until it has been put back. Both ways out restore it; otherwise the copy would go on
        // pointing at the temporary storage.
        if (saved)
            saved->AddRef();
        copy->SetRootStorage(storage.get());
        try {
            copy->OnSaveDocument(nullptr);
        } catch (...) {
            copy->SetRootStorage(saved);
            if (saved)
                saved->Release();
            throw;
        }
        copy->SetRootStorage(saved);
        if (saved)
            saved->Release();
    }
    storage.reset();
    // The storage is closed: its bytes are taken, not copied.
    std::vector<uint8_t> data;
    hr = TakeMemoryOfILockBytes(bytes.get(), &data);
    if (FAILED(hr))
        AfxThrowOleException(hr, "the clipboard's document could not be read");
    // Taken before the move below empties the vector. The digest and the flag are stored only once
    // the global block exists, so they describe data that was really offered.
    const uint64_t digest = AClipboardOutlines::digestOf(data.data(), data.size());
    if (HGLOBAL memory = AfxOleGlobalFromBytes(std::move(data))) {
        source->CacheGlobalData(static_cast<CLIPFORMAT>(AApplication::m_cfNative), memory);
        m_nativeDigest = digest;
        m_nativeMade = true;
    }
}

BOOL APCSrvrItem::drawMetaFile(CDC* dc, CSize& size)
{
    ADatabase* page = nullptr;
    AFRect box;
    if (!dc || !pageAndBox(m_copyDoc ? m_copyDoc : getServingDocument(), &page, &box))
        return FALSE;
    const double larger = std::max(box.right - box.left, box.bottom - box.top);
    double scale = kPictureUnitsPerInch;
    // An 11 inch side needs 27940 units and keeps the full scale; a 20 inch side would need 50800,
    // so the scale drops to 32758 / 20 = 1637.9.
    if (larger * scale > kMaxPictureUnits)
        scale = kMaxPictureUnits / larger;
    AScreenInfo screen;
    screen.setPosition(AFPoint(box.left, box.bottom), scale);
    ARect pixels;
    screen.drawingToScreen(&box, &pixels);
    // With the extra unit even a flat box has a size of at least 1 each way. The recorder was made
    // before the scale was known and gets its real extent here.
    size = CSize(pixels.Width() + 1, pixels.Height() + 1);
    if (auto* recorder = dynamic_cast<COleMetaFileDC*>(dc))
        recorder->setExtent(size.cx, size.cy);
    ADevice device(dc, &screen);
    ADrawInfo info(ADrawInfo::kModeNormal, ADocView::GetActiveView(), 0);
    AFRect invalid = box;
    info.setInvalidRect(&invalid);
    page->draw(&device, &info);
    return TRUE;
}

BOOL APCSrvrItem::getMetaFileClipboardData(COleDataSource* source)
{
    if (!source)
        return FALSE;
    try {
        COleMetaFileDC dc(1, 1);
        CSize size;
        if (!drawMetaFile(&dc, size))
            return FALSE;
        HGLOBAL memory = AfxOleGlobalFromBytes(AfxOleMakeMetaFilePict(dc.bytes(), size.cx, size.cy));
        if (!memory)
            return FALSE;
        source->CacheGlobalData(CLIPFORMAT(CF_METAFILEPICT), memory);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

double APCSrvrItem::bitmapScale(double widthInches, double heightInches)
{
    double scale = kScreenPixelsPerInch;
    if (ADocView* view = ADocView::GetActiveView())
        if (AScreenInfo* screen = view->getScreenInfo())
            if (screen->getZoomFactor() > 0 && std::isfinite(screen->getZoomFactor()))
                scale = screen->getZoomFactor();
    const double larger = std::max(widthInches, heightInches);
    // The scale is in pixels per inch. At 96 an 11 inch side would take 1056 pixels, so the scale
    // becomes 768 / 11 = 69.8; a 6 inch side takes 576 and keeps 96.
    if (larger > 0 && larger * scale > kMaxBitmapPixels)
        scale = kMaxBitmapPixels / larger;
    return scale;
}

BOOL APCSrvrItem::getBitmapClipboardData(COleDataSource* source)
{
    ADatabase* page = nullptr;
    AFRect box;
    if (!source || !pageAndBox(m_copyDoc ? m_copyDoc : getServingDocument(), &page, &box))
        return FALSE;
    const double w = box.right - box.left, h = box.bottom - box.top;
    const double scale = bitmapScale(w, h);
    AScreenInfo screen;
    screen.setPosition(AFPoint(box.left, box.bottom), scale);
    ARect pixels;
    screen.drawingToScreen(&box, &pixels);
    // A flat drawing still gets a bitmap one pixel thick.
    const int pw = std::max(1, pixels.Width()), ph = std::max(1, pixels.Height());
    CBitmap bitmap;
    if (!bitmap.CreateBitmap(pw, ph, 1, 24))
        return FALSE;
    {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(ARect(0, 0, pw, ph), RGB(255, 255, 255));
        ADevice device(&dc, &screen);
        ADrawInfo info(ADrawInfo::kModeNormal, ADocView::GetActiveView(), 0);
        AFRect invalid = box;
        info.setInvalidRect(&invalid);
        page->draw(&device, &info);
        // The bitmap is taken out of the context before the context goes and BitmapToDIB reads it.
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    HGLOBAL dib = BitmapToDIB(bitmap, w, h);
    if (!dib)
        return FALSE;
    source->CacheGlobalData(CLIPFORMAT(CF_DIB), dib);
    return TRUE;
}

HGLOBAL APCSrvrItem::BitmapToDIB(const CBitmap& bitmap, double widthInches, double heightInches)
{
    if (!bitmap.isCreated())
        return nullptr;
    AOleDibHeader header;
    InitBitmapInfoHeader(&header, DWORD(bitmap.GetWidth()), DWORD(bitmap.GetHeight()), bitmap.bitsPerPixel(),
                         widthInches, heightInches);
    if (header.bitCount != 24)
        return nullptr;
    std::vector<uint8_t> bytes = oleBitmapToDib(bitmap, header.xPelsPerMeter, header.yPelsPerMeter);
    return AfxOleGlobalFromBytes(bytes);
}

void APCSrvrItem::InitBitmapInfoHeader(AOleDibHeader* header, DWORD width, DWORD height, int bitsPerPixel,
                                       double widthInches, double heightInches)
{
    *header = AOleDibHeader{};
    header->width = int32_t(width);
    header->height = int32_t(height);
    header->bitCount = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24;
    // Rows are padded to 4 bytes: 101 pixels of 24 bits are 303 bytes, stored as 304, and 50 such
    // rows give 15200.
    header->sizeImage = WIDTHBYTES(width * header->bitCount) * height;
    // Pixels per metre; a side of no length (a flat drawing such as a horizontal line) has none.
    auto perMetre = [](DWORD pixels, double inches) {
        if (!(inches > 0) || !std::isfinite(inches))
            return int32_t(0);
        // 768 pixels over 8 inches are 96 per inch, which gives 3779 per metre. A value too large
        // for the field becomes 0.
        const double value = pixels * 100.0 / inches * 0.39370078740157477;
        return std::isfinite(value) && value < 2147483647.0 ? int32_t(value) : int32_t(0);
    };
    header->xPelsPerMeter = perMetre(width, widthInches);
    header->yPelsPerMeter = perMetre(height, heightInches);
}

uint32_t APCSrvrItem::DIBNumColors(const AOleDibHeader& header)
{
    // An explicit count wins. With 0 the depth decides, as in the bitmap format: 2, 16 or 256
    // entries, and no table for 24 bits.
    if (header.clrUsed)
        return header.clrUsed;
    switch (header.bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}
