// A growable array of ARoot pointers (never deleted by the array).
#pragma once

#include "vxutil/AArrayCore.h"

class ARoot;

class AObArray : public AArrayCore<ARoot*>
{
  public:
    using AArrayCore<ARoot*>::AArrayCore;
};
