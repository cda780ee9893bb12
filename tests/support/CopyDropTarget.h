// A window of another program, as a drop target that takes every drop as a copy and counts the
// drops: what a drag out of a view meets on a program that only copies.
#pragma once

#include "ui/dragdrop/DragDrop.h"

class CopyDropTarget : public COleDropTarget
{
  public:
    int drops = 0;
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    BOOL OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) override
    {
        ++drops;
        return TRUE;
    }
};
