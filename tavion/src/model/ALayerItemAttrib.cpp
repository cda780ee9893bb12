/*
 * Copies an attribute snapshot: the base part goes first, and a source of another type fails
 * before the three fields change.
 */
#include "tavion/model/ALayerItemAttrib.h"

VX_IMPLEMENT_PERSISTENT(ALayerItemAttrib)

ALayerItemAttrib::ALayerItemAttrib() = default;
ALayerItemAttrib::~ALayerItemAttrib() = default;

int ALayerItemAttrib::deepCopy(const ARoot& src)
{
    if (!AAttrib::deepCopy(src))
        return 0;
    const auto* o = dynamic_cast<const ALayerItemAttrib*>(&src);
    if (!o)
        return 0;
    name = o->name;
    properties = o->properties;
    guard = o->guard;
    return 1;
}
