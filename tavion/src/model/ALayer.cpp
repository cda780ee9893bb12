#include "ALayer.h"

#include "AArchive.h"

VX_IMPLEMENT_PERSISTENT(ALayer)

ALayer::ALayer() = default;

int ALayer::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AParent::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
