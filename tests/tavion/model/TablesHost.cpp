/*
 * Gives the table tests a persistent figure whose box is the unit square under its matrix, and a
 * helper that spells out a list of layers as text to compare.
 */
#include "TablesHost.h"

VX_IMPLEMENT_PERSISTENT(TestBox)

TestBox::TestBox(const char* name, double x, double y)
{
    setName(name);
    AQuickMatrix m(1, 0, 0, 1, x, y);
    setMatrix(&m);
}

void TestBox::updateBoundingBox()
{
    AQuickMatrix m;
    getMatrix(&m);
    AFRect box = m.transformBoundingBox(AFRect(0, 0, 1, 1));
    setCachedBoxes(box, box);
    // Set only once the cached boxes are filled, since it declares them valid.
    m_flags |= OF_BBOX_VALID;
}

std::string layerNames(const AObList& layers)
{
    std::string names;
    for (POSITION pos = layers.GetHeadPosition(); pos;) {
        auto* layer = static_cast<ALayer*>(layers.GetNext(pos));
        if (!names.empty())
            names += ' ';
        names += layer->getLayerItem() ? layer->getLayerItem()->getItemName() : "?";
    }
    return names;
}
