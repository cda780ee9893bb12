// What every output setup has: names, device kind, port, hot folder and share, media size and
// the transfer parameters.
#pragma once

#include "quellix/records/ARecordDefaults.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstdint>
#include <optional>

class AArchive;

// Done modes of setups and jobs (what happens to a job when its output is done), plus flag bits.
constexpr int16_t kDoneModeDelete = 1;
constexpr int16_t kDoneModeKeep = 2;
constexpr int16_t kDoneModeArchive = 4;

class ASetupCommonRec
{
  public:
    static constexpr uint16_t kVersion = 2;

    // Setup type codes (tested as bits: 0x1 cuts, 0x2 prints).
    static constexpr int16_t kCutter = 1;
    static constexpr int16_t kPrinter = 2;
    static constexpr int16_t kEngraver = 4;
    static constexpr int16_t kDocuPrinter = 10;
    static constexpr int16_t kPrinterCutter = 19;

    // Takes the job folder, the archive folder and the done mode from the preferences.
    ASetupCommonRec();
    ASetupCommonRec(const ASetupCommonRec& other);
    // Copies every field; the fixed text blocks with bounded string copies.
    ASetupCommonRec& operator=(const ASetupCommonRec& other);
    ~ASetupCommonRec();

    char fixedText1[208];
    char fixedText2[32];
    char fixedText3[16];
    double extraValue1 = 0.0;
    double extraValue2 = 0.0;
    double extraValue3 = 0.0;
    double extraValue4 = 0.0;
    double mediaWidth = 0.0;
    double mediaHeight = 0.0;
    double mediaValue3 = 0.0;
    double mediaValue4 = 0.0;
    double offsetV = 0.0;
    double offsetH = 0.0;
    AString setupName;
    AString manufacturerName;
    AString modelName;
    AString deviceText;
    AString portName;
    AString jobFolder;
    AString shareName;
    AString archiveFolder;
    AStringArray setupStrings;
    int32_t setupValue1 = 0;
    int32_t setupValue2 = 0;
    int32_t setupValue3 = 0;
    int32_t paraTimeoutMs = 20000;
    int32_t paraPeriodMs = 600000;
    int32_t paraSize = 2048;
    int32_t setupValue4 = 0;
    int32_t setupValue5 = 0;
    int32_t setupValue6 = 0;
    int32_t paraValue = 0;
    int32_t autoPrint = 0;
    int16_t setupState = 2;
    int16_t setupType = 0;
    int16_t doneMode = kDoneModeDelete;
    int16_t setupShort1 = 1;
    uint16_t setupID = 0;
    uint16_t version = kVersion;
    uint16_t deviceCode1 = 0;
    uint16_t deviceCode2 = 1;
    int16_t jobFlags = 0;
};

// Writes version 2 and the full layout; reading keeps the stored version and takes the version-2
// block only when the stored version is above 1 (so 0 reads as 1 and any later version reads the
// block too).
AArchive& operator<<(AArchive& ar, const ASetupCommonRec& rec);
AArchive& operator>>(AArchive& ar, ASetupCommonRec& rec);

// The done mode new setups and jobs start with: the preferences' default done mode (1 without
// preferences), with the archive flags added when it archives.
int16_t vxDefaultDoneMode();
// The same rule over defaults already read.
int16_t vxDefaultDoneMode(const std::optional<ARecordDefaults>& defaults);
