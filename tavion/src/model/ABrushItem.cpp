/*
 * Implements the shared fill definitions that per-object fills point at, with the solid colour as
 * the concrete kind. A solid item holds one colour item and takes its output colour, hashes and
 * label from it. The colour changes through setColorItem alone, and the caller then records
 * whether the item owns the new colour. Device fills go through the device services, while the
 * fill bar's sample is painted straight onto a CDC.
 */
#include "tavion/model/ABrushItem.h"

#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

VX_IMPLEMENT_CLASSNAME(ABrushItem)
VX_IMPLEMENT_PERSISTENT(ASolidBrushItem)

namespace
{
const AStringTable s_brushStrings("Tavion.brush", {{IDS_UNDO_SOLID_FILL, "Fill/Solid Fill"}});
}

int ABrushItem::fill(ADevice*, const AFRect&)
{
    return 0;
}

int ABrushItem::fill(ADevice*)
{
    return 0;
}

int ABrushItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AReferItem::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}

ASolidBrushItem::ASolidBrushItem() = default;

ASolidBrushItem::ASolidBrushItem(const AString& name, const AColor& color) : ABrushItem(name)
{
    // The order matters: setColorItem passes on the ownership flag that belongs to the old colour,
    // so the flag for the new one is written afterwards, here as in copying, merging and loading.
    setColorItem(new ARGBColorItem(color));
    m_ownsColor = 1;
}

ASolidBrushItem::ASolidBrushItem(const AString& name, AColorItem* color, int ownsColor) : ABrushItem(name)
{
    setColorItem(color);
    m_ownsColor = ownsColor;
}

ASolidBrushItem::~ASolidBrushItem()
{
    setColorItem(nullptr);
}

void ASolidBrushItem::setColorItem(AColorItem* color)
{
    vxHoldColorItem(m_color, m_ownsColor, color);
}

AColor ASolidBrushItem::Color() const
{
    return m_color ? m_color->getOutputColor(nullptr) : AColor();
}

AColor ASolidBrushItem::outputColor(const AString* profile) const
{
    return m_color ? m_color->getOutputColor(profile) : AColor();
}

int ASolidBrushItem::fill(ADevice* device, const AFRect& rect)
{
    if (!device)
        return 0;
    ADeviceServices::get().fill(device, &rect, Color());
    return 1;
}

int ASolidBrushItem::fill(ADevice* device)
{
    if (!device)
        return 0;
    ADeviceServices::get().fill(device, nullptr, Color());
    return 1;
}

ABrush* ASolidBrushItem::NewBrush(const AFRect&)
{
    // The new fill raises this item's count but does not own it, so deleting the fill leaves the
    // item in place.
    return new ASolidBrush(this);
}

ABrush* ASolidBrushItem::NewBrush(AObject*)
{
    return new ASolidBrush(this);
}

uint16_t ASolidBrushItem::getHashKey() const
{
    // Like the content hash, this comes from the colour alone: two items with different names on
    // one colour item give the same value.
    return m_color ? m_color->getHashKey() : 0;
}

size_t ASolidBrushItem::getContentHash() const
{
    return m_color ? m_color->getContentHash() : 0;
}

int ASolidBrushItem::equal(const AReferItem& other) const
{
    if (!AReferItem::equal(other))
        return 0;
    const auto* o = dynamic_cast<const ASolidBrushItem*>(&other);
    if (!o)
        return 0;
    // With a colour missing on either side, the result is 1 only if both are missing; past this
    // point both pointers are set.
    if (!m_color || !o->m_color)
        return m_color == o->m_color ? 1 : 0;
    return m_color->equal(*o->m_color);
}

void ASolidBrushItem::draw(ADevice* device, const ARect& rect, EDrawMode mode)
{
    if (m_color)
        m_color->draw(device, rect, mode);
}

// The colour becomes the set's equal colour (the fill no longer owns one of its own).
void ASolidBrushItem::mergeContent(AReferTableSet* set, AMapPtrToPtr& map)
{
    if (!set || !m_color)
        return;
    // If the merge yields no colour item, the current colour and its flag stay as they are.
    if (auto* color = dynamic_cast<AColorItem*>(set->mergeRefItem(map, m_color))) {
        setColorItem(color);
        m_ownsColor = 0;
    }
}

void ASolidBrushItem::draw(CDC* dc, const ARect& rect)
{
    if (!dc)
        return;
    const AColor c = Color();
    CBrush fillBrush(RGB(c.getRed(), c.getGreen(), c.getBlue()));
    // A fill of (200, 30, 0) gets a frame of (55, 225, 255).
    CBrush frameBrush(RGB(255 - c.getRed(), 255 - c.getGreen(), 255 - c.getBlue()));
    dc->FillRect(rect, &fillBrush);
    // The edge strips would fall outside an empty rectangle: with left and right both 5, the right
    // strip would cover 4 to 5.
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // The frame: one pixel along each edge, inside the rectangle.
    dc->FillRect(ARect(rect.left, rect.top, rect.right, rect.top + 1), &frameBrush);
    dc->FillRect(ARect(rect.left, rect.bottom - 1, rect.right, rect.bottom), &frameBrush);
    dc->FillRect(ARect(rect.left, rect.top, rect.left + 1, rect.bottom), &frameBrush);
    dc->FillRect(ARect(rect.right - 1, rect.top, rect.right, rect.bottom), &frameBrush);
}

int ASolidBrushItem::getItemString(AString& out) const
{
    AColor c = Color();
    out.Format("(%d, %d, %d)", int(c.getRed()), int(c.getGreen()), int(c.getBlue()));
    return 1;
}

int ASolidBrushItem::getToolTipText(AString& out) const
{
    return getItemString(out);
}

int ASolidBrushItem::deepCopy(const ARoot& src)
{
    if (!ABrushItem::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const ASolidBrushItem*>(&src);
    if (!o)
        return 0;
    // An owned colour is duplicated so that no two items own the same object; a shared one is
    // simply referred to again.
    if (o->m_ownsColor && o->m_color) {
        auto* copy = dynamic_cast<AColorItem*>(o->m_color->duplicate());
        setColorItem(copy);
        m_ownsColor = copy ? 1 : 0;
    } else {
        setColorItem(o->m_color);
        m_ownsColor = 0;
    }
    return 1;
}

int ASolidBrushItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ABrushItem::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1).vextoWriteObject(m_color);
    } else {
        if (ar.GetTag(1)) {
            AColorItem* color = ar.Tag(1).readObjectAs<AColorItem>();
            setColorItem(color);
            m_ownsColor = 0;
        }
        // Tests the field, not the tag, so a colour held before loading also counts. TagEnd still
        // runs on failure, which keeps the block closed.
        if (!m_color)
            ok = 0;
    }
    ar.TagEnd();
    return ok;
}
