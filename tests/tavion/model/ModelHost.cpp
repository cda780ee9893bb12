#include "ModelHost.h"

VX_IMPLEMENT_PERSISTENT(BoxAttrib)
VX_IMPLEMENT_PERSISTENT(BoxFigure)

int BoxAttrib::deepCopy(const ARoot& src)
{
    if (!AAttrib::deepCopy(src))
        return 0;
    value = static_cast<const BoxAttrib&>(src).value;
    return 1;
}

void BoxFigure::updateBoundingBox()
{
    AQuickMatrix m;
    getMatrix(&m);
    AFRect box = m.transformBoundingBox(AFRect(0, 0, 1, 1));
    setCachedBoxes(box, box);
    m_flags |= OF_BBOX_VALID;
}

int BoxFigure::getAttributes(AAttrib* attrib) const
{
    auto* a = dynamic_cast<BoxAttrib*>(attrib);
    if (!a)
        return 0;
    a->value = value;
    return 1;
}

int BoxFigure::setAttributes(const AAttrib* attrib)
{
    auto* a = dynamic_cast<const BoxAttrib*>(attrib);
    if (!a)
        return 0;
    value = a->value;
    return 1;
}
