// A map from 16-bit words to untyped pointers; see AMapCore.
#pragma once

#include "vxutil/AMapCore.h"

#include <cstdint>

class AMapWordToPtr : public AMapCore<uint16_t, uint16_t>
{
  public:
    using AMapCore::AMapCore;
};
