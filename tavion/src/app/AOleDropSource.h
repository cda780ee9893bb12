// The drop source of the core's drags: the targets show their own feedback (a drag image with the
// cursor they choose), so the drag loop's default cursors appear only where the drop is refused
// or the target scrolls.
#pragma once

#include "ui/dragdrop/DragDrop.h"

class AOleDropSource : public COleDropSource
{
  public:
    // Handled (S_OK) for every effect but DROPEFFECT_NONE and DROPEFFECT_SCROLL alone; for those
    // the loop shows its default cursor.
    SCODE GiveFeedback(DROPEFFECT effect) override;
};
