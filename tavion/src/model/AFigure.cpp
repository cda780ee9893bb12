#include "tavion/model/AFigure.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "vxutil/AArchive.h"

#include <cmath>
#include <typeinfo>

VX_IMPLEMENT_PERSISTENT(AFigure)
VX_IMPLEMENT_PERSISTENT(ASubDrawing)

AFigure::AFigure() = default;

AFigure::AFigure(const APen* pen, const ABrush* brush)
{
    if (pen)
        m_pen = dynamic_cast<APen*>(pen->duplicate());
    if (brush) {
        m_brush = dynamic_cast<ABrush*>(brush->duplicate());
        if (m_brush)
            m_brush->SetParent(this);
    }
}

AFigure::~AFigure()
{
    // The result refers to this figure; it goes first.
    destroyResult();
    delete m_pen;
    delete m_brush;
}

int AFigure::setPen(APen* pen)
{
    if (pen != m_pen) {
        delete m_pen;
        m_pen = pen;
    }
    return 1;
}

int AFigure::setBrush(ABrush* brush)
{
    if (brush != m_brush) {
        delete m_brush;
        m_brush = brush;
    }
    return 1;
}

int AFigure::getMatrix(AQuickMatrix* m) const
{
    if (m)
        *m = m_matrix;
    return 1;
}

int AFigure::setMatrix(const AQuickMatrix* m)
{
    if (m)
        m_matrix = *m;
    return 1;
}

int AFigure::setBoundingBox(const AFRect* box)
{
    if (box)
        m_bbox = *box;
    return 1;
}

int AFigure::getBoundingBox(AFRect* box)
{
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    if (box)
        *box = m_bbox;
    return 1;
}

int AFigure::getFrameExtent(AFRect* box)
{
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    if (box)
        *box = m_frame;
    return 1;
}

void AFigure::updateBoundingBox()
{
    m_flags &= ~OF_BBOX_VALID;
    if (AResult* result = getFinalResult(1)) {
        if (!result->isBBoxValid())
            result->updateBoundingBox();
        result->getBoundingBox(&m_bbox);
        result->getFrameExtent(&m_frame);
    } else {
        m_bbox = AFRect(m_matrix.tx, m_matrix.ty, m_matrix.tx, m_matrix.ty);
        m_frame = m_bbox;
    }
    releaseFinalResult();
    m_flags |= OF_BBOX_VALID;
}

int AFigure::move(double dx, double dy)
{
    const bool wasValid = (m_flags & OF_BBOX_VALID) != 0;
    m_matrix.translate(dx, dy);
    int r = AObject::move(dx, dy);
    if (wasValid) {
        m_bbox.OffsetRect(dx, dy);
        m_frame.OffsetRect(dx, dy);
        m_flags |= OF_BBOX_VALID;
    }
    if (m_brush) {
        m_brush->move(dx, dy);
        // A solid fill does not depend on where it lies: without a result to drop, the box
        // offset above stays valid (a drag moves every selected figure at each pointer motion).
        if (!getFinalResult(0) && (cachedResult() || !m_brush->IsSolid()))
            invalidateResult();
    }
    if (m_pen)
        m_pen->move(dx, dy);
    return r;
}

int AFigure::scale(const AFPoint& centre, double sx, double sy)
{
    AQuickMatrix m = m_matrix;
    m.translate(-centre.x, -centre.y);
    if (!m.scale(sx, sy))
        return 0;
    m.translate(centre.x, centre.y);
    m_matrix = m;
    if (m_brush)
        m_brush->scale(centre, sx, sy);
    if (m_pen)
        m_pen->scale(centre, sx, sy);
    return AObject::scale(centre, sx, sy);
}

int AFigure::rotate(const AFPoint& centre, double angle)
{
    AQuickMatrix m = m_matrix;
    m.translate(-centre.x, -centre.y);
    if (m.rotate(angle)) {
        m.translate(centre.x, centre.y);
        m_matrix = m;
    }
    if (m_brush)
        m_brush->rotate(centre, angle);
    if (m_pen)
        m_pen->rotate(centre, angle);
    return AObject::rotate(centre, angle);
}

int AFigure::shear(const AFPoint& centre, double amount, double angle)
{
    AQuickMatrix delta;
    if (!APen::shearMatrix(centre, amount, angle, delta))
        return 0;
    m_matrix *= delta;
    if (m_brush)
        m_brush->shear(centre, amount, angle);
    if (m_pen)
        m_pen->shear(centre, amount, angle);
    return AObject::shear(centre, amount, angle);
}

int AFigure::applyMatrix(const AQuickMatrix& m)
{
    m_matrix *= m;
    if (m_brush)
        m_brush->applyMatrix(m);
    if (m_pen)
        m_pen->applyMatrix(m);
    return AObject::applyMatrix(m);
}

int AFigure::drawStart(ADevice* device, ADrawInfo* info, APen* pen, ABrush* brush)
{
    if (!device)
        return 0;
    ADeviceServices& devices = ADeviceServices::get();
    AColor* penColor = nullptr;
    AColor* brushColor = nullptr;
    if (!devices.isStarted(device) && info)
        getDrawPenAndBrush(*info, pen, brush, penColor, brushColor);
    return devices.drawStart(device, pen, brush, penColor, brushColor, 1);
}

int AFigure::deepCopy(const ARoot& src)
{
    if (!AObject::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const AFigure*>(&src);
    if (!o)
        return 0;
    setPen(o->m_pen ? dynamic_cast<APen*>(o->m_pen->duplicate()) : nullptr);
    setBrush(o->m_brush ? dynamic_cast<ABrush*>(o->m_brush->duplicate()) : nullptr);
    if (m_brush)
        m_brush->SetParent(this);
    m_bbox = o->m_bbox;
    m_frame = o->m_frame;
    m_matrix = o->m_matrix;
    return 1;
}

namespace
{
uint32_t storedU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}
} // namespace

int AFigure::takeComposedBlock(AArchive& ar)
{
    // The block as the store composes it (see vextoSerialize): its u32 length, field 0 the object
    // block (whose own length fills the field), 1 the matrix, 2 the pen's record (a null, a
    // reference, or a new object whose body fills the field) and 3 no fill; nothing else. Each
    // field is read as the tagged reads would read it, bounded the same, so a file reads the same
    // either way; every other block (a fill, other fields, another order) goes the tagged way.
    size_t available = 0;
    const uint8_t* const at = ar.valueBytes(available);
    if (!at || available < 4)
        return -1;
    const uint32_t blockLength = storedU32(at);
    if (blockLength > available - 4)
        return -1;
    const uint8_t* p = at + 4;
    const uint8_t* const end = p + blockLength;
    const auto field = [&](uint8_t tag, uint32_t& length) {
        if (end - p < 5 || p[0] != tag)
            return false;
        length = storedU32(p + 1);
        p += 5;
        if (length > static_cast<size_t>(end - p))
            return false;
        p += length;
        return true;
    };
    uint32_t objectBytes = 0, matrixBytes = 0, recordBytes = 0, fillBytes = 0;
    if (!field(0, objectBytes) || objectBytes < 4 || storedU32(at + 9) != objectBytes - 4)
        return -1;
    if (!field(1, matrixBytes) || matrixBytes != 48)
        return -1;
    const uint8_t* const record = p + 5;
    if (!field(2, recordBytes) || !(AArchive::isStoredReference(record, recordBytes) ||
                                    AArchive::isStoredNewObject(record, recordBytes)))
        return -1;
    if (!field(3, fillBytes) || fillBytes != 1 || p[-1] != 0 || p != end)
        return -1;
    ar.takeValue(4 + 5);
    const int ok = AObject::vextoSerialize(ar);
    ar.takeValue(5);
    ar >> m_matrix;
    ar.takeValue(5);
    setPen(ar.readOwnedObjectAs<APen>());
    ar.takeValue(5 + 1);
    setBrush(nullptr);
    m_flags &= ~OF_BBOX_VALID;
    if (!(std::fabs(m_matrix.a * m_matrix.d - m_matrix.c * m_matrix.b) >= 1e-80))
        m_matrix.setIdentity();
    return ok;
}

int AFigure::vextoSerialize(AArchive& ar)
{
    // Storing a figure without fill whose object block goes out as one value and whose pen is
    // none, one stored before, or a plain pen of a class named before in this stream whose block
    // goes out as one value (nearly always): the whole block, the pen's record in it, is composed
    // and goes out as one value. The bytes are those of the block written field by field: its u32
    // length, then each field as its tag, its u32 length and its content: field 0 the object
    // block, 1 the matrix, 2 the pen's record (as vextoWriteObject writes it), 3 no fill.
    if (ar.IsStoring() && m_pen)
        AObject::prefetch(m_pen); // its lines at once: a pen is a block of its own, seldom in the cache
    if (ar.IsStoring() && !(m_brush && m_brush->BrushItem()) && (!m_pen || typeid(*m_pen) == typeid(APen))) {
        // Composed where the archive's value goes, or here when it has no room in place.
        constexpr size_t kMaxBlock =
            4 + (5 + AObject::kMaxStoredBlock) + (5 + 48) + (5 + 9 + 4 + APen::kMaxStoredBlock) + (5 + 1);
        uint8_t local[kMaxBlock];
        uint8_t* const room = ar.valueRoom(kMaxBlock);
        uint8_t* const block = room ? room : local;
        uint8_t* at = block + 4;
        *at++ = 0;
        const size_t objectBytes = AObject::putStoredBlock(at + 4);
        // A new pen's record: the head (9 bytes), its body's length and its block.
        uint8_t* const penRecord = at + 4 + objectBytes + (1 + 4 + 48) + (1 + 4);
        size_t penBytes = 0;
        if (objectBytes != 0 && (!m_pen || (penBytes = m_pen->putStoredBlock(penRecord + 9 + 4, ar)) != 0)) {
            // The pen is met (when new) only once nothing can fail.
            if (const size_t head = ar.putObjectHead(penRecord, m_pen)) {
                at = AArchive::putU32At(at, static_cast<uint32_t>(objectBytes)) + objectBytes;
                *at++ = 1;
                at = AArchive::putMatrixAt(AArchive::putU32At(at, 48), m_matrix);
                *at++ = 2;
                const size_t record = head == 9 ? head + 4 + penBytes : head;
                at = AArchive::putU32At(at, static_cast<uint32_t>(record)) + head;
                if (head == 9)
                    at = AArchive::putU32At(at, static_cast<uint32_t>(penBytes)) + penBytes;
                *at++ = 3;
                at = AArchive::putU32At(at, 1);
                *at++ = 0; // no object
                const auto size = static_cast<size_t>(at - block);
                AArchive::putU32At(block, static_cast<uint32_t>(size - 4));
                room ? ar.addValue(size) : ar.Write(local, size);
                noteStored();
                return 1;
            }
        }
    }
    if (ar.IsLoading()) {
        const int taken = takeComposedBlock(ar);
        if (taken >= 0)
            return taken;
    }
    ar.TagStart();
    int ok = AObject::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_matrix;
        ar.Tag(2).vextoWriteObject(m_pen);
        // A fill without item stands for no fill.
        ar.Tag(3).vextoWriteObject(m_brush && m_brush->BrushItem() ? m_brush : nullptr);
    } else {
        ar.Tag(1) >> m_matrix;
        if (ar.GetTag(2))
            setPen(ar.Tag(2).readOwnedObjectAs<APen>());
        if (ar.GetTag(3)) {
            // A fill read without item stays as "no fill" (it draws nothing and is not stored).
            setBrush(ar.Tag(3).readOwnedObjectAs<ABrush>());
            if (m_brush)
                m_brush->SetParent(this);
        }
        m_flags &= ~OF_BBOX_VALID;
        if (!(std::fabs(m_matrix.a * m_matrix.d - m_matrix.c * m_matrix.b) >= 1e-80))
            m_matrix.setIdentity();
    }
    ar.TagEnd();
    return ok;
}

ASubDrawing::ASubDrawing()
{
    setObjectCaps(0x0002F000u, 0);
}

int ASubDrawing::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AFigure::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
