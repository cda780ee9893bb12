// Matrices, rectangles, regions, units and colours.
#include "vxutil/AColor.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Checks matrices, rectangles, regions, units and colours against results small enough to work out
// by hand. Matrix tests mostly send a point through transform and compare where it lands, which
// also shows the order in which steps apply. Results that involve trigonometry or division are
// compared within kEps, while whole-number rectangles and matrices are compared exactly.
constexpr double kEps = 1e-12;
// Not constexpr, because standard C++ does not promise that std::acos can be evaluated at compile
// time.
const double kPi = std::acos(-1.0);

void expectNear(const AFPoint& p, double x, double y)
{
    EXPECT_NEAR(p.x, x, kEps);
    EXPECT_NEAR(p.y, y, kEps);
}

TEST(QuickMatrix, MapsPointsAsDocumented)
{
    // Six different primes, so that two swapped coefficients would change the result. The point
    // (1, 10) lands on (63, 86).
    const AQuickMatrix m(2, 3, 5, 7, 11, 13);
    // x' = a·x + c·y + tx, y' = b·x + d·y + ty
    expectNear(m.transform(AFPoint(1, 10)), 2 * 1 + 5 * 10 + 11, 3 * 1 + 7 * 10 + 13);
    EXPECT_TRUE(AQuickMatrix().isIdentity());
}

// In move * twice the point (1, 1) goes to (6, 1) and then (12, 2); the other way round it goes to
// (2, 2) and then (7, 2). The *= form adds its right operand as the later step.
TEST(QuickMatrix, ProductAppliesLeftOperandFirst)
{
    AQuickMatrix move(1, 0, 0, 1, 5, 0);
    AQuickMatrix twice(2, 0, 0, 2, 0, 0);
    expectNear((move * twice).transform(AFPoint(1, 1)), 12, 2);
    expectNear((twice * move).transform(AFPoint(1, 1)), 7, 2);
    AQuickMatrix m = move;
    m *= twice;
    EXPECT_EQ(m, move * twice);
}

TEST(QuickMatrix, InverseUndoesTheMapping)
{
    // The determinant is 2·3 - 1·(-1) = 7, so an inverse exists. The point (0.25, -8) maps to
    // (12.5, -28.75) and has to come back.
    const AQuickMatrix m(2, 1, -1, 3, 4, -5);
    AQuickMatrix inv;
    ASSERT_EQ(m.getInverse(inv), 1);
    AFPoint p = inv.transform(m.transform(AFPoint(0.25, -8)));
    expectNear(p, 0.25, -8);
    AQuickMatrix id = m * inv;
    EXPECT_NEAR(id.a, 1, kEps);
    EXPECT_NEAR(id.b, 0, kEps);
    EXPECT_NEAR(id.tx, 0, kEps);
    EXPECT_NEAR(id.ty, 0, kEps);
}

TEST(QuickMatrix, SingularAndZeroCasesReturnZeroAndChangeNothing)
{
    // The determinant is 1·4 - 2·2 = 0. The overload with an output reports 0 and leaves the nines
    // alone; the one without has no way to report failure and returns the identity.
    const AQuickMatrix singular(1, 2, 2, 4, 0, 0);
    AQuickMatrix out(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(singular.getInverse(out), 0);
    EXPECT_EQ(out, AQuickMatrix(9, 9, 9, 9, 9, 9));
    EXPECT_TRUE(singular.getInverse().isIdentity());

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AQuickMatrix m(1, 0, 0, 1, 3, 4);
    struct Case {
        const char* what;
        int result;
    };
    // The calls run here, in order and on the same m, while the table is being filled. One
    // comparison after the loop therefore shows that none of them changed it.
    const Case cases[] = {
        {"scale x by zero", m.scale(0, 1)},     {"scale y by zero", m.scale(1, 0)},
        {"scale by infinity", m.scale(inf, 1)}, {"rotate by NaN", m.rotate(nan)},
        {"shear by infinity", m.shear(inf)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_EQ(m, AQuickMatrix(1, 0, 0, 1, 3, 4));
}

TEST(QuickMatrix, ScaleRotateShearApplyAfterThePresentMapping)
{
    // The move comes first: (1, 1) goes to (2, 1), then scaling gives (4, 3). Scaling before the
    // move would give (3, 3).
    AQuickMatrix m(1, 0, 0, 1, 1, 0);
    ASSERT_EQ(m.scale(2, 3), 1);
    expectNear(m.transform(AFPoint(1, 1)), 4, 3);
    AQuickMatrix r;
    ASSERT_EQ(r.rotate(kPi / 2), 1); // counter-clockwise with y up
    expectNear(r.transform(AFPoint(1, 0)), 0, 1);
    AQuickMatrix s;
    ASSERT_EQ(s.shear(0.5), 1);
    expectNear(s.transform(AFPoint(0, 2)), 1, 2);
}

TEST(QuickMatrix, BoundingBoxAndWidth)
{
    AQuickMatrix r;
    r.rotate(kPi / 4);
    AFRect box = r.transformBoundingBox(AFRect(0, 0, 1, 1));
    // The unit square turned by 45 degrees has its corners at (0, 0), (h, h), (-h, h) and (0, 2h),
    // which gives the four sides of the box. Here top is the smaller y.
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(box.left, -h, kEps);
    EXPECT_NEAR(box.right, h, kEps);
    EXPECT_NEAR(box.top, 0, kEps);
    EXPECT_NEAR(box.bottom, 2 * h, kEps);
    // The negative scale turns the x range 0..1 into 0..-2. The box must come back with its sides
    // in order, so left is -2.
    AQuickMatrix mirror(-2, 0, 0, 1, 0, 0);
    AFRect b2(0, 0, 1, 1);
    mirror.transformBoundingBox(&b2);
    EXPECT_EQ(b2, AFRect(-2, 0, 0, 1));
    // The width grows by the square root of the determinant: √(2·8) = 4, and 4·1.5 = 6. The offset
    // plays no part, and a pure rotation keeps the width.
    EXPECT_DOUBLE_EQ(AQuickMatrix(2, 0, 0, 8, 5, 5).transformWidth(1.5), 6.0);
    EXPECT_DOUBLE_EQ(r.transformWidth(2), 2);
}

TEST(Rect, EmptinessAndUnion)
{
    EXPECT_TRUE(AFRect().isEmpty());
    EXPECT_FALSE(AFRect(0, 0, 1, 0).isEmpty()); // a horizontal line still has extent
    // A default rectangle adds nothing to a union. If it counted as a point at the origin, the
    // first union would give (0, 0, 2, 2).
    AFRect u;
    u.unionRect(AFRect(1, 1, 2, 2));
    EXPECT_EQ(u, AFRect(1, 1, 2, 2));
    u.unionRect(AFRect(-1, 0, 0, 5));
    EXPECT_EQ(u, AFRect(-1, 0, 2, 5));
    u.unionRect(AFRect());
    EXPECT_EQ(u, AFRect(-1, 0, 2, 5));
    AFRect n(3, 4, 1, 2);
    n.NormalizeRect();
    EXPECT_EQ(n, AFRect(1, 2, 3, 4));
}

TEST(Region, CombineBoundAndSimplify)
{
    AFRegion region;
    // a and b share the edge x = 1 and inner lies within a, so these three cover just (0, 0, 2,
    // 1). With far standing apart, simplifying leaves two rectangles and the same bounds.
    AFRect a(0, 0, 1, 1), b(1, 0, 2, 1), inner(0.2, 0.2, 0.5, 0.5), far(5, 5, 6, 7);
    EXPECT_EQ(region.combineRect(&a, AFRegion::RGN_OR), 1);
    region.combineRect(&b, AFRegion::RGN_OR);
    region.combineRect(&inner, AFRegion::RGN_OR);
    region.combineRect(&far, AFRegion::RGN_OR);
    EXPECT_EQ(region.getRegionRect(), AFRect(0, 0, 6, 7));
    region.simplifyRegion();
    ASSERT_EQ(region.getRectCount(), 2);
    EXPECT_EQ(region.getRegionRect(), AFRect(0, 0, 6, 7));
    EXPECT_TRUE(region.PtInRegion(AFPoint(1.5, 0.5)));
    // This point is inside the bounding rectangle but in neither part, so testing the bounds alone
    // would be wrong.
    EXPECT_FALSE(region.PtInRegion(AFPoint(3, 3)));

    AFRegion other;
    other.combineRegion(&region, AFRegion::RGN_COPY);
    EXPECT_EQ(other.getRects(), region.getRects());
    other.combineRect(&a, AFRegion::RGN_COPY);
    EXPECT_EQ(other.getRectCount(), 1);
    // RGN_XOR is refused with 0, whereas a combination that was carried out returned 1 above.
    EXPECT_EQ(other.combineRect(&a, AFRegion::RGN_XOR), 0);
    EXPECT_EQ(AFRegion().getRegionRect(), AFRect());
}

TEST(Units, FactorsAndSymbols)
{
    struct Case {
        int unit;
        // How many of the unit make one inch, so a foot is 1/12. An unknown unit gets 1 and an
        // empty symbol, and so counts as inches.
        double perInch;
        const char* symbol;
    };
    const Case cases[] = {
        {kUnitInches, 1.0, "\""},
        {kUnitFeet, 1.0 / 12, "'"},
        {kUnitMillimeters, 25.4, "mm"},
        {kUnitCentimeters, 2.54, "cm"},
        {kUnitMeters, 0.0254, "m"},
        {kUnitPoints, 72.0, "pt"},
        {-1, 1.0, ""},
    };
    AUnits::initialize();
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AUnits::factor(c.unit), c.perInch) << c.unit;
        EXPECT_STREQ(AUnits::symbol(c.unit), c.symbol) << c.unit;
    }
    EXPECT_NEAR(AUnits::toInches(AUnits::fromInches(3.5, kUnitMillimeters), kUnitMillimeters), 3.5, kEps);
}

TEST(Color, ColorRefLayout)
{
    AColor c(0x11, 0x22, 0x33);
    // Red is the lowest byte and blue the third: 0x11 + (0x22 << 8) + (0x33 << 16). Reading the
    // number as RRGGBB would swap red and blue.
    EXPECT_EQ(c.getColorRef(), 0x00332211u);
    EXPECT_EQ(AColor(0x00332211u).getRed(), 0x11);
    EXPECT_EQ(AColor(0x00332211u).getBlue(), 0x33);
}

} // namespace
