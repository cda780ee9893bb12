// Editable paths: paths to point lists and back, reversal, removal with fitting, arcs, closing,
// angles, refused edits, undo of every edit, and the stored forms.
#include "PathHost.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APathPoint.h"
#include "tavion/model/ATransaction.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Every point's type, location and handles, and the closed flag, as text.
std::string describe(const AEditPath& e)
{
    std::ostringstream out;
    // Twelve digits hide rounding in the last places, so paths that went through arithmetic, such
    // as a double reversal, can still compare as equal text.
    out.precision(12);
    for (int i = 0; i < e.getPointCount(); ++i) {
        const APathPoint* p = e.getPoint(i);
        // Adding 0 writes a negative zero as 0.
        out << p->getPointType() << "(" << p->getLocation().x + 0.0 << "," << p->getLocation().y + 0.0 << ")["
            << p->getRelativeControlPoint1().x + 0.0 << "," << p->getRelativeControlPoint1().y + 0.0 << ";"
            << p->getRelativeControlPoint2().x + 0.0 << "," << p->getRelativeControlPoint2().y + 0.0 << "] ";
    }
    out << (e.isClosed() ? "closed" : "open");
    return out.str();
}

// One piece of a path with its start spelled out, so that a segment can be compared or reversed
// without its neighbour. For a line, c1 and c2 stay at their default and mean nothing.
struct Segment {
    int curve;
    AFPoint start, c1, c2, end;
};

std::vector<Segment> segmentsOf(const APath& p)
{
    std::vector<Segment> out;
    const HTOPath* e = p.engine();
    // The engine gives a segment's end but not its start, so the end of the previous segment is
    // carried along. For the open lines case this gives (0,0)-(2,0) and then (2,0)-(2,1).
    AFPoint at = e->getStartPoint();
    for (int i = 0; i < e->getNumSegments(); ++i) {
        tagPathSegment s;
        e->getSegmentData(i, s);
        const bool curve = s.type == HTO_SEG_CURVE;
        out.push_back({curve ? 1 : 0, at, curve ? s.ctrl1 : AFPoint(), curve ? s.ctrl2 : AFPoint(), s.end});
        at = s.end;
    }
    return out;
}

bool near(const AFPoint& a, const AFPoint& b, double tol = 1e-9)
{
    // The tolerance applies to x and y separately, not to the distance. A NaN coordinate makes the
    // comparison false, so it does not match even itself.
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

bool sameSegment(const Segment& a, const Segment& b)
{
    // Handles count for curves alone, and a line does not match a curve even if the curve is
    // straight.
    return a.curve == b.curve && near(a.start, b.start) && near(a.end, b.end) &&
           (!a.curve || (near(a.c1, b.c1) && near(a.c2, b.c2)));
}

// The segments walked the other way.
std::vector<Segment> reversed(const std::vector<Segment>& in)
{
    // The list is walked backwards and each segment is turned too, which swaps its ends and its
    // handles. The curve (0,0) (0,1) (1,2) (2,2) becomes (2,2) (1,2) (0,1) (0,0).
    std::vector<Segment> out;
    for (auto it = in.rbegin(); it != in.rend(); ++it)
        out.push_back({it->curve, it->end, it->c2, it->c1, it->start});
    return out;
}

// Equal as sequences, or (closed) as cycles from any starting segment.
bool sameSegments(const std::vector<Segment>& a, const std::vector<Segment>& b, bool cyclic)
{
    if (a.size() != b.size())
        return false;
    const size_t n = a.size();
    // Without the cyclic flag only shift 0 is tried. With it, b is rotated by each possible number
    // of segments, so a square that starts at another corner still matches. Two empty lists need
    // the extra n == 0 test to enter the loop, where they compare equal.
    for (size_t shift = 0; shift < (cyclic ? n : 1) || n == 0; ++shift) {
        bool all = true;
        for (size_t i = 0; i < n && all; ++i)
            all = sameSegment(a[i], b[(i + shift) % n]);
        if (all)
            return true;
        if (n == 0)
            break;
    }
    return false;
}

// The function makes a fresh path on each call, and the caller owns it.
struct PathCase {
    const char* name;
    std::function<APath*()> make;
};

const std::vector<PathCase>& pathCases()
{
    // Built once, on the first call. Other tests pick the first two entries by index, as plain
    // open lines and open curves, so new cases belong further down.
    static const std::vector<PathCase> cases = {
        {"open lines",
         [] {
             auto* p = new APath(AFPoint(0, 0));
             p->appendLine({2, 0});
             p->appendLine({2, 1});
             return p;
         }},
        {"open curves",
         [] {
             auto* p = new APath(AFPoint(0, 0));
             p->appendCurve({0, 1}, {1, 2}, {2, 2});
             p->appendCurve({3, 2}, {4, 0}, {4, -1});
             return p;
         }},
        {"open line then curve then line",
         [] {
             // The mix makes the conversion keep apart points that end a line and points that end
             // a curve.
             auto* p = new APath(AFPoint(0, 0));
             p->appendLine({1, 0});
             p->appendCurve({2, 0}, {3, 1}, {3, 2});
             p->appendLine({1, 3});
             return p;
         }},
        {"closed with a closing line", [] { return unitSquare(2); }},
        {"closed with a closing curve",
         [] {
             // The last curve ends on the start point (0, 0), so three segments share three points
             // and the closing segment keeps its own handles.
             auto* p = new APath(AFPoint(0, 0));
             p->appendLine({2, 0});
             p->appendCurve({3, 1}, {1, 3}, {0, 2});
             p->appendCurve({-1, 1.5}, {-0.5, 0.5}, {0, 0});
             return p;
         }},
        {"closed with a line before a closing curve",
         [] {
             auto* p = new APath(AFPoint(0, 0));
             p->appendLine({2, 0});
             p->appendCurve({3, 1}, {3, 2}, {3, 3});
             p->appendLine({2, 3});
             p->appendCurve({1, 4}, {-1, 1}, {0, 0});
             return p;
         }},
        {"closed curves only",
         [] {
             auto* p = new APath(AFPoint(1, 0));
             p->appendCurve({1, 0.5}, {0.5, 1}, {0, 1});
             p->appendCurve({-0.5, 1}, {-1, 0.5}, {-1, 0});
             p->appendCurve({-1, -0.7}, {1, -0.2}, {1, 0});
             return p;
         }},
        {"one segment open",
         [] {
             auto* p = new APath(AFPoint(1, 1));
             p->appendCurve({2, 2}, {3, 2}, {4, 1});
             return p;
         }},
        {"one point closed (a loop)",
         [] {
             // Start and end coincide, so a single point is both ends of the curve and holds its
             // two handles.
             auto* p = new APath(AFPoint(0, 0));
             p->appendCurve({1, 1}, {-1, 1}, {0, 0});
             return p;
         }},
    };
    return cases;
}

class EditPathHost : public PathHost
{
  public:
    AEditPath* placedEdit(AEditPath* e)
    {
        // The path enters the layer before recording is switched on, so recording starts with the
        // path already in place. The returned pointer is for use in the test, which does not
        // delete it.
        layer->insertChild(e, nullptr, 0);
        e->setObjectFlags(OF_RECORDING, 1);
        return e;
    }
};

} // namespace

TEST(EditPathConvert, PathsGoToPointListsAndBackToTheSameSegments)
{
    for (const PathCase& c : pathCases()) {
        std::unique_ptr<APath> source(c.make());
        AEditPath edit(*source);
        EXPECT_EQ(edit.isClosed(), source->isClosed()) << c.name;
        // convertToPath hands over a new object that the caller must delete, unlike getAPath,
        // whose result stays with the editable path.
        std::unique_ptr<AObject> back(edit.convertToPath());
        auto* path = dynamic_cast<APath*>(back.get());
        ASSERT_TRUE(path) << c.name;
        // The comparison is not cyclic: the conversion must also keep the starting segment, even
        // for a closed path.
        EXPECT_TRUE(sameSegments(segmentsOf(*path), segmentsOf(*source), false)) << c.name << "\n"
                                                                                 << describe(edit);
        EXPECT_EQ(path->isClosed(), source->isClosed()) << c.name;
        EXPECT_EQ(edit.getSegmentCount(), static_cast<int>(source->getSegmentCount())) << c.name;
    }
    // One open point has no result; the path still answers for its point.
    APath single(AFPoint(3, 4));
    AEditPath one(single);
    EXPECT_EQ(one.getPointCount(), 1);
    EXPECT_EQ(one.convertToPath(), nullptr);
    EXPECT_EQ(one.getAPath(), nullptr);
    // The hit is 0.01 away with a tolerance of 0.05. The rectangle in the next check has the point
    // exactly on its corner and no tolerance, so touching the border counts as a hit.
    EXPECT_EQ(one.hitTest(AFPoint(3.01, 4), 0, 0.05), 1);
    EXPECT_EQ(one.hitTest(AFRect(3, 4, 5, 5), 0, 0), 1);
    AFRect box;
    one.getBoundingBox(&box);
    // The box must reach past the point on both sides, so it has some width although the path has
    // no extent.
    EXPECT_TRUE(box.left < 3 && box.right > 3);
    AEditPath empty;
    EXPECT_EQ(empty.convertToPath(), nullptr);
    EXPECT_EQ(empty.getSegmentCount(), 0);
}

TEST(EditPathConvert, ALineBeforeAClosingCurveStaysALine)
{
    auto* p = new APath(AFPoint(0, 0));
    p->appendLine({2, 0});
    p->appendCurve({3, 1}, {3, 2}, {3, 3});
    p->appendLine({2, 3});
    p->appendCurve({1, 4}, {-1, 1}, {0, 0});
    std::unique_ptr<APath> source(p);
    AEditPath edit(*source);
    ASSERT_EQ(edit.getPointCount(), 4);
    // Point 3 is (2, 3), where the line ends and the closing curve begins. It needs a handle for
    // the outgoing curve and yet must stay a line point, or the line before it would come back as
    // a curve.
    EXPECT_EQ(edit.getPoint(3)->getPointType(), EPT_LINE) << describe(edit);
    EXPECT_NE(edit.endsLine(-1), 0) << "the segment ending at (2, 3) is a line";
    std::unique_ptr<AObject> back(edit.convertToPath());
    auto* path = dynamic_cast<APath*>(back.get());
    ASSERT_TRUE(path);
    // describe takes an editable path, so both arguments are converted to temporary ones first.
    // This compares the points and handles, not just the segments.
    EXPECT_EQ(describe(*path), describe(*source));
}

TEST(EditPathConvert, ResultFollowsEveryChange)
{
    std::unique_ptr<APath> source(pathCases()[0].make());
    AEditPath edit(*source);
    // The pointer is used only until the next edit; after that the result is asked for again,
    // since an edit can replace it.
    APath* first = edit.getAPath();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getSegmentCount(), 2u);
    edit.appendLine({0, 1});
    ASSERT_TRUE(edit.getAPath());
    EXPECT_EQ(edit.getAPath()->getSegmentCount(), 3u);
    // Four points joined by three lines gain a fourth segment, from the last point back to the
    // first.
    edit.setClosure(1);
    EXPECT_EQ(edit.getAPath()->getSegmentCount(), 4u);
    EXPECT_EQ(edit.getAPath()->isClosed(), 1);
    edit.reverse();
    // The points were (0,0), (2,0), (2,1), (0,1), so the reversed path starts at the former last
    // one.
    EXPECT_EQ(edit.getAPath()->getStartPoint(), AFPoint(0, 1));
    // removePoint takes the point out of the path and gives it to the caller, who must delete it.
    // Three points of a closed path leave three segments.
    delete edit.removePoint(0);
    EXPECT_EQ(edit.getAPath()->getSegmentCount(), 3u);
}

TEST(EditPathReverse, TwiceRestoresEveryPointAndOnceReversesTheSegments)
{
    for (const PathCase& c : pathCases()) {
        std::unique_ptr<APath> source(c.make());
        AEditPath edit(*source);
        const std::string before = describe(edit);
        edit.reverse();
        std::unique_ptr<AObject> back(edit.convertToPath());
        auto* path = dynamic_cast<APath*>(back.get());
        ASSERT_TRUE(path) << c.name;
        // A closed path may begin at another segment after the reversal, so it is compared as a
        // cycle; an open one must match in sequence.
        EXPECT_TRUE(sameSegments(segmentsOf(*path), reversed(segmentsOf(*source)), source->isClosed()))
            << c.name << "\n"
            << describe(edit);
        // The second reversal must bring back the starting point and the handles as well, which
        // the cyclic comparison above would not notice.
        edit.reverse();
        EXPECT_EQ(describe(edit), before) << c.name;
    }
}

TEST(EditPathRemove, FittingKeepsBothTangentDirections)
{
    auto* p = new APath(AFPoint(0, 0));
    p->appendCurve({1, 1}, {2, 1}, {3, 1});
    p->appendCurve({4, 1}, {5, 1}, {6, 0});
    std::unique_ptr<APath> source(p);
    AEditPath edit(*source);
    // These two points outlive the removal between them, so the pointers stay usable for the
    // checks after it.
    APathPoint* prev = edit.getPoint(0);
    APathPoint* next = edit.getPoint(2);
    // The outgoing handle (1, 1) points at 45 degrees and the incoming handle (-1, 1) at 135.
    // Fitting may change their lengths but not these angles, or the curve would kink at its
    // neighbours.
    const double outAngle =
        std::atan2(prev->getRelativeControlPoint2().y, prev->getRelativeControlPoint2().x);
    const double inAngle = std::atan2(next->getRelativeControlPoint1().y, next->getRelativeControlPoint1().x);
    ASSERT_EQ(edit.onPrettyRemovePoint(edit.getPoint(1)), 1);
    ASSERT_EQ(edit.getPointCount(), 2);
    EXPECT_NEAR(std::atan2(prev->getRelativeControlPoint2().y, prev->getRelativeControlPoint2().x), outAngle,
                1e-12);
    EXPECT_NEAR(std::atan2(next->getRelativeControlPoint1().y, next->getRelativeControlPoint1().x), inAngle,
                1e-12);
    // The projection of the removed point's handle 1 (2, 1) onto the line through (0, 0) and (1, 1).
    EXPECT_NEAR(prev->getControlPoint2().x, 1.5, 1e-12);
    // Along the direction (1, 1) the point (2, 1) projects with factor (2 + 1) / 2 = 1.5, which
    // gives (1.5, 1.5).
    EXPECT_NEAR(prev->getControlPoint2().y, 1.5, 1e-12);
    // ... and of its handle 2 (4, 1) onto the line through (6, 0) and (5, 1).
    EXPECT_NEAR(next->getControlPoint1().x, 4.5, 1e-12);
    // From (6, 0) the handle lies at (-2, 1). Along (-1, 1) the factor is (2 + 1) / 2 = 1.5, which
    // gives (6 - 1.5, 1.5).
    EXPECT_NEAR(next->getControlPoint1().y, 1.5, 1e-12);

    // An end point of an open path is just removed.
    AEditPath again(*source);
    // The last segment goes away with its end point, so there is no joined curve to fit and the
    // handle left on point 1 must stay as it was.
    const AFPoint handle = again.getPoint(1)->getControlPoint2();
    ASSERT_EQ(again.onPrettyRemovePoint(again.getPoint(-1)), 1);
    EXPECT_EQ(again.getPointCount(), 2);
    EXPECT_EQ(again.getPoint(1)->getControlPoint2(), handle) << "nothing fitted";
}

TEST(EditPathArcs, QuarterAndHalfTurnsLieOnTheCircle)
{
    // The pieces are the quarter turns needed, rounded up to a power of two. 3 quarters give 4
    // pieces, 5 give 8, and 101 * pi is 202 quarters, which gives 256.
    struct Case {
        double sweep;
        int pieces;
    };
    // Beyond one turn the whole sweep is kept: 1.25 turns end a quarter turn past the start.
    const Case cases[] = {{M_PI / 2, 1},   {M_PI, 2},      {-M_PI, 2}, {3 * M_PI / 2, 4}, {2 * M_PI, 4},
                          {2.5 * M_PI, 8}, {-4 * M_PI, 8}, {0.1, 1},   {101 * M_PI, 256}};
    for (const Case& c : cases) {
        // The start lies straight to the right of the centre, at angle 0, so the sweep itself is
        // the end angle in the checks below.
        AEditPath edit(nullptr, nullptr, AFPoint(3, 2)); // radius 2 about (1, 2)
        ASSERT_EQ(edit.onAppendArc(AFPoint(1, 2), c.sweep), 1) << c.sweep;
        ASSERT_EQ(edit.getPointCount(), 1 + c.pieces) << c.sweep;
        for (int i = 1; i < edit.getPointCount(); ++i)
            for (double t = 0; t <= 1.0; t += 0.05) {
                // A cubic curve only approximates a circle. For a quarter turn of radius 2 the
                // error is near 0.0005, so 0.001 allows that and little more.
                const AFPoint q = AEditPath::getArbitraryPoint(edit.getPoint(i - 1), edit.getPoint(i), t);
                EXPECT_NEAR(std::hypot(q.x - 1, q.y - 2), 2.0, 0.001) << c.sweep << " t " << t;
            }
        const AFPoint end = edit.getEndPoint();
        // The end point is held to a much tighter bound than the curve between, as the next piece
        // starts there. A sweep of 2.5 * pi must end at (1, 4).
        EXPECT_NEAR(end.x, 1 + 2 * std::cos(c.sweep), 1e-9) << c.sweep;
        EXPECT_NEAR(end.y, 2 + 2 * std::sin(c.sweep), 1e-9) << c.sweep;
    }
}

TEST(EditPathRefusals, MissingPointsDegenerateInputAndTheLimitChangeNothing)
{
    struct Case {
        const char* name;
        int points; // start with this many points of a square's corners
        std::function<int(AEditPath&)> run;
    };
    // Refusing methods answer 0 or -1 depending on what they return on success, so the checks
    // below ask for a result of at most 0.
    const Case cases[] = {
        {"line on an empty path", 0,
         [](AEditPath& e) {
             return e.onAppendLine({1, 1});
         }},
        {"curve on an empty path", 0,
         [](AEditPath& e) {
             return e.onAppendCurve({1, 1}, {2, 2}, {3, 3});
         }},
        {"arc on an empty path", 0,
         [](AEditPath& e) {
             return e.onAppendArc({1, 1}, 1.0);
         }},
        {"arc of zero sweep", 1,
         [](AEditPath& e) {
             return e.onAppendArc({1, 1}, 0.0);
         }},
        {"arc of NaN sweep", 1,
         [](AEditPath& e) {
             return e.onAppendArc({1, 1}, NAN);
         }},
        {"arc of infinite sweep", 1,
         [](AEditPath& e) {
             return e.onAppendArc({1, 1}, INFINITY);
         }},
        {"arc of more pieces than the point limit", 1,
         [](AEditPath& e) {
             // A sweep of 1e6 radians is about 636,620 quarter turns. It has to be refused before
             // points are added, since the path must come out unchanged.
             return e.onAppendArc({1, 1}, 1e6);
         }},
        {"arc of a huge negative sweep", 1,
         [](AEditPath& e) {
             // A piece count from this sweep fits no integer type, so the size has to be judged
             // while it is still a double.
             return e.onAppendArc({1, 1}, -1e300);
         }},
        {"merge one point", 1, [](AEditPath& e) { return e.onMergeAndClose(); }},
        {"merge no point", 0, [](AEditPath& e) { return e.onMergeAndClose(); }},
        {"adjust coincident points", 3,
         [](AEditPath& e) {
             // The case itself moves point 1 onto point 0, so the path differs from its start even
             // when the edit is refused. That is why it is left out of the comparison below.
             e.getPoint(1)->setLocation(e.getPoint(0)->getLocation());
             return e.onAdjustSegment(e.getPoint(0), e.getPoint(1), 1, 1, 2.0, 1.0, 0);
         }},
        {"adjust with a non-finite length", 2,
         [](AEditPath& e) { return e.onAdjustSegment(e.getPoint(0), e.getPoint(1), 1, 0, NAN, 0, 0); }},
        {"insert before a missing point", 2, [](AEditPath& e) { return e.insertPoint(new APathPoint(), 7); }},
        {"line with no last point", 0,
         [](AEditPath& e) {
             return e.appendLine({1, 1});
         }},
        {"angle of a foreign point", 2,
         [](AEditPath& e) {
             // This point belongs to no path, so neither call can find it among the points of e.
             APathPoint stranger;
             double a = 0;
             return e.getPointAngle(&stranger, a) + e.onSetPointAngle(&stranger, 1.0, 0);
         }},
    };
    const AFPoint corners[] = {{0, 0}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        AEditPath edit;
        for (int i = 0; i < c.points; ++i)
            edit.appendPoint(new APathPoint(corners[i], EPT_LINE));
        std::string before;
        // The case is recognised by its name, so the two strings must be changed together. An
        // empty text marks that there is nothing to compare.
        if (std::string(c.name) != "adjust coincident points")
            before = describe(edit);
        const int r = c.run(edit);
        EXPECT_LE(r, 0) << c.name;
        if (!before.empty()) {
            EXPECT_EQ(describe(edit), before) << c.name;
        }
    }
    // At the limit a point is not taken: -1, never an index.
    AEditPath full;
    // appendPoint answers with the new point's index, so filling an empty path returns 0, 1, 2 and
    // so on up to the limit.
    for (int i = 0; i < AEditPath::kMaxPoints; ++i)
        ASSERT_EQ(full.appendPoint(new APathPoint(AFPoint(i, 0), EPT_LINE)), i);
    EXPECT_EQ(full.appendPoint(new APathPoint()), -1);
    EXPECT_EQ(full.insertPoint(new APathPoint(), 0), -1);
    EXPECT_EQ(full.appendLine({1, 1}), -1);
    EXPECT_EQ(full.onAppendPoint(new APathPoint()), -1);
    // onAppendLine reports success or refusal and not an index, so its refusal is 0 where the
    // calls above give -1.
    EXPECT_EQ(full.onAppendLine({1, 1}), 0);
    EXPECT_EQ(full.getPointCount(), AEditPath::kMaxPoints);
}

TEST(EditPathAngles, CornerAnglesAndSettingThem)
{
    // A right-angled line corner turning left (counter-clockwise) and one turning right.
    auto* left = new APath(AFPoint(0, 0));
    left->appendLine({1, 0});
    left->appendLine({1, 1});
    // The temporary owner deletes the source path at the end of this statement, so the editable
    // path must hold points of its own by then.
    AEditPath l(*std::unique_ptr<APath>(left));
    double a = 0;
    ASSERT_EQ(l.getPointAngle(l.getPoint(1), a), 1);
    // The angle runs counter-clockwise from the direction of the previous point to that of the
    // next. Here these are pi and pi / 2, and the difference of -pi / 2 wraps to 3 * pi / 2.
    EXPECT_NEAR(a, 3 * M_PI / 2, 1e-12);
    auto* right = new APath(AFPoint(0, 0));
    right->appendLine({1, 0});
    right->appendLine({1, -1});
    AEditPath r(*std::unique_ptr<APath>(right));
    ASSERT_EQ(r.getPointAngle(r.getPoint(1), a), 1);
    // The next point now lies at -pi / 2, and -pi / 2 - pi wraps to pi / 2.
    EXPECT_NEAR(a, M_PI / 2, 1e-12);
    // Setting moves the chosen side so that the angle reads back.
    for (int side : {0, 1}) {
        // Both sides start from a fresh path, so the second does not begin with the angle already
        // set by the first.
        AEditPath e(*std::unique_ptr<APath>(pathCases()[0].make()));
        ASSERT_EQ(e.onSetPointAngle(e.getPoint(1), M_PI / 3, side), 1) << side;
        ASSERT_EQ(e.getPointAngle(e.getPoint(1), a), 1);
        EXPECT_NEAR(a, M_PI / 3, 1e-12) << side;
    }
    // A smooth point between curves has no corner angle.
    AEditPath smooth(*std::unique_ptr<APath>(pathCases()[1].make()));
    // The type is set by hand because the test needs a smooth point whatever type the conversion
    // gave it.
    smooth.getPoint(1)->setPointType(EPT_SMOOTH);
    EXPECT_EQ(smooth.getPointAngle(smooth.getPoint(1), a), 0);
}

TEST(EditPathQueries, EdgeHitsNeighboursAndInfo)
{
    AEditPath square(*std::unique_ptr<APath>(unitSquare(2)));
    ASSERT_EQ(square.getPointCount(), 4);
    AFPoint hit;
    // The starting values are ones a correct hit cannot leave behind, so an output that was not
    // written shows up.
    unsigned from = 99, to = 99;
    double t = -1;
    // The point is 0.01 from the left side, which is the closing segment, so the index of its end
    // wraps from 3 to 0.
    ASSERT_EQ(square.hitTestEdge(AFPoint(0.01, 1), 0.05, &hit, &from, &to, &t), 1);
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(to, 0u) << "the closing segment ends at point 0";
    ASSERT_EQ(square.hitTestEdge(AFPoint(1, 0.01), 0.05, &hit, &from, &to, &t), 1);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 1u);
    EXPECT_EQ(square.findNextPoint(square.getPoint(3)), square.getPoint(0));
    EXPECT_EQ(square.findPrevPoint(square.getPoint(0)), square.getPoint(3));
    // Point 0 ends a line only while the path is closed. Once opened, no segment arrives at it,
    // and the last point has no next one.
    EXPECT_EQ(square.endsLine(0), 1);
    square.setClosure(0);
    EXPECT_EQ(square.findNextPoint(square.getPoint(3)), nullptr);
    EXPECT_EQ(square.endsLine(0), 0);
    // An index past the end gives null, while -1 counts from the end and gives the last point.
    EXPECT_EQ(square.getPoint(4), nullptr);
    EXPECT_EQ(square.getPoint(-1), square.getPoint(3));
    square.setName("Path 1");
    EXPECT_EQ(square.getInfoString(), AString("Path 1 (4 Points)"));
}

TEST_F(EditPathHost, EveryUndoableEditUndoesAndRedoesExactly)
{
    struct Case {
        const char* name;
        std::function<int(AEditPath&)> edit;
    };
    const Case cases[] = {
        {"start point",
         [](AEditPath& e) {
             return e.onSetStartPoint({-1, -1});
         }},
        {"append line",
         [](AEditPath& e) {
             return e.onAppendLine({5, 5});
         }},
        {"append curve",
         [](AEditPath& e) {
             return e.onAppendCurve({5, 0}, {6, 1}, {6, 3});
         }},
        {"append arc",
         [](AEditPath& e) {
             // The path ends at (2, 3), one unit above this centre, so the arc is a half circle of
             // radius 1.
             return e.onAppendArc({2, 2}, M_PI);
         }},
        {"insert point",
         [](AEditPath& e) {
             return e.onInsertPoint(new APathPoint({3, -1}, EPT_LINE), 1);
         }},
        {"remove point", [](AEditPath& e) { return e.onRemovePoint(1) ? 1 : 0; }},
        {"remove with fitting", [](AEditPath& e) { return e.onPrettyRemovePoint(e.getPoint(2)); }},
        {"close", [](AEditPath& e) { return e.onSetClosure(1); }},
        {"merge and close",
         [](AEditPath& e) {
             // The added curve ends on the start point, so the merge has two coinciding ends to
             // join. Both edits fall in one transaction and must be undone by a single step.
             e.onAppendCurve({0, 3}, {-1, 1}, {0, 0});
             return e.onMergeAndClose();
         }},
        {"reverse", [](AEditPath& e) { return e.onReverse(); }},
        {"adjust segment",
         [](AEditPath& e) { return e.onAdjustSegment(e.getPoint(0), e.getPoint(1), 1, 1, 3, 0.5, 1); }},
        {"point angle", [](AEditPath& e) { return e.onSetPointAngle(e.getPoint(1), 1.0, 1); }},
    };
    for (const Case& c : cases) {
        // An open path of four points with lines on both sides of a curve, so one source serves
        // the edits on lines, on curves and on the closure.
        auto* source = new APath(AFPoint(0, 0));
        source->appendLine({2, 0});
        source->appendCurve({3, 0}, {4, 1}, {4, 2});
        source->appendLine({2, 3});
        AEditPath* e = placedEdit(new AEditPath(*std::unique_ptr<APath>(source)));
        const std::string before = describe(*e);
        // The edit has to lie between begin and end to become one step of the history; the undo
        // below takes back that one step.
        ASSERT_EQ(page->beginTransaction(), 1);
        ASSERT_GT(c.edit(*e), 0) << c.name;
        page->endTransaction(c.name);
        const std::string after = describe(*e);
        // An edit that changed nothing would pass the undo checks without testing them.
        ASSERT_NE(before, after) << c.name;
        // Taken before the undo as a separate object, so it still shows the edited shape when the
        // redone path is compared with it.
        std::unique_ptr<AObject> resultAfter(e->convertToPath());
        history()->performUndo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*e), before) << c.name;
        history()->performRedo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*e), after) << c.name;
        ASSERT_TRUE(e->getAPath());
        // The text above covers the points; this covers the path derived from them, which would be
        // out of date if undo and redo restored the points without renewing it.
        EXPECT_TRUE(sameSegments(segmentsOf(*e->getAPath()),
                                 segmentsOf(*static_cast<APath*>(resultAfter.get())), false))
            << c.name << ": the result is rebuilt";
        // Undoing again shows that the redo put the step back in a state that can be undone.
        history()->performUndo()->notifyChanges(nullptr);
        EXPECT_EQ(describe(*e), before) << c.name << " (second undo)";
        // Each case starts with an empty history, so performUndo cannot reach a step of the case
        // before.
        history()->clearUndoRedoInfo();
    }
}

TEST_F(EditPathHost, LockedPathRefusesEdits)
{
    AEditPath* e = placedEdit(new AEditPath(*std::unique_ptr<APath>(unitSquare())));
    // The flag is set once the path is in place, and the text is taken after it, so the comparison
    // covers the refused edits alone.
    e->setObjectFlags(OF_LOCKED, 1);
    const std::string before = describe(*e);
    EXPECT_EQ(e->onReverse(), 0);
    EXPECT_EQ(e->onAppendLine({3, 3}), 0);
    // The square is closed, so opening it would be a real change, and the 0 means refused rather
    // than nothing to do.
    EXPECT_EQ(e->onSetClosure(0), 0);
    EXPECT_EQ(describe(*e), before);
}
