/*
 * Turns mouse input into zooms of the active view. A press stores the start point, moves stretch a
 * rubber box from it, and the release either fits that box to the view or zooms by the stored step
 * about the release point. The pressed flag ties these calls together: without a press, moves and
 * releases are passed over and no box is drawn. The property page, the preference dialog and the
 * archive all change the step through one setter, which keeps it in range.
 */
#include "AZoomTool.h"

#include "ToolKit.h"
#include "ToolPage.h"
#include "tavion/app/ADocView.h"
#include "tavion/ui/ANumericText.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cmath>

using namespace vexto_tools;

const AString AZoomTool::s_name("AZoomTool");

namespace
{
constexpr int kStepField = 2001;
// Staying above 1 keeps a click a real zoom in, and its reciprocal a real zoom out.
constexpr double kMinStep = 1.1;
constexpr double kMaxStep = 16.0;
constexpr double kDefaultStep = 2.0;

// The step field of the page and of the preference dialog.
void exchangeStep(CDataExchange* dx, double& step)
{
    DDX_Pure_Double(dx, kStepField, step);
    DDV_MinMax_Pure_Double(dx, step, kMinStep, kMaxStep);
}
} // namespace

AZoomTool::AZoomTool()
{
    SetCommandID(kZoomToolCommand);
    SetIconID(kZoomToolCommand);
    SetMenuCaption(toolName(kZoomToolCommand));
    setRegular(1);
    addPage(new AToolPage(this, kZoomToolCommand,
                          [this](CDataExchange* dx) {
                              // The exchange works on a copy, so filling the fields leaves the
                              // tool's step alone; only a save hands it to setStep.
                              double step = m_step;
                              exchangeStep(dx, step);
                              if (dx->m_bSaveAndValidate)
                                  setStep(step);
                          }),
            0);
    setHasPrefDialog(1);
    // The step is kept in the preferences from one run to the next.
    setPersistent(1);
}

APreferenceDialog* AZoomTool::CreatePreferenceDialog(CWnd*)
{
    return new AToolPrefPage<double>(
        this, kZoomToolCommand, m_step, kDefaultStep,
        [](CDataExchange* dx, double& step) { exchangeStep(dx, step); },
        [this](const double& step) { setStep(step); });
}

int AZoomTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ATool::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_step;
    } else if (ar.GetTag(1)) {
        double step = m_step;
        ar.Tag(1) >> step;
        setStep(step);
    }
    ar.TagEnd();
    return ok ? 1 : 0;
}

void AZoomTool::setStep(double step)
{
    // Infinity and NaN leave the old step in place; finite values are clamped, so 20 becomes 16
    // and 0.5 becomes 1.1.
    if (std::isfinite(step))
        m_step = std::clamp(step, kMinStep, kMaxStep);
}

unsigned short AZoomTool::getCursorID(unsigned flags, const AFPoint&)
{
    return (flags & kShift) ? kZoomOutCursor : kZoomInCursor;
}

int AZoomTool::onButtonDown(unsigned, const AFPoint& point)
{
    m_pressed = true;
    m_start = m_end = point;
    return 1;
}

int AZoomTool::onMouseMove(unsigned, const AFPoint& point)
{
    if (!m_pressed)
        return 0;
    m_end = point;
    clearHandles();
    return 1;
}

int AZoomTool::onButtonUp(unsigned flags, const AFPoint& point)
{
    if (!m_pressed)
        return 0;
    // Cleared before the view is looked up, so the drag ends even when no view is active.
    m_pressed = false;
    m_end = point;
    clearHandles();
    ADocView* view = activeView();
    if (!view)
        return 0;
    const AFRect box = dragRect(m_start, m_end, false);
    CRect client;
    view->GetClientRect(&client);
    const AFPoint a = view->clientToDrawing(CPoint(client.left, client.top));
    const AFPoint b = view->clientToDrawing(CPoint(client.right, client.bottom));
    // The client corners can map to drawing points in either order, hence the absolute values.
    const double viewWidth = std::fabs(b.x - a.x), viewHeight = std::fabs(b.y - a.y);
    const double width = box.right - box.left, height = box.bottom - box.top;
    // A box smaller than a few pixels counts as a click.
    if ((flags & kDragged) && viewWidth > 0 && viewHeight > 0 && width > viewWidth / 100 &&
        height > viewHeight / 100) {
        // The smaller ratio keeps the whole box visible: a box 2 by 4 in a view 10 by 8 gives
        // min(5, 2) = 2. Both divisors are above zero, as each side has just passed the 1% test.
        const double factor = std::min(viewWidth / width, viewHeight / height);
        view->zoomArbitrary(factor, AFPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2), 1);
        return 1;
    }
    view->zoomArbitrary((flags & kShift) ? 1.0 / m_step : m_step, point, 1);
    return 1;
}

int AZoomTool::onToolAbort()
{
    m_pressed = false;
    clearHandles();
    return ATool::onToolAbort();
}

AFRect AZoomTool::drawHandles(ADevice* device)
{
    if (!m_pressed)
        return AFRect();
    AHairline line(device);
    line.rect(dragRect(m_start, m_end, false));
    return line.area();
}
