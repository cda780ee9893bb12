/*
 * Gives the test figure its box and its one revertible value, and writes a parent's children as a
 * string that tests can compare. The value travels between figure and snapshot through
 * getAttributes and setAttributes, which return 0 and change nothing when handed an attribute of
 * another class.
 */
#include "ModelHost.h"

#include "tavion/model/AGroup.h"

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

std::string childNames(const AParent& parent)
{
    std::string names;
    const AObList& list = parent.getChildrenList();
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        if (!names.empty())
            names += ' ';
        auto* object = static_cast<AObject*>(list.GetNext(pos));
        // The second cast keeps a layer from being expanded as a group. An unnamed box, then a
        // group holding x, gives "* (x)".
        if (auto* g = dynamic_cast<AGroup*>(object); g && !dynamic_cast<ALayer*>(object))
            names += "(" + childNames(*g) + ")";
        else
            names += object->getName().IsEmpty() ? std::string("*") : object->getName().str();
    }
    return names;
}
