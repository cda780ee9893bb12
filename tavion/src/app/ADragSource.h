// A drag of shared items (colours, pens, gradients, patterns, layers) out of a swatch, a palette,
// the status bar or a combo button, with a small drag image that the targets show at the pointer.
//
// The item formats keep their counted layout (u32 byte count n, then n bytes, n = 4), but the four
// bytes are a token, not an address: a number that this process's registry of live drag sources
// resolves to the source's item list while the source offers it. "DragImage" carries the same
// token (4 bytes, no count) for the source's image list. A target resolves payloads through
// itemsOf and imageListOf: data from another process, a token that no live source holds (a drag
// that has ended, a source that is gone, a number some other program wrote), a token offered
// under another format than the source's, or a malformed payload yield nothing.
//
// User-interface thread only, like the drags themselves (the registry is locked all the same).
#pragma once

#include "ui/controls/ImageList.h"
#include "ui/dragdrop/DragDrop.h"
#include "vxutil/AObList.h"

#include <cstdint>
#include <memory>

class AReferItem;
class CBitmap;

class ADragSource : public COleDataSource
{
  public:
    ADragSource();
    ~ADragSource() override;

    // A 16 x 16 image list (with mask) holding the image; 0 when the list cannot be made.
    int setDragImage(CBitmap* image, CBitmap* mask);
    // Offers the item (which may be null, the "none" entry), or all items of the list, under
    // `format` with a new token; the data, items and token offered before are dropped. The items
    // stay their owners'. Under the default item tag (AReferItem::kDefaultDragTag, no format) only
    // the drag image is offered. 0 when memory is short or the format is no clipboard format.
    int setDragData(unsigned format, const AReferItem* item);
    int setDragData(unsigned format, const AObList* items);
    // Offers "DragImage" and runs the drag loop with an AOleDropSource (startRect in screen
    // coordinates, optional); then empties the item list, retires the token and destroys the image
    // list. The effect of the drop; DROPEFFECT_NONE when "DragImage" cannot be offered.
    DROPEFFECT doDragDrop(DROPEFFECT allowed, const RECT* startRect);

    const AObList& getItemList() const { return m_items; }
    CImageList* getDragImageList() const { return m_imageList.get(); }
    // The token of the data offered now; 0 when none.
    uint32_t getToken() const { return m_token; }

    // The registered "DragImage" format.
    static CLIPFORMAT getDragImageFormat();
    // The item list the payload of `format` names, or null (see above).
    static AObList* itemsOf(const COleDataObject* data, unsigned format);
    // The drag image list "DragImage" names, or null (also for a source without image).
    static CImageList* imageListOf(const COleDataObject* data);

  private:
    // Caches the counted payload: u32 count, then the bytes. 0 when memory is short.
    int setDragData(unsigned format, const std::uint8_t* bytes, unsigned count);
    int setImageData();
    // Empties the data source and the item list and takes a new token for `format`.
    void restart(unsigned format);
    void retireToken();

    AObList m_items{10};
    std::unique_ptr<CImageList> m_imageList;
    uint32_t m_token = 0;
    unsigned m_format = 0;
};
