/*
 * Makes, shows and hides the two readout windows and answers the tools' page requests. Menu
 * commands (run) and broadcast messages (listenMessage) both end in show(), which gets its window
 * from readout(), where a missing one is created. Whether a readout counts as shown is asked of
 * the window itself, so no separate flag can drift from it.
 */
#include "AHostReadouts.h"

#include "framework/FrameworkDefs.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/AObjReadout.h"
#include "tavion/ui/AToolReadout.h"
#include "ui/window/CCmdTarget.h"
#include "ui/window/WinWindow.h"

AHostReadouts::AHostReadouts(CWnd* frame) : m_frame(frame)
{
    if (AApplication* app = AApplication::getApp())
        app->attachListener(kChannelReadouts, this);
    // The tool readout follows the tools from the start, so that it holds the current tool's
    // pages when a tool asks to show them; it stays hidden until then.
    if (ABaseReadout* tool = readout(kToolReadoutCommand))
        tool->ShowWindow(SW_HIDE);
}

AHostReadouts::~AHostReadouts()
{
    if (AApplication* app = AApplication::getApp())
        app->detachListener(kChannelReadouts, this);
    // The windows are destroyed while their objects still exist; one never made or already
    // destroyed is skipped.
    for (std::unique_ptr<ABaseReadout>* each : {&m_tool, &m_fillStroke})
        if (*each && (*each)->IsWindow())
            (*each)->DestroyWindow();
}

ABaseReadout* AHostReadouts::readout(UINT id)
{
    // An id other than the tool readout's selects the fill/stroke readout, so callers filter ids
    // with isCommand first.
    std::unique_ptr<ABaseReadout>& held = id == kToolReadoutCommand ? m_tool : m_fillStroke;
    if (!held) {
        std::unique_ptr<ABaseReadout> made;
        if (id == kToolReadoutCommand)
            made = std::make_unique<AToolReadout>(m_frame);
        else
            made = std::make_unique<AObjReadout>(m_frame);
        // The object is kept only once its window exists. After a failure the slot stays empty and
        // the next call tries again.
        if (!made->CreateReadout(m_frame))
            return nullptr;
        held = std::move(made);
    }
    return held.get();
}

bool AHostReadouts::shown(UINT id) const
{
    const std::unique_ptr<ABaseReadout>& held = id == kToolReadoutCommand ? m_tool : m_fillStroke;
    return held && held->IsWindow() && held->IsWindowVisible();
}

void AHostReadouts::show(UINT id, bool on)
{
    // Hiding must not create a window: readout() is called for it only when the readout already
    // shows.
    ABaseReadout* shownReadout = on ? readout(id) : (shown(id) ? readout(id) : nullptr);
    if (!shownReadout)
        return;
    if (on)
        shownReadout->ShowWndFullSize();
    else
        shownReadout->ShowWindow(SW_HIDE);
}

void AHostReadouts::run(UINT id)
{
    show(id, !shown(id));
}

void AHostReadouts::update(UINT id, CCmdUI& state)
{
    state.Enable(TRUE);
    state.SetCheck(shown(id) ? 1 : 0);
}

long AHostReadouts::listenMessage(unsigned channel, unsigned message, long)
{
    if (channel == kChannelReadouts && message == kReadoutShowPage)
        show(kToolReadoutCommand, true);
    else if (channel == kChannelReadouts && message == kReadoutHidePage)
        show(kToolReadoutCommand, false);
    return 0;
}
