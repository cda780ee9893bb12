// An embedded OLE object in a drawing: a sub-drawing whose content another application serves.
#pragma once

#include "tavion/model/AFigure.h"

class ADocument;

class AOleObject : public ASubDrawing
{
    VX_DECLARE_PERSISTENT(AOleObject)
  public:
    AOleObject() = default;
    // The copy made when a selection is cloned for another document (caller owns it).
    virtual AOleObject* duplicateSpecial(ADocument* target) const;
    // Tag 0 the sub-drawing block.
    int vextoSerialize(AArchive& ar) override;
};
