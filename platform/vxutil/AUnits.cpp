/*
 * Looks up unit factors and symbols by unit number in writable tables that have constant copies
 * beside them. A change to a writable table affects every later lookup, and so the header's
 * conversions, until initialize copies the constants back.
 */
#include "vxutil/AUnits.h"

namespace
{
constexpr double kFactors[AUnits::kTableSize] = {
    1.0,        // inches
    1.0 / 12.0, // feet
    1.0,        // inches, decimal ticks
    25.4,       // millimetres
    2.54,       // centimetres
    0.0254,     // metres
    72.0,       // points
    1.0,        // degrees
    1.0,        1.0, 1.0, 1.0, 1.0,
};
const char* const kSymbols[AUnits::kTableSize] = {
    "\"", "'", "\"", "mm", "cm", "m", "pt", "\xC2\xB0", "", "", "", "", "",
};
} // namespace

// Starts with the same values as kFactors, so lookups work before initialize has run; 2 inches at
// index 3 give 2 * 25.4 = 50.8.
double AUnits::s_ConversionFactors[AUnits::kTableSize] = {
    1.0, 1.0 / 12.0, 1.0, 25.4, 2.54, 0.0254, 72.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
};
const char* AUnits::s_UnitSymbols[AUnits::kTableSize] = {
    "\"", "'", "\"", "mm", "cm", "m", "pt", "\xC2\xB0", "", "", "", "", "",
};

void AUnits::initialize()
{
    for (int i = 0; i < kTableSize; ++i) {
        s_ConversionFactors[i] = kFactors[i];
        s_UnitSymbols[i] = kSymbols[i];
    }
}

double AUnits::factor(int unit)
{
    if (unit < 0 || unit >= kTableSize)
        return 1.0;
    return s_ConversionFactors[unit];
}

const char* AUnits::symbol(int unit)
{
    if (unit < 0 || unit >= kTableSize)
        return "";
    return s_UnitSymbols[unit];
}
