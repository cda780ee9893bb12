/*
 * Feeds texts to ACalculator::Calculate and checks whether each is accepted, the number it yields
 * and the index of the unit after it. Units are matched against the symbol table in AUnits, so
 * AUnits::initialize comes first in these tests. Two tests change process-wide state, the numeric
 * locale and one symbol of that table, and put it back at their end.
 */
#include "vxutil/ACalculator.h"
#include "vxutil/AUnits.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{

// One row of the table. A unit of -1 is expected where no unit follows the number; -3 is the
// table's mark for a text that must be refused, and its value is then not compared.
struct Good {
    const char* text;
    double value;
    int unit;
};

TEST(Calculator, EvaluatesExpressionsWithUnits)
{
    AUnits::initialize();
    // Operators of equal rank group from the left: "2-3-4" is (2-3)-4 = -5 and "16/4/2" is
    // (16/4)/2 = 2.
    const Good cases[] = {
        {"10", 10, -1},
        {"  2.5 ", 2.5, -1},
        {".5", 0.5, -1},
        {"7.", 7, -1},
        {"1+2*3", 7, -1},
        {"(1+2)*3", 9, -1},
        {"10/4", 2.5, -1},
        {"2-3-4", -5, -1},
        {"16/4/2", 2, -1},
        {"-3", -3, -1},
        {"--3", 3, -1},
        {"2*-3", -6, -1},
        {"-(1+1)*2", -4, -1},
        {"1e3", 1000, -1},
        {"2.5E-1", 0.25, -1},
        {"10mm", 10, kUnitMillimeters},
        {"10 MM", 10, kUnitMillimeters},
        {"(2+3)*2 cm", 10, kUnitCentimeters},
        {"4.000e-04mm", 4e-4, kUnitMillimeters},
        {"3pt", 3, kUnitPoints},
        {"1m", 1, kUnitMeters},
        {"2'", 2, kUnitFeet},
        {"45\xC2\xB0", 45, kUnitDegrees},
        {"50%", 50, ACalculator::kPercent},
        {"50 % ", 50, ACalculator::kPercent},
        // Both inch kinds share the symbol; the last one wins.
        {"1\"", 1, kUnitDecimalInches},
        // An 'e' not followed by digits is no exponent.
        {"1e", 0, -3},
    };
    for (const Good& c : cases) {
        // No row expects -99, so a result left unwritten shows up as a mismatch.
        double value = -99;
        int unit = -99;
        const bool ok = ACalculator::Calculate(c.text, value, unit);
        if (c.unit == -3) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
    }
}

TEST(Calculator, RejectsBadSyntaxUnknownUnitsAndNonFiniteResults)
{
    AUnits::initialize();
    const char* bad[] = {"",   "   ",      "-",     "-abc", "abc", "12xyz", "1+",    "(1+2",    "1+2)",
                         "()", "*3",       "1..2",  "1,5",  "1/0", "0/0",   "1e999", "1e400*0", "mm",
                         "%",  "10 mm mm", "10%mm", "+3",   "1 2", "e5",    ". 5"};
    for (const char* text : bad) {
        // A refused text must leave both results as they were, hence the recognisable 42 and 7.
        double value = 42;
        int unit = 7;
        EXPECT_FALSE(ACalculator::Calculate(text, value, unit)) << text;
        EXPECT_EQ(value, 42) << text;
        EXPECT_EQ(unit, 7) << text;
    }
    double value = 0;
    int unit = 0;
    EXPECT_FALSE(ACalculator::Calculate(nullptr, value, unit));
    // Deep nesting fails instead of exhausting the stack.
    const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_FALSE(ACalculator::Calculate(deep.c_str(), value, unit));
    // "--3" is accepted above, so it is the depth that makes this fail.
    const std::string minuses = std::string(100000, '-') + "1";
    EXPECT_FALSE(ACalculator::Calculate(minuses.c_str(), value, unit));
    // Tiny magnitudes underflow to 0 rather than failing.
    ASSERT_TRUE(ACalculator::Calculate("1e-999", value, unit));
    EXPECT_EQ(value, 0.0);
}

TEST(Calculator, UsesThePointWhateverTheLocale)
{
    AUnits::initialize();
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    // Copied into a string because a later setlocale call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale gives null for a locale that is not installed; the first one present is used.
    for (const char* name : locales)
        if (std::setlocale(LC_NUMERIC, name))
            break;
    double value = 0;
    int unit = 0;
    EXPECT_TRUE(ACalculator::Calculate("2.5mm", value, unit));
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_FALSE(ACalculator::Calculate("2,5mm", value, unit));
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(Calculator, EmptySymbolsNeverMatchAndChangedTablesAreUsed)
{
    AUnits::initialize();
    EXPECT_EQ(ACalculator::MatchUnit(""), ACalculator::kNoUnit);
    EXPECT_EQ(ACalculator::MatchUnit("  "), ACalculator::kNoUnit);
    EXPECT_EQ(ACalculator::MatchUnit("Cm"), kUnitCentimeters);
    // The start of a symbol is not enough for a match.
    EXPECT_EQ(ACalculator::MatchUnit("c"), ACalculator::kNotAUnit);
    const char* saved = AUnits::s_UnitSymbols[9];
    AUnits::s_UnitSymbols[9] = "px";
    double value = 0;
    int unit = 0;
    EXPECT_TRUE(ACalculator::Calculate("3px", value, unit));
    EXPECT_EQ(unit, 9);
    AUnits::s_UnitSymbols[9] = saved;
}

} // namespace
