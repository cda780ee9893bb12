// The managers that hand out the items grid list boxes show (CFBItem). A grid knows nothing of
// what its cells hold: each item draws itself into its cell and may give a tool-tip text, and
// the manager says how many items there are and answers the grid's "Other..." button.
#pragma once

#include "tavion/model/CFBItem.h"
#include "ui/window/CGeometry.h"
#include "vxutil/AString.h"

class CDC;

// What a manager's default drawing may use (nothing yet).
struct FBDRAWINFO {
    int reserved = 0;
};

class CFBItemMgrBase
{
  public:
    virtual ~CFBItemMgrBase() = default;
    // The item at `index`, or null outside 0..getItemCount() - 1.
    virtual CFBItem* getItem(int index) = 0;
    virtual int getItemCount() = 0;
    // Paints the picture of "no item" into `rect`.
    virtual void drawDefault(CDC* dc, const RECT* rect, FBDRAWINFO* info) = 0;
    // Runs the "Other..." choice; the index of the item chosen, -1 for none.
    virtual int doOtherButton() = 0;
};
