/*
 * Holds the raster that a bitmap edit produces and makes the addition of that edit undoable. An
 * operation's performOp leaves its output in the owned result raster; the undo record then moves
 * the operation in and out of the bitmap's list. Its undo flag tells both which way the next
 * execute goes and whether the record deletes the operation.
 */
#include "tavion/figures/ABitmapOp.h"

#include "tavion/figures/ABitmap.h"
#include "tavion/model/AParent.h"
#include "tevral/TOF_BitmapOp.h"

VX_IMPLEMENT_CLASSNAME(ABitmapOp)
VX_IMPLEMENT_CLASSNAME(ADeleteContentOp)
VX_IMPLEMENT_CLASSNAME(AUROP_Add_RemoveBitmapOp)

ABitmapOp::~ABitmapOp()
{
    delete m_result;
}

void ABitmapOp::setResultBitmap(HTOBitmap* raster)
{
    // Setting the raster already held must not delete it, or m_result would point at freed memory.
    if (raster != m_result)
        delete m_result;
    m_result = raster;
}

void ABitmapOp::SetUpdateFlag(int flag)
{
    if (m_result)
        if (HTOBitmapOperation* op = m_result->GetLastOp())
            op->setUpdateFlag(flag);
}

int ABitmapOp::GetUpdateFlag() const
{
    if (m_result)
        if (HTOBitmapOperation* op = m_result->GetLastOp())
            return op->getUpdateFlag();
    return 0;
}

int ADeleteContentOp::performOp(HTOBitmap* source, HTOMarquee* marquee, HTOProgressInfo* progress)
{
    setResultBitmap(nullptr);
    TOF_DeleteBmpContent operation(m_fillColor);
    operation.appendHTOBitmap(source);
    if (marquee)
        operation.resetMarquee(marquee->duplicate());
    const int result = operation.doAction(progress);
    setResultBitmap(result >= 0 ? operation.removeHTOBitmap() : nullptr);
    // A success code without a raster becomes kErrBadInfo, while a negative engine code passes
    // through unchanged.
    return getResultBitmap() ? result : (result < 0 ? result : HTOBitmap::kErrBadInfo);
}

AUROP_Add_RemoveBitmapOp::AUROP_Add_RemoveBitmapOp(ABitmap* bitmap, ABitmapOp* op)
    : m_bitmap(bitmap), m_operation(op)
{
}

AUROP_Add_RemoveBitmapOp::~AUROP_Add_RemoveBitmapOp()
{
    // Undone: the operation stands outside the bitmap's list and belongs to this record.
    if (!isUndoEnabled())
        delete m_operation;
}

int AUROP_Add_RemoveBitmapOp::execute()
{
    m_bitmap->invalidateResult();
    if (isUndoEnabled())
        m_bitmap->removeBitmapOp(m_operation);
    else
        m_bitmap->addBitmapOp(m_operation);
    if (AParent* parent = m_bitmap->getParent())
        parent->onNotifyChildChangeAttribute(m_bitmap);
    toggleUndoEnabledFlag();
    return 1;
}
