// A map from pointers to untyped pointers; see AMapCore.
#pragma once

#include "AMapCore.h"

class AMapPtrToPtr : public AMapCore<void*, void*> {
public:
    using AMapCore::AMapCore;
};
