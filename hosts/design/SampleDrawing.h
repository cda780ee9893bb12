// The sample drawing the design host builds: a master page with the substrate, grid and guide
// layers and a frame on the guide layer, and one page whose "Layer 1" holds curved figures, an
// editable path and a group, with colours, pens and fills of the document's reference tables (the standard
// library's items and a few of its own).
#pragma once

#include "vxutil/AFRect.h"

#include <functional>
#include <string>

class AObject;
class AOSDocument;

// The page, in inches (8 by 6, origin at the lower left corner).
AFRect vxSamplePageRect();

// Fills the document's master page and first page as one undoable edit, then groups two of the
// figures as a second one. Returns the number of figures placed on the page (0 on failure). The
// document must be the active view's document.
int vxBuildSampleDrawing(AOSDocument& document, const std::function<void(const std::string&)>& log);

// One edit as a user makes it: a figure added to the page inside the page's transaction, which
// leaves one step in the document's undo history; the step is undone and redone. 1 when the
// history behaved (the figure left and came back), else 0.
int vxRunSampleEdit(AOSDocument& document, const std::function<void(const std::string&)>& log);

// The editable path of the sample page (the object a point-edit tool would be showing), or null.
AObject* vxFindSampleEditPath(AOSDocument& document);
