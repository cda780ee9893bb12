#include "tavion/model/ALayer.h"

#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <memory>
#include <vector>

VX_IMPLEMENT_PERSISTENT(ALayer)

namespace
{
const AStringTable s_layerStrings("Tavion.layer", {{IDS_LAYER, "Layer"}});

// Drawing runs on the user-interface thread; each thread keeps its own scopes.
thread_local int s_drawingScopes = 0;
// Pens lent to layers that lacked one while a drawing scope lives.
thread_local std::vector<std::unique_ptr<APen>> s_lentPens;
} // namespace

ALayer::ALayer()
{
    setObjectCaps(OC_SHAPE_IMAGE, 0);
}

ALayer::ALayer(ALayerItem* item) : ALayer()
{
    setLayerItem(item);
}

ALayer::~ALayer()
{
    setLayerItem(nullptr);
}

void ALayer::setLayerItem(ALayerItem* item)
{
    if (item == m_layerItem)
        return;
    if (m_layerItem)
        m_layerItem->decrRefCount();
    m_layerItem = item;
    if (m_layerItem)
        m_layerItem->incrRefCount();
}

int ALayer::IsLayerDrawable(int dest) const
{
    if (!m_layerItem)
        return 1;
    switch (dest) {
    case 0:
        return m_layerItem->getLayerProperty(ALayerItem::LP_VISIBLE);
    case 1:
        return m_layerItem->getLayerProperty(ALayerItem::LP_DEST1);
    case 2:
        return m_layerItem->getLayerProperty(ALayerItem::LP_DEST2);
    default:
        return 1;
    }
}

int ALayer::IsLayerEditable() const
{
    if (!m_layerItem)
        return 1;
    return m_layerItem->getLayerProperties(ALayerItem::LP_VISIBLE | ALayerItem::LP_EDITABLE);
}

AObject* ALayer::getTopHitObject(const AFPoint& point, unsigned flags, double tolerance)
{
    // The layer's own lock bit decides; an uneditable layer (whose objects count as locked) is
    // still searched.
    if (m_flags & (OF_LOCKED | OF_HIDDEN))
        return nullptr;
    const AObList& children = getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(children.GetPrev(pos));
        if (auto* parent = dynamic_cast<AParent*>(child)) {
            if (AObject* hit = parent->getTopHitObject(point, flags & ~HT_CHILDREN, tolerance))
                return hit;
        } else if (child->hitTest(point, flags, tolerance)) {
            return child;
        }
    }
    return nullptr;
}

int ALayer::draw(ADevice* device, ADrawInfo* info)
{
    // The children's memory is asked for a few children ahead of the one drawn: a large page's
    // figures, their geometry, outlines and colours lie apart on the heap and are seldom in the
    // cache. Drawing changes no child.
    const AObList& children = getChildrenList();
    std::vector<AObject*> objects;
    objects.reserve(size_t(children.GetCount()));
    for (POSITION pos = children.GetHeadPosition(); pos;)
        objects.push_back(static_cast<AObject*>(children.GetNext(pos)));
    for (size_t i = 0; i < objects.size(); ++i) {
        AObject::prefetchWalkAhead(objects, i, AObject::kPrefetchDraw);
        if (!objects[i]->draw(device, info))
            return 0;
    }
    return 1;
}

int ALayer::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if (!IsLayerDrawable(0))
        return 0;
    // What the active view has selected is what is being moved: it does not snap to itself.
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    const ASelection* selected = view ? shell.getSelection(view) : nullptr;
    if (selected && selected->getCount() == 0)
        selected = nullptr;
    const AObList& children = getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(children.GetPrev(pos));
        if (selected && selected->isObjectSelected(child))
            continue;
        if (child->nearBox(p, tolerance) && child->getNearestPoint(p, tolerance, out))
            return 1;
    }
    return 0;
}

int ALayer::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if (!IsLayerDrawable(0))
        return 0;
    const AObList& children = getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;)
        if (static_cast<AObject*>(children.GetPrev(pos))->getNearestControlPoint(p, tolerance, out))
            return 1;
    return 0;
}

APen* ALayer::getPen() const
{
    return layerPen(0);
}

APen* ALayer::layerPen(EPenStyle style) const
{
    APen* pen = AGroup::getPen();
    AColorItem* colour = m_layerItem ? m_layerItem->getLayerColor() : nullptr;
    if (!colour || (pen && pen->ColorItem() == colour))
        return pen;
    if (DrawingScope::active()) {
        // A pen of its own item, kept out of the document's pen table.
        auto lent = std::make_unique<APen>(new APenItem(colour, 0.0, style, 2, 1, 4.0f, nullptr));
        lent->setOwnerPen(1);
        s_lentPens.push_back(std::move(lent));
        return s_lentPens.back().get();
    }
    auto* fresh = new APen(colour, 0.0, style, 2, 1, 4.0f);
    // The pen is the layer's state, made on demand: the const query keeps it in step with the
    // layer colour.
    auto* self = const_cast<ALayer*>(this);
    self->setPen(fresh);
    return fresh;
}

ALayer::DrawingScope::DrawingScope()
{
    ++s_drawingScopes;
}

ALayer::DrawingScope::~DrawingScope()
{
    if (--s_drawingScopes == 0)
        s_lentPens.clear();
}

bool ALayer::DrawingScope::active()
{
    return s_drawingScopes > 0;
}

AString ALayer::getInfoString() const
{
    return m_layerItem ? AString(m_layerItem->getItemName()) : getName();
}

int ALayer::makeGroup(const AObList* objects, AGroup* group)
{
    if (!objects)
        return 0;
    for (POSITION pos = objects->GetTailPosition(); pos;) {
        auto* object = dynamic_cast<AObject*>(objects->GetPrev(pos));
        if (!object)
            return 0;
        ALayer* other = object->getLayer();
        if (other && other != this && object->getParent() == other && !other->onOrderChildEx(object, 1, this))
            return 0;
    }
    return AGroup::makeGroup(objects, group);
}

// The notifications invalidate the layer's result and pass on to the owner (the database); a layer
// damages nothing itself.
void ALayer::invalidateForChild()
{
    invalidateResult();
}

void ALayer::onNotifyChildChangeAttribute(AObject* child)
{
    invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
    if (AParent* owner = notifyParent())
        owner->onNotifyChildChangeAttribute(child);
}

void ALayer::onNotifyChildrenDeleted(const AObList* objects, int depth)
{
    invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenDeleted(objects, depth + 1);
}

void ALayer::onNotifyChildrenInsert(const AObList* objects)
{
    invalidateResult();
    m_flags &= ~OF_BBOX_VALID;
    if (AParent* owner = notifyParent())
        owner->onNotifyChildrenInsert(objects);
}

void ALayer::onNotifyChildPen(AObject* child, const APen* pen)
{
    invalidateResult();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildPen(child, pen);
}

void ALayer::onNotifyChildBrush(AObject* child, const ABrush* brush)
{
    invalidateResult();
    if (AParent* owner = notifyParent())
        owner->onNotifyChildBrush(child, brush);
}

int ALayer::deepCopy(const ARoot& src)
{
    if (!AGroup::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const ALayer*>(&src);
    if (!o)
        return 0;
    setLayerItem(o->m_layerItem);
    return 1;
}

int ALayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AGroup::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << static_cast<const ARoot*>(m_layerItem);
    } else if (ar.GetTag(1)) {
        ar.Tag(1);
        setLayerItem(ar.readObjectAs<ALayerItem>());
    }
    ar.TagEnd();
    return ok;
}
