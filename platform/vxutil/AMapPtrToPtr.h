// A map from pointers to untyped pointers; see AMapCore.
#pragma once

#include "vxutil/AMapCore.h"

class AMapPtrToPtr : public AMapCore<void*, void*>
{
  public:
    using AMapCore::AMapCore;
};
