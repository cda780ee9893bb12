// The pen outlines to the last bit. What is drawn, printed and cut follows the outline the pen
// operation gives, so its contours (their order, start points, orientation and every coordinate)
// must not move when the way it is made changes. The digests below are those of the outlines as
// they were first made: a table of shapes under every join, cap and a few widths, dashed and
// whole, one outline per piece and welded, and a few hundred random paths.
#include "TevralTestShapes.h"
#include "tevral/TOF_Stroke.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace tevraltest;

namespace
{

// Everything the operation holds afterwards, in order.
std::string describe(const TOF_Stroke& op, int result)
{
    std::string out = "result " + std::to_string(result) + "\n";
    for (int i = 0; i < op.getCount(); ++i) {
        switch (op.getKind(i)) {
        case HTO_COMPOUND: {
            const HTOCompound* c = op.compoundAt(i);
            out += "compound " + std::to_string(c->getNumPaths()) + "\n";
            for (int k = 0; k < c->getNumPaths(); ++k)
                tevraltest::describePath(*c->getHTOPath(k), out);
            break;
        }
        case HTO_PATH:
            out += "path\n";
            tevraltest::describePath(*op.pathAt(i), out);
            break;
        default:
            out += "other\n";
        }
    }
    return out;
}

struct Pen {
    double width;
    int join, cap;
    double miter;
    bool dashed, weld;
};

std::string outline(const HTOPath& path, const Pen& pen)
{
    // Dashes of about 0.6 inch and gaps of 0.25 whatever the width (the pattern is in widths).
    penPattern gap{0, 0.25 / pen.width, nullptr};
    penPattern dash{1, 0.6 / pen.width, &gap};
    gap.next = &dash;
    TOF_Stroke op;
    op.appendObj(HTO_PATH, new HTOPath(path), 0);
    const penPattern* pattern = pen.dashed ? &dash : nullptr;
    const int r = pen.weld ? op.doWeldStrokeAction(pen.width, pen.join, pen.cap, pen.miter, pattern, 0.001)
                           : op.doAction(pen.width, pen.join, pen.cap, pen.miter, pattern, 0.001);
    return describe(op, r);
}

HTOPath curves(const AFPoint& start, const std::vector<std::vector<AFPoint>>& segments, bool closed)
{
    HTOPath p(0, 1, 0);
    p.setStartPoint(start);
    const int n = static_cast<int>(segments.size());
    p.resize(n, n + 1);
    for (int i = 0; i < n; ++i) {
        const std::vector<AFPoint>& s = segments[static_cast<size_t>(i)];
        p.appendSegmentData(i,
                            s.size() == 1 ? tagPathSegment{HTO_SEG_LINE, s[0], {}, {}}
                                          : tagPathSegment{HTO_SEG_CURVE, s[2], s[0], s[1]},
                            0);
    }
    p.setClosure(closed ? 1 : 0);
    return p;
}

} // namespace

// Every shape of the table under every join and cap, two widths (one thin, one as wide as the
// shape's details), miter limits that keep and that cut the miters, dashed and whole, one outline
// per piece and welded.
TEST(TOFStrokeOutline, TableOfShapesKeepsItsOutlinesToTheBit)
{
    struct Shape {
        const char* what;
        HTOPath path;
        uint64_t expected;
    };
    const Shape shapes[] = {
        {"three lines, a sign's open vinyl shape",
         polygon({{3.25, 1.5}, {3.875, 1.5}, {3.875, 2.0625}, {3.25, 2.0625}}, false), 0xe9a329c7c8718f3bu},
        {"a closed square", square(1, 1, 2), 0x2839851ee52ce92eu},
        {"a sharp zig-zag", polygon({{0, 0}, {2, 0.1}, {0, 0.2}, {2, 0.35}, {0.5, 1}}, false),
         0x8f80eb6b6f258a5eu},
        {"a closed triangle with a sharp tip", polygon({{0, 0}, {3, 0.2}, {0, 0.5}}, true),
         0xa7451664bdfbc80u},
        {"a line turning straight back", polygon({{0, 0}, {2, 0}, {1, 0}}, false), 0x9190d25aa4b39084u},
        {"a short segment and a collinear one", polygon({{0, 0}, {1e-6, 0}, {1, 0}, {1, 1}}, false),
         0xbf1481a47fbcd929u},
        {"a dot", polygon({{1, 1}, {1, 1}}, false), 0xa94e3425068c660du},
        {"a circle", circle(2, 2, 1), 0x3c26adb6848022bbu},
        {"a clockwise circle", circle(2, 2, 0.3, false), 0xee85aeb3ea4763a8u},
        {"lines and an S curve",
         curves({0, 0}, {{{1, 0}}, {{2, 0}, {1.5, 1}, {2.5, 1}}, {{3.5, 1}, {3, 2}, {4, 2}}, {{4, 0}}},
                false),
         0x2ba0021a629c4e94u},
        {"a curve with a cusp", curves({0, 0}, {{{2, 1}, {0, 1}, {2, 0}}}, false), 0x4e4af73f8f3d7c4cu},
        {"a tight closed loop of curves",
         curves({0, 0}, {{{0.3, 0.4}, {-0.3, 0.4}, {0, 0}}, {{1, 0}}, {{1, -1}}}, true), 0x5d1b6e4885b52350u},
    };
    const double widths[] = {0.04, 0.25};
    const double miters[] = {4.0, 1.2};
    for (const Shape& shape : shapes) {
        uint64_t h = 14695981039346656037ull;
        for (const double width : widths)
            for (int join = 0; join <= 2; ++join)
                for (int cap = 0; cap <= 2; ++cap)
                    for (const double miter : miters)
                        for (const bool dashed : {false, true})
                            for (const bool weld : {false, true}) {
                                if (join != 1 && miter != miters[0])
                                    continue; // the limit is the miter join's alone
                                h = tevraltest::textDigest(
                                    outline(shape.path, Pen{width, join, cap, miter, dashed, weld}), h);
                            }
        EXPECT_EQ(h, shape.expected) << shape.what << ": 0x" << std::hex << h;
    }
}

// A pen of 0.02001 inch reaches 1000.5 grid units either side of lines along the axes: its
// outline's corners lie exactly halfway between grid points, which round away from zero, on both
// sides of the origin.
TEST(TOFStrokeOutline, HalfwayGridPointsKeepTheirOutlinesToTheBit)
{
    const HTOPath shapes[] = {
        polygon({{1.5, 1.5}, {2.125, 1.5}, {2.125, 2.0625}, {1.5, 2.0625}}, false),
        polygon({{-1.5, -1.5}, {-2.125, -1.5}, {-2.125, -2.0625}, {-1.5, -2.0625}}, false),
        polygon({{-0.25, 0.5}, {0.75, 0.5}, {0.75, -0.5}, {-0.25, -0.5}}, true),
    };
    uint64_t h = 14695981039346656037ull;
    for (const HTOPath& shape : shapes)
        for (int join = 0; join <= 2; ++join)
            for (int cap = 0; cap <= 2; ++cap)
                for (const bool weld : {false, true})
                    h = tevraltest::textDigest(outline(shape, Pen{0.02001, join, cap, 4.0, false, weld}), h);
    EXPECT_EQ(h, 0xac8e7327e3c2f871u) << "0x" << std::hex << h;
}

// Random paths of straight segments (most of them, as most of a sign's shapes are) and curves,
// open and closed, under random pens.
TEST(TOFStrokeOutline, RandomPathsKeepTheirOutlinesToTheBit)
{
    std::mt19937_64 random(20261215);
    auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
    uint64_t h = 14695981039346656037ull;
    for (int n = 0; n < 300; ++n) {
        const AFPoint start{unit() * 30, unit() * 20};
        const int count = 1 + static_cast<int>(random() % 6);
        const bool straight = random() % 4 != 0;
        std::vector<std::vector<AFPoint>> segments;
        AFPoint at = start;
        for (int k = 0; k < count; ++k) {
            const AFPoint end{at.x + (unit() - 0.5) * 2, at.y + (unit() - 0.5) * 2};
            if (straight || random() % 2)
                segments.push_back({end});
            else
                segments.push_back({{at.x + (unit() - 0.5) * 2, at.y + (unit() - 0.5) * 2},
                                    {end.x + (unit() - 0.5) * 2, end.y + (unit() - 0.5) * 2},
                                    end});
            at = end;
        }
        const bool closed = random() % 3 == 0;
        const Pen pen{0.01 + unit() * 0.2,
                      static_cast<int>(random() % 3),
                      static_cast<int>(random() % 3),
                      1.0 + unit() * 5,
                      random() % 5 == 0,
                      random() % 6 == 0};
        h = tevraltest::textDigest(outline(curves(start, segments, closed), pen), h);
    }
    EXPECT_EQ(h, 0xbd49a8311458e78du) << "0x" << std::hex << h;
}
