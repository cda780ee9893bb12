/*
 * Leaves the pointer to the target unless the effect is exactly none or scroll alone; copy
 * combined with scroll still returns S_OK.
 */
#include "tavion/app/AOleDropSource.h"

SCODE AOleDropSource::GiveFeedback(DROPEFFECT effect)
{
    if (effect == DROPEFFECT_NONE || effect == DROPEFFECT_SCROLL)
        return DRAGDROP_S_USEDEFAULTCURSORS;
    return S_OK;
}
