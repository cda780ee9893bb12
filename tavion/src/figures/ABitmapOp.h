// Raster edits of a bitmap. An operation runs one engine operation on the bitmap's final raster
// (restricted to the clipped marquee when given) and keeps the result raster; the bitmap keeps its
// operations in a list whose last one gives the final raster, so undo and redo only edit the
// list.
#pragma once

#include "tavion/model/AUndoRedoOp.h"
#include "tevral/HTOBitmap.h"
#include "tevral/HTOMarquee.h"
#include "vxutil/AColor.h"
#include "vxutil/ARoot.h"

class ABitmap;

class ABitmapOp : public ARoot
{
    VX_DECLARE_CLASSNAME(ABitmapOp)
  public:
    ~ABitmapOp() override;
    ABitmapOp(const ABitmapOp&) = delete;
    ABitmapOp& operator=(const ABitmapOp&) = delete;

    // Runs the edit on source (never changed or adopted) and keeps the result raster. kDone (10)
    // or a negative result; after a failure there is no result raster.
    virtual int performOp(HTOBitmap* source, HTOMarquee* marquee, HTOProgressInfo* progress) = 0;
    HTOBitmap* getResultBitmap() const { return m_result; }
    void SetUpdateFlag(int flag);
    int GetUpdateFlag() const;

  protected:
    ABitmapOp() = default;
    // Replaces the result raster (owned).
    void setResultBitmap(HTOBitmap* raster);

  private:
    HTOBitmap* m_result = nullptr;
};

// Fills the marquee's area, or the whole raster, with a colour.
class ADeleteContentOp : public ABitmapOp
{
    VX_DECLARE_CLASSNAME(ADeleteContentOp)
  public:
    explicit ADeleteContentOp(const AColor& color) : m_fillColor(color) {}
    int performOp(HTOBitmap* source, HTOMarquee* marquee, HTOProgressInfo* progress) override;
    const AColor& getFillColor() const { return m_fillColor; }

  private:
    AColor m_fillColor;
};

// The undoable addition of an operation: undo takes it out of the list (this then owns it), redo
// appends it again.
class AUROP_Add_RemoveBitmapOp : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_Add_RemoveBitmapOp)
  public:
    AUROP_Add_RemoveBitmapOp(ABitmap* bitmap, ABitmapOp* op);
    ~AUROP_Add_RemoveBitmapOp() override;
    int execute() override;

  private:
    ABitmap* m_bitmap;
    ABitmapOp* m_operation;
};
