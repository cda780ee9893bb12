// The drawing object with attributes and a placement: a pen, a fill, a transformation matrix and
// two cached boxes (bounding box and frame extent), kept in step with every geometric change.
#pragma once

#include "tavion/model/AObject.h"

class AFigure : public AObject
{
    VX_DECLARE_PERSISTENT(AFigure)
  public:
    AFigure();
    // Stores duplicates of the non-null arguments.
    AFigure(const APen* pen, const ABrush* brush);
    ~AFigure() override;

    APen* getPen() const override { return m_pen; }
    ABrush* getBrush() const override { return m_brush; }
    APen* getFigurePen() const { return m_pen; }
    ABrush* getFigureBrush() const { return m_brush; }
    // Take ownership of the argument and delete the previous one; return 1.
    int setPen(APen* pen) override;
    int setBrush(ABrush* brush) override;

    int getMatrix(AQuickMatrix* m) const override;
    // Copies the matrix in; the boxes are not touched.
    int setMatrix(const AQuickMatrix* m) override;
    // Sets the bounding box only.
    int setBoundingBox(const AFRect* box) override;
    int getBoundingBox(AFRect* box) override;
    using AObject::getBoundingBox;
    int getFrameExtent(AFRect* box) override;
    // Recomputes both boxes from the result (or the matrix origin without one).
    virtual void updateBoundingBox();

    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    int rotate(const AFPoint& centre, double angle) override;
    int shear(const AFPoint& centre, double amount, double angle) override;
    int applyMatrix(const AQuickMatrix& m) override;

    // Opens the drawing of the figure on the device: when the device is not yet started,
    // getDrawPenAndBrush decides pen, fill and override colours; else pen and fill pass as they
    // are. Returns what the device's DrawStart returns.
    int drawStart(ADevice* device, ADrawInfo* info, APen* pen, ABrush* brush);

    int deepCopy(const ARoot& src) override;
    // Tag 0 the object block, 1 the matrix, 2 the pen and 3 the fill (objects, null allowed).
    // After loading the boxes are stale and a singular matrix becomes the identity.
    int vextoSerialize(AArchive& ar) override;

  protected:
    const AFRect& cachedBoundingBox() const { return m_bbox; }
    const AFRect& cachedFrameExtent() const { return m_frame; }
    void setCachedBoxes(const AFRect& bbox, const AFRect& frame)
    {
        m_bbox = bbox;
        m_frame = frame;
    }
    AQuickMatrix& matrixRef() { return m_matrix; }

  private:
    // Loading: takes the figure's block in place when it is laid out as the store composes it
    // (nearly every stored figure); -1, nothing taken, for any other block.
    int takeComposedBlock(AArchive& ar);

    APen* m_pen = nullptr;     // owned
    ABrush* m_brush = nullptr; // owned
    AFRect m_bbox;
    AFRect m_frame;
    AQuickMatrix m_matrix;
};

// The figure base of embedded documents: it keeps no result and takes no pen or fill.
class ASubDrawing : public AFigure
{
    VX_DECLARE_PERSISTENT(ASubDrawing)
  public:
    ASubDrawing();
    // Tag 0 the figure block.
    int vextoSerialize(AArchive& ar) override;
};
