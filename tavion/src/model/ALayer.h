// A layer of a database: the parent of the drawing objects of one layer definition.
#pragma once

#include "AParent.h"

class ALayer : public AParent {
    VX_DECLARE_PERSISTENT(ALayer)
public:
    ALayer();
    // Whether objects of the layer may be edited (a layer without definition may).
    virtual int IsLayerEditable() const { return 1; }
    // Tag 0 the parent block.
    int vextoSerialize(AArchive& ar) override;
};
