// The design document as an OLE server item: the whole document when another container embeds
// it, or a copy document (a mini document holding a copy of a selection) on the clipboard. It
// tells the page's extent, serialises the drawing, and renders three formats: the native document
// ("tavion", a compound file), a recorded picture (CF_METAFILEPICT) and a 24-bit bitmap (CF_DIB).
#pragma once

#include "ole/COleDocument.h"
#include "ole/OlePresentation.h"

#include <cstdint>
#include <vector>

class AArchive;
class AOSDocument;
class CBitmap;

class APCSrvrItem : public CDocObjectServerItem
{
    DECLARE_DYNAMIC(APCSrvrItem)
  public:
    // copy: the mini document the item presents (released by the serving document when the item
    // goes); null for the document's own embedded item.
    explicit APCSrvrItem(AOSDocument* document, AOSDocument* copy = nullptr);
    ~APCSrvrItem() override;

    AOSDocument* getServingDocument() const;
    AOSDocument* getCopyDocument() const { return m_copyDoc; }

    // Draws nothing: the presentations are the cached picture and bitmap.
    BOOL OnDraw(CDC* dc, CSize& size) override;
    // Content: the page size in 0.01 mm (inches × 2540, truncated).
    BOOL OnGetExtent(DVASPECT aspect, CSize& size) override;
    // The picture, the bitmap and the native data, in that order; an exception deletes the data
    // source and passes on.
    COleDataSource* OnGetClipboardData(BOOL includeLink, LPPOINT offset, LPSIZE size) override;
    // The embedded item loads or stores its document; a copy stores the copy document.
    int vextoSerialize(AArchive& ar);

    // The copy document saved into a compound file in memory, cached as "tavion". Throws
    // COleException when the storage cannot be made. The serialise-progress state is 0 while it
    // is written and the previous value afterwards.
    void getNativeClipboardData(COleDataSource* source);
    // The digest (AClipboardOutlines::digestOf) of the native data last made; false before any.
    bool getNativeDigest(uint64_t& digest) const
    {
        digest = m_nativeDigest;
        return m_nativeMade;
    }
    BOOL getMetaFileClipboardData(COleDataSource* source);
    BOOL getBitmapClipboardData(COleDataSource* source);
    // The first page drawn into the recording context at 2540 units per inch (less when the larger
    // side would pass 32758 units); size receives the window extent.
    BOOL drawMetaFile(CDC* dc, CSize& size);

    // The bitmap as a DIB block (header, no colour table for 24 bits, rows); null on failure.
    static HGLOBAL BitmapToDIB(const CBitmap& bitmap, double widthInches, double heightInches);
    // Size 40, one plane, no compression; bit count 1, 4, 8 or 24; whole 32-bit words a row;
    // pixels per metre from the size in inches (0 for a side of no length).
    static void InitBitmapInfoHeader(AOleDibHeader* header, DWORD width, DWORD height, int bitsPerPixel,
                                     double widthInches, double heightInches);
    static uint32_t DIBNumColors(const AOleDibHeader& header);
    static uint32_t PaletteSize(const AOleDibHeader& header) { return DIBNumColors(header) * 4; }
    // Offset of the rows from the start of the block.
    static uint32_t FindDIBBits(const AOleDibHeader& header) { return header.size + PaletteSize(header); }
    static uint32_t WIDTHBYTES(uint32_t bits) { return (bits + 31) / 32 * 4; }

    // The scale (pixels per inch) the bitmap of a box is made at: the active view's zoom (96 per
    // inch without a view), less when the longer side would pass 768 pixels.
    static double bitmapScale(double widthInches, double heightInches);

    // Registers the design document as the server of the class id (names "Vextomark Drawing" and
    // "Drawing", verb "&Edit"): its running objects are documents of their own, drawn page by page
    // and edited in place in an APCInPlaceFrame.
    static void registerDesignServer(const CLSID& clsid, const char* progId);

  private:
    AOSDocument* m_copyDoc = nullptr;
    uint64_t m_nativeDigest = 0;
    bool m_nativeMade = false;
};
