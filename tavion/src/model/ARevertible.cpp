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
    // Storing, the block is always the same, its field 0 holding the root's empty block: every
    // drawing object and shared item writes it, so it goes out as one value.
    if (ar.IsStoring()) {
        ar.blockOfEmptyBlock(0);
        return 1;
    }
    ar.TagStart();
    int ok = 1;
    if (ar.GetTag(0))
        ok = ARoot::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}
