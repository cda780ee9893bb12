/*
 * Supplies the default behaviour of a drawing object: flags, ownership, a generated result that is
 * drawn and hit-tested in its place, undoable edits, interactive transactions and storage. Plain
 * changes such as move carry the change into an existing result. Counterparts such as onMove wrap
 * them with a lock test, damage reports before and after, an undo operation while recording, and a
 * notice to the parent. Queries obtain the result through getFinalResult and pair that with
 * releaseFinalResult, which discards it unless OC_KEEP_RESULT is set. Reports go to the current
 * transaction of the database found up the ownership chain.
 */
#include "tavion/model/AObject.h"

#include "tavion/model/AAttrib.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AToolServices.h"
#include "tavion/model/ATransaction.h"
#include "tavion/model/AUndoRedoOp.h"
#include "vxutil/AArchive.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

VX_IMPLEMENT_CLASSNAME(AObject)

// The snapshot of an interactive change, alive between beginTransaction and its end or abort.
// Whatever it holds is freed with it, whatever the kind.
struct AObject::TransRecord {
    explicit TransRecord(uint32_t k) : kind(k) {}
    uint32_t kind;
    // Filled by processTransMatrix at TC_BEGIN; stays null in a transaction of attributes alone.
    std::unique_ptr<AQuickMatrix> matrix;
    std::unique_ptr<AAttrib> attrib;
};

namespace
{
// One counter serves all classes, so objects of different classes share a single number series.
int s_defaultNameCounter = 0;

bool finiteMatrix(const AQuickMatrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}
} // namespace

AObject::AObject() = default;

AObject::~AObject()
{
    m_transaction.reset();
    // m_result is a plain owning pointer, so nothing else would free it here.
    destroyResult();
    if (m_reportedTo)
        ATransaction::dropReportsOf(this, m_reportedTo, m_reportedGathering);
}

// ---------------------------------------------------------------- name, flags, capabilities

void AObject::setDefaultName(int advance)
{
    AString display;
    // Without a display name the object keeps the name it has and the counter does not move.
    if (!getClassDisplayName(display))
        return;
    // "<class name> <counter>", put together without a formatted print: every object made
    // (outline pieces too) is named.
    char number[16];
    // The longest 32-bit int, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room.
    const auto end = std::to_chars(number, number + sizeof number, s_defaultNameCounter).ptr;
    std::string name(display.c_str());
    name += ' ';
    name.append(number, end);
    m_name = AString(std::move(name));
    // Without advance the next object gets the same number: at counter 7, two such calls both
    // produce a name ending in 7.
    if (advance)
        ++s_defaultNameCounter;
}

uint32_t AObject::getObjectFlags(uint32_t mask) const
{
    // OF_RECORDING counts only for an object that can reach a database, as there is no transaction
    // to record in otherwise. When this test fails the whole answer is 0, including other bits in
    // the mask, so ask for those separately.
    if ((mask & OF_RECORDING) && (!(m_flags & OF_RECORDING) || !getDatabase()))
        return 0;
    return m_flags & mask;
}

int AObject::setObjectFlags(uint32_t mask, int on)
{
    if (on)
        m_flags |= mask;
    else
        m_flags &= ~mask;
    // A path point keeps OF_NOTIFY_PARENT even when this very call tried to clear it.
    if (m_flags & OF_PATH_POINT)
        m_flags |= OF_NOTIFY_PARENT;
    // getNewResult copies these flags onto the generated path, so a later change has to reach an
    // existing result too. Other bits of the mask stay on this object.
    const uint32_t carried = mask & (OF_RESULT_FLAG | OF_LOCKED);
    if (carried && m_result) {
        for (POSITION pos = m_result->GetHeadPosition(); pos;)
            if (auto* object = dynamic_cast<AObject*>(m_result->GetNext(pos)))
                object->setObjectFlags(carried, on);
    }
    return 1;
}

void AObject::setObjectCaps(uint32_t mask, int on)
{
    // Capabilities share m_flags with the object flags; the mask keeps a stray bit from switching
    // one of those.
    mask &= OC_ALL;
    if (on)
        m_flags |= mask;
    else
        m_flags &= ~mask;
}

// ---------------------------------------------------------------- ownership

// A parent's and a result's address leave the owner word's low bit (its kind) free.
static_assert(alignof(AParent) >= 2 && alignof(AResult) >= 2);

AParent* AObject::getParent() const
{
    return (m_owner & kResultOwner) ? nullptr : reinterpret_cast<AParent*>(m_owner);
}

AResult* AObject::getResultParent() const
{
    return (m_owner & kResultOwner) ? reinterpret_cast<AResult*>(m_owner & ~kResultOwner) : nullptr;
}

AParent* AObject::setParent(AParent* parent)
{
    AParent* previous = getParent();
    // One word holds either kind of owner, so setting a parent also ends ownership by a result. In
    // that case the returned previous parent is null.
    m_owner = reinterpret_cast<uintptr_t>(parent);
    return previous;
}

AResult* AObject::setResultParent(AResult* result)
{
    AResult* previous = getResultParent();
    // A null result clears the whole word, which drops a parent as well.
    m_owner = result ? reinterpret_cast<uintptr_t>(result) | kResultOwner : 0;
    return previous;
}

bool AObject::isParent(const AObject* object) const
{
    if (!object)
        return false;
    // The walk starts above the object, so an object is not its own parent. It ends at an object
    // owned by a result, because getParent is null there.
    for (const AObject* p = getParent(); p; p = p->getParent())
        if (p == object)
            return true;
    return false;
}

bool AObject::isObscuredChild() const
{
    for (const AObject* p = getParent(); p; p = p->getParent())
        if (p->getObjectCaps(OC_OBSCURES_CHILDREN))
            return true;
    return false;
}

namespace
{
// The next object up the ownership chain: the parent, or the object owning the result.
const AObject* ownerObject(const AObject* object)
{
    if (AParent* parent = object->getParent())
        return parent;
    if (AResult* result = object->getResultParent())
        return result->getParent();
    return nullptr;
}
} // namespace

ALayer* AObject::getLayer() const
{
    // Asked for every object a pick, an edit or a lock test touches (an object is locked when its
    // layer is): whether a class is a layer is remembered per class, as for the page below.
    thread_local ACachedCast<const AObject, const ALayer, 4> asLayer;
    // The walk begins with the object itself, so a layer returns itself. It also crosses from a
    // result to the object that owns it, which lets the pieces of a generated outline find their
    // layer.
    for (const AObject* o = this; o; o = ownerObject(o))
        if (auto* layer = asLayer(o))
            return const_cast<ALayer*>(layer);
    return nullptr;
}

ADatabase* AObject::getDatabase() const
{
    // Asked for every object an edit or a paste touches, through a chain of a few classes
    // (figure, group, layer, page): whether a class is a page is remembered per class.
    thread_local ACachedCast<const AObject, const ADatabase, 4> asDatabase;
    for (const AObject* o = this; o; o = ownerObject(o))
        if (auto* db = asDatabase(o))
            return const_cast<ADatabase*>(db);
    return nullptr;
}

ADocument* AObject::getDocument() const
{
    ADatabase* db = getDatabase();
    return db ? db->getDocument() : nullptr;
}

void AObject::getAllParents(AObList& out, int stopAtLayer) const
{
    out.RemoveAll();
    // The nearest parent comes first. With stopAtLayer, the layer and everything above it are left
    // out.
    for (AParent* p = getParent(); p; p = p->getParent()) {
        if (stopAtLayer && dynamic_cast<ALayer*>(p))
            break;
        out.AddTail(p);
    }
}

ATool* AObject::getEditTool() const
{
    return AToolServices::get().getEditTool(getClassName().c_str());
}

// ---------------------------------------------------------------- generated result

AResult* AObject::getFinalResult(int create)
{
    if (!m_result && create) {
        // The result of a reversed object is made in the as-drawn direction. The first call flips
        // just the flag, since there is no result yet; the second sets the flag again and, meeting
        // the new result, reverses the objects in it. Dropping either call would leave flag and
        // result out of step.
        const bool reversed = (m_flags & OF_DIR_REVERSED) != 0;
        if (reversed)
            reverseDesiredOrient();
        m_result = getNewResult();
        if (reversed)
            reverseDesiredOrient();
    }
    return m_result;
}

void AObject::releaseFinalResult()
{
    // Pointers into the result are dead after this call unless OC_KEEP_RESULT is set, so callers
    // take what they need first.
    if (!getObjectCaps(OC_KEEP_RESULT))
        destroyResult();
}

void AObject::invalidateResult()
{
    m_flags &= ~OF_BBOX_VALID;
    destroyResult();
}

void AObject::destroyResult()
{
    // m_result is already null while the result's destructor runs, so code reached from there
    // cannot find the dying result.
    AResult* result = m_result;
    m_result = nullptr;
    delete result;
}

AResult* AObject::getNewResult()
{
    AObject* path = convertToPath();
    // No path means no result. draw takes that as success with nothing drawn, and the hit tests
    // fall back to the bounding box.
    if (!path)
        return nullptr;
    const uint32_t carried = OF_RESULT_FLAG | OF_LOCKED | OF_CONTOUR_CUT;
    // The carried bits are cleared on the path before they are copied, so a bit that is off here
    // ends up off there too. The path's other flags stay.
    path->m_flags = (path->m_flags & ~carried) | (m_flags & carried);
    auto* result = new AResult(this, 1);
    result->AddTail(path);
    result->updateBoundingBox();
    return result;
}

AObject* AObject::convertToPath()
{
    return nullptr;
}

// ---------------------------------------------------------------- attributes and geometry

int AObject::setPen(APen*)
{
    return 0;
}

int AObject::setBrush(ABrush*)
{
    return 0;
}

int AObject::setBoundingBox(const AFRect*)
{
    return 0;
}

int AObject::getBoundingBox(AFRect* box, const AQuickMatrix* m)
{
    if (!getBoundingBox(box))
        return 0;
    if (m)
        *box = m->transformBoundingBox(*box);
    return 1;
}

int AObject::getAngularFrameExtent(double angle, AFPoint* centre, double* width, double* height)
{
    // Measures the object in a frame tilted by angle: a copy is turned by -angle about the origin,
    // its upright extent gives width and height, and the centre is turned back by +angle into the
    // object's own coordinates. A frame standing at exactly that angle therefore gives its own
    // side lengths.
    std::unique_ptr<AObject> copy(dynamic_cast<AObject*>(duplicate()));
    if (!copy)
        return 0;
    // Flags come along with a deepCopy, so recording is switched off before the copy is turned.
    // OF_LOCKED is not copied, so a locked source can still be measured.
    copy->m_flags &= ~OF_RECORDING;
    copy->onRotate(AFPoint(0, 0), -angle);
    AFRect extent;
    if (!copy->getFrameExtent(&extent))
        return 0;
    if (width)
        *width = extent.Width();
    if (height)
        *height = extent.Height();
    if (centre) {
        AQuickMatrix back;
        back.rotate(angle);
        *centre = back.transform(extent.CenterPoint());
    }
    return 1;
}

int AObject::setCustomData(void*)
{
    return 0;
}

void* AObject::getCustomData() const
{
    return nullptr;
}

int AObject::getAttributes(AAttrib*) const
{
    return 1;
}

int AObject::setAttributes(const AAttrib*)
{
    return 1;
}

AAttrib* AObject::createAttrib() const
{
    return nullptr;
}

// ---------------------------------------------------------------- plain changes

int AObject::changePen(APen* pen)
{
    APen* copy = pen ? dynamic_cast<APen*>(pen->duplicate()) : nullptr;
    // setPen takes the copy over when it answers nonzero; otherwise it is still ours to free. A
    // null pen is passed on as null.
    if (!setPen(copy))
        delete copy;
    // The pen can affect the extent, so the box has to be worked out again.
    m_flags &= ~OF_BBOX_VALID;
    if (m_result)
        m_result->onChangePen(pen);
    return 1;
}

int AObject::changeBrush(const ABrush* brush)
{
    ABrush* copy = brush ? dynamic_cast<ABrush*>(brush->duplicate()) : nullptr;
    if (!setBrush(copy)) {
        delete copy;
        // The refused brush has just been freed; null keeps SetParent below from touching it.
        copy = nullptr;
    }
    if (copy)
        copy->SetParent(this);
    if (m_result)
        m_result->onChangeBrush(brush);
    return 1;
}

int AObject::move(double dx, double dy)
{
    // An existing result is moved along instead of being rebuilt; without one, the next
    // getFinalResult(1) builds it from the changed object. scale, rotate, shear and applyMatrix
    // work the same way.
    if (m_result)
        m_result->onMove(dx, dy);
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int AObject::scale(const AFPoint& centre, double sx, double sy)
{
    if (m_result)
        m_result->onScale(centre, sx, sy);
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int AObject::rotate(const AFPoint& centre, double angle)
{
    if (m_result)
        m_result->onRotate(centre, angle);
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int AObject::shear(const AFPoint& centre, double amount, double angle)
{
    if (m_result)
        m_result->onShear(centre, amount, angle);
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int AObject::applyMatrix(const AQuickMatrix& m)
{
    if (m_result)
        m_result->onApplyMatrix(m);
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

void AObject::lock()
{
    m_flags |= OF_LOCKED;
    if (m_result)
        m_result->onLock();
}

void AObject::unlock()
{
    m_flags &= ~OF_LOCKED;
    if (m_result)
        m_result->onUnlock();
}

void AObject::setContourCut(int on)
{
    if (on)
        m_flags |= OF_CONTOUR_CUT;
    else
        m_flags &= ~OF_CONTOUR_CUT;
    // getNewResult copies OF_CONTOUR_CUT onto the path, so a result made earlier would keep the
    // old setting.
    invalidateResult();
}

void AObject::setDesiredOrient(int dir)
{
    // Reversing is a toggle, so it runs only when the wanted direction differs from the present
    // one; repeating the call changes nothing.
    if (getDesiredOrient() != (dir ? OD_REVERSED : OD_AS_DRAWN))
        reverseDesiredOrient();
}

void AObject::reverseDesiredOrient()
{
    m_flags ^= OF_DIR_REVERSED;
    if (m_result) {
        for (POSITION pos = m_result->GetHeadPosition(); pos;)
            if (auto* object = dynamic_cast<AObject*>(m_result->GetNext(pos)))
                object->reverseDesiredOrient();
    }
}

int AObject::isLocked() const
{
    if (m_flags & OF_LOCKED)
        return 1;
    ALayer* layer = getLayer();
    // IsLayerEditable needs the visible bit as well as the editable one, so objects on an
    // invisible layer count as locked too. A layer asked about itself goes by its own flag, since
    // getLayer returns it.
    if (layer && layer != this && !layer->IsLayerEditable())
        return 1;
    return 0;
}

// ---------------------------------------------------------------- change protocol helpers

AParent* AObject::notifyParent() const
{
    // Also null for an object owned by a result, since getParent is null there.
    return (m_flags & OF_NOTIFY_PARENT) ? getParent() : nullptr;
}

void AObject::broadcastAttributeChange() const
{
    AShellServices::get().broadcastMessage(kChannelItemManagers, kMsgAttributesChanged, 0);
}

void AObject::reportChange(AUndoRedoOp* op, int invalidate)
{
    if (invalidate)
        invalidateResult();
    // The operation changes hands here: the transaction receives it, or it is deleted when there
    // is no database. A null operation is allowed and still reports that the object changed.
    if (ADatabase* db = getDatabase())
        db->getCurTransaction()->receiveReportItem(this, op, invalidate);
    else
        delete op;
    // endTransaction reads this flag; without it a transaction ends as an abort.
    m_flags |= OF_CHANGED;
    if (invalidate) {
        ABrush* brush = getBrush();
        // ApplyBrush runs after the first invalidation and may make the result stale once more; a
        // nonzero answer has it dropped again.
        if (brush && brush->ApplyBrush(this))
            invalidateResult();
    }
}

void AObject::reportChange(AObject* child, int removed)
{
    // getObjectFlags wants a reachable database for OF_RECORDING, so the child has to hang in the
    // database when this is called: an insertion is reported after linking, a removal before
    // unlinking.
    if (!child || !getObjectFlags(OF_RECORDING) || !child->getObjectFlags(OF_RECORDING))
        return;
    if (ADatabase* db = getDatabase())
        db->getCurTransaction()->receiveReportItem(child, removed ? RCF_REMOVED : RCF_INSERTED);
}

void AObject::reportChange_DrawArea()
{
    // Edits call this before and after the change, so both the old and the new place are redrawn.
    // A box from 0 to 10 moved by 5 reports 0 to 10, then 5 to 15.
    if (m_flags & OF_HIDDEN)
        return;
    ADatabase* db = getDatabase();
    if (!db)
        return;
    AFRect box;
    if (getBoundingBox(&box))
        db->getCurTransaction()->receiveReportItem(&box);
}

// ---------------------------------------------------------------- undoable changes

int AObject::onChangePen(APen* pen, const AFPoint*)
{
    if (isLocked() || !getObjectCaps(OC_ACCEPT_PEN))
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    // The old pen is copied before changePen can replace it. On success the copy goes to the undo
    // operation; on failure it is freed here. It stays null when the object had no pen.
    APen* before = (recording && getPen()) ? dynamic_cast<APen*>(getPen()->duplicate()) : nullptr;
    int r = changePen(pen);
    if (!r) {
        delete before;
        return r;
    }
    AUndoRedoOp* op = recording ? new AUROP_ChangePen(this, before, pen) : nullptr;
    // No invalidation is asked for, because changePen has already passed the pen to an existing
    // result.
    reportChange(op, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildPen(this, pen);
    broadcastAttributeChange();
    return 1;
}

int AObject::onChangePenIndirect(const ALogPen* logPen, const AFPoint* point)
{
    if (isLocked())
        return 0;
    // A missing description or an empty mask counts as success with nothing changed.
    if (!logPen || logPen->mask == 0)
        return 1;
    // With this bit set and no colour item, a null pen is set, whatever other fields the
    // description carries.
    if ((logPen->mask & 0x01) && !logPen->colorItem)
        return onChangePen(nullptr, nullptr);
    AShellServices& shell = AShellServices::get();
    ADocument* doc = shell.getActiveDocument();
    if (!doc)
        return 0;
    APen* current = getPen();
    AColorItem* color = nullptr;
    double width = 0.01;
    EPenStyle style = 0;
    EPenCapStyle cap = 2;
    EPenJoinStyle join = 1;
    float miter = 4.0f;
    AQuickMatrix matrix;
    int scaleWithObject = 1;
    // An existing pen supplies the starting value of each field, and the mask bits below then
    // replace single ones. For a pen of width 2, a mask of LPM_WIDTH alone with width 3 changes
    // the width and keeps colour, style and the rest.
    if (current && current->getPenItem()) {
        color = current->ColorItem();
        width = current->Width();
        style = current->Style();
        cap = current->CapStyle();
        join = current->JoinStyle();
        miter = current->MiterLimit();
        matrix = current->getMatrix();
        scaleWithObject = current->isScaleEnabled();
    } else {
        // Without a pen the object starts from the document's standard black pen.
        color = shell.addColor(doc, AColor(0, 0, 0), 0);
        APen start(color, width, style, cap, join, miter);
        color = start.ColorItem();
    }
    if (logPen->mask & LPM_COLOR) {
        AColorItem* given = logPen->colorItem;
        // The pen uses the item addColor returns for the active document, which need not be the
        // one given.
        color = shell.addColor(doc, given, 0);
    }
    if (logPen->mask & LPM_WIDTH)
        width = logPen->width;
    if (logPen->mask & LPM_STYLE)
        style = logPen->style;
    if (logPen->mask & LPM_CAP)
        cap = logPen->cap;
    if (logPen->mask & LPM_JOIN)
        join = logPen->join;
    if (logPen->mask & LPM_MITER)
        miter = logPen->miterLimit;
    if (logPen->mask & LPM_MATRIX)
        matrix = logPen->matrix;
    if (logPen->mask & LPM_SCALE)
        scaleWithObject = static_cast<int>(logPen->scaleWithObject);
    if (!color)
        return 0;
    // changePen sets a duplicate on the object, so the object does not hold on to this local pen.
    APen pen(color, width, style, cap, join, miter);
    pen.setMatrix(matrix);
    pen.enableScale(scaleWithObject);
    return onChangePen(&pen, point);
}

int AObject::onChangePenColor(AColorItem* color, const AFPoint* point)
{
    if (isLocked())
        return 0;
    ALogPen logPen;
    logPen.mask = LPM_COLOR;
    logPen.colorItem = color;
    return onChangePenIndirect(&logPen, point);
}

int AObject::onChangeBrush(const ABrush* brush, const AFPoint*)
{
    if (isLocked() || !getObjectCaps(OC_ACCEPT_BRUSH))
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    // As in onChangePen, the old brush is copied before the change and either handed to the undo
    // operation or freed on failure.
    ABrush* before = (recording && getBrush()) ? dynamic_cast<ABrush*>(getBrush()->duplicate()) : nullptr;
    int r = changeBrush(brush);
    if (!r) {
        delete before;
        return r;
    }
    AUndoRedoOp* op = recording ? new AUROP_ChangeBrush(this, before, brush) : nullptr;
    reportChange(op, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildBrush(this, brush);
    broadcastAttributeChange();
    return 1;
}

int AObject::onMove(double dx, double dy)
{
    if (isLocked())
        return 0;
    // While recording is off, as during an interactive transaction, no undo operation is made, but
    // reportChange still runs and sets OF_CHANGED. That is how endTransaction learns that a drag
    // changed something.
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    int r = move(dx, dy);
    if (!r)
        return r;
    reportChange(recording ? new AUROP_MoveObject(this, dx, dy) : nullptr, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildMove(this, dx, dy);
    return 1;
}

int AObject::onScale(const AFPoint& centre, double sx, double sy)
{
    if (isLocked())
        return 0;
    // A zero or non-finite factor cannot be undone (the undo divides by it).
    if (!(std::isfinite(sx) && std::isfinite(sy)) || sx == 0.0 || sy == 0.0)
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    int r = scale(centre, sx, sy);
    if (!r)
        return r;
    reportChange(recording ? new AUROP_ScaleObject(this, centre, sx, sy) : nullptr, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildScale(this, centre, sx, sy);
    return 1;
}

int AObject::onRotate(const AFPoint& centre, double angle)
{
    if (isLocked())
        return 0;
    // A non-finite angle would spoil the coordinates beyond what a reverse rotation can restore.
    if (!std::isfinite(angle))
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    int r = rotate(centre, angle);
    if (!r)
        return r;
    reportChange(recording ? new AUROP_RotateObject(this, centre, angle) : nullptr, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildRotate(this, centre, angle);
    return 1;
}

int AObject::onShear(const AFPoint& centre, double amount, double angle)
{
    if (isLocked())
        return 0;
    if (!(std::isfinite(amount) && std::isfinite(angle)))
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    int r = shear(centre, amount, angle);
    if (!r)
        return r;
    reportChange(recording ? new AUROP_ShearObject(this, centre, amount, angle) : nullptr, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildShear(this, centre, amount, angle);
    return 1;
}

int AObject::onApplyMatrix(const AQuickMatrix& m)
{
    if (isLocked())
        return 0;
    // A singular matrix cannot be undone (the undo applies its inverse).
    if (!finiteMatrix(m) || std::fabs(m.determinant()) < 1e-80)
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    int r = applyMatrix(m);
    if (!r)
        return r;
    reportChange(recording ? new AUROP_ApplyMatrix(this, m) : nullptr, 0);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildApplyMatrix(this, m);
    return 1;
}

int AObject::onLock()
{
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    // The previous state goes into the operation: locking an object that was already locked
    // records 1 for before, not 0.
    const int before = (m_flags & OF_LOCKED) ? 1 : 0;
    lock();
    reportChange(recording ? new AUROP_ToggleLock(this, before, 1) : nullptr, 0);
    return 1;
}

int AObject::onUnlock()
{
    // A child of a group unlocks the group; only an existing parent can be asked.
    AParent* parent = getParent();
    // The request climbs until it reaches the object lying directly in the layer. For a figure in
    // a group on a layer, the figure asks the group, and the group, whose parent is the layer,
    // unlocks itself.
    if (parent && static_cast<AObject*>(parent) != static_cast<AObject*>(getLayer()))
        return parent->onUnlock();
    if (m_flags & OF_LOCKED) {
        const bool recording = getObjectFlags(OF_RECORDING) != 0;
        unlock();
        reportChange(recording ? new AUROP_ToggleLock(this, 1, 0) : nullptr, 0);
    }
    return 1;
}

int AObject::onSetContourCut(int on)
{
    const bool current = (m_flags & OF_CONTOUR_CUT) != 0;
    // Tested ahead of the lock, so asking a locked object for the state it already has succeeds.
    if (current == (on != 0))
        return 1;
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reportChange_DrawArea();
    setContourCut(on);
    reportChange(recording ? new AUROP_SetContourCut(this, on) : nullptr, 0);
    reportChange_DrawArea();
    return 1;
}

int AObject::onChangeAttributes(const AAttrib* attrib)
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    AAttrib* before = nullptr;
    if (recording) {
        // createAttrib may return null, as it does in this class; the operation then carries no
        // earlier attributes.
        before = createAttrib();
        if (before)
            getAttributes(before);
    }
    reportChange_DrawArea();
    setAttributes(attrib);
    AUndoRedoOp* op = nullptr;
    if (recording) {
        AAttrib* after = attrib ? dynamic_cast<AAttrib*>(attrib->duplicate()) : nullptr;
        op = new AUROP_ChangeAttributes(this, before, after);
    }
    // Attributes can alter the shape in ways the result cannot follow, so the result is discarded
    // here instead of being adjusted as onMove does.
    reportChange(op, 1);
    reportChange_DrawArea();
    if (AParent* parent = notifyParent())
        parent->onNotifyChildChangeAttribute(this);
    return 1;
}

int AObject::onReverseDesiredOrient()
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    reverseDesiredOrient();
    reportChange(recording ? new AUROP_ReverseObjectOrient(this) : nullptr, 1);
    if (AParent* parent = notifyParent())
        parent->onNotifyChildChangeAttribute(this);
    return 1;
}

// ---------------------------------------------------------------- interactive transactions

int AObject::beginTransaction(uint32_t kind, int)
{
    m_flags &= ~OF_CHANGED;
    const bool wasRecording = (m_flags & OF_RECORDING) != 0;
    // The recording state at the start is kept in OF_SAVED_RECORDING, from which ending or
    // aborting restores it.
    if (wasRecording)
        m_flags |= OF_SAVED_RECORDING;
    else
        m_flags &= ~OF_SAVED_RECORDING;
    m_flags |= OF_RECORDING;
    m_transaction = std::make_unique<TransRecord>(kind);
    // Stays 0 for an unknown kind, which is then handled as a failed begin.
    int r = 0;
    switch (kind) {
    case TK_MATRIX:
        r = processTransMatrix(TC_BEGIN);
        break;
    case TK_ATTRIBUTES:
        r = processTransAttributes(TC_BEGIN);
        break;
    case TK_MATRIX_AND_ATTRIBUTES:
        r = processTransMatrixAndAttrib(TC_BEGIN);
        break;
    default:
        break;
    }
    if (!r) {
        // Nothing was begun: no record stays behind and later edits record as before.
        m_transaction.reset();
        if (!wasRecording)
            m_flags &= ~OF_RECORDING;
        return 0;
    }
    // Recording is off from here until the end, so the many small edits of a drag make no undo
    // operations of their own; TC_END builds the operation from the snapshot and the final state.
    m_flags &= ~OF_RECORDING;
    return r;
}

namespace
{
void restoreRecording(uint32_t& flags)
{
    if (flags & OF_SAVED_RECORDING)
        flags |= OF_RECORDING;
    else
        flags &= ~OF_RECORDING;
}
} // namespace

int AObject::endTransaction()
{
    if (!(m_flags & OF_CHANGED)) {
        // Nothing was reported: the transaction ends as an abort, which puts the snapshot back
        // (undoing any unreported change) and records nothing.
        abortTransaction();
        return 1;
    }
    // This has to come before the TC_END step, which makes its undo operation only if OF_RECORDING
    // is set again.
    restoreRecording(m_flags);
    if (!m_transaction)
        return 0;
    int r = 0;
    switch (m_transaction->kind) {
    case TK_MATRIX:
        r = processTransMatrix(TC_END);
        break;
    case TK_ATTRIBUTES:
        r = processTransAttributes(TC_END);
        break;
    case TK_MATRIX_AND_ATTRIBUTES:
        r = processTransMatrixAndAttrib(TC_END);
        break;
    default:
        break;
    }
    m_transaction.reset();
    return r;
}

int AObject::abortTransaction()
{
    // Recording is restored even when no transaction is open, and that case still answers 1.
    restoreRecording(m_flags);
    if (!m_transaction)
        return 1;
    switch (m_transaction->kind) {
    case TK_MATRIX:
        processTransMatrix(TC_ABORT);
        break;
    case TK_ATTRIBUTES:
        processTransAttributes(TC_ABORT);
        break;
    case TK_MATRIX_AND_ATTRIBUTES:
        processTransMatrixAndAttrib(TC_ABORT);
        break;
    default:
        break;
    }
    m_transaction.reset();
    return 1;
}

int AObject::processTransMatrix(int cmd)
{
    if (!m_transaction)
        return 0;
    std::unique_ptr<AQuickMatrix>& saved = m_transaction->matrix;
    switch (cmd) {
    case TC_BEGIN: {
        auto m = std::make_unique<AQuickMatrix>();
        // An object that cannot give a matrix cannot begin this kind of transaction.
        if (!getMatrix(m.get()))
            return 0;
        saved = std::move(m);
        return 1;
    }
    case TC_END: {
        if (!saved)
            return 0;
        AQuickMatrix current;
        getMatrix(&current);
        AQuickMatrix inverse;
        AUndoRedoOp* op = nullptr;
        AQuickMatrix delta;
        // The operation stores the difference between the snapshot and now: a saved shift of 10
        // and a present shift of 15 give a delta that shifts by 5. A saved matrix without an
        // inverse has no such difference, so no operation is made.
        const bool invertible = saved->getInverse(inverse) != 0;
        if (invertible)
            delta = inverse * current;
        if (invertible && getObjectFlags(OF_RECORDING))
            op = new AUROP_ApplyMatrix(this, delta);
        saved.reset();
        reportChange(op, 0);
        if (AParent* parent = notifyParent())
            parent->onNotifyChildApplyMatrix(this, delta);
        return 1;
    }
    case TC_ABORT: {
        if (!saved)
            return 0;
        // The area is reported at the dragged position here and again below at the restored one,
        // so both are redrawn.
        reportChange_DrawArea();
        setMatrix(saved.get());
        // The cast picks the overload that takes an operation; a bare nullptr would fit the child
        // overload equally well. The null operation leaves no undo step, since the object is back
        // at its starting state.
        reportChange(static_cast<AUndoRedoOp*>(nullptr), 1);
        destroyResult();
        reportChange_DrawArea();
        if (AParent* parent = notifyParent())
            parent->onNotifyChildApplyMatrix(this, *saved);
        // Released last, because the notification above still reads the saved matrix.
        saved.reset();
        return 1;
    }
    default:
        return 0;
    }
}

int AObject::processTransAttributes(int cmd)
{
    if (!m_transaction)
        return 0;
    std::unique_ptr<AAttrib>& saved = m_transaction->attrib;
    switch (cmd) {
    case TC_BEGIN: {
        std::unique_ptr<AAttrib> snapshot(createAttrib());
        // A class whose createAttrib returns null cannot begin an attribute transaction.
        if (!snapshot || !getAttributes(snapshot.get()))
            return 0;
        saved = std::move(snapshot);
        return 1;
    }
    case TC_END: {
        if (!saved)
            return 0;
        AUndoRedoOp* op = nullptr;
        if (getObjectFlags(OF_RECORDING)) {
            AAttrib* after = createAttrib();
            if (after)
                getAttributes(after);
            // The operation takes over the snapshot, so the reset below frees it only when nothing
            // was recorded.
            op = new AUROP_ChangeAttributes(this, saved.release(), after);
        }
        saved.reset();
        reportChange(op, 0);
        if (AParent* parent = notifyParent())
            parent->onNotifyChildChangeAttribute(this);
        return 1;
    }
    case TC_ABORT: {
        if (!saved)
            return 0;
        reportChange_DrawArea();
        setAttributes(saved.get());
        reportChange(static_cast<AUndoRedoOp*>(nullptr), 1);
        destroyResult();
        reportChange_DrawArea();
        if (AParent* parent = notifyParent())
            parent->onNotifyChildChangeAttribute(this);
        saved.reset();
        return 1;
    }
    default:
        return 0;
    }
}

int AObject::processTransMatrixAndAttrib(int cmd)
{
    // Beginning stops at the first half that fails, and beginTransaction then drops the record
    // with whatever was saved.
    if (cmd == TC_BEGIN)
        return processTransMatrix(cmd) && processTransAttributes(cmd) ? 1 : 0;
    // Ending and aborting run both halves even if the first fails. An end with both snapshots and
    // recording on therefore makes two undo operations, matrix first and attributes second.
    int a = processTransMatrix(cmd);
    int b = processTransAttributes(cmd);
    return a && b ? 1 : 0;
}

// ---------------------------------------------------------------- hit testing and drawing

int AObject::hitTest(const AFPoint& point, unsigned flags, double tolerance)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    AFRect box;
    if (!getBoundingBox(&box))
        return 0;
    box.InflateRect(tolerance, tolerance);
    // The left and top edges belong to the box, the right and bottom ones do not: a box from 0 to
    // 10 with tolerance 1 takes -1 but not 11.
    if (!(point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom))
        return 0;
    if (flags & HT_BOX_ONLY)
        return 1;
    AResult* result = getFinalResult(1);
    // An object without a result counts as hit anywhere in its grown box.
    int hit = result ? result->hitTest(point, flags, tolerance) : 1;
    releaseFinalResult();
    return hit;
}

bool AObject::nearBox(const AFPoint& p, double tolerance)
{
    // A cheap test that needs no result, with the same half-open edges as hitTest. It does not
    // look at OF_HIDDEN; getNearestPoint and getNearestControlPoint test that themselves.
    AFRect box;
    if (!getBoundingBox(&box))
        return false;
    box.InflateRect(tolerance, tolerance);
    return p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom;
}

namespace
{
// Asks the objects of the object's result from the topmost down: the first whose edge is hit at p
// answers through ask (its answer, and whether that is a copy handed over). The result is
// released.
template <class Answer, class Ask>
Answer* askResultAt(AObject& object, const AFPoint& p, int& owned, Ask&& ask)
{
    owned = 0;
    AResult* result = object.getFinalResult(1);
    Answer* answer = nullptr;
    if (result) {
        for (POSITION pos = result->GetTailPosition(); pos;) {
            auto* child = dynamic_cast<AObject*>(result->GetPrev(pos));
            if (child && child->hitTest(p, HT_EDGE, 0.0)) {
                // The topmost child hit settles the matter: if it has no answer, the objects
                // beneath it are not asked.
                answer = ask(child, owned);
                break;
            }
        }
    }
    // An answer that belongs to a result about to go is handed over as a copy.
    if (answer && !owned && !object.getObjectCaps(OC_KEEP_RESULT)) {
        answer = dynamic_cast<Answer*>(answer->duplicate());
        owned = answer ? 1 : 0;
    }
    if (!answer)
        owned = 0;
    // Has to follow the duplication above, as the answer may point into the result until then.
    object.releaseFinalResult();
    return answer;
}
} // namespace

APen* AObject::getPenAtPoint(const AFPoint& p, APen*& pen, int& owned)
{
    // childOwned carries up whether a deeper level already handed over a copy, in which case
    // askResultAt makes no second one. The caller frees the pen when owned comes back as 1.
    pen = askResultAt<APen>(*this, p, owned, [&](AObject* child, int& childOwned) {
        APen* found = nullptr;
        child->getPenAtPoint(p, found, childOwned);
        return found;
    });
    return pen;
}

ABrush* AObject::getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned)
{
    brush = askResultAt<ABrush>(*this, p, owned, [&](AObject* child, int& childOwned) {
        ABrush* found = nullptr;
        child->getBrushAtPoint(p, found, childOwned);
        return found;
    });
    return brush;
}

AColorItem* AObject::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                         const AColorItem* unused)
{
    owned = 0;
    item = nullptr;
    AResult* result = getFinalResult(1);
    if (result)
        for (POSITION pos = result->GetTailPosition(); pos;) {
            auto* child = dynamic_cast<AObject*>(result->GetPrev(pos));
            if (child && child->hitTest(p, HT_EDGE, 0.0)) {
                child->getColorItemAtPoint(p, item, owned, unused);
                break;
            }
        }
    releaseFinalResult();
    return item;
}

int AObject::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    // The box test comes first so that a distant object does not have its result built.
    if ((m_flags & OF_HIDDEN) || !nearBox(p, tolerance))
        return 0;
    AResult* result = getFinalResult(1);
    int found = 0;
    if (result) {
        AObList paths;
        result->getAllPaths(paths);
        ADeviceServices& services = ADeviceServices::get();
        // The first path that answers ends the search, so the point found is the first within
        // tolerance in list order, and a later path may lie nearer.
        for (POSITION pos = paths.GetHeadPosition(); pos && !found;)
            found = services.nearestOnOutline(static_cast<AObject*>(paths.GetNext(pos)), p, tolerance, out);
    }
    releaseFinalResult();
    return found;
}

int AObject::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out)
{
    if ((m_flags & OF_HIDDEN) || !nearBox(p, tolerance))
        return 0;
    // The same walk as in getNearestPoint, asking for control points instead of points on the
    // outline.
    AResult* result = getFinalResult(1);
    int found = 0;
    if (result) {
        AObList paths;
        result->getAllPaths(paths);
        ADeviceServices& services = ADeviceServices::get();
        for (POSITION pos = paths.GetHeadPosition(); pos && !found;)
            found =
                services.nearestControlPoint(static_cast<AObject*>(paths.GetNext(pos)), p, tolerance, out);
    }
    releaseFinalResult();
    return found;
}

namespace
{
bool boxInside(const AFRect& box, const AFRect& rect)
{
    // Edges count as inside, so a box equal to the rectangle is enclosed.
    return box.left >= rect.left && box.right <= rect.right && box.top >= rect.top &&
           box.bottom <= rect.bottom;
}
} // namespace

int AObject::hitTest(const AFRect& rect, unsigned flags, double tolerance)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    AFRect box;
    if (!getBoundingBox(&box))
        return 0;
    if ((flags & HT_BOX_ONLY) && (flags & HT_ENCLOSE)) {
        // A box without extent in both axes is not taken as enclosed; a flat line, with extent in
        // one axis, can be.
        if (box.left >= box.right && box.top >= box.bottom)
            return 0;
        return boxInside(box, rect) ? 1 : 0;
    }
    AFRect inter(std::max(box.left, rect.left), std::max(box.top, rect.top), std::min(box.right, rect.right),
                 std::min(box.bottom, rect.bottom));
    // Equal edges pass this test, which leaves an overlap of zero width or height for the next
    // step to judge.
    if (inter.left > inter.right || inter.top > inter.bottom)
        return 0;
    // Sharing an edge counts, sharing a corner does not. For a box from 0 to 10 in both axes, a
    // rectangle from 10 to 20 across and 0 to 10 down overlaps with height 10 and touches; one
    // from 10 to 20 in both axes overlaps in a single point and misses.
    const bool touches = inter.Width() != 0.0 || inter.Height() != 0.0;
    if (flags & HT_BOX_ONLY)
        return touches ? 1 : 0;
    if (!touches)
        return 0;
    AResult* result = getFinalResult(1);
    int hit;
    // Without a result the box has to lie inside the rectangle, whether or not HT_ENCLOSE was
    // asked for.
    if (result)
        hit = result->hitTest(rect, flags, tolerance);
    else
        hit = (box.left >= box.right && box.top >= box.bottom) ? 0 : (boxInside(box, rect) ? 1 : 0);
    releaseFinalResult();
    return hit;
}

int AObject::draw(ADevice* device, ADrawInfo* info)
{
    if (info && info->getInvalidRect()) {
        // Nothing to draw when the box misses the area to redraw (or only touches it).
        AFRect box;
        // The box is carried through the drawing matrix before it is compared with the area to
        // redraw. An object without a box draws nothing and reports success.
        if (!getBoundingBox(&box, info->getMatrix()))
            return 1;
        const AFRect& area = *info->getInvalidRect();
        const AFRect clip(std::max(box.left, area.left), std::max(box.top, area.top),
                          std::min(box.right, area.right), std::min(box.bottom, area.bottom));
        // Only an overlap shrunk to a single point is skipped; a shared edge or a flat horizontal
        // line is still drawn.
        if (clip.left > clip.right || clip.top > clip.bottom ||
            (clip.left == clip.right && clip.top == clip.bottom))
            return 1;
    }
    if (m_flags & OF_HIDDEN)
        return 1;
    AResult* result = getFinalResult(1);
    // Having no result is success, because a 0 from one child makes ALayer::draw stop before the
    // remaining children.
    int r = result ? result->draw(device, info) : 1;
    releaseFinalResult();
    return r;
}

void AObject::getShapeImage(uint16_t& image, uint16_t& mask)
{
    setObjectCaps(OC_SHAPE_IMAGE, 0);
    image = 1010;
    mask = 1012;
}

// ---------------------------------------------------------------- copy and storage

int AObject::deepCopy(const ARoot& src)
{
    if (!ARevertible::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const AObject*>(&src);
    if (!other)
        return 0;
    destroyResult();
    // A copy starts unlocked and without a result, which is built again on demand. The owner is
    // not copied, so the copy does not enter the source's parent.
    m_flags = other->m_flags & ~OF_LOCKED;
    // Copies (duplicates, clipboard clones, separated parts) keep the source's name.
    m_name = other->m_name;
    return 1;
}

namespace
{
// Gets a u32 as the archive stores it.
uint32_t getStoredU32(const uint8_t* at)
{
    // The lowest byte comes first: the bytes 4, 1, 0, 0 give 4 + 256 = 260.
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}
} // namespace

// The quick way to load: it takes the block in one step when the layout matches exactly. On a
// mismatch it returns false before changing the object or consuming input, so vextoSerialize can
// still read the block field by field.
bool AObject::takeStoredBlock(AArchive& ar)
{
    // The block's length, field 0 (the revertible part, always the same 13 bytes) and the head of
    // field 1 (the flags, 4 bytes) come first, then the flags, then field 2: the name's length in
    // one byte and its bytes. The block's length says how long the name is.
    static constexpr uint8_t kFieldsHead[5 + 13 + 5] = {0, 13, 0, 0, 0, 9, 0, 0, 0, 0, 4, 0,
                                                        0, 0,  0, 0, 0, 0, 1, 4, 0, 0, 0};
    constexpr size_t kFixed = 4 + sizeof kFieldsHead + 4 + (5 + 1); // without the name's bytes
    size_t available = 0;
    const uint8_t* at = ar.valueBytes(available);
    if (!at || available < kFixed)
        return false;
    const uint32_t blockLength = getStoredU32(at);
    // Checked before the subtraction below, which would wrap for a shorter block, and before the
    // name is looked at, which has to lie within the available bytes.
    if (blockLength < kFixed - 4 || blockLength > available - 4)
        return false;
    // kFixed is 4 + 23 + 4 + 6 = 37, and the block length does not count its own 4 bytes. A block
    // length of 38 thus leaves 38 - 33 = 5 bytes for the name.
    const size_t length = blockLength - (kFixed - 4);
    // The six bytes ahead of the name are checked through negative offsets: the field number at
    // -6, the field length from -5, and the name's own length at -1. Both lengths have to agree
    // with the one worked out from the block.
    const uint8_t* name = at + kFixed;
    if (length >= 0xFF || std::memcmp(at + 4, kFieldsHead, sizeof kFieldsHead) != 0 || name[-6] != 2 ||
        getStoredU32(name - 5) != 1 + length || name[-1] != length)
        return false;
    // Nothing has been changed up to here; from this point on the block is accepted.
    m_name.str().assign(reinterpret_cast<const char*>(name), length);
    m_flags = getStoredU32(at + 4 + sizeof kFieldsHead);
    ar.takeValue(kFixed + length);
    destroyResult();
    return true;
}

void AObject::noteStoredProgress()
{
    AShellServices::get().updateSerializeProgress(this);
}

int AObject::vextoSerialize(AArchive& ar)
{
    // Storing an object whose name is shorter than 255 bytes (nearly all): its block is composed
    // whole and goes out as one value.
    if (ar.IsStoring()) {
        uint8_t local[kMaxStoredBlock];
        uint8_t* room = ar.valueRoom(kMaxStoredBlock);
        // The block is composed directly in the archive when it offers room, else in the local
        // buffer and then written. A size of 0 means it could not be composed this way, and the
        // tagged form below is used.
        if (const size_t size = putStoredBlock(room ? room : local)) {
            room ? ar.addValue(size) : ar.Write(local, size);
            noteStored();
            return 1;
        }
    }
    if (ar.IsLoading() && takeStoredBlock(ar)) {
        noteStored();
        return 1;
    }
    ar.TagStart();
    int ok = ARevertible::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_flags;
        ar.Tag(2) << m_name;
    } else {
        ar.Tag(2) >> m_name;
        ar.Tag(1) >> m_flags;
        // A result made before loading no longer fits the flags just read.
        destroyResult();
    }
    ar.TagEnd();
    if (AShellServices::serializeProgressRuns())
        AShellServices::get().updateSerializeProgress(this);
    // Set after the flags are read, since the loaded word replaces m_flags as a whole and could
    // switch recording off.
    m_flags |= OF_RECORDING;
    return ok;
}

namespace
{
// Set once when the figure layer loads; read by the selection's walks on any thread.
std::atomic<AObject::PartsPrefetcher> s_partsPrefetcher{nullptr};
} // namespace

void AObject::setPartsPrefetcher(PartsPrefetcher prefetcher)
{
    s_partsPrefetcher.store(prefetcher, std::memory_order_relaxed);
}

void AObject::prefetchParts(int stage, PrefetchWalk walk) const
{
    // The pointer is loaded once, so the test and the call use the same value. Until a prefetcher
    // is set, this does nothing.
    if (PartsPrefetcher prefetcher = s_partsPrefetcher.load(std::memory_order_relaxed))
        prefetcher(*this, stage, walk);
}
