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
    if (ar.IsStoring()) {
        if (m_itemNumber)
            ar.Tag(2) << m_itemNumber;
    } else if (ar.GetTag(2)) {
        ar.Tag(2) >> m_itemNumber;
    }
    ar.TagEnd();
    return ok;
}
