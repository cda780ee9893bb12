#pragma once

// The device-definition record: what the decoder (AZolvexApp::DecodeCsm) reads from a device's
// definition file and the setups take their device values from. The caller fills the first three
// fields (definition name, manufacturer, model); the decoder fills the rest. The record owns its
// engraver entries (none unless the definition has some) and its detail record (always one).
// docs/device-definitions.md describes the files.

#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <array>
#include <cstdint>
#include <memory>

// One entry of an engraver's table: two texts and three values, copied field by field.
struct ASetupStringEntry {
    AString text1;
    AString text2;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
};
using ASetupStringTable = std::array<ASetupStringEntry, 11>;

// The detail record of a definition: the printer kinds read its texts; the setups test the
// device flag 0x400 (set: the setup's paraValue becomes 0 instead of taking bit 2).
struct ACsmDetails {
    static constexpr int16_t kFlagNoParaBit = 0x400;

    AStringArray resolutions;
    AString driverFile;
    AString text2;
    AString text3;
    AString profileFolder;
    AString text5;
    AString rgbProfile;
    AString cmykProfile;
    AString grayProfile;
    AString outputProfile;
    double value1 = 0.0;
    double value2 = 0.0;
    uint32_t word = 0;
    int16_t deviceFlags = 0;
    int16_t word2 = 0;
};

struct ACSMRec {
    ACSMRec();
    ~ACSMRec();
    ACSMRec(const ACSMRec&) = delete;
    ACSMRec& operator=(const ACSMRec&) = delete;

    // Input: the common record's deviceText, manufacturerName and modelName.
    AString definitionName;
    AString manufacturerName;
    AString modelName;

    AString driverFileName; // the cutter-driver library's file name
    AString deviceText;
    AStringArray deviceStrings; // -> setupStrings
    AStringArray list2;         // 24 empty entries
    AStringArray list3;         // 10 empty entries
    AStringArray optionList1;
    AStringArray optionList2;
    AStringArray optionList3;
    double cutterValue1 = 0.0;
    double mediaValue1 = 0.0; // -> mediaWidth
    double mediaValue2 = 0.0; // -> mediaHeight
    double mediaValue3 = 0.0;
    double mediaValue4 = 0.0;
    double cutterValue2 = 0.0;
    double cutterValue3 = 0.0;
    int32_t engraverValue1 = 0;
    int32_t engraverValue2 = 0;
    double extraValue3 = 0.0;
    double extraValue4 = 0.0;
    double extraValue1 = 0.0;
    double extraValue2 = 0.0;
    int32_t setupValue3 = 0;
    int32_t timeoutSeconds = 0;
    int32_t periodMinutes = 0;
    int32_t transferSize = 0;
    int32_t setupValue4 = 0;
    int32_t setupValue5 = 0;
    int32_t setupValue6 = 0;
    int32_t setupValue1 = 0;
    int32_t setupValue2 = 0;
    int32_t reserved1 = 0;
    int32_t capabilityBits = 0;
    int32_t reserved2 = 0;
    int32_t cutterValue6 = 1;
    int32_t cutterValue7 = 198;
    // Null when the definition has no engraver entries.
    std::unique_ptr<ASetupStringTable> engraverEntries;
    // Never null.
    std::unique_ptr<ACsmDetails> details;
};
