/*
 * Keeps a figure's geometry as an HTOPath of lines and curves, and keeps what is derived from it
 * in step: closure, turning sense, boxes and the pen's outline. A direct edit changes the
 * geometry, then recomputes closure and orientation, marks the box stale and drops the outline.
 * The undoable edits wrap these: they refuse a locked path, hand over an undo record when
 * recording, report the area to redraw and notify the owner. A transaction switches recording off,
 * so that a series of edits ends as one or two records. Segments are numbered from 1 here and from
 * 0 inside HTOPath.
 */
#include "tavion/figures/APath.h"

#include "tavion/figures/AUROP_Path.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/ATransaction.h"
#include "tevral/HTOCollectable.h"
#include "tevral/HTOPath.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AArchive.h"
#include "vxutil/AFRegion.h"

#include <algorithm>
#include <cmath>
#include <vector>

VX_IMPLEMENT_PERSISTENT(APath)

// The segment edit in progress: copies of the edited segment and of segment 1.
struct APath::SegmentTransaction {
    APathSegment edited;
    APathSegment first;
    // Beginning a transaction clears OF_RECORDING; this tells the end or abort whether to set it
    // again.
    bool wasRecording = false;
};

// The matrix transaction in progress: the figure's matrix gathers the moves meanwhile.
struct APath::MatrixTransaction {
    bool wasRecording = false;
};

namespace
{
// The most moves a path's outline may lag behind (see APath::m_strokeMoves).
constexpr size_t kStrokeMovesHeld = 8;

bool singular(const AQuickMatrix& m)
{
    const bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
                        std::isfinite(m.d) && std::isfinite(m.tx) && std::isfinite(m.ty);
    // Written as a negated >= so that a determinant that is not a number also counts as singular,
    // which finite entries can give when both products overflow. A scale of 1e-41 on both axes has
    // determinant 1e-82 and is refused.
    return !finite || !(std::fabs(m.a * m.d - m.b * m.c) >= 1e-80);
}
} // namespace

// ---------------------------------------------------------------- construction

APath::APath() : m_path(new HTOPath(0, 1, 0)) {}

APath::APath(const AFPoint& start) : m_path(new HTOPath(0, 1, 0))
{
    m_path->setStartPoint(start);
}

APath::APath(APen* pen, const ABrush* brush, const AFPoint& start)
    : AFigure(pen, brush), m_orient(1), m_path(new HTOPath(0, 1, 0))
{
    m_path->setStartPoint(start);
}

APath::APath(APen* pen, const ABrush* brush, HTOPath& path) : AFigure(pen, brush), m_path(&path)
{
    // The path takes over the HTOPath and deletes it in the destructor. It counts as closed when
    // the HTOPath says so and its ends also meet; the orientation is set afterwards because it
    // depends on m_closed.
    m_closed = (m_path->getNumSegments() > 0 && m_path->isClosed() && endsMeet()) ? 1 : 0;
    setCurrentOrient();
}

APath::~APath()
{
    dropStrokeResult();
    delete m_path;
}

int APath::deepCopy(const ARoot& src)
{
    const auto* other = dynamic_cast<const APath*>(&src);
    // The outline's fill names the colour of the pen the copy replaces: it goes first.
    if (other && other != this)
        dropStrokeResult();
    if (!AFigure::deepCopy(src))
        return 0;
    // A source that is not a path fails here, after the base part has already been copied.
    if (!other)
        return 0;
    if (other == this)
        return 1;
    m_closed = other->m_closed;
    m_orient = other->m_orient;
    // The copy is made before the old geometry is deleted, so m_path stays valid if the allocation
    // throws.
    auto* copy = new HTOPath(*other->m_path);
    delete m_path;
    m_path = copy;
    return 1;
}

AObject* APath::convertToPath()
{
    // The result is a separate object that the caller receives as a bare pointer, or null when the
    // copy fails.
    auto* copy = new APath();
    if (!copy->deepCopy(*this)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---------------------------------------------------------------- queries

unsigned APath::getSegmentCount() const
{
    return static_cast<unsigned>(m_path->getNumSegments());
}

AFPoint APath::getStartPoint() const
{
    return m_path->getStartPoint();
}

AFPoint APath::getEndPoint() const
{
    return m_path->getEndPoint();
}

bool APath::pointsCoincide(const AFPoint& a, const AFPoint& b)
{
    // The tolerance holds for each axis by itself, so two points may differ by kCoincidence in x
    // and in y at once and still coincide.
    return std::fabs(a.x - b.x) <= kCoincidence && std::fabs(a.y - b.y) <= kCoincidence;
}

bool APath::endsMeet() const
{
    return APath::pointsCoincide(m_path->getEndPoint(), m_path->getStartPoint());
}

int APath::getSegment(unsigned i, APathSegment* segment)
{
    // Zero is out of range as well as anything above the count. A null segment is allowed and
    // merely asks whether the number exists.
    if (i < 1 || i > getSegmentCount())
        return 0;
    tagPathSegment record;
    if (m_path->getSegmentData(static_cast<int>(i - 1), record) < 0)
        return 0;
    if (segment)
        segment->set(this, i, record);
    return 1;
}

int APath::getSegmentBBox(unsigned i, AFRect* box)
{
    if (i < 1 || i > getSegmentCount())
        return 0;
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    AFPoint mn, mx;
    if (m_path->getSegmentBBox(static_cast<int>(i - 1), mn, mx) < 0)
        return 0;
    if (box)
        *box = AFRect(mn, mx);
    return 1;
}

double APath::getLength() const
{
    const double l = m_path->getApprTotalLength();
    return std::isfinite(l) ? l : 0.0;
}

int APath::isDegenerated(int mode) const
{
    return m_path->isDegenerated(mode);
}

int APath::contain(const APath& other)
{
    // An open path neither contains another nor is contained.
    if (!m_closed || !other.m_closed)
        return 0;
    return m_path->contain(*other.m_path);
}

HTOPath* APath::getHTOPath()
{
    // The brush colour is written into the geometry on each call, with -1 in all three parts for a
    // brush that is not solid. The pointer remains this path's: reverse, deepCopy and a load
    // delete the object behind it, so it must not be kept across them.
    const auto* solid = dynamic_cast<const ASolidBrush*>(getBrush());
    if (solid) {
        const AColor c = solid->Color();
        m_path->setColor(c.getRed(), c.getGreen(), c.getBlue());
    } else {
        m_path->setColor(-1, -1, -1);
    }
    return m_path;
}

HTOCompound* APath::doRemoveHoles() const
{
    TOF_RmHoles op;
    // The operation gets a copy, so this path is left as it is. Loose result paths are gathered
    // into a new compound, a ready compound is passed on, and anything else gives null.
    op.appendObj(HTO_PATH, new HTOPath(*m_path), 0);
    op.doAction(nullptr);
    int kind = op.getObjType();
    if (kind == HTO_PATH) {
        auto* compound = new HTOCompound();
        while (op.getObjType() == HTO_PATH)
            compound->appendHTOPath(static_cast<HTOPath*>(op.removeObj(&kind)));
        return compound;
    }
    if (kind == HTO_COMPOUND)
        return static_cast<HTOCompound*>(op.removeObj(&kind));
    return nullptr;
}

// ---------------------------------------------------------------- direct edits

void APath::recomputeClosed()
{
    // Closure follows from the geometry alone, so an edit that ends here closes a path again whose
    // ends meet, even after setClosure(0). Both flags are set together to keep the HTOPath in
    // agreement with m_closed.
    m_closed = (m_path->getNumSegments() > 0 && endsMeet()) ? 1 : 0;
    m_path->setClosure(m_closed);
}

int APath::setStartPoint(const AFPoint& p)
{
    if (m_path->setStartPoint(p) < 0)
        return 0;
    // Closure comes first because the orientation reads m_closed. Moving the start of a closed
    // triangle away from its end opens it, and its orientation code becomes 1.
    recomputeClosed();
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return 1;
}

unsigned APath::appendSegment(const APathSegment& segment, int flag)
{
    const int n = m_path->getNumSegments();
    const tagPathSegment& record = segment.getRecord();
    // A line stores one more point and a curve three: a path of 4 points grows to 7 with a curve.
    // The return value is the segment count afterwards, so callers recognise a failure by an
    // unchanged count.
    const int points = m_path->getNumPoints() + (record.type == HTO_SEG_CURVE ? 3 : 1);
    if (m_path->resize(n + 1, points) < 0)
        return static_cast<unsigned>(n);
    if (m_path->appendSegmentData(n, record, flag) < 0) {
        m_path->resize(n, m_path->getNumPoints());
        return static_cast<unsigned>(n);
    }
    recomputeClosed();
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return static_cast<unsigned>(n + 1);
}

unsigned APath::appendLine(const AFPoint& end, int flag)
{
    // The number 0 is a filler; appendSegment reads just the record.
    return appendSegment(APathSegment(this, 0, tagPathSegment{HTO_SEG_LINE, end, {}, {}}), flag);
}

unsigned APath::appendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end, int flag)
{
    return appendSegment(APathSegment(this, 0, tagPathSegment{HTO_SEG_CURVE, end, c1, c2}), flag);
}

unsigned APath::appendPath(const APath& other)
{
    // Copy first: other may be this very path.
    const HTOPath source(*other.m_path);
    const int n = m_path->getNumSegments();
    const int add = source.getNumSegments();
    if (add == 0)
        return static_cast<unsigned>(n);
    // One point fewer than the sum, since the other path's start is not stored: 4 points and 3
    // points make 6. Its first segment therefore begins at this path's end, wherever the other
    // path started.
    if (m_path->resize(n + add, m_path->getNumPoints() + source.getNumPoints() - 1) < 0)
        return static_cast<unsigned>(n);
    for (int i = 0; i < add; ++i) {
        tagPathSegment record;
        source.getSegmentData(i, record);
        m_path->appendSegmentData(n + i, record, 0);
    }
    // The boxes are made for all segments together once the loop has added them.
    m_path->genAllBBox();
    // The end moved: closure and orientation follow it.
    recomputeClosed();
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return static_cast<unsigned>(n + add);
}

unsigned APath::truncate(APathSegment* removed)
{
    const int n = m_path->getNumSegments();
    if (n == 0)
        return 0;
    tagPathSegment last;
    m_path->getSegmentData(n - 1, last);
    // Filled before the resize, while the segment still exists. The return value is the new count,
    // or the old one when the resize fails.
    if (removed)
        removed->set(this, static_cast<uint32_t>(n), last);
    const int points = m_path->getNumPoints() - (last.type == HTO_SEG_CURVE ? 3 : 1);
    if (m_path->resize(n - 1, points) < 0)
        return static_cast<unsigned>(n);
    // With n at 1 nothing remains, and an empty path is not closed although its start and end are
    // the same point.
    m_closed = (n > 1 && endsMeet()) ? 1 : 0;
    m_path->setClosure(m_closed);
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return static_cast<unsigned>(n - 1);
}

unsigned APath::truncate()
{
    return truncate(static_cast<APathSegment*>(nullptr));
}

int APath::reverse()
{
    if (m_path->getNumSegments() == 0)
        return 0;
    // The turned copy replaces m_path, so a pointer obtained earlier from getHTOPath is no longer
    // valid.
    auto* reversed = new HTOPath(*m_path);
    reversed->reverse();
    reversed->genAllBBox();
    delete m_path;
    m_path = reversed;
    // The turning sense is now the other one.
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return 1;
}

int APath::writeSegment(unsigned i, const tagPathSegment& record)
{
    if (i < 1 || i > getSegmentCount())
        return 0;
    // This overwrites the segment without resizing the point store, so the record should have the
    // type of the one it replaces: a line holds one point, a curve three.
    if (m_path->appendSegmentData(static_cast<int>(i - 1), record, 1) < 0)
        return 0;
    // The last segment alone carries the path's end. The start is not part of a record, so other
    // segments cannot change the closure.
    if (i == getSegmentCount())
        recomputeClosed();
    setCurrentOrient();
    m_flags &= ~OF_BBOX_VALID;
    dropStrokeResult();
    return 1;
}

int APath::modifySegment(unsigned i, EPathControlPt which, const AFPoint& p)
{
    if (i < 1 || i > getSegmentCount())
        return 0;
    // Neighbouring segments share a point, so the start of segment 3 is changed as the end of
    // segment 2. Segment 1 has no predecessor and its start is the path's start.
    if (which == ePathStartPt)
        return i == 1 ? setStartPoint(p) : modifySegment(i - 1, ePathEndPt, p);
    tagPathSegment record;
    m_path->getSegmentData(static_cast<int>(i - 1), record);
    if (which == ePathCtrlPt1)
        record.ctrl1 = p;
    else if (which == ePathCtrlPt2)
        record.ctrl2 = p;
    else
        record.end = p;
    return writeSegment(i, record);
}

int APath::setClosure(int close)
{
    // A request to close takes effect just when the ends meet. The return value is 1 either way;
    // m_closed tells the outcome.
    m_closed = (close && m_path->getNumSegments() > 0 && endsMeet()) ? 1 : 0;
    m_path->setClosure(m_closed);
    setCurrentOrient();
    return 1;
}

// ---------------------------------------------------------------- undoable edits

void APath::notifyOwner()
{
    if (AParent* parent = notifyParent())
        parent->onNotifyChildChangeAttribute(this);
}

void APath::reportChange_DrawArea(unsigned i)
{
    if (m_flags & OF_HIDDEN)
        return;
    ADatabase* db = getDatabase();
    if (!db)
        return;
    AFRect box;
    // Changing one segment of a closed path also changes its filled area, so the whole box is
    // reported. An open path reports the box of segment i, which must exist at the time of the
    // call.
    if (m_closed) {
        if (!getBoundingBox(&box))
            return;
    } else if (!getSegmentBBox(i, &box)) {
        return;
    }
    const AFRegion region(box);
    db->getCurTransaction()->receiveReportItem(&region);
}

int APath::onSetStartPoint(const AFPoint& p)
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    // Taken before the edit, because the undo record needs the old point. Without recording the
    // change is still reported, with a null record.
    const AFPoint old = getStartPoint();
    if (!setStartPoint(p))
        return 0;
    reportChange(recording ? new AUROP_Path_SetStartPt(this, old) : nullptr, 0);
    notifyOwner();
    return 1;
}

int APath::onAppendLine(const AFPoint& end, int flag)
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    const unsigned before = getSegmentCount();
    const unsigned n = appendLine(end, flag);
    if (n == before)
        return 0;
    APathSegment added;
    // Read back from the path so that the undo record carries the segment's real number and not
    // the filler 0 that appendLine uses.
    getSegment(n, &added);
    reportChange(recording ? new AUROP_Path_AddDel_Segment(added, 1) : nullptr, 0);
    // The area is reported after the append, since the new segment has no box before it.
    reportChange_DrawArea(n);
    notifyOwner();
    return static_cast<int>(n);
}

int APath::onAppendCurve(const AFPoint& c1, const AFPoint& c2, const AFPoint& end, int flag)
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    const unsigned before = getSegmentCount();
    const unsigned n = appendCurve(c1, c2, end, flag);
    if (n == before)
        return 0;
    APathSegment added;
    // As for a line, the record is built from the stored segment with its final number.
    getSegment(n, &added);
    reportChange(recording ? new AUROP_Path_AddDel_Segment(added, 1) : nullptr, 0);
    reportChange_DrawArea(n);
    notifyOwner();
    return static_cast<int>(n);
}

int APath::onTruncate()
{
    if (isLocked())
        return 0;
    const unsigned n = getSegmentCount();
    if (n == 0)
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    // Reported before the removal: afterwards number n is out of range and its box could not be
    // read.
    reportChange_DrawArea(n);
    APathSegment removed;
    if (truncate(&removed) == n)
        return 0;
    reportChange(recording ? new AUROP_Path_AddDel_Segment(removed, 0) : nullptr, 0);
    notifyOwner();
    return static_cast<int>(n - 1);
}

int APath::onReverse()
{
    if (isLocked())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    if (!reverse())
        return 0;
    // The record needs no saved geometry, because reversing a second time restores the path.
    reportChange(recording ? new AUROP_Path_Reverse(this) : nullptr, 0);
    notifyOwner();
    return 1;
}

int APath::onModifySegment(unsigned i, EPathControlPt which, const AFPoint& p)
{
    if (isLocked())
        return 0;
    if (i < 1 || i > getSegmentCount())
        return 0;
    // The start is turned into the previous segment's end before the copy is taken, so the undo
    // record holds the segment that really changes: start of 3 becomes end of 2.
    if (which == ePathStartPt) {
        if (i == 1)
            return onSetStartPoint(p);
        --i;
        which = ePathEndPt;
    }
    APathSegment before;
    getSegment(i, &before);
    // A line has no control points to move; modifySegment itself does not check this.
    if ((which == ePathCtrlPt1 || which == ePathCtrlPt2) && !before.isCurve())
        return 0;
    const bool recording = getObjectFlags(OF_RECORDING) != 0;
    // The area is reported before the edit and again after it, so both the old and the new place
    // are redrawn.
    reportChange_DrawArea(i);
    if (!modifySegment(i, which, p))
        return 0;
    reportChange(recording ? new AUROP_Path_ModifySegment(before) : nullptr, 0);
    reportChange_DrawArea(i);
    notifyOwner();
    return 1;
}

// ---------------------------------------------------------------- transactions

int APath::beginTransaction(uint32_t kind, int arg)
{
    if (kind == 1) {
        // For this kind arg is a segment number. A negative one becomes 0, which getSegment
        // refuses, and the path is then left unchanged with recording still on.
        auto record = std::make_unique<SegmentTransaction>();
        // Both copies must exist: a segment number out of range begins nothing.
        if (!getSegment(static_cast<unsigned>(std::max(arg, 0)), &record->edited) ||
            !getSegment(1, &record->first))
            return 0;
        record->wasRecording = (m_flags & OF_RECORDING) != 0;
        // While the flag is off, edits build no undo records of their own; endTransaction supplies
        // them from the copies.
        m_flags &= ~OF_RECORDING;
        m_segTrans = std::move(record);
        return 1;
    }
    if (kind == TK_MATRIX) {
        auto record = std::make_unique<MatrixTransaction>();
        record->wasRecording = (m_flags & OF_RECORDING) != 0;
        m_flags &= ~OF_RECORDING;
        // Starting from the identity makes the matrix hold exactly what happens within the
        // transaction: moves by (3, 0) and (2, 0) leave a translation by (5, 0).
        matrixRef().setIdentity();
        m_matrixTrans = std::move(record);
        return 1;
    }
    return AFigure::beginTransaction(kind, arg);
}

int APath::endTransaction()
{
    if (m_segTrans) {
        // The record is moved out first, so the transaction is already over when reportChange
        // runs. OF_RECORDING has to be restored before it is read below, or no undo record would
        // be made.
        std::unique_ptr<SegmentTransaction> record = std::move(m_segTrans);
        if (record->wasRecording)
            m_flags |= OF_RECORDING;
        const bool recording = getObjectFlags(OF_RECORDING) != 0;
        reportChange(recording ? new AUROP_Path_ModifySegment(record->edited) : nullptr, 0);
        // When segment 1 was itself the edited one, a single record covers it.
        if (record->first.getNumber() != record->edited.getNumber())
            reportChange(recording ? new AUROP_Path_ModifySegment(record->first) : nullptr, 0);
        return 1;
    }
    if (m_matrixTrans) {
        std::unique_ptr<MatrixTransaction> record = std::move(m_matrixTrans);
        if (record->wasRecording)
            m_flags |= OF_RECORDING;
        AQuickMatrix accumulated;
        getMatrix(&accumulated);
        // Moves that cancel out leave the identity and need no undo record.
        if (!accumulated.isIdentity()) {
            const bool recording = getObjectFlags(OF_RECORDING) != 0;
            reportChange(recording ? new AUROP_ApplyMatrix(this, accumulated) : nullptr, 0);
        }
        matrixRef().setIdentity();
        return 1;
    }
    return AFigure::endTransaction();
}

int APath::abortTransaction()
{
    if (m_segTrans) {
        std::unique_ptr<SegmentTransaction> record = std::move(m_segTrans);
        if (record->wasRecording)
            m_flags |= OF_RECORDING;
        reportChange_DrawArea(record->edited.getNumber());
        // The saved copies are written back in place, with the area reported on both sides of the
        // change. If the edited segment is number 1, the second write repeats the first.
        writeSegment(record->edited.getNumber(), record->edited.getRecord());
        writeSegment(record->first.getNumber(), record->first.getRecord());
        reportChange_DrawArea(record->edited.getNumber());
        return 1;
    }
    if (m_matrixTrans) {
        std::unique_ptr<MatrixTransaction> record = std::move(m_matrixTrans);
        if (record->wasRecording)
            m_flags |= OF_RECORDING;
        AQuickMatrix accumulated;
        getMatrix(&accumulated);
        AObject::reportChange_DrawArea();
        AQuickMatrix inverse;
        // The geometry is brought back by the inverse of the gathered matrix and not from a saved
        // copy, so points return to within rounding. applyMatrix also feeds the figure's matrix,
        // which is why it is reset afterwards.
        if (accumulated.getInverse(inverse))
            applyMatrix(inverse);
        AObject::reportChange_DrawArea();
        matrixRef().setIdentity();
        return 1;
    }
    return AFigure::abortTransaction();
}

// ---------------------------------------------------------------- transforms

int APath::move(double dx, double dy)
{
    AFigure::move(dx, dy);
    m_path->applyQuickMatrix(1, 0, 0, 1, dx, dy);
    // Up to eight moves wait in the list; the ninth first has the outline carried along. A known
    // extent is shifted at once, so a box can be had without touching the outline.
    if (keepsStrokeOutline()) {
        // The outline follows when it is next read; a long run of moves of a path that is not
        // drawn is applied now and then, which bounds the list.
        if (m_strokeMoves.size() == kStrokeMovesHeld)
            carryStrokeResult();
        m_strokeMoves.push_back(AFPoint(dx, dy));
        if (m_strokeExtentKnown)
            m_strokeExtent.OffsetRect(dx, dy);
    }
    return 1;
}

int APath::HTOApplyMatrix(const AQuickMatrix& m)
{
    // Refusing before anything is touched lets applyMatrix promise that nothing changes on
    // failure.
    if (singular(m))
        return 0;
    m_path->applyQuickMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
    // An outline known by its trace alone is made again when next needed.
    if (m_strokeTraceOnly)
        dropStrokeResult();
    if (m_strokeResult) {
        // Waiting moves have to reach the outline before the matrix, since the order counts: a
        // point at 0 moved by 1 and then scaled by 2 lands on 2, the other way round on 1. The
        // trace and the extent describe the outline before the matrix and are given up.
        carryStrokeResult();
        m_strokeResult->onApplyMatrix(m);
        m_strokeTrace.clear();
        m_strokeExtentKnown = false;
    }
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int APath::applyMatrix(const AQuickMatrix& m)
{
    // Geometry, figure matrix and boxes change together or not at all.
    if (!HTOApplyMatrix(m))
        return 0;
    AFigure::applyMatrix(m);
    // A negative determinant means a mirror, for example -1 for a matrix that negates x alone.
    if (m.determinant() < 0)
        reverseCurrentOrient(); // a mirror turns the other way round
    m_flags &= ~OF_BBOX_VALID;
    return 1;
}

int APath::scale(const AFPoint& centre, double sx, double sy)
{
    dropStrokeResult();
    const bool wasValid = (m_flags & OF_BBOX_VALID) != 0;
    // The centre is shifted to the origin, the scale applied, and the centre shifted back: with
    // centre 10 and factor 2, x = 12 goes to 2, then 4, then 14.
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    if (!m.scale(sx, sy))
        return 0;
    m.translate(centre.x, centre.y);
    if (!applyMatrix(m))
        return 0;
    // A box that was valid is made again at once; a stale one is left until it is asked for.
    if (wasValid)
        updateBoundingBox();
    return 1;
}

int APath::rotate(const AFPoint& centre, double angle)
{
    // Built as in scale, so the centre stays where it is. A refused rotation leaves the path
    // unchanged.
    AQuickMatrix m(1, 0, 0, 1, -centre.x, -centre.y);
    if (!m.rotate(angle))
        return 0;
    m.translate(centre.x, centre.y);
    return applyMatrix(m);
}

int APath::shear(const AFPoint& centre, double amount, double angle)
{
    AQuickMatrix m;
    if (!APen::shearMatrix(centre, amount, angle, m))
        return 0;
    return applyMatrix(m);
}

int APath::changePen(APen* pen)
{
    // The outline was made for the old pen and its fill names that pen's colour, so it goes before
    // the pen is replaced.
    dropStrokeResult();
    return AFigure::changePen(pen);
}

// ---------------------------------------------------------------- orientation

void APath::setCurrentOrient()
{
    // An open path has code 1. A closed one has 2 for a positive area and 3 otherwise;
    // OF_DIR_REVERSED swaps the two. An area of -5 gives 3, or 2 with the flag, and a zero area
    // goes with the negative ones.
    if (!m_closed) {
        m_orient = 1;
        return;
    }
    const double a = m_path->getArea();
    if (m_flags & OF_DIR_REVERSED)
        m_orient = a <= 0 ? 2 : 3;
    else
        m_orient = a > 0 ? 2 : 3;
}

void APath::reverseCurrentOrient()
{
    // Code 1 of an open path has no opposite and stays. The paths of the final result are flipped
    // too, each handling its own result in the same way.
    if (m_orient == 2)
        m_orient = 3;
    else if (m_orient == 3)
        m_orient = 2;
    if (AResult* result = getFinalResult(0)) {
        for (POSITION pos = result->GetHeadPosition(); pos;)
            if (auto* path = dynamic_cast<APath*>(result->GetNext(pos)))
                path->reverseCurrentOrient();
    }
}

void APath::reverseDesiredOrient()
{
    // The base toggles the flag here and on every object of the result (paths there flip
    // their own codes); this path's code flips with its flag.
    AObject::reverseDesiredOrient();
    if (m_orient == 2)
        m_orient = 3;
    else if (m_orient == 3)
        m_orient = 2;
}

// ---------------------------------------------------------------- attributes at a point

APen* APath::getPenAtPoint(const AFPoint& p, APen*& pen, int& owned)
{
    // Zero tells the caller that the pen remains the figure's. Away from the edge the pen is null.
    owned = 0;
    pen = hitTest(p, HT_EDGE, 0.0) ? getPen() : nullptr;
    return pen;
}

ABrush* APath::getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned)
{
    owned = 0;
    // hitTest may drop the interior test, so an open path yields no brush even for a point it
    // surrounds.
    brush = hitTest(p, HT_INTERIOR, 0.0) ? getBrush() : nullptr;
    return brush;
}

AColorItem* APath::getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned, const AColorItem*)
{
    owned = 0;
    item = nullptr;
    // The edge is tried first: where the pen's band overlaps the interior, the pen's colour item
    // is the answer. Inside, just a solid brush with a solid brush item has a colour item to give.
    if (hitTest(p, HT_EDGE, 0.0)) {
        item = getPen() ? getPen()->ColorItem() : nullptr;
    } else if (hitTest(p, HT_INTERIOR, 0.0)) {
        if (auto* solid = dynamic_cast<ASolidBrush*>(getBrush()))
            if (auto* solidItem = dynamic_cast<ASolidBrushItem*>(solid->BrushItem()))
                item = solidItem->ColorItem();
    }
    return item;
}

// ---------------------------------------------------------------- hit tests

namespace
{
// Whether the active view has a view filter.
bool hasViewFilter()
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    return view && shell.getViewFilter(view);
}
} // namespace

bool APath::filteredOut(const void* item)
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    AViewFilter* filter = view ? shell.getViewFilter(view) : nullptr;
    // Without a view, a filter or an item nothing is filtered out.
    if (!filter || !item)
        return false;
    return !shell.isVisible(filter, static_cast<const AReferItem*>(item));
}

int APath::hitTest(const AFPoint& p, unsigned flags, double tol)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    // The interior counts only for a closed result path whose brush paints more than a wire frame.
    // HT_INTERIOR_ALWAYS skips these conditions, though the test further down still requires a
    // closed path.
    if (!(flags & HT_INTERIOR_ALWAYS)) {
        ABrush* brush = getBrush();
        const auto* solid = dynamic_cast<const ASolidBrush*>(brush);
        if (!(m_flags & OF_RESULT_FLAG) || !m_closed || !brush || (solid && solid->isShowWireFrameOnly()))
            flags &= ~unsigned(HT_INTERIOR);
    }
    if (hasViewFilter()) {
        if (getPen() && filteredOut(getPen()->getPenItem()))
            flags &= ~unsigned(HT_EDGE);
        if (!(flags & HT_INTERIOR_ALWAYS) && getBrush() && filteredOut(getBrush()->BrushItem()))
            flags &= ~unsigned(HT_INTERIOR);
    }
    AFRect box;
    getBoundingBox(&box);
    // The box is half open: with zero tolerance a point on the left or top side is in, one on the
    // right or bottom side is out.
    if (!(p.x >= box.left - tol && p.x < box.right + tol && p.y >= box.top - tol && p.y < box.bottom + tol))
        return 0;
    if (flags & HT_BOX_ONLY)
        return 1;
    // Zero from ptInsideClosedPath means the point is inside.
    if ((flags & HT_INTERIOR) && m_closed && m_path->ptInsideClosedPath(p) == 0)
        return 1;
    // The edge reaches half the pen's width to either side: a pen of width 4 with tolerance 1 is
    // hit up to 3 away. The box test above has already used the plain tolerance.
    if (!(flags & HT_NO_PEN_WIDTH) && getPen() && getPen()->getPenItem())
        tol += getPen()->Width() / 2;
    if (flags & HT_EDGE)
        return hitTestEdge(p, tol, nullptr, nullptr, nullptr);
    return 0;
}

int APath::hitTest(const AFRect& r, unsigned flags, double tol)
{
    if (m_flags & OF_HIDDEN)
        return 0;
    if (hasViewFilter()) {
        // A missing pen or brush counts as not shown, so under a filter the path can be hit if at
        // least one of them exists and is visible.
        const bool penShown = getPen() && !filteredOut(getPen()->getPenItem());
        const bool brushShown = getBrush() && !filteredOut(getBrush()->BrushItem());
        if (!penShown && !brushShown)
            return 0;
    }
    AFRect box;
    getBoundingBox(&box);
    // A path wholly inside the rectangle is hit without looking at its segments, except when its
    // box is a single point.
    const bool point = box.left == box.right && box.top == box.bottom;
    if (!point && box.left >= r.left && box.right <= r.right && box.top >= r.top && box.bottom <= r.bottom)
        return 1;
    if (flags & HT_BOX_ONLY)
        return 0;
    box.InflateRect(tol, tol);
    const double l = std::max(box.left, r.left), rr = std::min(box.right, r.right);
    const double t = std::max(box.top, r.top), b = std::min(box.bottom, r.bottom);
    // A cheap rejection before the segments are examined. An overlap that shrinks to one point
    // counts as a miss, one that shrinks to a line goes on to the exact test.
    if (l > rr || t > b || (l == rr && t == b))
        return 0;
    return m_path->intersectWithBBox(r.TopLeft(), r.BottomRight(), tol) ? 1 : 0;
}

int APath::hitTestEdge(const AFPoint& p, double tol, unsigned* seg, AFPoint* hit, double* t)
{
    if (m_path->getNumSegments() == 0)
        return 0;
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    int index = -1;
    AFPoint nearest;
    double d2 = 0, param = 0;
    // segSelect compares squared distances, so a tolerance of 3 is passed as 9. Its index starts
    // at 0 and is returned plus 1. The outputs are written on a hit alone, and each may be null.
    if (m_path->segSelect(p, tol * tol, &index, &nearest, &d2, &param) < 0 || index < 0)
        return 0;
    if (seg)
        *seg = static_cast<unsigned>(index + 1);
    if (hit)
        *hit = nearest;
    if (t)
        *t = param;
    return 1;
}

int APath::hitTestCtrlPt(const AFPoint& p, double tol, AFPoint* hit)
{
    if (!(m_flags & OF_BBOX_VALID))
        updateBoundingBox();
    const int n = m_path->getNumSegments();
    if (n == 0)
        return 0;
    auto near = [&](const AFPoint& q) {
        // The distance must be less than tol, so a tolerance of 0 hits nothing.
        if (std::hypot(q.x - p.x, q.y - p.y) < tol) {
            if (hit)
                *hit = q;
            return true;
        }
        return false;
    };
    // Segments are searched from the last to the first, so the later one wins where handles
    // coincide. Each offers its end, then for a line its midpoint, then its start.
    for (int i = n - 1; i >= 0; --i) {
        tagPathSegment s;
        m_path->getSegmentData(i, s);
        const AFPoint start = m_path->segmentStart(i);
        if (near(s.end))
            return 1;
        if (s.type == HTO_SEG_LINE && near((start + s.end) * 0.5))
            return 1;
        if (near(start))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- boxes

void APath::updateBoundingBox()
{
    if (m_path->getNumSegments() == 0) {
        // An empty path gets empty boxes that are marked valid, so they are not worked out again
        // on each query.
        setCachedBoxes(AFRect(), AFRect());
        m_flags |= OF_BBOX_VALID;
        return;
    }
    AFPoint mn, mx;
    m_path->getBBox(mn, mx);
    // The frame is the extent of the geometry alone; bbox starts equal to it and can be widened by
    // the pen's outline.
    const AFRect frame(mn, mx);
    AFRect bbox = frame;
    APen* pen = getPen();
    // The outline widens the box only while a document view is active (the view service
    // decides; a batch run without one keeps the frame extent).
    if (AShellServices::get().getActiveView() && pen && pen->getPenItem() && pen->Style() < 5) {
        const double t = pen->getMatrix().getInverse().transformWidth(0.0);
        const double width = pen->Width();
        // A pen of style 0 no wider than t leaves the box at the frame; no outline is made for it.
        if (!(width <= t && pen->Style() == 0)) {
            // A copy's outline known by its trace comes with its extent.
            bool known = m_strokeExtentKnown && keepsTraceOnly(pen, t);
            if (!known) {
                if (AResult* outline = currentStrokeResult(pen, t, width <= t)) {
                    if (!m_strokeExtentKnown) {
                        // Computing the outline's box needs the outline in its present place, so
                        // waiting moves are carried first and the loop below finds none. A box
                        // that is already valid is read as it stands, and the loop shifts the
                        // extent instead.
                        if (!outline->isBBoxValid()) {
                            carryStrokeResult();
                            outline->updateBoundingBox();
                        }
                        outline->getFrameExtent(&m_strokeExtent);
                        // The outline's box moves with each move the outline has not followed
                        // yet, as following it moves the box.
                        for (const AFPoint& by : m_strokeMoves)
                            m_strokeExtent.OffsetRect(by.x, by.y);
                        m_strokeExtentKnown = true;
                    }
                    known = true;
                }
            }
            const AFRect& extent = m_strokeExtent;
            // An extent with neither width nor height is left out, as it would stretch the box
            // towards a meaningless point. One that is flat in a single direction is still joined.
            if (known && !(extent.left >= extent.right && extent.top >= extent.bottom))
                bbox.unionRect(extent);
        }
    }
    setCachedBoxes(bbox, frame);
    m_flags |= OF_BBOX_VALID;
}

// ---------------------------------------------------------------- storage

int APath::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    // A load replaces the pen, whose colour the outline's fill names: the outline goes first.
    if (!ar.IsStoring())
        dropStrokeResult();
    if (!AFigure::vextoSerialize(ar.Tag(0))) {
        ar.TagEnd();
        return 0;
    }
    if (ar.IsStoring()) {
        const int n = m_path->getNumSegments();
        // Tag 1 holds the counts, tag 2 the start point and the segments, tag 3 the orientation;
        // the load below must read them in the same order. Closure is not stored, since it follows
        // from the ends.
        ar.Tag(1) << static_cast<uint32_t>(m_path->getNumPoints()) << static_cast<uint32_t>(n);
        const AFPoint start = m_path->getStartPoint();
        ar.Tag(2) << start.x << start.y;
        for (int i = 0; i < n; ++i) {
            tagPathSegment s;
            m_path->getSegmentData(i, s);
            ar << s.type << s.end.x << s.end.y;
            if (s.type == HTO_SEG_CURVE)
                ar << s.ctrl1.x << s.ctrl1.y << s.ctrl2.x << s.ctrl2.y;
        }
        ar.Tag(3) << static_cast<uint8_t>(m_orient);
        ar.TagEnd();
        return 1;
    }

    m_flags &= ~OF_BBOX_VALID;
    uint32_t points = 0, segments = 0;
    ar.Tag(1) >> points >> segments;
    AFPoint start;
    std::vector<tagPathSegment> records;
    if (ar.GetTag(2)) {
        ar.Tag(2);
        // Each segment takes at least 20 bytes (a line): the count must fit the field.
        constexpr uint64_t kLineBytes = 4 + 16;
        // Checked before memory is reserved, so a damaged count cannot ask for a huge block. The
        // product is taken in 64 bits because 300,000,000 segments of 20 bytes would wrap in 32;
        // the 16 added bytes are the start point.
        if (static_cast<uint64_t>(segments) * kLineBytes + 16 > ar.remaining() ||
            segments > HTOPath::kMaxSegments)
            throw AArchiveException(AArchiveException::badSchema, AString(),
                                    AString("path segment count too large"));
        ar >> start.x >> start.y;
        records.reserve(segments);
        for (uint32_t i = 0; i < segments; ++i) {
            tagPathSegment s;
            ar >> s.type >> s.end.x >> s.end.y;
            if (s.type == HTO_SEG_CURVE)
                ar >> s.ctrl1.x >> s.ctrl1.y >> s.ctrl2.x >> s.ctrl2.y;
            else if (s.type != HTO_SEG_LINE)
                throw AArchiveException(AArchiveException::badSchema, AString(),
                                        AString("unknown path segment type"));
            records.push_back(s);
        }
    } else if (segments > 0) {
        throw AArchiveException(AArchiveException::badSchema, AString(), AString("path segments missing"));
    }
    // The point count follows from the types; a stored count that disagrees marks a damaged block.
    uint32_t derived = 1;
    // A line and a curve give 1 + 1 + 3 = 5 points. With no segments the stored point count is not
    // compared.
    for (const tagPathSegment& s : records)
        derived += s.type == HTO_SEG_CURVE ? 3 : 1;
    if (segments > 0 && points != derived)
        throw AArchiveException(AArchiveException::badSchema, AString(),
                                AString("path point count does not match"));
    // The new geometry is built aside and replaces m_path after the last check, so an exception on
    // the way leaves the old geometry in place.
    auto path = std::make_unique<HTOPath>(static_cast<int>(segments), static_cast<int>(derived), 1);
    if (path->setStartPoint(start) < 0)
        throw AArchiveException(AArchiveException::badSchema, AString(), AString("path point not finite"));
    for (uint32_t i = 0; i < segments; ++i)
        if (path->appendSegmentData(static_cast<int>(i), records[i], 0) < 0)
            throw AArchiveException(AArchiveException::badSchema, AString(),
                                    AString("path point not finite"));
    path->genAllBBox();
    dropStrokeResult();
    delete m_path;
    m_path = path.release();
    // A block without this tag keeps the orientation code the path already has.
    if (ar.GetTag(3)) {
        uint8_t orient = static_cast<uint8_t>(m_orient);
        ar.Tag(3) >> orient;
        m_orient = orient;
    }
    recomputeClosed();
    // A stored code from 0 to 3 is kept as it is; a larger one is replaced by the code worked out
    // from the area. Closure has to be known by then, which is why it is recomputed first.
    if (m_orient < 0 || m_orient > 3)
        setCurrentOrient();
    ar.TagEnd();
    return 1;
}
