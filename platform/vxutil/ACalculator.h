// The calculator behind every numeric field: evaluates a typed expression with an optional unit.
// Numbers are written with '.' whatever the locale, optionally with C's exponent form ("4.000e-04");
// the operators are + - * / with the usual precedence, parentheses and unary minus. After the
// expression, separated by optional blanks, may follow one unit: a symbol of AUnits (compared
// without regard to ASCII case, over the whole remaining text; empty symbols never match) or '%'.
#pragma once

class ACalculator
{
  public:
    // The unit codes besides the indexes of AUnits.
    static constexpr int kNoUnit = -1;
    static constexpr int kPercent = -2;

    // Evaluates `text`; on success stores the value in `result` and the unit in `unit` (an AUnits
    // index, kPercent or kNoUnit) and returns true. Bad syntax, an unknown unit, a null text or a
    // result that is not finite return false and leave both outputs untouched.
    static bool Calculate(const char* text, double& result, int& unit);

    // The unit named by `rest` (leading and trailing blanks ignored): kNoUnit for an empty rest,
    // kPercent for "%", an AUnits index (the last one whose symbol matches), or -3 for text that
    // names no unit.
    static constexpr int kNotAUnit = -3;
    static int MatchUnit(const char* rest);

    // Reads one number at `text` in the calculator's syntax (digits with an optional '.' fraction
    // and C exponent; at least one digit). Returns the number of characters read, 0 when there is
    // no number there.
    static int ScanNumber(const char* text, double& value);
};
