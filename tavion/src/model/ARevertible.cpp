#include "tavion/model/ARevertible.h"

#include "vxutil/AArchive.h"

VX_IMPLEMENT_CLASSNAME(ARevertible)

int ARevertible::getAttributes(AAttrib*) const
{
    return 0;
}

int ARevertible::setAttributes(const AAttrib*)
{
    return 0;
}

AAttrib* ARevertible::createAttrib() const
{
    return nullptr;
}

int ARevertible::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = 1;
    if (ar.IsStoring() || ar.GetTag(0))
        ok = ARoot::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
