/*
 * Swaps the system cursor for an image-list drag image; hiding lowers the display count and
 * endImage raises it just once, so the count must stand at -1 by then for the cursor to reappear.
 */
#include "tavion/app/ADragFeedback.h"

#include "ui/controls/ImageList.h"
#include "ui/window/WinInput.h"

namespace dragfeedback
{

HCURSOR hideCursor()
{
    const HCURSOR saved = GetCursor();
    ShowCursor(FALSE);
    return saved;
}

void keepCursorHidden()
{
    if (ShowCursor(FALSE) < -1)
        ShowCursor(TRUE);
}

void restartImage(CImageList* list, HCURSOR cursor, CPoint hotspot, CPoint screen)
{
    if (!list)
        return;
    CImageList::EndDrag();
    // The previously merged cursor goes first, so that the new one lands at index 1.
    list->Remove(1);
    if (cursor)
        list->Add(cursor);
    list->BeginDrag(0, hotspot);
    list->SetDragCursorImage(1, CPoint(6, 0));
    CImageList::DragEnter(nullptr, screen);
}

void moveImage(CPoint screen)
{
    CImageList::DragMove(screen);
}

void endImage(HCURSOR saved)
{
    CImageList::EndDrag();
    SetCursor(saved);
    ShowCursor(TRUE);
}

} // namespace dragfeedback
