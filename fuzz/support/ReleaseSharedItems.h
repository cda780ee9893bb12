// What the figure fuzz targets share: a figure read on its own keeps the shared pen, fill and colour
// items its block named, and no reference table owns them.
#pragma once

#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"

#include <set>

namespace vxfuzz
{

// Shared items read with the figure belong to no table here: free those no one holds any more.
inline void releaseSharedItems(AFigure& figure)
{
    std::set<AReferItem*> items;
    std::set<AColorItem*> colours;
    if (APen* pen = figure.getPen(); pen && pen->getPenItem() && !pen->isOwnerPen()) {
        items.insert(pen->getPenItem());
        if (!pen->getPenItem()->isOwnerItem() && pen->getPenItem()->ColorItem())
            colours.insert(pen->getPenItem()->ColorItem());
    }
    if (ABrush* brush = figure.getBrush(); brush && brush->BrushItem() && !brush->isOwnerBrush()) {
        items.insert(brush->BrushItem());
        if (auto* solid = dynamic_cast<ASolidBrushItem*>(brush->BrushItem());
            solid && !solid->isOwnerItem() && solid->ColorItem())
            colours.insert(solid->ColorItem());
    }
    figure.setPen(nullptr);
    figure.setBrush(nullptr);
    for (AReferItem* item : items)
        if (item->getRefCount() <= 0)
            delete item;
    for (AColorItem* colour : colours)
        if (colour->getRefCount() <= 0)
            delete colour;
}

} // namespace vxfuzz
