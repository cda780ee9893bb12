// Decides which shared pens and fills a view shows; objects using a hidden item draw and hit
// without it.
#pragma once

class AReferItem;

class AViewFilter
{
  public:
    virtual ~AViewFilter() = default;
    // Whether objects using the item are shown; the base shows everything.
    virtual int isVisible(const AReferItem* item) const;
};
