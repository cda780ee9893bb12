// A growable array of untyped pointers (never deleted by the array).
#pragma once

#include "vxutil/AArrayCore.h"

class APtrArray : public AArrayCore<void*>
{
  public:
    using AArrayCore<void*>::AArrayCore;
};
