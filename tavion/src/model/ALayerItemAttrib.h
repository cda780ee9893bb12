// The attribute snapshot of a layer item: name, property bits, guard bits and (as the snapshot's
// one shared item) the layer colour. Property dialogs and undo steps carry it.
#pragma once

#include "tavion/model/AAttrib.h"
#include "vxutil/AObList.h"
#include "vxutil/AString.h"

#include <cstdint>

class ALayerItemAttrib : public AAttrib
{
    VX_DECLARE_PERSISTENT(ALayerItemAttrib)
  public:
    ALayerItemAttrib();
    ~ALayerItemAttrib() override;

    // The name is a string of any length (names may come from files).
    AString name;
    uint32_t properties = 0;
    uint32_t guard = 0;

    // Copies name, properties, guard and colour item.
    int deepCopy(const ARoot& src) override;
};
