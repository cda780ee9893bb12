/*
 * Gives an object its fill by pointing at a counted fill item and forwarding the drawing to it.
 * The item pointer changes through SetBrushItem alone, which keeps the counts and deletes an owned
 * old item; callers set the ownership flag for the new item afterwards. The base class answers
 * colour, mask and geometry requests with neutral results, and the solid fill overrides the colour
 * ones by asking its item. Copying and loading run the base step first, then add the wire-frame
 * flag.
 */
#include "tavion/model/ABrush.h"

#include "tavion/model/ADeviceServices.h"

#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <typeinfo>

VX_IMPLEMENT_PERSISTENT(ABrush)
VX_IMPLEMENT_PERSISTENT(ASolidBrush)

ABrush::ABrush(ABrushItem* item)
{
    SetBrushItem(item);
}

ABrush::~ABrush()
{
    // Null drops the count held on the item and deletes it if owned. In a destructor the virtual
    // call runs ABrush's own version.
    SetBrushItem(nullptr);
}

AColor ABrush::Color() const
{
    return AColor();
}

AColor ABrush::outputColor(const AString*) const
{
    return AColor();
}

int ABrush::SetBrushItem(ABrushItem* item)
{
    // Going on with the same item would drop its count and, if it is owned, delete the very object
    // about to be stored.
    if (item == m_item)
        return 1;
    if (m_item) {
        m_item->decrRefCount();
        // The flag still describes the old item here. It is cleared with the delete, so a caller
        // that wants the new item owned must set the flag after this call.
        if (m_ownsItem) {
            delete m_item;
            m_ownsItem = 0;
        }
    }
    m_item = item;
    if (m_item)
        m_item->incrRefCount();
    return 1;
}

int ABrush::ApplyBrush(const AFRect&)
{
    return 0;
}

int ABrush::ApplyBrush(AObject*)
{
    return 0;
}

void ABrush::AssociateBrush() {}

int ABrush::equal(const ABrush& other) const
{
    // Identity is compared, not colour: two separate items that are both red make unequal fills.
    return m_item == other.m_item ? 1 : 0;
}

int ABrush::fill(ADevice* device, const AFRect& rect)
{
    return m_item ? m_item->fill(device, rect) : 1;
}

int ABrush::fill(ADevice* device)
{
    return m_item ? m_item->fill(device) : 1;
}

int ABrush::fillMask(ADevice*, const AFRect&)
{
    return 0;
}

// Goes through the virtual rectangle overload, so a derived fill that overrides that one also
// serves the whole device.
int ABrush::fillMask(ADevice* device)
{
    // The whole device: its extent in drawing units.
    return device ? fillMask(device, ADeviceServices::get().deviceRect(device)) : 0;
}

void ABrush::move(double, double) {}

void ABrush::scale(const AFPoint&, double, double) {}

void ABrush::rotate(const AFPoint&, double) {}

void ABrush::shear(const AFPoint&, double, double) {}

void ABrush::applyMatrix(const AQuickMatrix&) {}

int ABrush::deepCopy(const ARoot& src)
{
    if (!ARoot::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const ABrush*>(&src);
    if (!o)
        return 0;
    // Two fills owning one item would both delete it, so an owned item is duplicated. A failed
    // duplicate returns before the current item is touched.
    if (o->m_ownsItem && o->m_item) {
        auto* copy = dynamic_cast<ABrushItem*>(o->m_item->duplicate());
        if (!copy)
            return 0;
        SetBrushItem(copy);
        m_ownsItem = 1;
    } else {
        SetBrushItem(o->m_item);
        m_ownsItem = 0;
    }
    return 1;
}

int ABrush::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1).vextoWriteObject(m_item);
        ar.Tag(2).vextoWriteObject(m_parent);
    } else {
        if (ar.GetTag(1)) {
            ABrushItem* item = ar.Tag(1).readObjectAs<ABrushItem>();
            SetBrushItem(item);
            // Cleared after SetBrushItem, which needs the old flag to dispose of the previous
            // item.
            m_ownsItem = 0;
        }
        if (ar.GetTag(2))
            m_parent = ar.Tag(2).readObjectAs<AObject>();
    }
    ar.TagEnd();
    return ok;
}

ASolidBrush::ASolidBrush(ASolidBrushItem* item) : ABrush(item) {}

ASolidBrush::ASolidBrush(AColorItem* color, int owner)
{
    // A null colour leaves a fill without item, which is not offered to the document even with
    // owner 0.
    if (!color)
        return;
    SetBrushItem(new ASolidBrushItem(AString(color->getItemName()), color, 0));
    // The fill keeps the item it made until a document's table takes it over.
    setOwnerBrush(1);
    if (!owner) {
        AShellServices& shell = AShellServices::get();
        if (ADocument* doc = shell.getActiveDocument())
            shell.addBrush(doc, this, 0);
    }
}

ASolidBrush::ASolidBrush(const AColor& color, const char* name)
{
    AString itemName;
    if (name)
        itemName = name;
    else
        itemName.Format("(%d %d %d)", int(color.getRed()), int(color.getGreen()), int(color.getBlue()));
    SetBrushItem(new ASolidBrushItem(itemName, color));
    setOwnerBrush(1);
}

AColor ASolidBrush::Color() const
{
    auto* item = dynamic_cast<ASolidBrushItem*>(BrushItem());
    return item ? item->Color() : AColor();
}

AColor ASolidBrush::outputColor(const AString* profile) const
{
    // Asked at every figure a solid fill draws: the usual item's exact class is told apart
    // before the search through the class tree.
    ABrushItem* base = BrushItem();
    auto* item = base && typeid(*base) == typeid(ASolidBrushItem) ? static_cast<ASolidBrushItem*>(base)
                                                                  : dynamic_cast<ASolidBrushItem*>(base);
    return item ? item->outputColor(profile) : AColor();
}

int ASolidBrush::equal(const ABrush& other) const
{
    const auto* o = dynamic_cast<const ASolidBrush*>(&other);
    return ABrush::equal(other) && o && m_wireFrameOnly == o->m_wireFrameOnly ? 1 : 0;
}

int ASolidBrush::deepCopy(const ARoot& src)
{
    if (!ABrush::deepCopy(src))
        return 0;
    if (const auto* o = dynamic_cast<const ASolidBrush*>(&src))
        m_wireFrameOnly = o->m_wireFrameOnly;
    return 1;
}

int ASolidBrush::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ABrush::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_wireFrameOnly;
    } else {
        // Cleared first so that an absent tag gives 0, not the value held before loading.
        m_wireFrameOnly = 0;
        ar.Tag(1) >> m_wireFrameOnly;
    }
    ar.TagEnd();
    return ok;
}
