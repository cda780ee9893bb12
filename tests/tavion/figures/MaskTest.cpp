// Masks: content clipped to a star on a picture, outline mode, the offscreen route against the
// clip route, the clipped paths of the result, a damaged mask, lent devices given back when a
// draw throws, and dissolution with its undo.
#include "PathHost.h"
#include "gdi/CBitmap.h"
#include "gdi/CRecordingDC.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
APath* rect(double l, double b, double r, double t)
{
    auto* p = new APath(AFPoint(l, b));
    p->appendLine({r, b});
    p->appendLine({r, t});
    p->appendLine({l, t});
    p->appendLine({l, b});
    return p;
}

// A five-pointed star of ten corners around c (outer radius ro, inner ri), closed.
APath* star(AFPoint c, double ro, double ri)
{
    const double pi = std::acos(-1.0);
    auto corner = [&](int i) {
        const double r = (i % 2) ? ri : ro, a = pi / 2 + i * pi / 5;
        return AFPoint(c.x + r * std::cos(a), c.y + r * std::sin(a));
    };
    auto* p = new APath(corner(0));
    for (int i = 1; i <= 10; ++i)
        p->appendLine(corner(i % 10));
    return p;
}

void fill(AObject* o, AColor c)
{
    o->setBrush(new ASolidBrush(c, "fill"));
    o->setPen(nullptr);
}

// A throwing figure: its draw raises, as a failing allocation would.
class AThrowingPath : public APath
{
  public:
    using APath::APath;
    int draw(ADevice*, ADrawInfo*) override { throw std::runtime_error("draw failed"); }
};

// The area of closed paths and of compounds without holes.
double areaOf(const AObList& paths)
{
    double sum = 0;
    for (POSITION pos = paths.GetHeadPosition(); pos;) {
        ARoot* o = paths.GetNext(pos);
        if (auto* p = dynamic_cast<APath*>(o); p && p->isClosed())
            sum += std::fabs(p->engine()->getArea());
        else if (auto* c = dynamic_cast<AComposite*>(o))
            sum += areaOf(c->getChildrenList());
    }
    return sum;
}

// Devices lent out by the manager and not given back.
unsigned lent(const ADeviceMgr& mgr)
{
    return mgr.deviceCount() - unsigned(mgr.smallPoolSize() + mgr.colourPoolSize() + mgr.maskPoolSize());
}
} // namespace

class Mask : public PathHost
{
  protected:
    void SetUp() override
    {
        PathHost::SetUp();
        refInfo.setZoomFactor(1.0);
        u = 1 / std::fabs(refInfo.getScaleX()); // one pixel
    }

    // The objects placed in the layer, combined into a new mask (the last one is the shape).
    AMask* makeMask(std::vector<AObject*> objects, AParent* into = nullptr)
    {
        AObList list;
        for (AObject* o : objects) {
            (into ? into : static_cast<AParent*>(layer))->insertChild(o, nullptr, 0);
            o->setObjectFlags(OF_RECORDING, 1);
            list.AddTail(o);
        }
        auto* mask = new AMask();
        if (!mask->onCombine(&list, into ? into : layer)) {
            delete mask;
            return nullptr;
        }
        return mask;
    }

    // Vertical stripes, red and blue, two pixels... ten pixels wide, over w × h pixels.
    AGroup* stripes(double w, double h)
    {
        auto* g = new AGroup();
        for (int i = 0; i * 10 < w; ++i) {
            APath* s = rect(i * 10 * u, 0, (i + 1) * 10 * u, h * u);
            fill(s, (i % 2) ? AColor(0, 0, 255) : AColor(255, 0, 0));
            g->insertChild(s, nullptr, 0);
        }
        return g;
    }

    std::unique_ptr<AOffscreenDevice> picture(int w, int h, AColor background = AColor(255, 255, 255))
    {
        auto off = std::make_unique<AOffscreenDevice>(ref, AFRect(0, 0, w * u, h * u), 0);
        off->Fill(background);
        return off;
    }

    // The pixel at x, y counted from the picture's top-left corner.
    static uint32_t at(const AOffscreenDevice& d, int x, int y) { return d.getBitmap()->GetPixel(x, y); }

    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    double u = 1;
};

TEST_F(Mask, ClipsStripedContentToAStarOnAPicture)
{
    APath* shape = star(AFPoint(100 * u, 100 * u), 90 * u, 36 * u);
    fill(shape, AColor(0, 0, 0));
    AMask* mask = makeMask({stripes(200, 200), shape});
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->getShape(), shape);
    auto off = picture(200, 200);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(mask->draw(off.get(), &info), 1);
    const std::string png = (std::filesystem::path(::testing::TempDir()) / "mask_star.png").string();
    EXPECT_EQ(off->WritePNG(png.c_str()), 1);

    const uint32_t white = 0xFFFFFFu;
    // The centre and the arms show the stripes; the corners of the star's box and the notches
    // between the arms stay white.
    EXPECT_NE(at(*off, 100, 100), white);
    EXPECT_NE(at(*off, 100, 30), white) << "the upper arm (picture rows grow downwards)";
    EXPECT_EQ(at(*off, 5, 5), white);
    EXPECT_EQ(at(*off, 195, 195), white);
    EXPECT_EQ(at(*off, 100, 185), white) << "between the two lower arms";
    int striped = 0, outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = at(*off, x, y);
            striped += (p != white);
            // Everything drawn lies within the star's box.
            outside += (p != white && (std::abs(x - 100) > 91 || std::abs(y - 100) > 91));
        }
    EXPECT_EQ(outside, 0);
    // A star of these radii covers 10 · ro · ri · sin(pi/5) / 2 pixels.
    const double area = 5 * 90 * 36 * std::sin(std::acos(-1.0) / 5);
    EXPECT_NEAR(striped, area, area * 0.03);
    // The welded outline is kept until the shape changes.
    EXPECT_FALSE(mask->hasWeldedShape()) << "a single path is not welded";
}

TEST_F(Mask, ContentOutsideTheShapesBoxIsNeverDrawn)
{
    CRecordingDC dc(400, 400);
    ADevice device(&dc, &refInfo);
    APath* far = rect(300 * u, 300 * u, 350 * u, 350 * u);
    fill(far, AColor(255, 0, 0));
    APath* near = rect(10 * u, 10 * u, 40 * u, 40 * u);
    fill(near, AColor(0, 255, 0));
    APath* shape = rect(0, 0, 50 * u, 50 * u);
    AMask* mask = makeMask({far, near, shape});
    ASSERT_TRUE(mask);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(mask->draw(&device, &info), 1);
    std::string log;
    for (const std::string& c : dc.calls())
        log += c + "\n";
    ASSERT_FALSE(dc.polygons().empty()) << "the content inside the box is drawn";
    // Only the content inside the box reaches the context (the far square lies at 300 and more).
    for (const auto& polygon : dc.polygons())
        for (const APoint& p : polygon.points)
            EXPECT_LE(std::abs(p.x), 41) << log;
}

TEST_F(Mask, OutlineModeDrawsOnlyTheShape)
{
    APath* shape = star(AFPoint(100 * u, 100 * u), 90 * u, 36 * u);
    AMask* mask = makeMask({stripes(200, 200), shape});
    ASSERT_TRUE(mask);
    CRecordingDC maskDC(200, 200), shapeDC(200, 200);
    ADevice maskDevice(&maskDC, &refInfo), shapeDevice(&shapeDC, &refInfo);
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    EXPECT_EQ(mask->draw(&maskDevice, &info), 1);
    shape->draw(&shapeDevice, &info);
    EXPECT_FALSE(maskDC.calls().empty());
    EXPECT_EQ(maskDC.calls(), shapeDC.calls());
}

TEST_F(Mask, TheOffscreenRouteGivesTheClipRoutesPixels)
{
    // Clip route: a star path. Offscreen route: a mask whose content fills the same star.
    APath* shape1 = star(AFPoint(100 * u, 100 * u), 90 * u, 36 * u);
    fill(shape1, AColor(0, 0, 0));
    AMask* clip = makeMask({stripes(200, 200), shape1});
    ASSERT_TRUE(clip);
    APath* filler = rect(0, 0, 200 * u, 200 * u);
    fill(filler, AColor(0, 0, 0));
    APath* shape2 = star(AFPoint(100 * u, 100 * u), 90 * u, 36 * u);
    fill(shape2, AColor(0, 0, 0));
    auto* inner = new AMask();
    inner->insertChild(filler, nullptr, 0);
    inner->insertChild(shape2, nullptr, 0);
    AMask* offscreen = makeMask({stripes(200, 200), inner});
    ASSERT_TRUE(offscreen);

    ADeviceMgr* mgr = VXGetDeviceMgr();
    ASSERT_TRUE(mgr);
    const unsigned devices = lent(*mgr);
    auto a = picture(200, 200), b = picture(200, 200);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(clip->draw(a.get(), &info), 1);
    EXPECT_EQ(offscreen->draw(b.get(), &info), 1);
    EXPECT_EQ(lent(*mgr), devices) << "both lent devices are given back";
    const std::string png = (std::filesystem::path(::testing::TempDir()) / "mask_offscreen.png").string();
    EXPECT_EQ(b->WritePNG(png.c_str()), 1);

    // Pixels may differ only on the star's edge: where a neighbour of the clip route's picture
    // differs in colour.
    int differing = 0, inner_ = 0;
    for (int y = 2; y < 198; ++y)
        for (int x = 2; x < 198; ++x) {
            if (at(*a, x, y) == at(*b, x, y))
                continue;
            ++differing;
            bool edge = false;
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx)
                    edge = at(*a, x + dx, y + dy) != at(*a, x, y);
            inner_ += !edge;
        }
    EXPECT_EQ(inner_, 0) << differing << " pixels differ";
    EXPECT_NE(at(*b, 100, 100), 0xFFFFFFu);
    EXPECT_EQ(at(*b, 100, 185), 0xFFFFFFu);
}

TEST_F(Mask, TheFirstContentPassLeavesUncoveredShapeAreasTransparent)
{
    // The content covers only the left half of the star: on a grey picture the right half of the
    // star must stay grey, not turn white.
    APath* filler = rect(0, 0, 200 * u, 200 * u);
    fill(filler, AColor(0, 0, 0));
    APath* shape = star(AFPoint(100 * u, 100 * u), 90 * u, 36 * u);
    auto* inner = new AMask();
    inner->insertChild(filler, nullptr, 0);
    inner->insertChild(shape, nullptr, 0);
    APath* half = rect(0, 0, 100 * u, 200 * u);
    fill(half, AColor(255, 0, 0));
    AMask* mask = makeMask({half, inner});
    ASSERT_TRUE(mask);
    auto off = picture(200, 200, AColor(128, 128, 128));
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(mask->draw(off.get(), &info), 1);
    EXPECT_EQ(at(*off, 90, 100), 0x0000FFu) << "content inside the star";
    EXPECT_EQ(at(*off, 110, 100), 0x808080u) << "inside the star without content: untouched";
    EXPECT_EQ(at(*off, 100, 185), 0x808080u);
}

TEST_F(Mask, LentDevicesGoBackWhenADrawThrows)
{
    auto* thrower = new AThrowingPath(AFPoint(10 * u, 10 * u));
    thrower->appendLine({40 * u, 10 * u});
    thrower->appendLine({40 * u, 40 * u});
    thrower->appendLine({10 * u, 10 * u});
    auto* inner = new AMask();
    APath* filler = rect(0, 0, 50 * u, 50 * u);
    fill(filler, AColor(0, 0, 0));
    inner->insertChild(filler, nullptr, 0);
    inner->insertChild(rect(0, 0, 50 * u, 50 * u), nullptr, 0);
    AMask* mask = makeMask({thrower, inner});
    ASSERT_TRUE(mask);
    ADeviceMgr* mgr = VXGetDeviceMgr();
    const unsigned devices = lent(*mgr);
    auto off = picture(60, 60);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_THROW(mask->draw(off.get(), &info), std::runtime_error);
    EXPECT_EQ(lent(*mgr), devices);
    // The clip route restores the context's state too.
    APath* shape = rect(0, 0, 50 * u, 50 * u);
    auto* thrower2 = new AThrowingPath(AFPoint(10 * u, 10 * u));
    thrower2->appendLine({40 * u, 10 * u});
    thrower2->appendLine({10 * u, 10 * u});
    AMask* clip = makeMask({thrower2, shape});
    ASSERT_TRUE(clip);
    EXPECT_THROW(clip->draw(off.get(), &info), std::runtime_error);
    CRgn rgn;
    EXPECT_EQ(off->GetDC()->GetClipRgn(&rgn), 0) << "no clip is left behind";
}

TEST_F(Mask, ClippedResultPathsHaveTheAreasOfTheirOverlaps)
{
    // Shape: two unit-apart squares (a group of two paths). Content: a 4 × 2 rectangle over both,
    // a square far away and an open line.
    auto* shapeGroup = new AGroup();
    shapeGroup->insertChild(rect(0, 0, 2, 2), nullptr, 0);
    shapeGroup->insertChild(rect(3, 0, 5, 2), nullptr, 0);
    APath* over = rect(1, 1, 4, 3);
    APath* far = rect(20, 20, 21, 21);
    auto* line = new APath(AFPoint(0, 0));
    line->appendLine({5, 5});
    AMask* mask = makeMask({over, far, line, shapeGroup});
    ASSERT_TRUE(mask);

    AObList out;
    mask->getAllPathsInResult(out, 0);
    int open = 0;
    for (POSITION pos = out.GetHeadPosition(); pos;)
        if (auto* p = dynamic_cast<APath*>(out.GetNext(pos)))
            open += !p->isClosed();
    EXPECT_EQ(open, 1) << "an open path goes out once, unclipped";
    // Overlaps: [1,2]×[1,2] and [3,4]×[1,2]; the far square adds nothing.
    EXPECT_NEAR(areaOf(out), 2.0, 1e-3);

    // Unclipped: every child's paths; the content's own paths.
    AObList all, content;
    mask->getAllPathsInResult(all, 0x100);
    EXPECT_EQ(all.GetCount(), 5);
    mask->getAllPathsInResult(content, 0x200);
    EXPECT_EQ(content.GetCount(), 3);
    mask->releaseFinalResult();

    // Content wholly outside the shape adds nothing.
    AMask* apart = makeMask({rect(0, 0, 1, 1), rect(10, 0, 13, 3)});
    ASSERT_TRUE(apart);
    AObList none;
    apart->getAllPathsInResult(none, 0);
    EXPECT_TRUE(none.IsEmpty());

    // No content: the shape's own paths.
    AMask bare;
    bare.insertChild(rect(10, 0, 13, 3), nullptr, 0);
    AObList only;
    bare.getAllPathsInResult(only, 0);
    EXPECT_EQ(only.GetCount(), 1);
    EXPECT_NEAR(areaOf(only), 9.0, 1e-9);
}

TEST_F(Mask, AMaskWithoutChildrenShowsNothingAndIsNeverHit)
{
    AMask mask;
    auto off = picture(20, 20);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(mask.draw(off.get(), &info), 1);
    EXPECT_EQ(mask.hitTest(AFPoint(0, 0), HT_INTERIOR | HT_EDGE, 1.0), 0);
    EXPECT_EQ(mask.hitTest(AFRect(-1, -1, 1, 1), 0, 0.0), 0);
    EXPECT_EQ(mask.getTopHitObject(AFPoint(0, 0), HT_CHILDREN, 1.0), nullptr);
    AObList shapes, paths;
    mask.getShapeList(&shapes);
    EXPECT_TRUE(shapes.IsEmpty());
    mask.getAllPathsInResult(paths, 0);
    EXPECT_TRUE(paths.IsEmpty());
}

TEST_F(Mask, HitsFollowTheShapeAndTheContent)
{
    APath* content = rect(0, 0, 1, 1);
    fill(content, AColor(255, 0, 0));
    APath* shape = rect(0.5, 0, 2, 1);
    AMask* mask = makeMask({content, shape});
    ASSERT_TRUE(mask);
    // Inside shape and content; inside the shape only (the shape has no fill); outside the shape.
    EXPECT_EQ(mask->hitTest(AFPoint(0.75, 0.5), HT_INTERIOR, 0.0), 1);
    EXPECT_EQ(mask->hitTest(AFPoint(1.5, 0.5), HT_INTERIOR, 0.0), 0);
    EXPECT_EQ(mask->hitTest(AFPoint(0.25, 0.5), HT_INTERIOR, 0.0), 0);
    // Reaching into the content needs the shape's interior: give the shape a fill.
    fill(shape, AColor(0, 0, 0));
    EXPECT_EQ(mask->hitTest(AFPoint(1.5, 0.5), HT_INTERIOR, 0.0), 1) << "a filled shape is hit inside";
    EXPECT_EQ(mask->getTopHitObject(AFPoint(0.75, 0.5), HT_CHILDREN | HT_INTERIOR, 0.0), content);
    EXPECT_EQ(mask->getTopHitObject(AFPoint(1.5, 0.5), HT_CHILDREN | HT_INTERIOR, 0.0), nullptr);
    EXPECT_EQ(mask->getTopHitObject(AFPoint(0.75, 0.5), AString("AMask"), HT_INTERIOR, 0.0), mask);
    EXPECT_EQ(mask->getTopHitObject(AFPoint(0.75, 0.5), AString("AGroup"), HT_INTERIOR, 0.0), nullptr);
    AFRect box;
    ASSERT_TRUE(mask->getBoundingBox(&box));
    EXPECT_NEAR(box.left, 0.5, 1e-9) << "the extent is the shape's";
}

TEST_F(Mask, TheWeldedShapeIsKeptUntilTheShapeChanges)
{
    auto* shapeGroup = new AGroup();
    shapeGroup->insertChild(rect(0, 0, 20 * u, 20 * u), nullptr, 0);
    shapeGroup->insertChild(rect(10 * u, 10 * u, 30 * u, 30 * u), nullptr, 0);
    APath* content = rect(0, 0, 40 * u, 40 * u);
    fill(content, AColor(255, 0, 0));
    AMask* mask = makeMask({content, shapeGroup});
    ASSERT_TRUE(mask);
    auto off = picture(40, 40);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    EXPECT_EQ(mask->draw(off.get(), &info), 1);
    EXPECT_TRUE(mask->hasWeldedShape());
    EXPECT_EQ(at(*off, 25, 15), 0x0000FFu) << "inside the second square (rows grow downwards)";
    EXPECT_EQ(at(*off, 25, 35), 0xFFFFFFu);
    mask->move(5 * u, 0);
    EXPECT_FALSE(mask->hasWeldedShape());
    off->Fill(AColor(255, 255, 255));
    EXPECT_EQ(mask->draw(off.get(), &info), 1);
    EXPECT_EQ(at(*off, 33, 15), 0x0000FFu) << "drawn from the moved shape";
}

TEST_F(Mask, TheClipFollowsEachDeviceWhenTheMaskIsDrawnAgain)
{
    auto* shapeGroup = new AGroup();
    shapeGroup->insertChild(rect(0, 0, 20 * u, 20 * u), nullptr, 0);
    shapeGroup->insertChild(rect(10 * u, 10 * u, 30 * u, 30 * u), nullptr, 0);
    APath* content = rect(0, 0, 40 * u, 40 * u);
    fill(content, AColor(255, 0, 0));
    AMask* mask = makeMask({content, shapeGroup});
    ASSERT_TRUE(mask);
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    auto pixels = [](const AOffscreenDevice& d, int w, int h) {
        std::vector<uint32_t> all;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                all.push_back(at(d, x, y));
        return all;
    };
    auto first = picture(40, 40);
    EXPECT_EQ(mask->draw(first.get(), &info), 1);
    auto again = picture(40, 40);
    EXPECT_EQ(mask->draw(again.get(), &info), 1);
    EXPECT_EQ(pixels(*first, 40, 40), pixels(*again, 40, 40)) << "a second draw gives the same pixels";
    // A picture whose left edge lies ten pixels further left maps the same shape elsewhere.
    auto shifted = std::make_unique<AOffscreenDevice>(ref, AFRect(-10 * u, 0, 40 * u, 40 * u), 0);
    shifted->Fill(AColor(255, 255, 255));
    EXPECT_EQ(mask->draw(shifted.get(), &info), 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(at(*shifted, x + 10, y), at(*first, x, y)) << x << "," << y;
    EXPECT_EQ(at(*shifted, 5, 15), 0xFFFFFFu) << "left of the shape";
    // Drawn on the first picture once more, the clip is the first picture's again.
    first->Fill(AColor(255, 255, 255));
    EXPECT_EQ(mask->draw(first.get(), &info), 1);
    EXPECT_EQ(pixels(*first, 40, 40), pixels(*again, 40, 40));
}

TEST_F(Mask, DeletingContentDownToOneChildDissolvesAndUndoRestores)
{
    APath* a = rect(0, 0, 1, 1);
    APath* b = rect(2, 0, 3, 1);
    APath* shape = rect(0, 0, 3, 1);
    ASSERT_EQ(page->beginTransaction(), 1);
    AMask* mask = makeMask({a, b, shape});
    page->endTransaction("Mask");
    ASSERT_TRUE(mask);
    EXPECT_EQ(layer->getChildCount(), 1);
    AObList gone;
    gone.AddTail(a);
    gone.AddTail(b);
    ASSERT_EQ(page->beginTransaction(), 1);
    EXPECT_EQ(mask->onDeleteChildren(&gone, 1), 1);
    page->endTransaction("Delete");
    ASSERT_EQ(layer->getChildCount(), 1);
    EXPECT_EQ(layer->getObjectAt(0), shape) << "the mask dissolved, its shape stays";
    history()->performUndo();
    ASSERT_EQ(layer->getChildCount(), 1);
    EXPECT_EQ(layer->getObjectAt(0), mask);
    EXPECT_EQ(mask->getChildCount(), 3);
    EXPECT_EQ(mask->getShape(), shape);
    history()->performRedo();
    EXPECT_EQ(layer->getObjectAt(0), shape);
}

TEST_F(Mask, StoresAndLoadsWithItsChildren)
{
    AMask* mask = makeMask({rect(0, 0, 1, 1), star(AFPoint(0, 0), 2, 1)});
    ASSERT_TRUE(mask);
    std::unique_ptr<ARoot> back(loadBytes(storeBytes(mask)));
    auto* loaded = dynamic_cast<AMask*>(back.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getChildCount(), 2);
    EXPECT_EQ(loaded->getShape()->getClassName(), "APath");
}

namespace
{
// The bytes one archive writes: whatever write does with it, in a context of its own.
template <class Write> std::vector<uint8_t> blockBytes(Write write)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        write(out);
        out.Flush();
    }
    return file.Detach();
}

// The content of field `tag` of the tagged block at the start of bytes (empty when absent).
std::vector<uint8_t> fieldOf(const std::vector<uint8_t>& bytes, uint8_t tag)
{
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | bytes.at(at + size_t(i));
        return v;
    };
    const size_t end = 4 + u32(0);
    for (size_t at = 4; at + 5 <= end;) {
        const uint32_t length = u32(at + 1);
        if (bytes.at(at) == tag)
            return std::vector<uint8_t>(bytes.begin() + long(at + 5), bytes.begin() + long(at + 5 + length));
        at += 5 + length;
    }
    return {};
}
} // namespace

TEST_F(Mask, TagZeroHoldsTheCompositeFormAndTheEarlierFormStillLoads)
{
    AMask* mask = makeMask({rect(0, 0, 1, 1), star(AFPoint(0, 0), 2, 1)});
    ASSERT_TRUE(mask);
    // A first store marks the objects as recording, as every store does; the blocks below are all
    // written from that state.
    blockBytes([&](AArchive& ar) { mask->vextoSerialize(ar); });
    const std::vector<uint8_t> stored = blockBytes([&](AArchive& ar) { mask->vextoSerialize(ar); });
    // By hand: tag 0 holds a block whose own tag 0 holds the effect's block.
    const std::vector<uint8_t> composite = blockBytes([&](AArchive& ar) {
        ar.TagStart();
        mask->AEffect::vextoSerialize(ar.Tag(0));
        ar.TagEnd();
    });
    const std::vector<uint8_t> effect = blockBytes([&](AArchive& ar) { mask->AEffect::vextoSerialize(ar); });
    ASSERT_FALSE(effect.empty());
    EXPECT_EQ(fieldOf(stored, 0), composite);
    EXPECT_EQ(fieldOf(fieldOf(stored, 0), 0), effect);

    // A mask stored in the earlier form, the effect's block right at tag 0, had as its whole block
    // the bytes tag 0 holds now; it loads the same.
    const std::vector<uint8_t>& earlier = composite;
    ASSERT_NE(earlier, stored);
    for (const std::vector<uint8_t>* bytes : {&stored, &earlier}) {
        AMemFile in(bytes->data(), bytes->size());
        AArchive ar(&in, AArchive::load);
        AMask loaded;
        ASSERT_EQ(loaded.vextoSerialize(ar), 1);
        ASSERT_EQ(loaded.getChildCount(), 2) << (bytes == &stored ? "current" : "earlier");
        auto* shape = dynamic_cast<APath*>(loaded.getShape());
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->getSegmentCount(), 10u) << "the star is the shape";
    }
}

TEST_F(Mask, AContainerShapeCutsAsItsWeldedOutline)
{
    // Two overlapping 4 × 4 squares (their union covers 28) over a larger square: the cut content
    // covers what the drawn mask shows, the union, not the sum of the squares (32).
    auto* shapeGroup = new AGroup();
    shapeGroup->insertChild(rect(0, 0, 4, 4), nullptr, 0);
    shapeGroup->insertChild(rect(2, 2, 6, 6), nullptr, 0);
    AMask* mask = makeMask({rect(-1, -1, 7, 7), shapeGroup});
    ASSERT_TRUE(mask);
    AObList out;
    mask->getAllPathsInResult(out, 0);
    EXPECT_NEAR(areaOf(out), 28.0, 1e-3);
    // No piece lies over another: every point of the overlap is covered once.
    std::function<int(const AObList&)> covering = [&](const AObList& list) {
        int n = 0;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            ARoot* o = list.GetNext(pos);
            if (auto* p = dynamic_cast<APath*>(o))
                n += p->engine()->ptInsideClosedPath(AFPoint(3, 3)) == 0;
            else if (auto* c = dynamic_cast<AComposite*>(o))
                n += covering(c->getChildrenList());
        }
        return n;
    };
    EXPECT_EQ(covering(out), 1);
}
