#pragma once

// The driver keys of a print job file: the "key=value" settings that the client's printer driver
// wrote into the setup section ("%%CRVL_DriverParam:" lines, found by the PostScript header scan).
// Keys and values are compared without case; blanks around them are ignored.

#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobPrintInfo.h"

#include <functional>
#include <string>

struct PSHeaderInfo;

struct ADriverKeyTarget {
    AJobCommonInfo* common = nullptr;
    AJobPrintInfo* print = nullptr;
    // The setup's colour-mode flags (1, 2 light inks, 4 orange and green).
    int optionFlags = 0;
    // Whether the setup prints at x by y dpi.
    std::function<bool(double x, double y)> resolutionSupported;
    // The items handed on to the driver library: "ColorMode", "DriverOption" and unknown keys, as
    // trimmed "key=value" texts joined by ",".
    std::string driverItems;
};

// Applies one trimmed item; an item without "=" is skipped. Unrecognised values of a known key
// leave the field as it was.
void vxApplyDriverKey(const std::string& item, ADriverKeyTarget& target);
// Applies every driver parameter of a scanned header, in list order.
void vxApplyDriverKeys(const PSHeaderInfo* header, ADriverKeyTarget& target);
