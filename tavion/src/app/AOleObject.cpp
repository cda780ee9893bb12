#include "tavion/app/AOleObject.h"

#include "vxutil/AArchive.h"

VX_IMPLEMENT_PERSISTENT(AOleObject)

AOleObject* AOleObject::duplicateSpecial(ADocument*) const
{
    return dynamic_cast<AOleObject*>(duplicate());
}

int AOleObject::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ASubDrawing::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
