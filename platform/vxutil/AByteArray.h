// A growable array of bytes.
#pragma once

#include "vxutil/AArrayCore.h"

#include <cstdint>

class AByteArray : public AArrayCore<uint8_t>
{
  public:
    using AArrayCore<uint8_t>::AArrayCore;
};
