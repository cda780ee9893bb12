// Rasterising objects and selections into a new 24-bit bitmap.
#pragma once

#include "vxutil/AFRect.h"

class ABitmap;
class AObject;
class ASelection;

// Draws the object (or, when object is null, the selection) tile by tile into offscreen devices
// at resolution pixels per inch and returns the pixels as a new ABitmap of that resolution. The
// pixel box is floor(coordinate × resolution + 0.5) on each edge; with a selection each side must
// exceed 5 pixels (else message 2045 and null). Width and height grow to multiples of 4, the
// growth split between the two edges, and the bitmap is centred on box. Null when the bitmap
// cannot be made. With showProgress and more than 3 rows of tiles the process's progress reporter
// shows the rows; its cancel throws AUserException (everything made is freed).
ABitmap* ARasterize(AObject* object, ASelection* selection, const AFRect& box, double resolution,
                    unsigned flags, int showProgress);
