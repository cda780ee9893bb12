// The attribute queries of drawing objects: what an object is drawn with in each draw mode, the
// shared items its paths use, their replacement, and the stroke outlines of its paths.
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AObList.h"

#include <cfloat>
#include <cmath>

namespace
{
// The colours handed back as overrides: a drawing reads them before the next object asks.
AColor s_overridePenColor;
// Mode 4 writes this slot; the pen slot is written by modes 1 and 2 and by layerPenOf. The
// pointers handed out lead straight here, so the next call that sets an override changes the
// colour behind an older pointer.
AColor s_overrideBrushColor;

// A null brush gives false too, since dynamic_cast of null is null, so callers need no test of
// their own.
bool isWireFrameSolid(const ABrush* brush)
{
    auto* solid = dynamic_cast<const ASolidBrush*>(brush);
    return solid && solid->isShowWireFrameOnly();
}

// A pen without a pen item counts as no pen throughout these queries, so the item is tested before
// Style() is read.
bool penIsStyle5(const APen* pen)
{
    return pen && pen->getPenItem() && pen->Style() == 5;
}

AColor defaultOutlineColor()
{
    // Black stays in place if the shell leaves the colour alone; nothing here checks whether it
    // did.
    AColor color(0, 0, 0);
    AShellServices::get().getDefaultOutlineColor(color);
    return color;
}

// The pen of the object's layer (or of its database's current layer) without colour override;
// without a layer, no pen and the default outline colour.
void layerPenOf(const AObject& object, APen*& pen, AColor*& penColor)
{
    ALayer* layer = object.getLayer();
    if (!layer)
        if (ADatabase* database = object.getDatabase())
            layer = database->getCurrentLayer();
    pen = layer ? layer->getPen() : nullptr;
    // Any override the caller passed in is dropped here, so the layer's pen shows in its own
    // colour.
    penColor = nullptr;
    // A layer whose getPen() is null ends up here as well, so the caller gets either a pen or a
    // colour.
    if (!pen) {
        s_overridePenColor = defaultOutlineColor();
        penColor = &s_overridePenColor;
    }
}

// Appends item unless out already holds it (or, by value, a colour item of the same colour).
void addUnique(AObList& out, AReferItem* item, bool byValue)
{
    if (!item || out.Find(item))
        return;
    // The item that came first wins: with two separate items of the same red, only the first is
    // kept. A caller that needs every distinct item must leave ERIF_BY_VALUE out.
    if (byValue)
        if (auto* color = dynamic_cast<AColorItem*>(item))
            for (POSITION pos = out.GetHeadPosition(); pos;)
                if (auto* held = dynamic_cast<AColorItem*>(out.GetNext(pos)))
                    if (held->getColor() == color->getColor())
                        return;
    out.AddTail(item);
}

// With neither flag every path passes. With both flags none does: a cut path fails the first test
// and any other path the second.
bool passesContourFilter(const AObject* path, uint16_t flags)
{
    const bool cut = path->getObjectFlags(OF_CONTOUR_CUT) != 0;
    if ((flags & ERIF_NO_CONTOUR_CUT) && cut)
        return false;
    if ((flags & ERIF_ONLY_CONTOUR_CUT) && !cut)
        return false;
    return true;
}

// The shared items of one path.
void pathReferItems(AObject* path, AObList& out, uint16_t flags)
{
    if (!passesContourFilter(path, flags))
        return;
    const bool byValue = (flags & ERIF_BY_VALUE) != 0;
    APen* pen = path->getPen();
    if ((flags & ERIF_PEN) && pen && pen->getPenItem())
        addUnique(out, pen->ColorItem(), byValue);
    if (flags & ERIF_FILL) {
        ABrush* brush = path->getBrush();
        // An open path has no area to fill, so its pen colour stands in for the fill. Without a
        // usable pen it falls through to the brush like a closed path.
        const bool open = !ADeviceServices::get().isClosedPath(path);
        if (open && pen && pen->getPenItem())
            addUnique(out, pen->ColorItem(), byValue);
        else if (brush && brush->BrushItem()) {
            // A solid brush is reported by its colour item, not by the brush item, so the colour
            // can match one used by a pen. Other brushes are reported whole, and only if
            // ERIF_NO_BRUSH_ITEMS is clear.
            if (auto* solid = dynamic_cast<ASolidBrushItem*>(brush->BrushItem()))
                addUnique(out, solid->ColorItem(), byValue);
            else if (!(flags & ERIF_NO_BRUSH_ITEMS))
                addUnique(out, brush->BrushItem(), false);
        }
    }
}

// Whether items holds the item (or, by value, a colour item of the same colour).
bool listed(const AObList& items, const AReferItem* item, bool byValue)
{
    // fillItemOf returns null for a path without a fill, and that must never count as a match.
    if (!item)
        return false;
    if (items.Find(item))
        return true;
    // Comparison by value exists for colour items only; any other brush item has to be the very
    // same object.
    auto* color = dynamic_cast<const AColorItem*>(item);
    if (!byValue || !color)
        return false;
    for (POSITION pos = items.GetHeadPosition(); pos;)
        if (auto* held = dynamic_cast<const AColorItem*>(items.GetNext(pos)))
            if (held->getColor() == color->getColor())
                return true;
    return false;
}

// The item a path is filled with, as getAllReferItems finds it (null for none).
AReferItem* fillItemOf(AObject* path, uint16_t flags)
{
    // The order of the cases must stay in step with the fill part of pathReferItems; otherwise an
    // item listed there would not lead back to its paths here.
    APen* pen = path->getPen();
    if (!ADeviceServices::get().isClosedPath(path) && pen && pen->getPenItem())
        return pen->ColorItem();
    ABrush* brush = path->getBrush();
    if (!brush || !brush->BrushItem())
        return nullptr;
    if (auto* solid = dynamic_cast<ASolidBrushItem*>(brush->BrushItem()))
        return solid->ColorItem();
    return (flags & ERIF_NO_BRUSH_ITEMS) ? nullptr : brush->BrushItem();
}

// The mode is a set of bits: RIM_SAME accepts the target object itself, RIM_EQUAL whatever equal()
// accepts. With neither bit nothing matches.
bool matches(const AColorItem* item, const VXPREPLACEITEM& replace)
{
    if (!item || !replace.target)
        return false;
    if ((replace.mode & RIM_SAME) && item == replace.target)
        return true;
    return (replace.mode & RIM_EQUAL) && item->equal(*replace.target);
}
} // namespace

APen* AObject::getContourCutPen()
{
    // Built at the first call and shared by every contour cut object, so a change made through the
    // returned pointer would show on all of them.
    static APen pen(AColor(0x80, 0x80, 0x80), 0.0, 0, 2, 1, 4.0f);
    return &pen;
}

// The four references work both ways: the caller passes in what the object has, and gets back what
// to draw with. Contour cut is decided first, then the view filter, then the draw mode. A returned
// colour may point to the shared override slots.
void AObject::getDrawPenAndBrush(const ADrawInfo& info, APen*& pen, ABrush*& brush, AColor*& penColor,
                                 AColor*& brushColor)
{
    // This comes before the mode is looked at, so a contour cut object keeps its pen even in modes
    // that draw nothing else.
    if (m_flags & OF_CONTOUR_CUT) {
        pen = getContourCutPen();
        brush = nullptr;
        penColor = brushColor = nullptr;
        return;
    }
    AShellServices& shell = AShellServices::get();
    const unsigned mode = info.getDrawMode();
    // Mode 4 ignores the view filter, as does a drawing without a view.
    if (ADocView* view = info.getDocView(); view && mode != 4) {
        if (AViewFilter* filter = shell.getViewFilter(view)) {
            if (pen && pen->getPenItem() && !shell.isVisible(filter, pen->getPenItem()))
                pen = nullptr;
            if (brush && brush->BrushItem() && !shell.isVisible(filter, brush->BrushItem())) {
                brush = nullptr;
                // With no pen left either, the switch must be skipped: modes 2 and 16 would give
                // the hidden object an outline again.
                if (!pen)
                    return;
            }
        }
    }
    switch (mode) {
    case 1: {
        // Dropping the pen and its override makes the next step choose the fill's colour for the
        // outline.
        if (!brushColor && isWireFrameSolid(brush)) {
            pen = nullptr;
            penColor = nullptr;
        }
        // Style 5 is treated like a missing pen. If brushColor is null here, brush is known to be
        // set and solid, which is what makes the read of brush->outputColor below valid.
        if (!penColor && (!pen || penIsStyle5(pen)) && (brushColor || (brush && brush->IsSolid()))) {
            // Without a pen the outline shows in the fill's colour.
            const bool now = info.getDest() == 0 || (!brushColor && isWireFrameSolid(brush));
            // For example, no pen and a solid red brush with destination 0 give a red outline and
            // keep the fill. With another destination the object stays without outline, unless its
            // brush is wire frame only.
            if (now) {
                s_overridePenColor = brushColor ? *brushColor : brush->outputColor(nullptr);
                pen = nullptr;
                penColor = &s_overridePenColor;
            }
        }
        // This must come after the outline colour is taken, because that step still reads the
        // brush. What remains is an outline without a fill.
        if (!brushColor && isWireFrameSolid(brush))
            brush = nullptr;
        break;
    }
    case 2:
        // Outline only, in one colour. A solid red brush with a blue pen gives red; no brush and a
        // pen of width 0 gives the pen's colour; no brush and a pen of width 0.5 gives the default
        // outline colour.
        if (!info.getUseLayerColor()) {
            if (brush && brush->IsSolid())
                s_overridePenColor = brush->outputColor(nullptr);
            else if (!brush && pen && pen->getPenItem() && pen->Width() == 0 && pen->ColorItem())
                s_overridePenColor = pen->ColorItem()->getOutputColor(nullptr);
            else
                s_overridePenColor = defaultOutlineColor();
            pen = nullptr;
            penColor = &s_overridePenColor;
        } else
            layerPenOf(*this, pen, penColor);
        // Cleared last, since the colour choice above depends on the brush.
        brush = nullptr;
        brushColor = nullptr;
        break;
    case 4: {
        // Clearing all three also keeps the fill step below from giving this object a brush
        // colour.
        if (!brushColor && isWireFrameSolid(brush)) {
            pen = nullptr;
            penColor = nullptr;
            brush = nullptr;
        }
        // A pen of style 5 is never substituted, and a null answer from the shell keeps the
        // object's own pen.
        if (pen && pen->getPenItem() && pen->Style() != 5)
            if (APen* substitute = shell.getSubstitutePen(*pen))
                pen = substitute;
        // Whatever the fill was, it is replaced by a flat one: the colour override is set and the
        // brush itself removed.
        if (brush || brushColor) {
            s_overrideBrushColor = defaultOutlineColor();
            brushColor = &s_overrideBrushColor;
        }
        brush = nullptr;
        break;
    }
    case 16:
        // The object's own pen is ignored, and so is the result of the view filter for it.
        layerPenOf(*this, pen, penColor);
        brush = nullptr;
        brushColor = nullptr;
        break;
    // The outline keeps the pen and override that came in; just the fill goes.
    case 32:
        brush = nullptr;
        brushColor = nullptr;
        break;
    default: // 8 (point editing), 0 and unknown modes draw nothing
        pen = nullptr;
        brush = nullptr;
        penColor = brushColor = nullptr;
        break;
    }
}

void AObject::getPenAttr(ALogPen& out) const
{
    // The mask is the same with and without a pen, so a reader has to tell the two cases apart by
    // the values.
    out.mask = 0xFFFF;
    APen* pen = getPen();
    if (pen && pen->getPenItem()) {
        out.colorItem = pen->ColorItem();
        out.width = pen->Width();
        out.style = pen->Style();
        out.cap = pen->CapStyle();
        out.join = pen->JoinStyle();
        out.miterLimit = pen->MiterLimit();
        out.matrix = pen->getMatrix();
        out.scaleWithObject = static_cast<uint32_t>(pen->isScaleEnabled());
        return;
    }
    // No pen: a null colour item with out-of-range values such as style -1 and width DBL_MAX. They
    // are markers and must not go into calculations.
    out.colorItem = nullptr;
    out.width = DBL_MAX;
    out.style = -1;
    out.cap = -1;
    out.join = -1;
    out.miterLimit = FLT_MAX;
    out.matrix = AQuickMatrix();
    out.scaleWithObject = 1;
}

void AObject::mergeReferItems(AReferenceManager* manager, AMapPtrToPtr& map)
{
    if (manager)
        manager->mergeObjPenAndBrush(map, this);
}

void AObject::getAllPathsInResult(AObList& out, uint16_t flags)
{
    // The result is not released here, because out receives pointers to objects taken from it. The
    // caller does that once it has finished with the list, as getAllObjectsWithReferItems does.
    AResult* result = getFinalResult(1);
    if (!result)
        return;
    ADeviceServices& devices = ADeviceServices::get();
    for (POSITION pos = result->GetHeadPosition(); pos;) {
        auto* child = dynamic_cast<AObject*>(result->GetNext(pos));
        if (!child)
            continue;
        // Anything that is not a path is resolved through its own final result, so nested objects
        // come out as a flat list of paths.
        if (devices.isPath(child))
            out.AddTail(child);
        else
            child->getAllPathsInResult(out, flags);
    }
}

void AObject::getAllReferItems(AObList& out, uint16_t flags)
{
    AResult* result = getFinalResult(1);
    ADeviceServices& devices = ADeviceServices::get();
    if (result)
        for (POSITION pos = result->GetHeadPosition(); pos;) {
            auto* child = dynamic_cast<AObject*>(result->GetNext(pos));
            if (!child)
                continue;
            if (devices.isPath(child))
                pathReferItems(child, out, flags);
            else
                child->getAllReferItems(out, flags);
        }
    // Released only after the walk, which still uses the result's children. The list holds shared
    // items, not those children.
    releaseFinalResult();
}

// What lands in out are new objects made from the matching paths: copies for fills and contour
// cuts, outlines for pens. The object itself is left unchanged.
void AObject::getAllObjectsWithReferItems(AObList& out, const AObList& items, uint16_t flags)
{
    AObList paths;
    // No flags are needed for gathering; the contour filter is applied to each path in the loop.
    getAllPathsInResult(paths, 0);
    const bool byValue = (flags & ERIF_BY_VALUE) != 0;
    for (POSITION pos = paths.GetHeadPosition(); pos;) {
        auto* path = static_cast<AObject*>(paths.GetNext(pos));
        if (!passesContourFilter(path, flags) || out.Find(path))
            continue;
        if ((flags & ERIF_FILL) && listed(items, fillItemOf(path, flags), byValue)) {
            if (auto* copy = dynamic_cast<AObject*>(path->duplicate())) {
                copy->setResultParent(nullptr);
                // The copy keeps only the part that matched. For an open path the item came from
                // the pen, so the brush goes; for a closed one the pen goes. The test must agree
                // with fillItemOf.
                APen* pen = path->getPen();
                if (!ADeviceServices::get().isClosedPath(path) && pen && pen->getPenItem())
                    copy->changeBrush(nullptr);
                else
                    copy->changePen(nullptr);
                out.AddTail(copy);
            }
        }
        APen* pen = path->getPen();
        // Independent of the fill step: a closed path whose fill and pen are both listed yields a
        // copy without pen and its stroke as well. The stroke needs an active view, see getStroke.
        if ((flags & ERIF_PEN) && pen && pen->getPenItem() && listed(items, pen->ColorItem(), byValue))
            path->getStroke(out, 0, 0);
        // Contour cut paths are copied whole, with pen and brush, whether or not items lists
        // anything they use.
        if ((flags & ERIF_ONLY_CONTOUR_CUT) && path->getObjectFlags(OF_CONTOUR_CUT))
            if (auto* copy = dynamic_cast<AObject*>(path->duplicate())) {
                copy->setResultParent(nullptr);
                out.AddTail(copy);
            }
    }
    // Must stay behind the loop, since paths points to objects from this result.
    releaseFinalResult();
}

int AObject::replaceReferItem(const VXPREPLACEITEM* replace)
{
    // A locked object keeps its colours and reports 0, the same answer as when nothing matched.
    if (!replace || !replace->replacement || isLocked())
        return 0;
    AShellServices& shell = AShellServices::get();
    ADocument* doc = getDocument();
    if (!doc)
        doc = shell.getActiveDocument();
    if (!doc)
        return 0;
    // A copy of the replacement entered into the document (or the document's equal item).
    auto enterReplacement = [&]() -> AColorItem* {
        auto* copy = dynamic_cast<AColorItem*>(replace->replacement->duplicate());
        return copy ? shell.addColor(doc, copy, 0) : nullptr;
    };
    int changed = 0;
    ABrush* brush = getBrush();
    // Only solid fills can be replaced; for any other brush solid is null and the fill is left
    // alone.
    auto* solid = brush ? dynamic_cast<ASolidBrushItem*>(brush->BrushItem()) : nullptr;
    if (solid && matches(solid->ColorItem(), *replace)) {
        if (AColorItem* color = enterReplacement()) {
            // The brush lives only to the end of this block, so the calls below must not keep its
            // address.
            ASolidBrush fill(color, 1);
            shell.addBrush(doc, &fill, 0);
            changed |= onChangeBrush(&fill, nullptr);
        }
    }
    APen* pen = getPen();
    if (pen && pen->getPenItem() && matches(pen->ColorItem(), *replace)) {
        if (AColorItem* color = enterReplacement()) {
            // The pen item is shared, so recolouring it in place would reach every object using
            // it. A new item takes the new colour and the old line settings.
            auto* item = new APenItem(color, pen->Width(), pen->Style(), pen->CapStyle(), pen->JoinStyle(),
                                      pen->MiterLimit());
            APen changedPen(item);
            // Matrix and scaling are held by the pen, not by the item, so they have to be carried
            // over separately.
            changedPen.setOwnerPen(1);
            changedPen.setMatrix(pen->getMatrix());
            changedPen.enableScale(pen->isScaleEnabled());
            shell.addPen(doc, &changedPen, 0);
            changed |= onChangePen(&changedPen, nullptr);
        }
    }
    return changed;
}

int AObject::getStroke(AObList& out, int, int)
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    double scale = 0;
    // Written as a negated comparison so that a NaN scale is turned away along with 0. The
    // division below then has a usable divisor: a scale of 4 or -4 gives a tolerance of 0.25.
    if (!view || !shell.getViewScale(view, scale) || !(std::fabs(scale) > 0))
        return 0;
    // One screen pixel of the active view, in drawing units.
    const double tol = 1.0 / std::fabs(scale);
    ADeviceServices& devices = ADeviceServices::get();
    // A path is stroked directly; other objects go through the paths of their final result.
    if (devices.isPath(this))
        return devices.createStroke(this, tol, out);
    int made = 0;
    if (AResult* result = getFinalResult(1))
        for (POSITION pos = result->GetHeadPosition(); pos;) {
            auto* child = dynamic_cast<AObject*>(result->GetNext(pos));
            // The results are combined by OR, so one successful stroke is enough for a nonzero
            // answer.
            if (child && devices.isPath(child))
                made |= devices.createStroke(child, tol, out);
            else if (child)
                made |= child->getStroke(out, 0, 0);
        }
    releaseFinalResult();
    return made;
}

int AObject::noFill()
{
    // Holds until a visible fill turns up, so an object without a result, or with open paths only,
    // counts as unfilled.
    int none = 1;
    ADeviceServices& devices = ADeviceServices::get();
    if (AResult* result = getFinalResult(1))
        for (POSITION pos = result->GetHeadPosition(); pos && none;) {
            auto* child = dynamic_cast<AObject*>(result->GetNext(pos));
            if (!child || !devices.isClosedPath(child) || !child->getBrush())
                continue;
            // A brush that is not solid counts as a fill, and so does a solid one unless it is
            // wire frame only. The loop then stops at the first such path.
            auto* solid = dynamic_cast<ASolidBrush*>(child->getBrush());
            if (!solid || !solid->isShowWireFrameOnly())
                none = 0;
        }
    releaseFinalResult();
    return none;
}

// ---------------------------------------------------------------- parents: the children's answers

void AParent::getAllReferItems(AObList& out, uint16_t flags)
{
    // The children share one out list, so an item used by several of them is still entered once.
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            child->getAllReferItems(out, flags);
}

void AParent::getAllObjectsWithReferItems(AObList& out, const AObList& items, uint16_t flags)
{
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            child->getAllObjectsWithReferItems(out, items, flags);
}

void AParent::getAllPathsInResult(AObList& out, uint16_t flags)
{
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            child->getAllPathsInResult(out, flags);
}

int AParent::replaceReferItem(const VXPREPLACEITEM* replace)
{
    int changed = 0;
    // Each child checks its own lock, and all are visited even after one has changed.
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            changed |= child->replaceReferItem(replace);
    return changed;
}

int AParent::getStroke(AObList& out, int unused1, int unused2)
{
    int made = 0;
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            made |= child->getStroke(out, unused1, unused2);
    return made;
}

void AParent::mergeReferItems(AReferenceManager* manager, AMapPtrToPtr& map)
{
    // The parent's own pen and brush are merged too, before those of its children; the other
    // overrides here ask the children alone.
    AObject::mergeReferItems(manager, map);
    for (POSITION pos = getChildrenList().GetHeadPosition(); pos;)
        if (auto* child = dynamic_cast<AObject*>(getChildrenList().GetNext(pos)))
            child->mergeReferItems(manager, map);
}

AObject* AObject::rasterize(double resolution, unsigned flags, int showProgress)
{
    AFRect box;
    // Without a bounding box or an active view there is no raster object, so callers must expect
    // null.
    if (!getBoundingBox(&box) || !AShellServices::get().getActiveView())
        return nullptr;
    return ADeviceServices::get().rasterize(this, nullptr, box, resolution, flags, showProgress);
}
