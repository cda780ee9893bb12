#include "tavion/model/AFigure.h"

#include "tavion/model/ABrush.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "vxutil/AArchive.h"

#include <cmath>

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
        if (!getFinalResult(0))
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

int AFigure::vextoSerialize(AArchive& ar)
{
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
            setPen(ar.Tag(2).readObjectAs<APen>());
        if (ar.GetTag(3)) {
            // A fill read without item stays as "no fill" (it draws nothing and is not stored).
            setBrush(ar.Tag(3).readObjectAs<ABrush>());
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
