// An entry of a grid of samples (the fill bar, the list boxes of colours, pens and fills): it
// paints itself into its cell and may give a label and a tool-tip text. The solid fills of the
// model are such entries, and the user interface's item managers hand out entries of their own.
#pragma once

#include "vxutil/AString.h"

class CDC;
struct ARect;

class CFBItem
{
  public:
    virtual ~CFBItem() = default;
    // Paints the entry into `rect` (pixels of `dc`): the whole cell inside its frame.
    virtual void draw(CDC* dc, const ARect& rect) = 0;
    // The entry's label into `text`; non-zero when it has one.
    virtual int getItemString(AString& text) const
    {
        (void)text;
        return 0;
    }
    // The entry's tool-tip text into `text`; non-zero when it has one.
    virtual int getToolTipText(AString& text) const
    {
        (void)text;
        return 0;
    }
};
