// The sample drawing the design host builds: one page of figures with pens, fills and colours of
// the document's tables.
#pragma once

#include "AFRect.h"

#include <functional>
#include <string>

class AOSDocument;

// The page, in inches (8 by 6, origin at the lower left corner).
AFRect vxSamplePageRect();

// Fills the document's first page and returns the number of figures placed (0 on failure). The
// document must be the active view's document, so that new pens and fills enter its tables.
int vxBuildSampleDrawing(AOSDocument& document, const std::function<void(const std::string&)>& log);

// One edit as a user makes it: a figure added to the first layer of the first page inside the
// page's transaction, which leaves one step in the document's undo history; the step is undone
// and redone. 1 when the history behaved (the figure left and came back), else 0.
int vxRunSampleEdit(AOSDocument& document, const std::function<void(const std::string&)>& log);
