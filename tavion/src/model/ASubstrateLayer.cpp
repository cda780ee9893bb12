#include "tavion/model/ASubstrateLayer.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <cmath>
#include <memory>

VX_IMPLEMENT_PERSISTENT(ASubstrateLayer)

ASubstrateLayer::ASubstrateLayer(ALayerItem* item) : ALayer(item)
{
    int shown = 0;
    if (item && AShellServices::get().getShowSubstrate(shown) &&
        item->canChangeProperty(ALayerItem::LP_VISIBLE))
        item->setLayerProperties(ALayerItem::LP_VISIBLE, shown);
}

void ASubstrateLayer::updateBoundingBox()
{
    setCachedBoxes(AFRect(), AFRect());
    m_flags |= OF_BBOX_VALID;
}

AObject* ASubstrateLayer::getPagePath() const
{
    return getChildCount() > 0 ? static_cast<AObject*>(getChildrenList().GetHead()) : nullptr;
}

void ASubstrateLayer::addPagePath(APen* pen, ABrush* brush, const AFPoint& size)
{
    AObject* path = ADeviceServices::get().newPagePath(pen, brush, size);
    if (!path)
        return;
    path->setObjectFlags(OF_HIDDEN, brush ? 0 : 1);
    insertChild(path, nullptr, 1);
}

bool ASubstrateLayer::pageSize(AFPoint& size) const
{
    AShellServices& shell = AShellServices::get();
    ADocument* document = getDocument();
    if (!document)
        document = shell.getActiveDocument();
    return document && shell.getPageSize(document, size);
}

ABrush* ASubstrateLayer::getBrush() const
{
    AObject* path = getPagePath();
    return path ? path->getBrush() : nullptr;
}

APen* ASubstrateLayer::getPenAtPoint(const AFPoint& p, APen*& pen, int& owned)
{
    pen = nullptr;
    owned = 0;
    AObject* path = getPagePath();
    return path ? path->getPenAtPoint(p, pen, owned) : nullptr;
}

ABrush* ASubstrateLayer::getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned)
{
    brush = nullptr;
    owned = 0;
    AObject* path = getPagePath();
    return path ? path->getBrushAtPoint(p, brush, owned) : nullptr;
}

AColorItem* ASubstrateLayer::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                                 const AColorItem* unused)
{
    item = nullptr;
    owned = 0;
    AObject* path = getPagePath();
    return path ? path->getColorItemAtPoint(p, item, owned, unused) : nullptr;
}

int ASubstrateLayer::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    AObject* path = getPagePath();
    if (!(flags & HT_SUBSTRATE) || !path)
        return 0;
    path->setObjectFlags(OF_HIDDEN, 0);
    const int hit = path->hitTest(point, flags, tolerance);
    path->setObjectFlags(OF_HIDDEN, path->getBrush() ? 0 : 1);
    return hit;
}

int ASubstrateLayer::draw(ADevice* device, ADrawInfo* info)
{
    AFPoint size(m_pageWidth, m_pageHeight);
    pageSize(size);
    AObject* path = getPagePath();
    ADrawInfo normal = info ? ADrawInfo(*info) : ADrawInfo(0, nullptr, 0);
    normal.setDrawMode(ADrawInfo::kModeNormal);
    if (DrawingScope::active()) {
        // The layer stays as it is. Without a page path nothing shows (a path without fill is
        // hidden); a path of another size is drawn as an outline of the page size made for this
        // drawing only, with the media fill.
        if (!path)
            return 1;
        if (std::fabs(size.x - m_pageWidth) < 1e-5 && std::fabs(size.y - m_pageHeight) < 1e-5)
            return ALayer::draw(device, &normal);
        std::unique_ptr<AObject> outline(ADeviceServices::get().newPagePath(nullptr, path->getBrush(), size));
        if (!outline)
            return 1;
        outline->setObjectFlags(OF_HIDDEN, path->getObjectFlags(OF_HIDDEN) ? 1 : 0);
        return outline->draw(device, &normal);
    }
    if (!path) {
        addPagePath(nullptr, nullptr, size);
    } else if (std::fabs(size.x - m_pageWidth) >= 1e-5 || std::fabs(size.y - m_pageHeight) >= 1e-5) {
        // The outline takes the new page size in place; the media fill stays. The path is never
        // replaced: undo steps of earlier media changes name it.
        ADeviceServices::get().reshapePagePath(path, size);
        invalidateResult();
    }
    m_pageWidth = size.x;
    m_pageHeight = size.y;
    return ALayer::draw(device, &normal);
}

int ASubstrateLayer::changeMedia(const ABrush* brush, bool hideAfter)
{
    AObject* path = getPagePath();
    if (!path)
        return 0;
    // The media is the page's, not a user's object: the change is never refused as locked.
    ALayerItem* item = getLayerItem();
    if (item) {
        item->setGuardBits(ALayerItem::LP_EDITABLE, 1);
        item->setLayerProperties(ALayerItem::LP_EDITABLE, 1);
    }
    path->setObjectFlags(OF_HIDDEN, 0);
    const int ok = path->onChangeBrush(brush, nullptr);
    if (hideAfter)
        path->setObjectFlags(OF_HIDDEN, 1);
    if (item) {
        item->setLayerProperties(ALayerItem::LP_EDITABLE, 0);
        item->setGuardBits(ALayerItem::LP_EDITABLE, 0);
    }
    return ok;
}

int ASubstrateLayer::onChangeColor(const AColorItem* colour)
{
    if (!getPagePath())
        addPagePath(nullptr, nullptr, AFPoint(1.0, 1.0));
    if (!colour)
        return changeMedia(nullptr, true);
    AShellServices& shell = AShellServices::get();
    auto* media = static_cast<AColorItem*>(colour->duplicate());
    if (ADocument* document = shell.getActiveDocument()) {
        // The document keeps its own equal item (and deletes the copy when it has one).
        media = shell.addColor(document, media, 0);
        ASolidBrush brush(media, 0);
        return changeMedia(&brush, false);
    }
    // Without a document the fill owns its item, and the item the copied colour.
    ASolidBrush brush(new ASolidBrushItem(AString(media->getItemName()), media, 1));
    brush.setOwnerBrush(1);
    return changeMedia(&brush, false);
}

int ASubstrateLayer::onChangeBrush(const ABrushItem* brushItem)
{
    if (!getPagePath())
        addPagePath(nullptr, nullptr, AFPoint(1.0, 1.0));
    if (!brushItem)
        return 0;
    AFPoint size(m_pageWidth, m_pageHeight);
    pageSize(size);
    auto* item = static_cast<ABrushItem*>(brushItem->duplicate());
    std::unique_ptr<ABrush> brush(item->NewBrush(AFRect(0, 0, size.x, size.y)));
    if (!brush) {
        delete item;
        return 0;
    }
    // The fill owns the copied item until a document's table takes it over.
    brush->setOwnerBrush(1);
    AShellServices& shell = AShellServices::get();
    if (ADocument* document = shell.getActiveDocument())
        shell.addBrush(document, brush.get(), 0);
    return changeMedia(brush.get(), false);
}

int ASubstrateLayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ALayer::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
