/*
 * Checks the conversions between stored values and field text without creating a window.
 * formatFigure turns a stored value into text and saveFigure turns typed text back, both steered
 * by an ANumericDisplay that carries the unit and, for positions, the ruler. MySimpleFloatParse
 * and checkFigureRange are checked separately, as number-and-unit parsing and as bounds compared
 * in display units. Stored lengths and positions are in inches, so most expected values contain a
 * factor of 25.4 or 2.54. Tests that convert units call AUnits::initialize() first.
 */
#include "tavion/figures/ARulerInfo.h"
#include "tavion/ui/ANumericText.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Sets hasRuler so that the display counts as having a document, but fills in no origin or axis
// direction. The tests therefore use it only for kinds other than positions, which take their
// display from ANumericDisplay::fromRuler.
ANumericDisplay inUnit(int unit)
{
    ANumericDisplay d;
    d.unit = unit;
    d.hasRuler = true;
    return d;
}

// Returns formatFigure's output argument as a value, so that an expectation fits in one
// expression.
std::string shown(double value, int kind, int precision, const ANumericDisplay& d)
{
    std::string out;
    formatFigure(out, value, kind, precision, d);
    return out;
}

TEST(NumericText, FormatsEachKindInTheDisplayUnit)
{
    AUnits::initialize();
    const ANumericDisplay mm = inUnit(kUnitMillimeters);
    const ANumericDisplay in = inUnit(kUnitInches);
    struct Case {
        double value;
        int kind;
        int precision;
        ANumericDisplay display;
        const char* text;
    };
    // Lengths are scaled from inches, so 1.0 shows as 25.4mm, while pure numbers, angles and
    // percentages keep their value. 45.25 is exact in binary, and at one digit the tie goes to the
    // even digit, giving 45.2. The bytes C2 B0 are the degree sign in UTF-8.
    const Case cases[] = {
        {2.0, kNumPure, 3, mm, "2.000"},
        {1.0, kNumLength, 1, mm, "25.4mm"},
        {1.0, kNumLength, 3, in, "1.000\""},
        {45.25, kNumAngle, 1, mm, "45.2\xC2\xB0"},
        {12.5, kNumPercentage, 1, mm, "12.5%"},
        // Exponent form only for a non-zero display value below 10^-precision.
        {0.0004, kNumScientificLength, 3, in, "4.000e-04\""},
        {0.0, kNumScientificLength, 3, in, "0.000\""},
        {0.002, kNumScientificLength, 3, in, "0.002\""},
        {-0.0004, kNumScientificLength, 3, in, "-4.000e-04\""},
        {1e6, kNumPure, 3, mm, "1000000.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.value, c.kind, c.precision, c.display), c.text) << c.text;
    // The largest double in fixed form with many digits still fits.
    const std::string longest = shown(-DBL_MAX, kNumPure, 1000, mm);
    // A sign, the 309 integer digits of the largest double, the point and 60 decimals: the
    // requested precision of 1000 is cut to 60.
    EXPECT_EQ(longest.size(), 1u + 309u + 1u + 60u);
}

TEST(NumericText, PrecisionFollowsTheUnitAndIsThreeWithoutADocument)
{
    EXPECT_EQ(getFigurePrecision(kUnitInches), 3);
    EXPECT_EQ(getFigurePrecision(kUnitDecimalInches), 2);
    EXPECT_EQ(getFigurePrecision(kUnitCentimeters), 2);
    EXPECT_EQ(getFigurePrecision(kUnitMillimeters), 1);
    EXPECT_EQ(getFigurePrecision(kUnitPoints), 1);
    EXPECT_EQ(getFigurePrecision(kUnitMeters), 3);
    // A unit number that matches no unit gets the same three digits as a missing document.
    EXPECT_EQ(getFigurePrecision(-1), 3);
    EXPECT_EQ(getFigurePrecision(), 3); // no active view in these tests
    const ANumericDisplay none = ANumericDisplay::active();
    EXPECT_FALSE(none.hasRuler);
    EXPECT_EQ(none.unit, 0);
}

TEST(NumericText, SavesTypedTextsIntoInternalValues)
{
    AUnits::initialize();
    // A unit of factor 25.4 (millimetres) and inches.
    const ANumericDisplay mm = inUnit(kUnitMillimeters);
    const ANumericDisplay in = inUnit(kUnitInches);
    const ANumericDisplay none; // no document
    enum Outcome { changed, kept, failed };
    struct Case {
        const char* text;
        double oldValue;
        int kind;
        ANumericDisplay display;
        Outcome outcome;
        double value;
    };
    // A bare number is read in the display unit, and a typed unit overrides it: 2*(3+2) cm is 10
    // cm, stored as 10 / 2.54 inches. A percentage in a length field is taken of the old value, so
    // 2 mm at 50% becomes 1 mm, stored as 1 / 25.4. Blank text keeps the old value, while a
    // division by zero or an overflowing product such as 1e308*10 fails.
    const Case cases[] = {
        {"10", 0, kNumLength, mm, changed, 10 / 25.4},
        {"10mm", 0, kNumLength, in, changed, 10 / 25.4},
        {"1\"", 0, kNumLength, mm, changed, 1},
        {"2*(3+2) cm", 0, kNumLength, mm, changed, 10 / 2.54},
        {"4.000e-04mm", 0, kNumScientificLength, mm, changed, 4e-4 / 25.4},
        // 50% of a length field showing 2.000: 1.000 in the display unit.
        {"50%", 2.0, kNumLength, in, changed, 1.0},
        {"50%", 2.0 / 25.4, kNumLength, mm, changed, 1.0 / 25.4},
        // In a percentage field the same text stays 50.
        {"50%", 2.0, kNumPercentage, in, changed, 50},
        {"50", 2.0, kNumPercentage, mm, changed, 50},
        {"30", 0, kNumAngle, mm, changed, 30},
        {"3.5", 0, kNumPure, mm, changed, 3.5},
        {"3mm", 0, kNumPure, mm, failed, 0},
        {"", 3.0, kNumLength, mm, kept, 3.0},
        {"   ", kNumNoValue, kNumLength, mm, kept, kNumNoValue},
        {"-abc", 1, kNumLength, mm, failed, 0},
        {"-", 1, kNumLength, mm, failed, 0},
        {"12xyz", 1, kNumLength, mm, failed, 0},
        {"1/0", 1, kNumLength, mm, failed, 0},
        {"1e308*10", 1, kNumPure, mm, failed, 0},
        {"10", 0, kNumLength, none, changed, 10},
        {"10", 0, kNumPositionX, none, changed, 10},
    };
    for (const Case& c : cases) {
        // A marker that no case produces: finding it afterwards proves that saveFigure writes its
        // output only when it reports kChanged.
        double value = -77;
        const ANumericSave result = saveFigure(c.text, c.oldValue, c.kind, c.display, value);
        const Outcome outcome = result == ANumericSave::kChanged ? changed
                                : result == ANumericSave::kKept  ? kept
                                                                 : failed;
        EXPECT_EQ(outcome, c.outcome) << c.text;
        if (outcome == changed)
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -77) << c.text;
    }
    // The saved value shows again with the unit symbol.
    double value = 0;
    ASSERT_EQ(saveFigure("10", 0, kNumLength, mm, value), ANumericSave::kChanged);
    EXPECT_EQ(shown(value, kNumLength, 1, mm), "10.0mm");
}

TEST(NumericText, PositionsGoThroughTheRuler)
{
    AUnits::initialize();
    // Millimetres, origin (10, 20) mm, x to the right, y reversed (pointing down).
    const ARulerInfo ruler(kUnitMillimeters, AFPoint(10, 20), 1, 0, 10, 10, 0);
    const ANumericDisplay d = ANumericDisplay::fromRuler(&ruler);
    // One inch is 25.4 mm. Less the origin of 10, x shows 15.4; less the origin of 20, y is 5.4
    // and the reversed axis makes it -5.4.
    EXPECT_EQ(shown(1.0, kNumPositionX, 1, d), "15.4mm");
    EXPECT_EQ(shown(1.0, kNumPositionY, 1, d), "-5.4mm");
    double value = 0;
    ASSERT_EQ(saveFigure("15.4", 0, kNumPositionX, d, value), ANumericSave::kChanged);
    EXPECT_DOUBLE_EQ(value, 1.0);
    ASSERT_EQ(saveFigure("-5.4", 0, kNumPositionY, d, value), ANumericSave::kChanged);
    EXPECT_DOUBLE_EQ(value, 1.0);
    // A typed unit is first converted into the display unit: 1" is 25.4 mm on the ruler.
    ASSERT_EQ(saveFigure("1\"", 0, kNumPositionX, d, value), ANumericSave::kChanged);
    // The typed inch becomes 25.4 on the ruler, the origin adds 10, and 35.4 mm is divided by 25.4
    // to get back to inches.
    EXPECT_DOUBLE_EQ(value, (25.4 + 10) / 25.4);
}

TEST(NumericText, SimpleParseNeedsDigitsAndAWholeUnit)
{
    AUnits::initialize();
    struct Case {
        const char* text;
        int ok;
        double value;
        int unit;
    };
    // Unit names match in either case and may have spaces around them, and -1 reports that no unit
    // was typed. A percent sign is refused here, although saveFigure accepts it.
    const Case cases[] = {
        {"12", 1, 12, -1},      {"  -0", 1, 0, -1},     {"-0mm", 1, 0, kUnitMillimeters},
        {"2.5 CM ", 1, 2.5, 4}, {"1e-3pt", 1, 1e-3, 6}, {"0", 1, 0, -1},
        {"abc", 0, 0, 0},       {"-abc", 0, 0, 0},      {"-", 0, 0, 0},
        {"12xyz", 0, 0, 0},     {"12%", 0, 0, 0},       {"", 0, 0, 0},
        {".", 0, 0, 0},         {"1 2", 0, 0, 0},
    };
    for (const Case& c : cases) {
        double value = -5;
        int unit = -5;
        EXPECT_EQ(MySimpleFloatParse(c.text, &value, &unit), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
            EXPECT_EQ(unit, c.unit) << c.text;
        } else {
            // A refused text must leave the caller's value as it was; the unit is checked only
            // after a successful parse.
            EXPECT_EQ(value, -5) << c.text;
        }
    }
}

TEST(NumericText, RangeChecksInDisplayUnits)
{
    AUnits::initialize();
    const ANumericDisplay mm = inUnit(kUnitMillimeters);
    double lo = 0;
    double hi = 0;
    EXPECT_TRUE(checkFigureRange(1.0, 0, 2, kNumLength, mm, lo, hi));
    EXPECT_FALSE(checkFigureRange(3.0, 0, 2, kNumLength, mm, lo, hi));
    EXPECT_DOUBLE_EQ(lo, 0);
    // The bounds come back converted for use in a message: 2 inches is 50.8 mm.
    EXPECT_DOUBLE_EQ(hi, 50.8);
    // A maximum that overflows in the display unit becomes the largest double.
    EXPECT_FALSE(checkFigureRange(-1.0, 0, DBL_MAX, kNumLength, mm, lo, hi));
    EXPECT_EQ(hi, DBL_MAX);
    // Pure numbers and percentages are compared as they are.
    EXPECT_FALSE(checkFigureRange(101, 0, 100, kNumPercentage, mm, lo, hi));
    EXPECT_EQ(hi, 100);
    // The no-value marker is no value: it passes.
    EXPECT_TRUE(checkFigureRange(kNumNoValue, 0, 2, kNumLength, mm, lo, hi));

    // A reversed axis: the converted bounds are put in order, so values inside still pass.
    const ARulerInfo ruler(kUnitInches, AFPoint(0, 0), 1, 0, 1, 1, 0);
    const ANumericDisplay reversed = ANumericDisplay::fromRuler(&ruler);
    EXPECT_TRUE(checkFigureRange(1.0, 0, 2, kNumPositionY, reversed, lo, hi));
    EXPECT_FALSE(checkFigureRange(3.0, 0, 2, kNumPositionY, reversed, lo, hi));
    // With y reversed, the bounds 0 and 2 become 0 and -2 and are swapped to -2 and 0. The value 1
    // turns into -1 and lies inside, while 3 turns into -3 and falls below the lower bound.
    EXPECT_DOUBLE_EQ(lo, -2);
    EXPECT_DOUBLE_EQ(hi, 0);
    // Without ruler information positions are compared as they are.
    const ANumericDisplay none;
    EXPECT_TRUE(checkFigureRange(1.0, 0, 2, kNumPositionX, none, lo, hi));
    EXPECT_FALSE(checkFigureRange(-1.0, 0, 2, kNumPositionX, none, lo, hi));

    // Bounds of the message: fixed strictly inside +-1e12, "%.*g" outside.
    EXPECT_EQ(formatRangeBound(0), "0.000");
    EXPECT_EQ(formatRangeBound(1e15), "1e+15");
    // Exactly at the limit, so it already takes the exponent form.
    EXPECT_EQ(formatRangeBound(-1e12), "-1e+12");
    EXPECT_EQ(formatRangeBound(123456.5), "123456.500");
    // Two significant digits round 1.797e308 up to 1.8e+308; for 1e15 the same format drops the
    // trailing zero.
    EXPECT_EQ(formatRangeBound(DBL_MAX), "1.8e+308");
}

} // namespace
