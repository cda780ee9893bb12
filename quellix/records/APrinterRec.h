// Device settings of a printer setup, with its label and RIP options.
#pragma once

#include "quellix/records/APrintLabel.h"
#include "quellix/records/ARipOpt.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstdint>

class AArchive;

class APrinterRec
{
  public:
    static constexpr uint16_t kVersion = 4;

    APrinterRec();
    APrinterRec(const APrinterRec& other);
    // Copies every field, the label and the RIP options (deep); version becomes 4.
    APrinterRec& operator=(const APrinterRec& other);
    ~APrinterRec();

    uint8_t driverOptions[256];
    double printerValue1 = 0.0;
    double printerValue2 = 0.0;
    double printerValue3 = 0.0;
    double printerValue4 = 0.0;
    double printerValue5 = 0.0;
    double printerValue6 = 0.0;
    double printerValue7 = 0.0;
    double printerValue8 = 0.0;
    double resolutionV = 0.0;
    double printerValue10 = 0.0;
    double printerValue11 = 0.0;
    double printerValue12 = 0.0;
    double resolutionH = 0.0;
    double printerValue14 = 10.0;
    double printerValue15 = 10.0;
    AStringArray printerStrings;
    AString printerText1;
    AString printerText2;
    AString printerText3;
    AString printerText4;
    AString printerText5;
    uint32_t printerWord1 = 0;
    uint32_t printerWord2 = 0;
    uint32_t printerWord3 = 0;
    uint32_t printerWord4 = 0;
    uint32_t printerWord5 = 0;
    int32_t printerValue16 = 0;
    int32_t printerValue17 = 0;
    float printScale = 1.0f;
    int16_t separationMask = 0x7F8;
    int16_t printerShort1 = 0;
    int16_t printerShort2 = 0;
    int16_t printerShort3 = 1;
    int16_t pageMode = 1;
    uint16_t version = kVersion;
    APrintLabel label;
    ARipOpt ripOptions;
};

// Writes version 4. Reading takes the embedded RIP options in the layout of the stored version
// and the version-4 block only from version 4 on; afterwards version is 4. Every stored version
// reads: 0 by the same rules as the others (old screening in 12 slots, no colour mode), one above 4
// as version 4.
AArchive& operator<<(AArchive& ar, const APrinterRec& rec);
AArchive& operator>>(AArchive& ar, APrinterRec& rec);
