// Settings of an engrave job. The record keeps no stored state: it writes and reads nothing and
// assignment copies nothing.
#pragma once

#include "vxutil/AString.h"

#include <cstdint>

class AArchive;

class AJobEngraveInfo
{
  public:
    AJobEngraveInfo() = default;
    AJobEngraveInfo(const AJobEngraveInfo&) {}
    AJobEngraveInfo& operator=(const AJobEngraveInfo&) { return *this; }
    ~AJobEngraveInfo() = default;

    uint8_t engraveData[92] = {};
    AString engraveText1;
    AString engraveText2;
};

AArchive& operator<<(AArchive& ar, const AJobEngraveInfo& info);
AArchive& operator>>(AArchive& ar, AJobEngraveInfo& info);
