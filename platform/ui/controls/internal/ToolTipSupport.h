// What the window and tool bar code share with the tooltip control.
#pragma once

#include "ui/window/WindowDefs.h"

#include <utility>
#include <vector>

namespace ui
{

// Whether EnableToolTips was called for the window.
bool toolTipsEnabled(HWND window);

namespace controls
{
// Hands a mouse message of a tool bar to its tooltip (made in `tips` on first use), whose tools
// are kept equal to the bar's buttons (command, rectangle).
void relayToolBarTips(HWND bar, HWND& tips, const std::vector<std::pair<UINT_PTR, RECT>>& buttons,
                      const MSG& m);
} // namespace controls

} // namespace ui
