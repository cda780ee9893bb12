/*
 * Turns the arrow clicks of an up-down control into new text for its buddy edit, which stays the
 * store of the value: a step reads the text, computes the next number and writes it back through
 * commitBuddyText. The reflected UDN_DELTAPOS reaches the virtual OnDeltapos through
 * OnChildNotify, so the measurement control replaces just the arithmetic. Around the steps, a
 * press opens a change on the page's tool, and whichever comes first of release, capture loss or
 * destruction closes it.
 */
#include "tavion/ui/ASpinButtonCtrl.h"

#include "tavion/ui/ANumericText.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AUnits.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr int kMaxBuddyText = 255;

std::string buddyText(HWND buddy)
{
    char text[kMaxBuddyText + 1] = {};
    GetWindowText(buddy, text, sizeof text);
    return text;
}

} // namespace

ASpinStep stepSpinValue(const char* text, int delta, double increment, double minimum, double maximum)
{
    ASpinStep step;
    double value = 0;
    int unit = -1;
    if (!MySimpleFloatParse(text, &value, &unit))
        return step;
    // The bounds are scaled into the unit of the text before the clamp: with a factor of 0.5,
    // bounds of 0 and 100 become 0 and 50.
    double lower = minimum;
    double upper = maximum;
    if (unit >= 0) {
        lower *= AUnits::factor(unit);
        upper *= AUnits::factor(unit);
    }
    // A typed value outside the bounds is pulled in by any step: 500 with an upper bound of 100
    // becomes 100 even on a downward click.
    double next = delta * increment + value;
    if (next < lower)
        next = lower;
    if (next > upper)
        next = upper;
    step.unit = unit;
    if (!std::isfinite(next)) // a step beyond the doubles changes nothing
        next = value;
    step.parsed = true;
    step.value = next;
    step.changed = next != value;
    return step;
}

std::string formatSpinValue(double value, int unit)
{
    // Enough for the largest double: 309 digits, a sign, the point and three decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    std::string out(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (unit >= 0)
        out += AUnits::symbol(unit);
    return out;
}

// ---- ASpinButtonCtrl ----

IMPLEMENT_DYNAMIC(ASpinButtonCtrl, CSpinButtonCtrl)

BEGIN_MESSAGE_MAP(ASpinButtonCtrl, CSpinButtonCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
ON_WM_DESTROY()
END_MESSAGE_MAP()

ASpinButtonCtrl::~ASpinButtonCtrl()
{
    closeChange();
}

ATool* ASpinButtonCtrl::getTool() const
{
    // FromHandlePermanent gives null for a window that has no object yet, and such a parent is
    // passed over.
    for (HWND w = m_hWnd ? ::GetParent(m_hWnd) : nullptr; w; w = ::GetParent(w))
        if (auto* page = dynamic_cast<APropertyPage*>(CWnd::FromHandlePermanent(w)))
            return page->getTool();
    return nullptr;
}

void ASpinButtonCtrl::closeChange()
{
    // The field is cleared before the call, so that a capture loss or destruction during
    // postChangeObject cannot end the same change twice.
    ATool* tool = m_changeTool;
    m_changeTool = nullptr;
    if (tool)
        tool->postChangeObject(nullptr, ATool::eTransEnd, ATool::eRepeatDirty);
}

void ASpinButtonCtrl::OnLButtonDown(UINT, CPoint)
{
    // A change that is still open is kept: a second preChangeObject would have no matching end.
    if (m_objectChanged && !m_changeTool)
        if (ATool* tool = getTool()) {
            tool->preChangeObject(0, nullptr);
            m_changeTool = tool;
        }
    Default();
}

void ASpinButtonCtrl::OnLButtonUp(UINT, CPoint)
{
    // Default() may release the capture and so run OnCaptureChanged first; closeChange then finds
    // nothing open.
    Default();
    closeChange();
}

void ASpinButtonCtrl::OnCaptureChanged(CWnd*)
{
    Default();
    closeChange();
}

void ASpinButtonCtrl::OnDestroy()
{
    closeChange();
    Default();
}

BOOL ASpinButtonCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY && lParam && reinterpret_cast<NMHDR*>(lParam)->code == UDN_DELTAPOS) {
        LRESULT answer = 0;
        const int handled = OnDeltapos(reinterpret_cast<NMUPDOWN*>(lParam), &answer);
        if (result)
            *result = answer;
        return handled ? TRUE : FALSE;
    }
    return CSpinButtonCtrl::OnChildNotify(message, wParam, lParam, result);
}

// The focus messages go straight to the edit and the real keyboard focus does not move.
void ASpinButtonCtrl::commitBuddyText(HWND buddy, const char* text)
{
    ::SetWindowText(buddy, text);
    ::SendMessage(buddy, WM_KILLFOCUS, 0, 0);
    ::SendMessage(buddy, WM_SETFOCUS, 0, 0);
}

// Text that does not start with a number counts as 0, and what follows the digits is dropped: "12
// mm" with a delta of 1 becomes "13".
int ASpinButtonCtrl::OnDeltapos(NMUPDOWN* notice, LRESULT* result)
{
    *result = 0;
    HWND buddy = reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY, 0, 0));
    if (!buddy)
        return FALSE;
    // Read within the int range, so that adding the delta cannot overflow.
    const long long n =
        std::clamp<long long>(std::strtoll(buddyText(buddy).c_str(), nullptr, 10), INT_MIN, INT_MAX);
    int lower = 0;
    int upper = 0;
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
    // std::clamp needs its low end first, but an up-down range may be set reversed, hence min and
    // max.
    const long long next = std::clamp(n + notice->iDelta, static_cast<long long>(std::min(lower, upper)),
                                      static_cast<long long>(std::max(lower, upper)));
    if (next == n)
        return FALSE;
    commitBuddyText(buddy, std::to_string(next).c_str());
    return TRUE;
}

// ---- AFSpinButtonCtrl ----

IMPLEMENT_DYNAMIC(AFSpinButtonCtrl, ASpinButtonCtrl)

void AFSpinButtonCtrl::fSetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    SendMessage(UDM_SETRANGE32, 0, 100);
}

void AFSpinButtonCtrl::fGetRange(double& minimum, double& maximum) const
{
    minimum = m_minimum;
    maximum = m_maximum;
}

int AFSpinButtonCtrl::OnDeltapos(NMUPDOWN* notice, LRESULT* result)
{
    HWND buddy = reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY, 0, 0));
    const ASpinStep step = stepSpinValue(buddy ? buddyText(buddy).c_str() : "", notice->iDelta, m_increment,
                                         m_minimum, m_maximum);
    if (!step.parsed) {
        *result = 1; // refused
        return FALSE;
    }
    // A step that a bound absorbs leaves the text as typed, without rounding it to three decimals
    // or committing it.
    if (step.changed)
        commitBuddyText(buddy, formatSpinValue(step.value, step.unit).c_str());
    *result = 0;
    return step.changed ? TRUE : FALSE;
}
