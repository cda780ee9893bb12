/*
 * Turns stored numbers into field text in the units of the active document's ruler and reads
 * edited text back, for the data exchange of dialogs. Showing goes through displayFigure,
 * formatFigure and setWindowTextIfChanged; saving goes through saveFigure, which undoes the same
 * scaling, after which the field is rewritten in its normal form. The kind passed along picks the
 * scaling and the suffix. Range checks that take a kind compare the figures as shown, so the
 * bounds in their message match what the user sees in the field.
 */
#include "tavion/ui/ANumericText.h"

#include "framework/CWinApp.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ARulerInfo.h"
#include "ui/window/WinWindow.h"
#include "vxutil/ACalculator.h"
#include "vxutil/AUnits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

constexpr int kAngleUnit = kUnitDegrees;
// Longest text a field is read with; a longer one is not evaluated.
constexpr std::size_t kMaxFieldText = 256;
// Window texts are compared over at most this many characters.
constexpr int kMaxCompared = 255;

// Takes every char value, including negative ones, which the standard isspace must not be given.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends `value` in C's "%.*f", "%.*e" or "%.*g" form, independent of the locale.
void appendNumber(std::string& out, double value, std::chars_format format, int precision)
{
    // The longest "%.*f" of a double is 309 digits, sign, point and the digits asked for (at most
    // kMaxDigits: beyond them a double has nothing more to show).
    constexpr int kMaxDigits = 60;
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, format, std::clamp(precision, 0, kMaxDigits));
    // A failed conversion appends nothing, so the caller's text keeps what it had.
    if (result.ec == std::errc())
        out.append(buffer, result.ptr);
}

// Axis 0 is x and any other value is y. Zero means the axis is reversed, which makes toRuler and
// fromRuler flip the sign.
int axisDirection(const ANumericDisplay& d, int axis)
{
    return axis == 0 ? d.directionX : d.directionY;
}

double axisOrigin(const ANumericDisplay& d, int axis)
{
    return axis == 0 ? d.originX : d.originY;
}

} // namespace

// ---- the display ----

ANumericDisplay ANumericDisplay::fromRuler(const ARulerInfo* ruler)
{
    ANumericDisplay d;
    if (!ruler)
        return d;
    d.unit = ruler->getUnitType();
    d.hasRuler = true;
    d.originX = ruler->getOrigin().x;
    d.originY = ruler->getOrigin().y;
    d.directionX = ruler->isXPointRight();
    d.directionY = ruler->isYPointUp();
    return d;
}

// Read afresh on each call, so a change of the active document or its ruler takes effect with the
// next figure shown or saved.
ANumericDisplay ANumericDisplay::active()
{
    const ADocument* document = ADocView::GetActiveDocument();
    return fromRuler(document ? document->getRulerInfo() : nullptr);
}

double ANumericDisplay::factor() const
{
    return AUnits::factor(unit);
}

double ANumericDisplay::toRuler(int axis, double value) const
{
    if (!hasRuler)
        return value;
    // Scaling comes before the origin is taken off, so the origin counts in display units. With
    // factor 2.54 and origin 5, a stored 10 gives 25.4 - 5 = 20.4, or -20.4 on a reversed axis.
    const double r = value * factor() - axisOrigin(*this, axis);
    return axisDirection(*this, axis) ? r : -r;
}

double ANumericDisplay::fromRuler(int axis, double rulerValue) const
{
    if (!hasRuler)
        return rulerValue;
    // Undoes toRuler in the opposite order: sign, origin, scale. On the reversed axis above, -20.4
    // becomes (20.4 + 5) / 2.54 = 10. A change to one of the two needs its counterpart in the
    // other, or positions shift each time a field is saved.
    return ((axisDirection(*this, axis) ? rulerValue : -rulerValue) + axisOrigin(*this, axis)) / factor();
}

int getFigurePrecision(int unitType)
{
    switch (unitType) {
    case kUnitDecimalInches:
    case kUnitCentimeters:
        return 2;
    case kUnitMillimeters:
    case kUnitPoints:
        return 1;
    default:
        return 3;
    }
}

int getFigurePrecision()
{
    const ADocument* document = ADocView::GetActiveDocument();
    const ARulerInfo* ruler = document ? document->getRulerInfo() : nullptr;
    return ruler ? getFigurePrecision(ruler->getUnitType()) : 3;
}

// ---- texts and values ----

int MySimpleFloatParse(const char* text, double* value, int* unit)
{
    // On every failure the function returns 0 and leaves both outputs untouched. Either output
    // pointer may be null.
    if (!text)
        return 0;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    double number = 0;
    const int used = ACalculator::ScanNumber(p, number);
    if (used == 0)
        return 0;
    const int found = ACalculator::MatchUnit(p + used);
    // A number without a unit passes and reports kNoUnit through unit. A percentage is refused,
    // since there is no old value here for it to refer to.
    if (found == ACalculator::kNotAUnit || found == ACalculator::kPercent)
        return 0;
    if (value)
        *value = negative ? -number : number;
    if (unit)
        *unit = found;
    return 1;
}

// The scaling shared by formatting, relative percentages and range checks. Pure numbers and
// percentages pass unchanged, so a stored 50 is shown as 50%, not as 5000%.
double displayFigure(double value, int kind, const ANumericDisplay& display)
{
    switch (kind) {
    case kNumLength:
    case kNumScientificLength:
        return value * display.factor();
    case kNumAngle:
        return value * AUnits::factor(kAngleUnit);
    case kNumPositionX:
        return display.toRuler(0, value);
    case kNumPositionY:
        return display.toRuler(1, value);
    default:
        return value;
    }
}

void formatFigure(std::string& out, double value, int kind, int precision, const ANumericDisplay& display)
{
    out.clear();
    const double shown = displayFigure(value, kind, display);
    switch (kind) {
    case kNumLength:
    case kNumPositionX:
    case kNumPositionY:
        appendNumber(out, shown, std::chars_format::fixed, precision);
        out += AUnits::symbol(display.unit);
        return;
    case kNumScientificLength: {
        const double magnitude = std::fabs(shown);
        // Fixed notation would show such a length as zero. With precision 2 the limit is 0.01:
        // 0.004 comes out as 4.00e-03 instead of 0.00. A true zero is left out of the test and
        // stays 0.00.
        const bool tiny = magnitude > 0 && magnitude < std::pow(10.0, -precision);
        appendNumber(out, shown, tiny ? std::chars_format::scientific : std::chars_format::fixed, precision);
        out += AUnits::symbol(display.unit);
        return;
    }
    case kNumAngle:
        appendNumber(out, shown, std::chars_format::fixed, precision);
        out += AUnits::symbol(kAngleUnit);
        return;
    case kNumPercentage:
        appendNumber(out, shown, std::chars_format::fixed, precision);
        out += '%';
        return;
    default:
        appendNumber(out, shown, std::chars_format::fixed, precision);
        return;
    }
}

// Value is written only when kChanged is returned; after kKept or kFailed it still holds what the
// caller put there.
ANumericSave saveFigure(const char* text, double oldValue, int kind, const ANumericDisplay& display,
                        double& value)
{
    const char* p = text ? text : "";
    while (isBlank(*p))
        ++p;
    // Null, empty and blank text all end here, so text is known not to be null from this point on.
    if (*p == '\0')
        return ANumericSave::kKept;
    if (std::strlen(text) > kMaxFieldText)
        return ANumericSave::kFailed;
    double result = 0;
    int unit = ACalculator::kNoUnit;
    if (!ACalculator::Calculate(text, result, unit) || (kind == kNumPure && unit >= 0))
        return ANumericSave::kFailed;
    // A percentage refers to the old figure as shown, not as stored. If the field showed 10,
    // entering 50% gives 50 * 10 * 0.01 = 5. In a percentage field the number is taken as it
    // stands.
    if (unit == ACalculator::kPercent && kind != kNumPercentage)
        result = result * displayFigure(oldValue, kind, display) * 0.01;
    // The relative result above is already a display figure, so it gets the display unit just like
    // a number typed without one. This must follow the percentage step, which still needs the
    // original unit.
    if ((unit == ACalculator::kNoUnit || unit == ACalculator::kPercent) && kind != kNumPure)
        unit = display.unit;
    double converted = result;
    switch (kind) {
    case kNumLength:
    case kNumScientificLength:
        converted = result / AUnits::factor(unit);
        break;
    case kNumAngle:
        converted = result / AUnits::factor(kAngleUnit);
        break;
    case kNumPositionX:
    case kNumPositionY:
        // The ruler origin is in display units, so a figure typed in another unit is converted
        // before fromRuler adds the origin. With factor 1 for the typed unit and 2.54 for the
        // display, 3 becomes 7.62.
        if (unit != display.unit)
            result = result / AUnits::factor(unit) * display.factor();
        converted = display.fromRuler(kind == kNumPositionX ? 0 : 1, result);
        break;
    default:
        break;
    }
    // Catches infinities and NaN from the calculation as well as from the unit conversion.
    if (!std::isfinite(converted))
        return ANumericSave::kFailed;
    value = converted;
    return ANumericSave::kChanged;
}

bool checkFigureRange(double value, double minimum, double maximum, int kind, const ANumericDisplay& display,
                      double& shownMin, double& shownMax)
{
    // The marker for a field without a value lies outside any range test and passes.
    if (value == kNumNoValue)
        return true;
    double v = value;
    double lo = minimum;
    double hi = maximum;
    if (kind != kNumPure && kind != kNumPercentage) {
        v = displayFigure(value, kind, display);
        lo = displayFigure(minimum, kind, display);
        hi = displayFigure(maximum, kind, display);
        if (lo > hi) // a reversed axis
            std::swap(lo, hi);
        // A limit near DBL_MAX can overflow to infinity when scaled, and is brought back to a
        // finite bound. This has to come after the swap: on a reversed axis an unlimited minimum
        // turns into plus infinity and belongs on the upper side.
        if (!std::isfinite(lo))
            lo = -DBL_MAX;
        if (!std::isfinite(hi))
            hi = DBL_MAX;
    }
    if (lo <= v && v <= hi)
        return true;
    // The bounds are handed out only on failure, in display units and in ascending order.
    shownMin = lo;
    shownMax = hi;
    return false;
}

std::string formatRangeBound(double bound)
{
    std::string out;
    // An unlimited bound in fixed form would run to over 300 digits; the general form gives
    // 1.8e+308. An ordinary bound such as 12.5 is written 12.500.
    const bool fixed = bound > -1e12 && bound < 1e12;
    appendNumber(out, bound, fixed ? std::chars_format::fixed : std::chars_format::general, 3);
    return out;
}

// ---- windows and exchanges ----

void setWindowTextIfChanged(HWND window, const char* text)
{
    if (!window)
        return;
    char current[kMaxCompared + 1] = {};
    const int length = GetWindowText(window, current, sizeof current);
    const std::size_t wanted = std::strlen(text);
    if (length >= 0 && static_cast<std::size_t>(length) == wanted &&
        wanted <= static_cast<std::size_t>(kMaxCompared) && std::memcmp(current, text, wanted) == 0)
        return;
    SetWindowText(window, text);
}

void MyFormatFigure(HWND window, double value, int kind, int precision)
{
    std::string text;
    formatFigure(text, value, kind, precision, ANumericDisplay::active());
    setWindowTextIfChanged(window, text.c_str());
}

// Runs in both directions: m_bSaveAndValidate false fills the control, true reads it. oldValue is
// a copy, so it survives writing *value even when both come from the same variable.
void MyTextFloatFormat(CDataExchange* dx, int controlId, double* value, double oldValue, int kind,
                       int precision)
{
    HWND control = dx->PrepareEditCtrl(controlId);
    if (!dx->m_bSaveAndValidate) {
        if (*value == kNumNoValue)
            setWindowTextIfChanged(control, "");
        else
            MyFormatFigure(control, oldValue, kind, precision);
        return;
    }
    const int length = GetWindowTextLength(control);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    // The buffer has room for the terminator; the text is then cut to the count really copied, as
    // the length reported beforehand may be too large. A failed read counts as empty and keeps the
    // old value.
    text.resize(static_cast<std::size_t>(std::max(GetWindowText(control, text.data(), length + 1), 0)));
    const ANumericDisplay display = ANumericDisplay::active();
    double result = oldValue;
    switch (saveFigure(text.c_str(), oldValue, kind, display, result)) {
    case ANumericSave::kFailed:
        // Fail throws, so control does not run on into the next case and *value is left as it was.
        dx->Fail();
    case ANumericSave::kKept:
        *value = oldValue;
        // A blanked field gets its old figure back, unless there was no value to show, in which
        // case it stays blank.
        if (oldValue != kNumNoValue)
            MyFormatFigure(control, oldValue, kind, precision);
        return;
    case ANumericSave::kChanged:
        *value = result;
        // The entry is replaced by its result in display units, so a typed sum or foreign unit
        // disappears from the field. The stored result keeps the digits that the text rounds off.
        MyFormatFigure(control, result, kind, precision);
        return;
    }
}

namespace
{

// The framework's range message for real numbers with the two bounds, then the exchange fails.
[[noreturn]] void failRange(CDataExchange* dx, double minimum, double maximum)
{
    std::string text = AfxLoadResourceString(AFX_IDP_PARSE_REAL_RANGE).c_str();
    const std::string bounds[2] = {formatRangeBound(minimum), formatRangeBound(maximum)};
    const char* keys[2] = {"%1", "%2"};
    for (int i = 0; i < 2; ++i) {
        // Only the first occurrence of each key is replaced, and a key missing from the resource
        // string is passed over. The inserted numbers contain no percent sign, so the first
        // replacement cannot create a match for the second.
        const auto at = text.find(keys[i]);
        if (at != std::string::npos)
            text.replace(at, 2, bounds[i]);
    }
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION, AFX_IDP_PARSE_REAL_RANGE);
    // The exception thrown here is what makes the noreturn promise hold.
    dx->Fail();
}

// Belongs directly after the exchange of the same control, because Fail puts the focus on the
// control prepared last. While the dialog is being filled, an out-of-range value is accepted
// silently.
void checkRange(CDataExchange* dx, double value, double minimum, double maximum, int kind)
{
    double lo = 0;
    double hi = 0;
    if (checkFigureRange(value, minimum, maximum, kind, ANumericDisplay::active(), lo, hi) ||
        !dx->m_bSaveAndValidate)
        return;
    failRange(dx, lo, hi);
}

} // namespace

// Compares the raw value, without display scaling and without an exception for kNumNoValue. A NaN
// fails both comparisons and is reported as out of range.
void MyDDV_MinMaxDouble(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    if ((minimum <= value && value <= maximum) || !dx->m_bSaveAndValidate)
        return;
    failRange(dx, minimum, maximum);
}

// The value serves as target and as old value at once, so a blank field leaves it unchanged. The
// sibling exchanges below work alike and differ in kind and precision.
void DDX_Pure_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumPure, 3);
}

void DDX_Percentile_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumPercentage, 1);
}

void DDX_Length_Double(CDataExchange* dx, int controlId, double& value)
{
    // The precision follows the ruler's unit at the time of the call, for instance 2 decimals for
    // centimetres and 1 for millimetres.
    MyTextFloatFormat(dx, controlId, &value, value, kNumLength, getFigurePrecision());
}

void DDX_Scientific_Length_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumScientificLength, getFigurePrecision());
}

void DDX_Angle_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumAngle, 1);
}

void DDX_PositionX_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumPositionX, getFigurePrecision());
}

void DDX_PositionY_Double(CDataExchange* dx, int controlId, double& value)
{
    MyTextFloatFormat(dx, controlId, &value, value, kNumPositionY, getFigurePrecision());
}

void DDV_MinMax_Pure_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumPure);
}

void DDV_MinMax_Percentile_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumPercentage);
}

void DDV_MinMax_Length_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumLength);
}

void DDV_MinMax_Angle_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumAngle);
}

// Minimum and maximum are stored positions, not ruler readings. With factor 1, origin 0 and a
// reversed axis, the range 0 to 100 is tested and reported as -100 to 0.
void DDV_MinMax_PositionX_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumPositionX);
}

void DDV_MinMax_PositionY_Double(CDataExchange* dx, const double& value, double minimum, double maximum)
{
    checkRange(dx, value, minimum, maximum, kNumPositionY);
}
