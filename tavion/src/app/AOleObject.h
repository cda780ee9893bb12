// An embedded OLE object in a drawing: a sub-drawing whose content another application serves.
#pragma once

#include "tavion/model/AFigure.h"

#include <cstdint>

class ADocument;

class AOleObject : public ASubDrawing
{
    VX_DECLARE_PERSISTENT(AOleObject)
  public:
    AOleObject() = default;
    // The copy made when a selection is cloned for another document (caller owns it).
    virtual AOleObject* duplicateSpecial(ADocument* target) const;
    // The OLE item number of the document's embedded item this object shows (0: none). It ties
    // the object to its item across saving and loading; a copy of the object holds no item.
    uint32_t getItemNumber() const { return m_itemNumber; }
    void setItemNumber(uint32_t number) { m_itemNumber = number; }
    // Tag 0 the sub-drawing block; tag 2 the item number (u32), written when there is one.
    int vextoSerialize(AArchive& ar) override;

  private:
    uint32_t m_itemNumber = 0;
};
