// Numeric fields of dialogs, pages and readouts: values are shown in the unit of the active
// document's rulers and typed back as expressions with an optional unit (ACalculator). Internal
// values are lengths and positions in inches (positions in drawing coordinates, y up), angles in
// degrees, percentages and pure numbers as they are. The largest double marks "no value": such a
// field shows an empty text, and an empty field leaves it unchanged.
//
// The text-and-value core (ANumericDisplay, formatFigure, saveFigure, checkFigureRange) works
// without windows; the DDX_*_Double and DDV_MinMax_*_Double routines below are built on it and are
// exported for plug-ins and the host.
#pragma once

#include "framework/CDialog.h"

#include <cfloat>
#include <string>

class ARulerInfo;

// Kinds of numeric field.
enum ENumericKind : int {
    kNumPure = 1,             // "%.*f", 3 digits
    kNumLength = 2,           // value x factor, "%.*f" and the unit symbol
    kNumAngle = 3,            // value x factor of the angle unit, 1 digit, its symbol
    kNumPositionX = 4,        // ruler x value and the unit symbol
    kNumPositionY = 5,        // ruler y value and the unit symbol
    kNumPercentage = 6,       // "%.*f%%", 1 digit
    kNumScientificLength = 7, // as a length, exponent form below 10^-precision
};

inline constexpr double kNumNoValue = DBL_MAX;

// What a numeric field needs to know of the active document: its ruler's unit and, for positions,
// the ruler's origin (in ruler units) and axis directions (0: the axis is reversed).
struct ANumericDisplay {
    int unit = 0;
    bool hasRuler = false;
    double originX = 0;
    double originY = 0;
    int directionX = 1;
    int directionY = 1;

    // From a ruler; without one: inches, and positions shown as they are.
    static ANumericDisplay fromRuler(const ARulerInfo* ruler);
    // The ruler of the active view's document.
    static ANumericDisplay active();

    double factor() const;
    // Drawing coordinate <-> ruler value of an axis (0 x, 1 y). Without a ruler the value is
    // shown as it is.
    double toRuler(int axis, double value) const;
    double fromRuler(int axis, double rulerValue) const;
};

// Digits after the point for lengths in a unit: 2 for unit types 2 and 4, 1 for 3 and 6, else 3.
int getFigurePrecision(int unitType);
// The same for the active document (3 without one).
int getFigurePrecision();

// A number, blanks, then nothing or one unit symbol of AUnits (ASCII case ignored, the whole rest
// compared, empty symbols never match; the last matching symbol wins). Returns 1 and sets value
// and unit (-1 without one) when the text is such a number; 0 otherwise (no digits, or text after
// the number that is no unit), leaving both untouched.
int MySimpleFloatParse(const char* text, double* value, int* unit);

// The value a field of `kind` shows for an internal value.
double displayFigure(double value, int kind, const ANumericDisplay& display);
// Replaces `out` with the text a field of `kind` shows (the no-value marker is not special here).
void formatFigure(std::string& out, double value, int kind, int precision, const ANumericDisplay& display);

enum class ANumericSave {
    kChanged, // `value` holds the new internal value; re-format the field from it
    kKept,    // empty text: the value is kept; re-fill the field unless it is the no-value marker
    kFailed,  // not a number, a unit in a pure field, or a result out of the doubles
};
// Reads a field's text back into an internal value. `oldValue` is the value the field showed.
ANumericSave saveFigure(const char* text, double oldValue, int kind, const ANumericDisplay& display,
                        double& value);

// Range check in display units: value and bounds are converted as the field shows them (bounds
// that overflow become the extreme finite doubles, bounds of a reversed axis are put in order).
// Returns true when the value passes; otherwise fills the shown bounds. The no-value marker
// passes: it is no value.
bool checkFigureRange(double value, double minimum, double maximum, int kind, const ANumericDisplay& display,
                      double& shownMin, double& shownMax);
// A bound of the range message: "%.*f" strictly between -1e12 and 1e12, else "%.*g", 3 digits.
std::string formatRangeBound(double bound);

// Windows and exchanges.
// Sets a window's text only when it differs (over at most 255 characters), so that formatting a
// field sends no needless change notification.
void setWindowTextIfChanged(HWND window, const char* text);
void MyFormatFigure(HWND window, double value, int kind, int precision);
void MyTextFloatFormat(CDataExchange* dx, int controlId, double* value, double oldValue, int kind,
                       int precision);
// Range check of an exchange in display units; fails the exchange with the framework's range
// message only when it saves.
void MyDDV_MinMaxDouble(CDataExchange* dx, const double& value, double minimum, double maximum);

void DDX_Pure_Double(CDataExchange* dx, int controlId, double& value);
void DDX_Percentile_Double(CDataExchange* dx, int controlId, double& value);
void DDX_Length_Double(CDataExchange* dx, int controlId, double& value);
void DDX_Scientific_Length_Double(CDataExchange* dx, int controlId, double& value);
void DDX_Angle_Double(CDataExchange* dx, int controlId, double& value);
void DDX_PositionX_Double(CDataExchange* dx, int controlId, double& value);
void DDX_PositionY_Double(CDataExchange* dx, int controlId, double& value);

void DDV_MinMax_Pure_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
void DDV_MinMax_Percentile_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
void DDV_MinMax_Length_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
void DDV_MinMax_Angle_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
void DDV_MinMax_PositionX_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
void DDV_MinMax_PositionY_Double(CDataExchange* dx, const double& value, double minimum, double maximum);
