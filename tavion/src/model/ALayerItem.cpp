/*
 * Keeps a layer's colour, property word and guard word in one attribute block, and reads, changes,
 * compares, merges, copies and stores them. The guard word is a filter: setLayerProperties and
 * setAttributes change a property bit when its guard bit is set, while deepCopy and loading
 * overwrite both words directly. The constructors pick the starting words from the item's name.
 * The colour travels as the block's shared item.
 */
#include "tavion/model/ALayerItem.h"

#include "tavion/model/AColorItem.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AStringTable.h"

VX_IMPLEMENT_PERSISTENT(ALayerItem)

namespace
{
const AStringTable s_layerItemStrings("Tavion.layeritem", {{IDS_LAYER_SUBSTRATE, "Substrate"},
                                                           {IDS_LAYER_GRID, "Grid"},
                                                           {IDS_LAYER_GUIDE, "Guide"},
                                                           {IDS_LAYER_1, "Layer 1"}});
} // namespace

ALayerItem::ALayerItem()
{
    initWords();
}

ALayerItem::ALayerItem(const AString& name, AColorItem* color) : AReferItem(name.c_str())
{
    m_attrib.setRefItem(color);
    initWords();
}

void ALayerItem::initWords()
{
    // The comparison uses the strings the table yields at construction. Since the constructors are
    // the callers, renaming an item later leaves its words as they were.
    const AString name(getItemName());
    AString text;
    if (AStringTable::loadString(IDS_LAYER_GRID, text) && name == text) {
        m_attrib.properties = LP_MASTER;
        // The grid starts neither visible nor editable, and its editable bit stays out of reach:
        // setLayerProperties(0x03, 1) is masked to 0x01 and gives 0x11.
        m_attrib.guard = LP_VISIBLE | LP_DEST1;
    } else if (AStringTable::loadString(IDS_LAYER_GUIDE, text) && name == text) {
        m_attrib.properties = LP_MASTER | LP_EDITABLE | LP_VISIBLE;
        m_attrib.guard = ~uint32_t(LP_MASTER);
    } else if (AStringTable::loadString(IDS_LAYER_SUBSTRATE, text) && name == text) {
        m_attrib.properties = LP_MASTER | LP_VISIBLE;
        m_attrib.guard = ~uint32_t(LP_MASTER | LP_EDITABLE);
    } else {
        m_attrib.properties = LP_VISIBLE | LP_EDITABLE | LP_DEST1 | LP_DEST2;
        m_attrib.guard = ~uint32_t(0); // every property may change
    }
}

AColorItem* ALayerItem::getLayerColor() const
{
    return dynamic_cast<AColorItem*>(m_attrib.getRefItem());
}

void ALayerItem::setLayerColor(AColorItem* color)
{
    m_attrib.setRefItem(color);
}

void ALayerItem::setLayerProperties(unsigned bits, int on)
{
    // Bits outside the guard are dropped silently. For the substrate (0x11, guard 0xFFFFFFED),
    // clearing 0x03 is masked to 0x01 and leaves 0x10.
    bits &= m_attrib.guard;
    m_attrib.properties = on ? (m_attrib.properties | bits) : (m_attrib.properties & ~bits);
}

void ALayerItem::setGuardBits(unsigned bits, int on)
{
    m_attrib.guard = on ? (m_attrib.guard | bits) : (m_attrib.guard & ~bits);
}

int ALayerItem::getAttributes(AAttrib* out) const
{
    auto* a = dynamic_cast<ALayerItemAttrib*>(out);
    if (!a)
        return 0;
    // The guard word is not put into the snapshot; setAttributes applies the item's own guard
    // instead.
    a->name = AString(getItemName());
    a->properties = m_attrib.properties;
    a->setRefItem(getLayerColor());
    return 1;
}

int ALayerItem::setAttributes(const AAttrib* in)
{
    const auto* a = dynamic_cast<const ALayerItemAttrib*>(in);
    if (!a)
        return 0;
    setItemName(a->name.c_str());
    const uint32_t guard = m_attrib.guard;
    // Guarded-open bits take the snapshot's value and the others keep theirs. With properties
    // 0x10, guard 0x05 and incoming 0x03, the first half gives 0x11, the second masks with
    // 0xFFFFFFFB, and the result is 0x11.
    m_attrib.properties = (m_attrib.properties | (a->properties & guard)) & (~guard | a->properties);
    m_attrib.setRefItem(a->getRefItem());
    return 1;
}

int ALayerItem::equal(const AReferItem& other) const
{
    const auto* o = dynamic_cast<const ALayerItem*>(&other);
    if (!o || getClassName() != other.getClassName())
        return 0;
    if (m_attrib.properties != o->m_attrib.properties || m_attrib.guard != o->m_attrib.guard)
        return 0;
    AColorItem* mine = getLayerColor();
    AColorItem* theirs = o->getLayerColor();
    // With a colour missing on at least one side, the pointers are equal just when both are null.
    if (!mine || !theirs)
        return mine == theirs ? 1 : 0;
    return mine->equal(*theirs);
}

void ALayerItem::mergeContent(AReferTableSet* set, AMapPtrToPtr& map)
{
    if (!set)
        return;
    AColorItem* color = getLayerColor();
    setLayerColor(color ? dynamic_cast<AColorItem*>(set->mergeRefItem(map, color)) : nullptr);
}

int ALayerItem::deepCopy(const ARoot& src)
{
    if (!AReferItem::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const ALayerItem*>(&src);
    if (!o)
        return 0;
    m_attrib.setRefItem(o->getLayerColor());
    m_attrib.properties = o->m_attrib.properties;
    m_attrib.guard = o->m_attrib.guard;
    return 1;
}

int ALayerItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AReferItem::vextoSerialize(ar.Tag(0));
    if (!ok) {
        ar.TagEnd();
        return 0;
    }
    if (ar.IsStoring()) {
        ar.Tag(1) << static_cast<const ARoot*>(getLayerColor());
        ar.Tag(2) << m_attrib.properties << m_attrib.guard;
    } else {
        if (ar.GetTag(1)) {
            // A layer item may have no colour; a stored null reloads as no colour.
            ar.Tag(1);
            setLayerColor(ar.readObjectAs<AColorItem>());
        }
        if (ar.GetTag(2)) {
            ar.Tag(2);
            // A block too short for a word leaves that word at the value it had before loading.
            if (ar.remaining() >= 4)
                ar >> m_attrib.properties;
            if (ar.remaining() >= 4)
                ar >> m_attrib.guard;
        }
    }
    ar.TagEnd();
    return 1;
}
