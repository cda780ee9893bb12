// The drag image that drop targets (the view, the widgets' drop managers) show at the pointer in
// place of the system cursor: the source's image with the cursor the target chose merged in.
#pragma once

#include "ui/window/CGeometry.h"
#include "ui/window/WindowDefs.h"

class CImageList;

namespace dragfeedback
{

// Hides the system cursor as a drag with an image enters; returns the cursor to put back.
HCURSOR hideCursor();
// Keeps the system cursor hidden once (a hide count below -1 is brought back to -1).
void keepCursorHidden();
// Shows `cursor` with the drag image from now: the image drag restarts with the cursor as image 1
// of the list (merged at (6, 0) onto image 0, whose hot spot is `hotspot`), entered on the screen
// at `screen`.
void restartImage(CImageList* list, HCURSOR cursor, CPoint hotspot, CPoint screen);
// Moves the drag image to a screen point.
void moveImage(CPoint screen);
// Ends the image drag, puts the saved cursor back and shows it.
void endImage(HCURSOR saved);

} // namespace dragfeedback
