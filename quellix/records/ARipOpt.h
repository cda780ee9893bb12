// RIP options: input and output profiles, rendering intents, dithering, the screening of the fixed
// colorant slots and the list of colorants of the printer driver's current colour mode.
#pragma once

#include "quellix/records/ANewColorOpt.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class AArchive;

class ARipOpt
{
  public:
    static constexpr int kSlots = 14;
    // The layout written today; print records stored earlier carry 1 to 3.
    static constexpr int kCurrentVersion = 4;

    // Bits of ripFlags. kRipFlagUseSetupOptions: the print pipeline uses the setup's RIP options
    // in place of the job's; kRipFlagPassToRip: passed on to the RIP job.
    static constexpr int16_t kRipFlagUseSetupOptions = 0x2;
    static constexpr int16_t kRipFlagPassToRip = 0x4;

    // Takes kRipFlagPassToRip of the preferences' RIP flag word into ripFlags.
    ARipOpt();

    AString cmykProfile;
    AString rgbProfile;
    AString grayProfile;
    AString outputProfile;
    AString densityCurve;
    int32_t colorMode = 1;
    int32_t colorCalibration = 1;
    int16_t ditherType = 5;
    int16_t renderingIntent = 2;
    int16_t ripFlags = 0;
    int16_t extraOption = 4;
    int16_t vectorIntent = 4;
    int16_t screenFlags = 0;
    ANewColorOpt colorOpts[kSlots];
    int32_t listColorMode = 0;
    // One entry per colorant of the driver colour mode listColorMode; replaced whole, never resized
    // in place. Its length is what the stream stores as the colour count.
    std::vector<ANewColorOpt> colorList;
    double adjustValue1 = 0.0;
    double adjustValue2 = 0.0;
    int32_t cmykPageOnly = 0;

    int32_t colorCount() const { return static_cast<int32_t>(colorList.size()); }

    // Returns true at the first compared field that differs (see the .cpp for the order).
    bool operator!=(const ARipOpt& other) const;
    bool operator==(const ARipOpt& other) const { return !(*this != other); }

    // Sets adjustValue1, adjustValue2 and the colorAdjust of every colorList entry to 0.
    void resetColorAdjustInfo();

    // Reads the options as stored inside a print record of the given version (1 to 4). Fields the
    // version lacks keep their values.
    void readFrom(AArchive& ar, int printRecordVersion);
};

// Writes the current (version 4) layout.
AArchive& operator<<(AArchive& ar, const ARipOpt& opt);
// A standalone read takes the current layout.
AArchive& operator>>(AArchive& ar, ARipOpt& opt);
