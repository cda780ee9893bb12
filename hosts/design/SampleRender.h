// Rendering a page to a PNG file through an offscreen drawing device lent by the device manager.
#pragma once

#include "vxutil/AFRect.h"

#include <string>

class ADatabase;
class ADocView;
class AObject;

struct ASampleRenderResult {
    int width = 0;
    int height = 0;
    long inkedPixels = 0; // pixels that are not white
};

// Draws what `view` shows (its document's page with the page border and shadow, through the
// device manager's drawing of a view) over the `sheet` rectangle (inches) at `dpi` pixels per
// inch, and writes the sheet's pixels (no more: the lent device may be larger) to `path`. 1 on success;
// 0 with the reason in `error`. A `pointEdit` object is drawn again on top in point-edit mode with
// its points' handles, as the point-edit tool shows the object it edits.
int vxRenderPage(ADocView* view, const AFRect& sheet, double dpi, const std::string& path,
                 ASampleRenderResult& result, std::string& error, AObject* pointEdit = nullptr);
