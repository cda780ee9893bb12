#include "tevral/internal/HTOCurveFit.h"
#include "TevralTestShapes.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kTol = 0.0005;

// Points of a circle by its rational parametrisation (t the tangent of half the angle, in steps of
// 1 / steps from `from` to `to`): exact arithmetic only, the same in every build.
std::vector<AFPoint> arcPoints(const AFPoint& centre, double radius, int from, int to, int steps)
{
    std::vector<AFPoint> out;
    for (int k = from; k <= to; ++k) {
        const double t = static_cast<double>(k) / steps, d = 1 + t * t;
        out.push_back({centre.x + radius * (1 - t * t) / d, centre.y + radius * 2 * t / d});
    }
    return out;
}

std::string describe(const HTOPath& path)
{
    std::string out;
    tevraltest::describePath(path, out);
    return out;
}

} // namespace

// Long edges get inner points so that a fit across them is checked along them. An edge from
// corner to corner is a line whatever its length: it comes back as one line between exactly its
// corners, near the origin and far out.
TEST(CurveFit, AnEdgeFromCornerToCornerIsOneLineBetweenExactlyItsCorners)
{
    struct Case {
        const char* what;
        double offset;
        bool closed;
    };
    const Case cases[] = {
        {"closed, at the origin", 0, true},
        {"closed, a billion inches out", 1e9, true},
        {"closed, past where rounding stays far below the tolerance", 1e11, true},
        {"open, at the origin", 0, false},
        {"open, a billion inches out", 1e9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Edges of 3, 0.5 and 2 inches, 120, 20 and 80 times the longest edge taken whole.
        const AFPoint a(c.offset, c.offset), b(c.offset + 3, c.offset), d(c.offset + 3, c.offset + 0.5),
            e(c.offset + 1, c.offset + 0.5);
        const HTOPath path = htofit::fitPolyline({a, b, d, e}, c.closed, kTol);
        std::string expected;
        char text[200];
        std::snprintf(text, sizeof text, "start %a %a closed %d\n", a.x, a.y, c.closed ? 1 : 0);
        expected += text;
        for (const AFPoint& p : {b, d, e})
            expected += (std::snprintf(text, sizeof text, "L %a %a\n", p.x, p.y), text);
        if (c.closed)
            expected += (std::snprintf(text, sizeof text, "L %a %a\n", a.x, a.y), text);
        EXPECT_EQ(describe(path), expected);
    }
}

// Where long edges meet smooth points (a straight run into an arc) the fit still follows their
// inner points, and the fits of such shapes stay the curves they were: a tongue of two long edges
// into and out of a half circle, closed by an edge from corner to corner, and 800 random
// polylines of long edges and arcs, open and closed, to the last bit.
TEST(CurveFit, FitsNextToLongEdgesStayTheCurvesTheyWere)
{
    std::vector<AFPoint> tongue{{0, 0}};
    for (const AFPoint& p : arcPoints({1, 0.3}, 0.3, -18, 18, 18))
        tongue.push_back(p);
    tongue.push_back({0, 0.6});
    EXPECT_EQ(describe(htofit::fitPolyline(tongue, true, kTol)),
              "start 0x0p+0 0x0p+0 closed 1\n"
              "L 0x1.04628ed35099bp+0 0x1.0095aca4b56p-11\n"
              "C 0x1.3c4f4ce085638p+0 0x1.b51e00d3604a8p-7 0x1.5df83f0499fc5p+0 0x1.fc5897469d4c2p-3 "
              "0x1.43af38184282cp+0 0x1.c379891611d0ap-2\n"
              "C 0x1.3637955a3fc0cp+0 0x1.14480ae26244ep-1 0x1.1cae4ae046fdap+0 0x1.32889d434d4eap-1 "
              "0x1p+0 0x1.3333333333333p-1\n"
              "L 0x0p+0 0x1.3333333333333p-1\n"
              "L 0x0p+0 0x0p+0\n");

    std::mt19937_64 random(20261215);
    auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
    uint64_t h = 14695981039346656037ull;
    int segments = 0;
    for (int n = 0; n < 400; ++n) {
        std::vector<AFPoint> points{{unit() * 10, unit() * 10}};
        const int pieces = 2 + static_cast<int>(random() % 6);
        for (int p = 0; p < pieces; ++p) {
            const AFPoint at = points.back();
            if (random() % 2) {
                const double dx = (unit() - 0.5) * 3, dy = (unit() - 0.5) * 3;
                points.push_back({at.x + dx, at.y + dy});
            } else {
                // An arc about a centre one radius to the left, leaving upwards.
                const double r = 0.05 + unit() * 0.5;
                const int steps = 8 + static_cast<int>(random() % 40);
                for (const AFPoint& q : arcPoints({at.x - r, at.y}, r, 1, steps / 2, steps))
                    points.push_back(q);
            }
        }
        for (bool closed : {false, true}) {
            const HTOPath path = htofit::fitPolyline(points, closed, kTol);
            segments += path.getNumSegments();
            h = tevraltest::textDigest(describe(path), h);
        }
    }
    EXPECT_EQ(segments, 7061);
    EXPECT_EQ(h, 0x3ad62396bcf3c2d0u) << std::hex << h;
}
