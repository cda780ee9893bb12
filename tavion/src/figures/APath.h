// The figure that holds one Bezier path: a start point followed by segments (lines and cubic
// curves), numbered from 1. The geometry lives in an engine path (HTOPath, segments numbered from
// 0 there); the figure adds pen, fill, matrix and boxes, a closed flag (end point on the start
// point within 1e-5) and an orient code, records undo operations for its own edits, caches the
// outline of a wide or dashed pen and draws itself on a device.
//
// Orient codes: 1 open, 2 closed and turning the desired way, 3 closed and turning the other way.
// The desired way is counter-clockwise (positive area), or clockwise when the object's
// desired-direction-reversed flag (0x00200000) is set.
#pragma once

#include "tavion/figures/APathSegment.h"
#include "tavion/model/AFigure.h"
#include "tevral/penPattern.h"
#include "vxutil/AColor.h"
#include "vxutil/AQuickMatrix.h"

#include <cstdint>
#include <memory>
#include <vector>

class AColorItem;
class AObList;
class APenItem;
class AResult;
class HTOCompound;
class HTOPath;

class APath : public AFigure
{
    VX_DECLARE_PERSISTENT(APath)
  public:
    // Two points coincide when they differ by at most this much on each axis.
    static constexpr double kCoincidence = 1e-5;
    // The one closure rule: a path is closed when its end point coincides with its start point.
    static bool pointsCoincide(const AFPoint& a, const AFPoint& b);

    APath();
    explicit APath(const AFPoint& start);
    APath(APen* pen, const ABrush* brush, const AFPoint& start);
    // Adopts the engine path (which must have been made with new): the figure owns it from now on.
    APath(APen* pen, const ABrush* brush, HTOPath& path);
    ~APath() override;

    unsigned getDisplayNameID() const override { return 0; }
    unsigned getDisplayIconID() const override { return 0; }
    int deepCopy(const ARoot& src) override;
    // A new path with this path's content; the caller owns it.
    AObject* convertToPath() override;

    // ---- queries
    unsigned getSegmentCount() const;
    int isClosed() const { return m_closed; }
    int getCurrentOrient() const { return m_orient; }
    AFPoint getStartPoint() const;
    AFPoint getEndPoint() const;
    // Fills *segment with segment i (1-based); 0 when i is out of range.
    int getSegment(unsigned i, APathSegment* segment);
    int getSegmentBBox(unsigned i, AFRect* box);
    double getLength() const;
    int isDegenerated(int mode) const;
    // 0 unless both paths are closed; else whether other lies inside this path.
    int contain(const APath& other);
    // The engine path with the fill's colour as its colour tag; still owned by the figure.
    HTOPath* getHTOPath();
    const HTOPath* engine() const { return m_path; }
    // This path without its holes: a compound (owned by the caller), or null.
    HTOCompound* doRemoveHoles() const;

    // ---- direct edits (no undo, no notification)
    int setStartPoint(const AFPoint& p);
    // Return the new segment count; the old one when the engine refuses.
    unsigned appendLine(const AFPoint& end, int flag = 0);
    unsigned appendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end, int flag = 0);
    unsigned appendArc(const AFPoint& centre, double angle);
    // Appends all of other's segments; the closed flag and the orient code follow.
    unsigned appendPath(const APath& other);
    unsigned truncate();
    int reverse();
    // Moves one point of segment i; 0 (nothing changed) when i is out of range.
    int modifySegment(unsigned i, EPathControlPt which, const AFPoint& p);
    int setClosure(int close);
    // Appends a copy of a segment (its record) at the end.
    unsigned appendSegment(const APathSegment& segment, int flag = 0);
    // Removes the last segment, copying it out first.
    unsigned truncate(APathSegment* removed);
    // Writes the record of segment i back (undo of a segment change); 0 when out of range.
    int writeSegment(unsigned i, const tagPathSegment& record);
    // Sets the closed flag as given (undo of a segment change).
    void setClosedFlag(int closed) { m_closed = closed ? 1 : 0; }

    // ---- undoable edits
    int onSetStartPoint(const AFPoint& p);
    int onAppendLine(const AFPoint& end, int flag = 0);
    int onAppendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end, int flag = 0);
    int onTruncate();
    int onReverse();
    int onModifySegment(unsigned i, EPathControlPt which, const AFPoint& p);
    // Reports segment i's area (or the whole box of a closed path) as damaged.
    void reportChange_DrawArea(unsigned i);
    using AObject::reportChange_DrawArea;

    // ---- transactions: kind 1 segment edit (arg = the segment number), 1001 matrix
    int beginTransaction(uint32_t kind, int arg = 0) override;
    int endTransaction() override;
    int abortTransaction() override;

    // ---- transforms
    int move(double dx, double dy) override;
    int scale(const AFPoint& centre, double sx, double sy) override;
    int rotate(const AFPoint& centre, double angle) override;
    int shear(const AFPoint& centre, double amount, double angle) override;
    // A singular matrix (|determinant| < 1e-80) is refused whole: 0, nothing changes.
    int applyMatrix(const AQuickMatrix& m) override;
    int HTOApplyMatrix(const AQuickMatrix& m);
    int changePen(APen* pen) override;

    // ---- orientation
    void setCurrentOrient();
    void reverseCurrentOrient();
    void reverseDesiredOrient() override;

    // ---- attributes at a point
    // The pen when the edge is hit at p, the fill when the interior is; the colour item of the pen
    // on an edge hit, else of a solid fill on an interior hit. Null when nothing is hit; the path's
    // own attributes, never copies (owned 0).
    APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned) override;
    ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned) override;
    AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                    const AColorItem* unused) override;

    // ---- hit tests (flags: 0x1 interior, 0x2 edge, 0x4 interior regardless of the fill flag,
    //      0x8 ignore the pen width, 0x10 box only)
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    int hitTestEdge(const AFPoint& p, double tol, unsigned* segment, AFPoint* hit, double* t);
    int hitTestCtrlPt(const AFPoint& p, double tol, AFPoint* hit);

    void updateBoundingBox() override;

    // ---- length, points by length, arcs and pen outlines
    AFPoint getPointByLength(double length, double* angle);
    double getLengthByPoint(AFPoint p);
    // Appends the pen's outline of this path to out (drawing coordinates).
    int createStrokePath(const APen* pen, double tol, int weld, int thinToo, AObList& out);
    void invalidateStrokeResult();
    // The stroke outline, carried to where the path is now; null when there is none. An outline
    // known by its recorded points alone gets its pieces made here.
    const AResult* getStrokeResult() const;
    // Whether the path keeps a stroke outline (pieces, or recorded points alone), without making
    // any.
    bool keepsStrokeOutline() const { return m_strokeResult || m_strokeTraceOnly; }
    // For a copy just made of source (same geometry, an equal pen): takes the stroke outline
    // source keeps, so that the copy draws and measures without making it again. An outline that
    // has been drawn is taken as its recorded points, its extent and its pen (the pieces are made
    // again, from the copy, only when they are asked for); any other as a copy of its pieces,
    // their fill re-pointed to this path's pen colour (the copy's document's item). Nothing
    // happens when source keeps none, this path has one, or the pens are not equal.
    void copyStrokeResultOf(const APath& source);
    // A stroke outline apart from any path, with the geometry and pen it was made from.
    struct KeptStroke;
    // Hands over the stroke outline this path keeps (carried to where the path is now); the path
    // keeps none afterwards. Null when it keeps none.
    std::unique_ptr<KeptStroke> releaseStrokeResult();
    // Takes a kept outline made from exactly this path's geometry with an equal pen under the same
    // pen matrix (the outline this path would make itself), its fills re-pointed to this path's
    // pen colour. False, kept left as it was, when anything differs or this path keeps one.
    bool adoptStrokeResult(std::unique_ptr<KeptStroke>& kept);

    static int ForwardDiffSplinePoint(const AFPoint coefs[4], unsigned short N, double done,
                                      double* segLength, double tol, double target, AFPoint* point,
                                      double* angle);
    static int FirstSplineHalf(double k4, double k3, double k2, double k1, double k0, unsigned short N,
                               double done, double* part, double target, double lo, double mid, double tol);
    // The dash pattern of a pen style (null above 4); freed with cleanPattern.
    static penPattern* getPatternFromStyle(int style);
    static void cleanPattern(penPattern*& pattern);

    // ---- drawing
    int draw(ADevice* device, ADrawInfo* info) override;
    // The path's part of AObject::prefetchParts.
    void prefetchPathParts(int stage, PrefetchWalk walk) const;
    static void drawPath(ADevice* device, const ADrawInfo* info, APath* path, APen* pen, ABrush* brush,
                         AColor* colour1, AColor* colour2);
    void drawDirectionArrow(ADevice* device, int state, int size);

    // Tag 0 the figure block; tag 1 point and segment counts (u32 each); tag 2 the start point and
    // each segment (type u32, end point, and for a curve both control points); tag 3 the orient
    // code (one byte).
    int vextoSerialize(AArchive& ar) override;

  private:
    struct SegmentTransaction;
    struct MatrixTransaction;

    void recomputeClosed();
    bool endsMeet() const;
    int generateStrokeResult(AObList& out, APen* pen, double t, int thin);
    void deleteStrokePenItem();
    void dropStrokeResult();
    // The stroke outline for pen and threshold t (made again when the pen changed), without
    // carrying its pieces along: they and their boxes lie where the pending moves started.
    AResult* currentStrokeResult(APen* pen, double t, int thin);
    // Applies the moves the outline has not followed yet, in their order.
    void carryStrokeResult() const;
    // Records the outline's figures in m_strokeTrace; false (nothing recorded) when a piece is
    // neither a path nor a compound of paths.
    bool makeStrokeTrace() const;
    // Draws the recorded outline: each figure filled (when fill is given), then each contour
    // stroked with the hairline, moved by the waiting moves.
    void drawStrokeTrace(ADevice* device, const ADrawInfo* info, ABrush* fill, APen* hairline) const;
    // Whether the active view's filter hides the item.
    static bool filteredOut(const void* item);
    void notifyOwner();

    // Whether the outline is known by its trace alone (no pieces): a copy of a drawn path takes
    // its original's trace, extent and pen, which is all a draw and a box of it read; the pieces
    // are made from the path again when anything else asks for them. True when it is, for pen
    // at threshold t (the outline currentStrokeResult would answer).
    bool keepsTraceOnly(const APen* pen, double t) const;

    AResult* m_strokeResult = nullptr; // owned
    bool m_strokeTraceOnly = false;    // the outline is m_strokeTrace, without pieces
    // Moves of the path the outline has yet to follow, oldest first. A drag moves every selected
    // path at each pointer motion and draws those in the view; an outline is drawn with the
    // waiting moves added to its points as it is traced, and follows them only when it is read
    // for anything else or when kStrokeMovesHeld wait, so a frame reads a drawn outline's points
    // without moving its pieces. The moves are applied one by one, both when traced and when
    // followed, so the outline and its drawing are exactly where moving it at once puts them.
    mutable std::vector<AFPoint> m_strokeMoves;
    // The outline as the draw traces it, made at its first draw: the points of its pieces in one
    // block (a frame draws every outline in view, and the pieces, their lists and their engine
    // paths lie apart on the heap). It lies where the pieces lie and follows the same moves.
    enum StrokeStepKind : int {
        kStepFigure, // a filled figure starts: a piece, or a compound with its parts
        kStepMove,   // a contour starts at p
        kStepLine,   // a line to p
        kStepCurve,  // a curve: p is its first control point, the next two steps hold the rest
        kStepPoint,  // the second control point or the end of a curve
    };
    struct StrokeStep {
        StrokeStepKind kind;
        AFPoint p;
    };
    mutable std::vector<StrokeStep> m_strokeTrace;
    mutable bool m_strokeTraceDrawn = false; // drawn since the outline last followed its moves
    // The outline's frame extent where the path is now, once known: moved with the path (the
    // same offsets, in the same order, as the outline's own box gets), so a box of the path needs
    // not read the outline.
    AFRect m_strokeExtent;
    bool m_strokeExtentKnown = false;
    // A copy of the pen item the outline was made with (shared with other paths whose pens held
    // the same values).
    std::shared_ptr<const APenItem> m_strokePenItem;
    double m_strokeThreshold = 100.0;
    int m_closed = 0;
    int m_orient = 0;
    HTOPath* m_path = nullptr; // owned
    std::unique_ptr<SegmentTransaction> m_segTrans;
    std::unique_ptr<MatrixTransaction> m_matrixTrans;
};

struct APath::KeptStroke {
    KeptStroke();
    ~KeptStroke(); // deletes the outline
    KeptStroke(const KeptStroke&) = delete;
    KeptStroke& operator=(const KeptStroke&) = delete;
    // Points every fill of the outline at colour (which becomes fillColour).
    void fillWith(AColorItem* colour);

    // The geometry the outline was made from: start, closing and segments of the engine path.
    AFPoint start;
    int closed = 0;
    std::vector<tagPathSegment> segments;
    // The outline's extent where it lies, when its path had measured it.
    AFRect extent;
    bool extentKnown = false;
    AQuickMatrix penMatrix;
    std::shared_ptr<const APenItem> penItem;
    double threshold = 0;
    const AColorItem* fillColour = nullptr; // the colour item the outline's fills name
    // The pieces; none when the outline is kept as its trace alone (then the trace is not empty).
    std::unique_ptr<AResult> result;
    std::vector<StrokeStep> trace;
};
