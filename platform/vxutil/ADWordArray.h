// A growable array of 32-bit words.
#pragma once

#include "vxutil/AArrayCore.h"

#include <cstdint>

class ADWordArray : public AArrayCore<uint32_t>
{
  public:
    using AArrayCore<uint32_t>::AArrayCore;
};
