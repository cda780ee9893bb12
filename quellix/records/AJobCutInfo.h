// Settings of a cut job (and of the cutting side of a print-and-cut job), with its colour list.
#pragma once

#include "vxutil/AColor.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstdint>
#include <vector>

class AArchive;

// One entry of a cut job's colour list. The colour is a run-time value and is not stored.
class AJobColorEntry
{
  public:
    AColor color;
    AString colorText1;
    AString colorText2;
};

class AJobCutInfo
{
  public:
    static constexpr uint16_t kVersion = 1;

    AJobCutInfo();
    AJobCutInfo(const AJobCutInfo& other);
    // Copies every field, the colour list (colours and texts) and the three lists.
    AJobCutInfo& operator=(const AJobCutInfo& other);
    ~AJobCutInfo();

    char cutData[512];
    char cutText[256];
    double cutValue1 = 0.01;
    double cutValue2 = 0.0;
    double cutValue3 = 0.0;
    double cutValue4 = 0.002;
    AString cutString1;
    AString cutString2;
    AStringArray cutList1;
    AStringArray cutList2;
    AStringArray cutList3;
    int16_t cutShort1 = 1;
    int16_t cutShort2 = 0;
    int16_t cutShort3 = 1;
    int16_t cutShort4 = 0;
    int16_t cutShort5 = 0;
    uint16_t version = kVersion;
    // The colour list; its length is the colour count the stream stores (at most 32767).
    std::vector<AJobColorEntry> colorEntries;

    int16_t colorCount() const { return static_cast<int16_t>(colorEntries.size()); }
};

// Version 1, no version branching. A stored colour count of 0 or less gives an empty list; the
// colours keep their defaults; the three lists are replaced, not appended to.
AArchive& operator<<(AArchive& ar, const AJobCutInfo& info);
AArchive& operator>>(AArchive& ar, AJobCutInfo& info);
