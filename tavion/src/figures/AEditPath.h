// The editable form of a Bezier path: a parent whose children are the path's anchor points
// (APathPoint), in path order, plus a closed flag. The point list is the whole geometry: segment k
// runs from point k-1 to point k and its shape is stored on point k (a line point ends a straight
// segment, any other type a cubic whose handles are point k-1's outgoing and point k's incoming
// handle); a closed path adds the segment from the last point back to point 0, shaped by point 0.
//
// What is drawn and hit-tested is the result path made by convertToPath, rebuilt after every
// change; the points draw themselves as handles on top when the drawing context asks for them.
// AEditPathAttrib carries the closed flag so that opening and closing can be undone.
#pragma once

#include "tavion/figures/APathPoint.h"
#include "tavion/model/AParent.h"

class APath;

class AEditPathAttrib : public AAttrib
{
    VX_DECLARE_PERSISTENT(AEditPathAttrib)
  public:
    AEditPathAttrib() = default;
    explicit AEditPathAttrib(char closed) : m_closed(closed) {}
    int deepCopy(const ARoot& src) override;
    // Tag 0 the attribute block (the flag itself is not written).
    int vextoSerialize(AArchive& ar) override;

    char m_closed = 0;
};

class AEditPath : public AParent
{
    VX_DECLARE_PERSISTENT(AEditPath)
  public:
    // At most this many points are held; the stored form refuses counts above it.
    static constexpr int kMaxPoints = 32766;
    // The drawing-context flag that asks for the points' handles.
    static constexpr unsigned kDrawPoints = 0x10000000u;

    AEditPath();
    // Pen and fill are copied; one line point lies at the start.
    AEditPath(APen* pen, const ABrush* brush, const AFPoint& start);
    // The points of the path's segments, its closure, pen and fill.
    explicit AEditPath(const APath& path);
    ~AEditPath() override;
    // Flag 0x200, the points kept out of the object count, and the default name (objects made by
    // createInstance get them from the constructor as well).
    void initEditPath();

    unsigned getDisplayNameID() const override { return 10953; }
    unsigned getDisplayIconID() const override { return 5250; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 5250;
        mask = 5251;
    }
    AString getInfoString() const override;

    // ---- queries
    int getPointCount() const { return getChildCount(); }
    // count - 1 when open (never below 0), count when closed.
    int getSegmentCount() const;
    // Point i from 0; -1 the last; null out of range.
    APathPoint* getPoint(int i) const;
    // The neighbours, wrapping around exactly when the path is closed.
    APathPoint* findNextPoint(const APathPoint* p) const;
    APathPoint* findPrevPoint(const APathPoint* p) const;
    int isClosed() const { return m_attrib.m_closed ? 1 : 0; }
    void setClosure(char closed);
    AFPoint getStartPoint() const;
    AFPoint getEndPoint() const;
    // 1 when the segment ending at point i (-1 the last) is a line; 0 for point 0 of an open path.
    int endsLine(int i) const;
    // The result path (held by this object until its next change), or null.
    APath* getAPath();

    // ---- direct edits (no undo, no notification)
    void setStartPoint(const AFPoint& p);
    // Return the new point's index, or -1 (empty path, or no room).
    int appendLine(const AFPoint& p);
    int appendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end);
    // The path takes the point: the new index, or -1 when it cannot be added (no room, or no
    // point i), in which case the point is destroyed. A point that already has an owner is left
    // alone (-1).
    int appendPoint(APathPoint* p);
    int insertPoint(APathPoint* p, int i);
    // Removes without destroying: the old index, or -1 when p is not a point of this path.
    int removePoint(APathPoint* p);
    // The removed point (the caller owns it), or null.
    APathPoint* removePoint(int i);
    void reverse();

    // ---- undoable edits (0 or -1: refused, nothing changed)
    int onSetStartPoint(const AFPoint& p);
    // Each needs a last point to start from.
    int onAppendLine(const AFPoint& p);
    int onAppendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end);
    // An arc about centre from the last point, sweep in radians (counter-clockwise, y up), as
    // curves of at most a quarter turn (the sweep halved until it fits), the whole sweep however
    // many turns it makes. A zero or non-finite sweep, or one whose pieces would pass the point
    // limit, is refused.
    int onAppendArc(const AFPoint& centre, double sweep);
    // As AParent::onInsertChild; a point beyond the limit (or before a missing point i) is
    // destroyed and -1 returned.
    int onAppendPoint(APathPoint* p);
    int onInsertPoint(APathPoint* p, int i);
    int onRemovePoint(APathPoint* p);
    APathPoint* onRemovePoint(int i);
    // Removes p, fitting the neighbours so the merged segment keeps both tangent directions.
    int onPrettyRemovePoint(APathPoint* p);
    int onSetClosure(char closed);
    // The last point lies on the first: it is merged into point 0 and the path closed. Needs two
    // points.
    int onMergeAndClose();
    int onReverse();
    // Turns and/or stretches the segment from a to b by moving b; refused when a and b coincide.
    int onAdjustSegment(APathPoint* a, APathPoint* b, int setLength, int setAngle, double length,
                        double angle, int either);
    int onSetPointAngle(APathPoint* p, double angle, int side);
    int getPointAngle(APathPoint* p, double& angle) const;
    int hitTestEdge(const AFPoint& p, double tol, AFPoint* hit, unsigned* startIndex, unsigned* endIndex,
                    double* t);
    static AFPoint getArbitraryPoint(const APathPoint* a, const APathPoint* b, double t);

    // ---- AObject
    int deepCopy(const ARoot& src) override;
    // Tag 3 the figure block, the point count and each point (type u8, location, handles
    // relative); tag 1 when closed. Tags 0 (points as child objects), 2 and 3 are read.
    int vextoSerialize(AArchive& ar) override;
    int getAttributes(AAttrib* attrib) const override;
    int setAttributes(const AAttrib* attrib) override;
    AAttrib* createAttrib() const override;
    int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    AObject* convertToPath() override;
    void updateBoundingBox() override;

  protected:
    static void fitCurveToCurve(APathPoint* prev, APathPoint* p, APathPoint* next);
    static void fitCurveToLine(APathPoint* prev, APathPoint* p, APathPoint* next);
    static void fitLineToCurve(APathPoint* prev, APathPoint* p, APathPoint* next);

  private:
    bool singleOpenPoint() const { return getChildCount() == 1 && !isClosed(); }
    bool ownsPoint(const APathPoint* p) const { return p && p->getParent() == this; }
    // The direction towards the outgoing side for the angle queries; false when there is none.
    bool outgoingDirection(const APathPoint* p, AFPoint& d2) const;
    void incomingDirection(const APathPoint* p, AFPoint& d1) const;
    void readPoints(AArchive& ar, int form);
    static void reverseThunk(AParent* path);

    AEditPathAttrib m_attrib;
};
