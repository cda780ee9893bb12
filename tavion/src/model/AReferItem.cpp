/*
 * Gives shared items their neutral defaults: a stored name, hashes of 0, equality by class name,
 * and copying and storage of the common fields. A kind such as the pen calls these versions of
 * equal, deepCopy and vextoSerialize first and then adds its own fields. Samples are painted
 * through the device services.
 */
#include "tavion/model/AReferItem.h"

#include "tavion/model/ADeviceServices.h"
#include "ui/clipboard/WinClipboard.h"
#include "vxutil/AArchive.h"

VX_IMPLEMENT_CLASSNAME(AReferItem)

unsigned AReferItem::registerDragFormat(const char* name)
{
    // The platform's registered clipboard format of that name: drags and the clipboard name their
    // formats by it, so a tag is never mistaken for another format's number.
    return RegisterClipboardFormat(name);
}

// These are set during static initialisation, so static initialisers in other source files can't
// count on them.
const unsigned AReferItem::kColorDragTag = AReferItem::registerDragFormat("Color");
const unsigned AReferItem::kPenDragTag = AReferItem::registerDragFormat("Pen");
const unsigned AReferItem::kBrushDragTag = AReferItem::registerDragFormat("Brush");
const unsigned AReferItem::kGradientDragTag = AReferItem::registerDragFormat("Gradient");
const unsigned AReferItem::kPatternDragTag = AReferItem::registerDragFormat("Pattern");
const unsigned AReferItem::kLayerDragTag = AReferItem::registerDragFormat("Layer");

AFRect AReferItem::pixelRectToDrawing(const ADevice* device, const ARect& rect)
{
    return ADeviceServices::get().pixelRectToDrawing(device, rect);
}

void AReferItem::fillSample(ADevice* device, const ARect& rect, const AColor& color)
{
    if (!device)
        return;
    const AFRect area = pixelRectToDrawing(device, rect);
    ADeviceServices::get().fill(device, &area, color);
}

AReferItem::AReferItem(const char* name) : m_name(name) {}

const char* AReferItem::getItemName() const
{
    return m_name.c_str();
}

AReferItem* AReferItem::doPropertyDialogBox()
{
    return nullptr;
}

uint16_t AReferItem::getHashKey() const
{
    return 0;
}

size_t AReferItem::getContentHash() const
{
    // With 0 for every item, a bucket forms a single group and equal alone decides.
    return 0;
}

int AReferItem::equal(const AReferItem& other) const
{
    return getClassName() == other.getClassName() ? 1 : 0;
}

void AReferItem::mergeContent(AReferTableSet*, AMapPtrToPtr&) {}

AString AReferItem::getIDString() const
{
    // This is the stored name, which stays empty for an unnamed pen until getItemName fills it in.
    return m_name;
}

unsigned AReferItem::getDragTag() const
{
    return kDefaultDragTag;
}

int AReferItem::deepCopy(const ARoot& src)
{
    if (!ARevertible::deepCopy(src))
        return 0;
    // A copy has no holders yet; an inherited count would keep purge from freeing it.
    m_refCount = 0;
    if (const auto* other = dynamic_cast<const AReferItem*>(&src))
        m_name = other->m_name;
    return 1;
}

int AReferItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARevertible::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        // The sign is extended: 0xFF is stored as -1, and the mask on loading turns it back into
        // 255.
        ar.Tag(1) << static_cast<int32_t>(static_cast<int8_t>(m_visible));
        ar.Tag(2) << m_name;
    } else {
        if (ar.GetTag(1)) {
            int32_t visible = 0;
            ar.Tag(1) >> visible;
            m_visible = static_cast<uint8_t>(visible & 0xFF);
        }
        ar.Tag(2) >> m_name;
    }
    ar.TagEnd();
    return ok;
}
