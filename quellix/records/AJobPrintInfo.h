// Settings of a print job: driver options, separations, label and RIP options.
#pragma once

#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/APrintLabel.h"
#include "quellix/records/ARipOpt.h"
#include "vxutil/AColor.h"
#include "vxutil/AString.h"

#include <cstdint>

class AArchive;

class AJobPrintInfo
{
  public:
    static constexpr uint16_t kVersion = 4;

    AJobPrintInfo();
    AJobPrintInfo(const AJobPrintInfo& other);
    // Copies every stored field, colorEntry, the label and the RIP options (deep); version becomes
    // 4. The run-time colours are not copied.
    AJobPrintInfo& operator=(const AJobPrintInfo& other);
    ~AJobPrintInfo();

    uint8_t driverOptions[256];
    char printText[64];
    double printValue1 = 0.0;
    double printValue2 = 0.0;
    int32_t printValue3 = 0;
    int32_t printValue4 = 0;
    uint16_t version = kVersion;
    uint16_t printWord1 = 0;
    uint16_t printWord2 = 0;
    int16_t separationMask = 0x7F8;
    int16_t printShort1 = 0;
    int16_t printShort2 = 0;
    int16_t printShort3 = 0;
    AString printString;
    AJobColorEntry colorEntry; // run-time, not stored
    AColor colors[8];          // run-time, neither copied nor stored
    APrintLabel label;
    ARipOpt ripOptions;
};

// Writes version 4. Reading takes the embedded RIP options in the layout of the stored version
// and the version-4 block only from version 4 on; afterwards version is 4. Every stored version
// reads: 0 by the same rules as the others (old screening in 12 slots, no colour mode), one above 4
// as version 4.
AArchive& operator<<(AArchive& ar, const AJobPrintInfo& info);
AArchive& operator>>(AArchive& ar, AJobPrintInfo& info);
