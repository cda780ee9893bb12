/*
 * Base filter that hides nothing: the item is not even examined.
 */
#include "tavion/app/AViewFilter.h"

int AViewFilter::isVisible(const AReferItem*) const
{
    return 1;
}
