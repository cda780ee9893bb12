// Device settings of a cutter setup (and of the cutting side of a print-and-cut setup).
#pragma once

#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstdint>

class AArchive;

class ACutterRec
{
  public:
    static constexpr uint16_t kVersion = 3;

    ACutterRec();
    ACutterRec(const ACutterRec& other);
    // Copies every field, but cutterValue6 and cutterValue7 only from a source above version 2.
    ACutterRec& operator=(const ACutterRec& other);
    ~ACutterRec();

    char cutterData[256];
    double cutterValue1 = 0.0;
    double cutterValue2 = 0.0;
    double cutterValue3 = 0.0;
    double cutterValue4 = 0.001;
    double cutterValue5 = 0.02;
    AString cutterText1;
    AStringArray cutterList1;
    AStringArray cutterList2;
    AStringArray cutterList3;
    AString cutterText2;
    AString cutterText3;
    int16_t cutterShort1 = 2;
    int16_t cutterShort2 = 1;
    int16_t cutterShort3 = 0;
    uint16_t cutterWord = 0;
    uint16_t version = kVersion;
    int16_t cutterShort4 = 1;
    int32_t cutterValue6 = 1;
    int32_t cutterValue7 = 198;
};

// Writes version 3 and all three parts. Reading keeps the stored version, takes the lists from
// version 2 on and the two values from version 3 on; the lists are replaced, not appended to.
// A stored version of 0 reads as version 1; one above 3 reads every part this build knows.
AArchive& operator<<(AArchive& ar, const ACutterRec& rec);
AArchive& operator>>(AArchive& ar, ACutterRec& rec);
