// Pen outlines, the bounding box rule and hit tests.
#include "PathHost.h"
#include "gdi/CRecordingDC.h"
#include "support/ActiveViewScope.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tevral/HTOCollectable.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

double netArea(const AObList& list)
{
    double a = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        ARoot* entry = list.GetNext(pos);
        if (auto* p = dynamic_cast<const APath*>(entry))
            a += p->engine()->getArea();
        else if (auto* c = dynamic_cast<const AComposite*>(entry))
            a += netArea(c->getChildrenList());
    }
    return a;
}

void clear(AObList& list)
{
    while (!list.IsEmpty())
        delete list.RemoveHead();
}
} // namespace

class PathOutline : public PathHost
{
};

TEST_F(PathOutline, WideSolidPenOutlinesASquare)
{
    std::unique_ptr<APath> square(unitSquare(2));
    struct Case {
        const char* name;
        int join;
        double area;
    };
    const double s = 2, w = 0.2, d = 0.1;
    const Case cases[] = {{"miter", 1, 4 * s * w},
                          {"round", 2, (s + w) * (s + w) - (4 - kPi) * d * d - (s - w) * (s - w)},
                          {"bevel", 0, (s + w) * (s + w) - 2 * d * d - (s - w) * (s - w)}};
    for (const Case& c : cases) {
        APen pen(AColor(0, 0, 255), w, 0, 0, c.join, 4.0f);
        AObList out;
        ASSERT_EQ(square->createStrokePath(&pen, 0.001, 0, 0, out), 1) << c.name;
        ASSERT_EQ(out.GetCount(), 1) << c.name << ": one object with a hole";
        auto* ring = dynamic_cast<AComposite*>(out.GetHead());
        ASSERT_TRUE(ring) << c.name;
        EXPECT_EQ(ring->getChildCount(), 2) << c.name << ": outer edge and hole";
        EXPECT_NEAR(netArea(out), c.area, 2e-3) << c.name;
        auto* first = dynamic_cast<APath*>(ring->getChildrenList().GetHead());
        ASSERT_TRUE(first && first->getBrush());
        EXPECT_EQ(first->getBrush()->Color(), AColor(0, 0, 255)) << "filled in the pen's colour";
        clear(out);
    }
    // A pen no wider than the threshold gives nothing, or the path itself when thin pens count.
    APen thin(AColor(0, 0, 0), 0.0005);
    AObList out;
    square->createStrokePath(&thin, 0.0001, 0, 0, out);
    EXPECT_EQ(out.GetCount(), 0) << "the threshold is at least 0.001";
    square->createStrokePath(&thin, 0.0001, 0, 1, out);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(dynamic_cast<AObject*>(out.GetHead())->getBrush(), nullptr);
    clear(out);
    // (Without a view: the hairline pen would otherwise join the document's tables.)
    vxtest::ActiveViewScope noView(nullptr);
    APen dashedThin(AColor(0, 0, 0), 0.0, 1, 2, 1, 4.0f);
    APath line(AFPoint(0, 0));
    line.appendLine({1, 0});
    line.createStrokePath(&dashedThin, 0.01, 0, 1, out);
    EXPECT_EQ(out.GetCount(), 34) << "dashes of 0.02 and gaps of 0.01 along 1";
    clear(out);
}

TEST_F(PathOutline, OutlineCacheLiesInDrawingCoordinates)
{
    std::unique_ptr<APath> square(unitSquare(2));
    auto* pen = new APen(AColor(0, 0, 0), 0.2, 0, 0, 1, 4.0f);
    pen->setMatrix(AQuickMatrix(2, 0, 0, 1, 0, 0)); // the stroke is twice as wide along x
    square->setPen(pen);
    AFRect box;
    square->getBoundingBox(&box);
    EXPECT_NEAR(box.left, -0.2, 2e-3);
    EXPECT_NEAR(box.right, 2.2, 2e-3);
    EXPECT_NEAR(box.top, -0.1, 2e-3);
    EXPECT_NEAR(box.bottom, 2.1, 2e-3);
    AFRect frame;
    square->getFrameExtent(&frame);
    EXPECT_EQ(frame, AFRect(0, 0, 2, 2));
    ASSERT_TRUE(square->getStrokeResult());

    // Moving carries the outline along; scaling drops it.
    square->move(1, 0);
    square->getBoundingBox(&box);
    EXPECT_NEAR(box.left, 0.8, 2e-3);
    square->scale({0, 0}, 1, 1);
    square->getBoundingBox(&box);
    EXPECT_NEAR(box.right, 3.2, 2e-3);
}

TEST_F(PathOutline, BoundingBoxWidensOnlyWithAnActiveView)
{
    struct Case {
        const char* name;
        double width;
        int style;
        bool view;
        bool outline;
    };
    const Case cases[] = {
        {"solid hairline", 0.0, 0, true, false},       {"wide solid, view", 0.2, 0, true, true},
        {"dashed hairline, view", 0.0, 1, true, true}, {"wide solid, no view", 0.2, 0, false, false},
        {"dashed, no view", 0.2, 2, false, false},     {"style 5 is not stroked", 0.2, 5, true, false},
    };
    for (const Case& c : cases) {
        vxtest::ActiveViewScope active(c.view ? view.get() : nullptr);
        std::unique_ptr<APath> p(unitSquare());
        p->setPen(new APen(AColor(0, 0, 0), c.width, c.style, 2, 1, 4.0f));
        AFRect box, frame;
        p->getBoundingBox(&box);
        p->getFrameExtent(&frame);
        EXPECT_EQ(p->getStrokeResult() != nullptr, c.outline) << c.name;
        if (c.outline && c.width > 0)
            EXPECT_LT(box.left, frame.left) << c.name;
        else
            EXPECT_EQ(box, frame) << c.name;
    }
}

// A figure with a solid fill keeps its box through moves (offset with it): the box must be the
// one measured again where the figure ends up, with and without a wide pen's outline.
TEST_F(PathOutline, AFilledPathMovedKeepsTheBoxItWouldMeasure)
{
    vxtest::ActiveViewScope active(view.get());
    const struct {
        const char* name;
        double width;
    } cases[] = {{"hairline", 0.0}, {"wide pen", 0.2}};
    for (const auto& c : cases) {
        std::unique_ptr<APath> p(unitSquare());
        p->setPen(new APen(AColor(0, 0, 0), c.width, 0, 2, 1, 4.0f));
        p->setBrush(new ASolidBrush(AColor(0, 255, 0), "green"));
        AFRect before, kept, measured;
        p->getBoundingBox(&before);
        for (int i = 0; i < 10; ++i)
            p->move(0.37, -0.11);
        p->getBoundingBox(&kept);
        p->invalidateResult();
        p->getBoundingBox(&measured);
        EXPECT_NEAR(kept.left, measured.left, 1e-9) << c.name;
        EXPECT_NEAR(kept.top, measured.top, 1e-9) << c.name;
        EXPECT_NEAR(kept.right, measured.right, 1e-9) << c.name;
        EXPECT_NEAR(kept.bottom, measured.bottom, 1e-9) << c.name;
        EXPECT_NEAR(measured.left - before.left, 3.7, 1e-9) << c.name;
    }
}

TEST_F(PathOutline, HitTestsHonourFillFlagAndPenWidth)
{
    std::unique_ptr<APath> p(unitSquare(2));
    p->setPen(new APen(AColor(0, 0, 0), 0.2));
    p->setBrush(new ASolidBrush(AColor(255, 0, 0), "red"));
    struct Case {
        const char* name;
        bool fillFlag;
        AFPoint point;
        unsigned flags;
        double tol;
        int hit;
    };
    const Case cases[] = {
        {"filled interior", true, {1, 1}, 3, 0.0, 1},
        {"unfilled interior", false, {1, 1}, 3, 0.0, 0},
        {"unfilled, interior wanted anyway", false, {1, 1}, 0x7, 0.0, 1},
        {"within half the pen width", false, {2.09, 1}, 3, 0.0, 1},
        {"beyond half the pen width", false, {1.85, 1}, 3, 0.0, 0},
        {"within tolerance plus half width", false, {1.85, 1}, 3, 0.06, 1},
        {"pen width ignored", false, {2.09, 1}, 0xB, 0.0, 0},
        {"outside the box", true, {5, 5}, 3, 0.0, 0},
        {"box only", false, {1, 1}, 0x10, 0.0, 1},
    };
    for (const Case& c : cases) {
        p->setObjectFlags(OF_RESULT_FLAG, c.fillFlag ? 1 : 0);
        EXPECT_EQ(p->hitTest(c.point, c.flags, c.tol), c.hit) << c.name;
    }
    p->setObjectFlags(OF_RESULT_FLAG, 1);
    EXPECT_EQ(p->hitTest(AFRect(-1, -1, 3, 3), 0, 0.0), 1) << "enclosed";
    EXPECT_EQ(p->hitTest(AFRect(0.5, 0.5, 1.5, 1.5), 0, 0.0), 0) << "inside, away from the outline";
    EXPECT_EQ(p->hitTest(AFRect(1.9, 0.5, 2.5, 1.5), 0, 0.0), 1) << "across the outline";
    APen* found = nullptr;
    int inChild = 5;
    EXPECT_EQ(p->getPenAtPoint({2.0, 1}, found, inChild), p->getPen());
    EXPECT_EQ(inChild, 0);
    ABrush* brush = nullptr;
    EXPECT_EQ(p->getBrushAtPoint({1, 1}, brush, inChild), p->getBrush());
    p->setObjectFlags(OF_HIDDEN, 1);
    EXPECT_EQ(p->hitTest(AFPoint(1, 1), 3, 0.0), 0);
}

TEST(PathHoles, RingLosesItsHole)
{
    APath ring(AFPoint(2, 0));
    ring.appendArc({0, 0}, 2 * kPi);
    ring.appendLine({1, 0});
    ring.appendArc({0, 0}, -2 * kPi);
    ring.appendLine({2, 0});
    ASSERT_TRUE(ring.isClosed());
    EXPECT_NEAR(ring.engine()->getArea(), kPi * 3, 0.02);
    std::unique_ptr<HTOCompound> outer(ring.doRemoveHoles());
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->getNumPaths(), 1);
    EXPECT_NEAR(outer->getHTOPath(0)->getArea(), kPi * 4, 0.02);
}

namespace
{
// Every point of the outline's pieces, in order.
void outlinePoints(const AObList& list, std::vector<AFPoint>& out)
{
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        ARoot* entry = list.GetNext(pos);
        if (auto* p = dynamic_cast<const APath*>(entry)) {
            const HTOPath* e = p->engine();
            out.push_back(e->getStartPoint());
            for (int i = 0; i < e->getNumSegments(); ++i) {
                tagPathSegment s;
                e->getSegmentData(i, s);
                out.insert(out.end(), {s.end, s.ctrl1, s.ctrl2});
            }
        } else if (auto* c = dynamic_cast<const AComposite*>(entry)) {
            outlinePoints(c->getChildrenList(), out);
        }
    }
}

// The figures a path's drawing gives on a recording device of 100 pixels per inch: each
// figure's pixels, then each figure's count.
std::vector<int> drawnFigures(APath& path)
{
    CRecordingDC dc(4000, 4000);
    AScreenInfo screen;
    screen.setZoomFactor(100.0);
    ADevice device(&dc, &screen);
    device.EnableRecording(1);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    path.draw(&device, &info);
    AExPointArray* points = nullptr;
    ADWordArray* counts = nullptr;
    device.GetPolyPolygon(points, counts);
    std::vector<int> out;
    for (int i = 0; i < points->GetSize(); ++i)
        out.insert(out.end(), {(*points)[i].x, (*points)[i].y});
    for (int i = 0; i < counts->GetSize(); ++i)
        out.push_back(int((*counts)[i]));
    return out;
}
} // namespace

// A path's outline may follow the path's moves later than the path itself (a drawing does not
// move it); the path's box, its drawing and, once read, the outline are exactly those of an
// outline moved with every move. A copy of a drawn path, which takes the outline as its drawn
// points alone, draws the same and measures the same box; its pieces, made when read, lie where
// the others' do.
TEST_F(PathOutline, AnOutlineFollowsEveryMoveExactly)
{
    const auto near = [](const AFRect& a, const AFRect& b) {
        return std::abs(a.left - b.left) < 1e-9 && std::abs(a.top - b.top) < 1e-9 &&
               std::abs(a.right - b.right) < 1e-9 && std::abs(a.bottom - b.bottom) < 1e-9;
    };
    enum Kind { kMove, kRotate, kNewPen, kBox, kDraw };
    struct Step {
        Kind kind;
        double a = 0, b = 0;
    };
    const auto moves = [](int count, std::vector<Step> steps = {}) {
        for (int i = 0; i < count; ++i)
            steps.push_back({kMove, 0.1 + i / 7.0, -0.05 - i / 3.0});
        return steps;
    };
    const auto then = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one move", moves(1)},
        {"seven moves", moves(7)},
        {"eight moves", moves(8)},
        {"twenty moves", moves(20)},
        {"moves with the box read between", then(then(moves(3), {{kBox}}), then(moves(9), {{kBox}}))},
        {"moves around a rotation", then(then(moves(3), {{kRotate, 0.3}}), moves(4))},
        {"moves around a new pen", then(then(moves(3), {{kNewPen, 0.15}}), moves(5))},
        {"drawn after each of twenty moves",
         [&] {
             std::vector<Step> steps{{kDraw}};
             for (const Step& move : moves(20))
                 steps.insert(steps.end(), {move, {kDraw}});
             return steps;
         }()},
        {"drawn, moved, its box read and drawn",
         then(then(then({{kDraw}}, moves(3)), {{kBox}, {kDraw}}), moves(9))},
        {"drawn before and after twenty moves", then(then({{kDraw}}, moves(20)), {{kDraw}})},
        {"drawn around a rotation",
         then(then(then(moves(2), {{kDraw}, {kRotate, 0.3}}), moves(3)), {{kDraw}})},
        {"drawn around a new pen",
         then(then(then(moves(2), {{kDraw}, {kNewPen, 0.15}}), moves(3)), {{kDraw}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `carried` has its outline read after every step, so it follows each move at once.
        std::unique_ptr<APath> carried(unitSquare(2)), lagging(unitSquare(2));
        std::unique_ptr<APath> original(unitSquare(2));
        for (APath* p : {carried.get(), lagging.get(), original.get()}) {
            p->setPen(new APen(AColor(0, 0, 255), 0.2, 0, 0, 1, 4.0f));
            p->setBrush(new ASolidBrush(AColor(255, 0, 0), nullptr));
            AFRect box;
            p->getBoundingBox(&box);
            ASSERT_TRUE(p->getStrokeResult());
        }
        drawnFigures(*original);
        std::unique_ptr<APath> copied(dynamic_cast<APath*>(original->duplicate()));
        ASSERT_TRUE(copied);
        copied->copyStrokeResultOf(*original);
        ASSERT_TRUE(copied->keepsStrokeOutline());
        for (const Step& s : c.steps) {
            for (APath* p : {carried.get(), lagging.get(), copied.get()}) {
                if (s.kind == kMove)
                    p->move(s.a, s.b);
                else if (s.kind == kRotate)
                    p->rotate({1, 1}, s.a);
                else if (s.kind == kNewPen) {
                    APen pen(AColor(0, 0, 255), s.a, 0, 0, 1, 4.0f);
                    p->changePen(&pen); // takes a copy
                }
            }
            carried->getStrokeResult();
            if (s.kind == kDraw) {
                const std::vector<int> want = drawnFigures(*carried);
                EXPECT_EQ(drawnFigures(*lagging), want);
                EXPECT_EQ(drawnFigures(*copied), want) << "the copy";
            }
            if (s.kind == kBox) {
                AFRect want, got, copy;
                carried->getBoundingBox(&want);
                lagging->getBoundingBox(&got);
                copied->getBoundingBox(&copy);
                EXPECT_EQ(got, want);
                EXPECT_TRUE(near(copy, want)) << "the copy";
            }
        }
        AFRect want, got, copy;
        carried->getBoundingBox(&want);
        lagging->getBoundingBox(&got);
        copied->getBoundingBox(&copy);
        EXPECT_EQ(got, want) << "the box, read before the outline";
        EXPECT_TRUE(near(copy, want)) << "the copy's box, read before the outline";
        const std::vector<int> drawn = drawnFigures(*carried);
        EXPECT_GT(drawn.size(), 20u) << "the fill, the outline's fill and its two hairlines";
        EXPECT_EQ(drawnFigures(*lagging), drawn) << "drawn before the outline is read";
        EXPECT_EQ(drawnFigures(*copied), drawn) << "the copy, drawn before the outline is read";
        std::vector<AFPoint> wantPoints, gotPoints, copyPoints;
        ASSERT_TRUE(carried->getStrokeResult() && lagging->getStrokeResult() && copied->getStrokeResult());
        outlinePoints(*carried->getStrokeResult(), wantPoints);
        outlinePoints(*lagging->getStrokeResult(), gotPoints);
        outlinePoints(*copied->getStrokeResult(), copyPoints);
        EXPECT_FALSE(wantPoints.empty());
        EXPECT_EQ(gotPoints, wantPoints);
        ASSERT_EQ(copyPoints.size(), wantPoints.size()) << "the copy's pieces, made when read";
        for (std::size_t i = 0; i < copyPoints.size(); ++i)
            EXPECT_TRUE(std::abs(copyPoints[i].x - wantPoints[i].x) < 1e-9 &&
                        std::abs(copyPoints[i].y - wantPoints[i].y) < 1e-9)
                << "the copy's point " << i;
        lagging->getBoundingBox(&got);
        EXPECT_EQ(got, want) << "the box, read after the outline";
        // The box is the path's frame extent widened by the outline's.
        AFRect frame, outlineFrame;
        lagging->getFrameExtent(&frame);
        const_cast<AResult*>(lagging->getStrokeResult())->getFrameExtent(&outlineFrame);
        frame.unionRect(outlineFrame);
        EXPECT_EQ(got, frame);
    }
}

// An outline is made again when the path's pen no longer equals the pen it was made with (the
// width within 1e-5), and only then, also for paths whose pens held the same values.
TEST_F(PathOutline, AnOutlineIsMadeAgainOnlyForAPenThatDiffers)
{
    // The colours and pen items outlive the paths: a kept outline is filled with the colour item
    // of the pen it was made with.
    ARGBColorItem blue(AColor(0, 0, 255)), red(AColor(255, 0, 0));
    std::vector<std::unique_ptr<APenItem>> items;
    const auto penOf = [&items](AColorItem* colour, double width) {
        items.push_back(std::make_unique<APenItem>(colour, width, 0, 0, 1, 4.0f, ""));
        return new APen(items.back().get()); // refers to the item
    };
    struct Case {
        const char* name;
        double first; // the last path's first pen width (the others': 0.2)
        double width;
        AColorItem* colour;
        bool remade;
    };
    const Case cases[] = {
        {"the same pen", 0.2, 0.2, &blue, false},
        {"a width 4e-6 wider", 0.2, 0.2 + 4e-6, &blue, false},
        {"a width 2e-5 wider", 0.2, 0.2 + 2e-5, &blue, true},
        {"another colour", 0.2, 0.2, &red, true},
        // Within 1e-5 of its first pen, not of the others'.
        {"a pen 4e-6 wider than the others', then 8e-6 wider", 0.2 + 4e-6, 0.2 + 1.2e-5, &blue, false},
    };
    // The colour item the outline's first piece is filled with.
    const auto pieceColour = [](const APath& p) -> const AColorItem* {
        const ARoot* first = p.getStrokeResult()->GetHead();
        if (const auto* compound = dynamic_cast<const AComposite*>(first))
            first = compound->getChildrenList().GetHead();
        const auto* piece = dynamic_cast<const APath*>(first);
        const auto* item = piece && piece->getBrush()
                               ? dynamic_cast<ASolidBrushItem*>(piece->getBrush()->BrushItem())
                               : nullptr;
        return item ? item->ColorItem() : nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three paths with (about) equal pens; the last one's pen is then replaced.
        std::unique_ptr<APath> paths[3] = {std::unique_ptr<APath>(unitSquare(2)),
                                           std::unique_ptr<APath>(unitSquare(2)),
                                           std::unique_ptr<APath>(unitSquare(2))};
        std::vector<AFPoint> before[3];
        for (int i = 0; i < 3; ++i) {
            paths[i]->setPen(penOf(&blue, i == 2 ? c.first : 0.2));
            AFRect box;
            paths[i]->getBoundingBox(&box);
            ASSERT_TRUE(paths[i]->getStrokeResult());
            outlinePoints(*paths[i]->getStrokeResult(), before[i]);
        }
        paths[2]->setPen(penOf(c.colour, c.width)); // keeps the outline
        for (int i = 0; i < 3; ++i) {
            paths[i]->updateBoundingBox(); // compares the pen with the outline's
            std::vector<AFPoint> after;
            ASSERT_TRUE(paths[i]->getStrokeResult());
            outlinePoints(*paths[i]->getStrokeResult(), after);
            const bool remade = i == 2 && c.remade;
            EXPECT_EQ(pieceColour(*paths[i]), remade ? c.colour : &blue) << "path " << i;
            if (remade && c.width != 0.2)
                EXPECT_NE(after, before[i]) << "path " << i;
            else
                EXPECT_EQ(after, before[i]) << "path " << i;
        }
    }
}

// Copying another path over a path with an outline, or loading one into it, replaces the pen the
// outline's fill names; the outline goes first, so nothing reads the replaced pen's colour.
TEST_F(PathOutline, ACopyOrALoadOverAPathDropsItsOutlineBeforeItsPen)
{
    std::unique_ptr<APath> other(unitSquare(3));
    other->setPen(new APen(AColor(255, 0, 0), 0.1, 0, 0, 1, 4.0f));
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        ASSERT_EQ(other->vextoSerialize(out), 1);
        out.Flush();
    }
    const std::vector<uint8_t> stored = file.Detach();
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "copy");
        std::unique_ptr<APath> path(unitSquare(2));
        path->setPen(new APen(AColor(0, 0, 255), 0.2, 0, 0, 1, 4.0f)); // owns its colour
        AFRect box;
        path->getBoundingBox(&box);
        ASSERT_TRUE(path->getStrokeResult());
        if (load) {
            AMemFile in(stored.data(), stored.size());
            AArchive ar(&in, AArchive::load);
            ASSERT_EQ(path->vextoSerialize(ar), 1);
            // Outside a document nothing takes the loaded pen's items over: the pen keeps them.
            ASSERT_TRUE(path->getPen() && path->getPen()->getPenItem());
            path->getPen()->setOwnerPen(1);
            path->getPen()->getPenItem()->setOwnerItem(1);
        } else {
            ASSERT_EQ(path->deepCopy(*other), 1);
        }
        path->updateBoundingBox();
        path->getBoundingBox(&box);
        EXPECT_NEAR(box.right, 3.05, 2e-3) << "the outline of the new pen";
    }
}

// An outline handed over from one path is taken only by a path it would be made for: the same
// geometry to the bit, an equal pen under the same pen matrix, and no outline of its own.
TEST_F(PathOutline, AKeptOutlineIsTakenOnlyByAPathOfTheSameGeometryAndPen)
{
    ARGBColorItem blue(AColor(0, 0, 255)), sameBlue(AColor(0, 0, 255)), red(AColor(255, 0, 0));
    std::vector<std::unique_ptr<APenItem>> items;
    const auto penOf = [&items](AColorItem* colour, double width) {
        items.push_back(std::make_unique<APenItem>(colour, width, 0, 0, 1, 4.0f, ""));
        return new APen(items.back().get());
    };
    // A 2 x 2 square from (0, 0), one corner or the closing side changed by the case.
    const auto square = [](double corner, bool curve) {
        auto* p = new APath(AFPoint(0, 0));
        p->appendLine({2, 0});
        p->appendLine({2, corner});
        if (curve)
            p->appendCurve({1.5, 2}, {0.5, 2}, {0, 2});
        else
            p->appendLine({0, 2});
        p->appendLine({0, 0});
        return p;
    };
    struct Case {
        const char* name;
        double corner;
        bool curve;
        AColorItem* colour;
        double width;
        bool stretched;     // the pen's matrix doubles x
        bool measuredFirst; // the path keeps an outline of its own already
        bool taken;
    };
    const double nextToTwo = std::nextafter(2.0, 3.0);
    const Case cases[] = {
        {"the same figure and an equal pen", 2, false, &sameBlue, 0.2, false, false, true},
        {"the same figure and pen item", 2, false, &blue, 0.2, false, false, true},
        {"a corner one step away", nextToTwo, false, &sameBlue, 0.2, false, false, false},
        {"a curve for a side", 2, true, &sameBlue, 0.2, false, false, false},
        {"a wider pen", 2, false, &sameBlue, 0.25, false, false, false},
        {"another colour", 2, false, &red, 0.2, false, false, false},
        {"a stretched pen", 2, false, &sameBlue, 0.2, true, false, false},
        {"an outline of its own", 2, false, &sameBlue, 0.2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<APath> source(square(2, false));
        source->setPen(penOf(&blue, 0.2));
        const int blueHolders = blue.getRefCount();
        AFRect sourceBox;
        source->getBoundingBox(&sourceBox);
        ASSERT_TRUE(source->getStrokeResult());
        std::vector<AFPoint> made;
        outlinePoints(*source->getStrokeResult(), made);
        std::unique_ptr<APath::KeptStroke> kept = source->releaseStrokeResult();
        ASSERT_TRUE(kept);
        EXPECT_EQ(source->getStrokeResult(), nullptr) << "the source keeps none";

        std::unique_ptr<APath> path(square(c.corner, c.curve));
        APen* pen = penOf(c.colour, c.width);
        if (c.stretched)
            pen->setMatrix(AQuickMatrix(2, 0, 0, 1, 0, 0));
        path->setPen(pen);
        AFRect box;
        if (c.measuredFirst)
            path->getBoundingBox(&box);
        const AResult* own = path->getStrokeResult();
        EXPECT_EQ(path->adoptStrokeResult(kept), c.taken);
        EXPECT_EQ(kept == nullptr, c.taken) << "a refused outline stays with the caller";
        if (!c.taken) {
            EXPECT_EQ(path->getStrokeResult(), own);
            continue;
        }
        // The taken outline is the one the path would make, its fills in the path's pen colour.
        std::vector<AFPoint> taken;
        ASSERT_TRUE(path->getStrokeResult());
        outlinePoints(*path->getStrokeResult(), taken);
        EXPECT_EQ(taken, made);
        const AResult& outline = *path->getStrokeResult();
        for (POSITION pos = outline.GetHeadPosition(); pos;) {
            ARoot* piece = const_cast<AResult&>(outline).GetNext(pos);
            if (const auto* compound = dynamic_cast<const AComposite*>(piece))
                piece = compound->getChildrenList().GetHead();
            const auto* figure = dynamic_cast<const AObject*>(piece);
            ASSERT_TRUE(figure && figure->getBrush());
            const auto* item = dynamic_cast<ASolidBrushItem*>(figure->getBrush()->BrushItem());
            ASSERT_TRUE(item);
            EXPECT_EQ(item->ColorItem(), pen->ColorItem());
        }
        if (c.colour != &blue) {
            EXPECT_EQ(blue.getRefCount(), blueHolders) << "the taken outline holds no colour of the source's";
        }
        path->getBoundingBox(&box);
        EXPECT_EQ(box, sourceBox);
        // It moves with the path as an outline the path made itself would.
        std::unique_ptr<APath> madeHere(square(2, false));
        madeHere->setPen(penOf(&sameBlue, 0.2));
        AFRect want;
        madeHere->getBoundingBox(&want);
        path->move(0.5, 0.25);
        madeHere->move(0.5, 0.25);
        path->getBoundingBox(&box);
        madeHere->getBoundingBox(&want);
        EXPECT_EQ(box, want);
    }
}

// An outline copied to a copy of its path, handed over from there and taken by a path loaded
// anew brings the extent its first path measured: the path that takes it measures the box its
// pieces give, whether or not the first path moved after it made the outline.
TEST_F(PathOutline, AnOutlineCopiedAndHandedOnMeasuresAsOneMadeWhereItIs)
{
    ARGBColorItem blue(AColor(0, 0, 255));
    APenItem item(&blue, 0.2, 0, 0, 1, 4.0f, "");
    const auto square = [&item] {
        auto* p = new APath(AFPoint(0.125, 0.5));
        p->appendLine({2, 0.5});
        p->appendCurve({2.5, 1}, {2.25, 1.75}, {2, 2.3});
        p->appendLine({0.125, 2.3});
        p->appendLine({0.125, 0.5});
        p->setPen(new APen(&item));
        return p;
    };
    struct Case {
        const char* name;
        int moves; // moves of the first path after it measured its outline
    };
    const Case cases[] = {{"where it was made", 0}, {"moved twice since", 2}};
    const AFPoint by(0.3, -0.7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<APath> first(square());
        AFRect box;
        first->getBoundingBox(&box);
        ASSERT_TRUE(first->getStrokeResult());
        for (int i = 0; i < c.moves; ++i)
            first->move(by.x, by.y);
        std::unique_ptr<APath> copy(dynamic_cast<APath*>(first->duplicate()));
        ASSERT_TRUE(copy);
        copy->copyStrokeResultOf(*first);
        ASSERT_TRUE(copy->getStrokeResult());
        std::unique_ptr<APath::KeptStroke> kept = copy->releaseStrokeResult();
        ASSERT_TRUE(kept);
        // The path loaded anew (no box yet), moved as the first.
        std::unique_ptr<APath> loaded(square());
        for (int i = 0; i < c.moves; ++i)
            loaded->move(by.x, by.y);
        ASSERT_TRUE(loaded->adoptStrokeResult(kept));
        AFRect taken;
        loaded->getBoundingBox(&taken);
        // The box of the path's frame and its pieces' own extent.
        AFRect frame, want, pieces;
        loaded->getFrameExtent(&frame);
        want = frame;
        auto* outline = const_cast<AResult*>(loaded->getStrokeResult());
        ASSERT_TRUE(outline);
        outline->updateBoundingBox();
        outline->getFrameExtent(&pieces);
        want.unionRect(pieces);
        EXPECT_EQ(taken, want);
        EXPECT_GT(taken.right, frame.right) << "the box holds the outline";
    }
}
