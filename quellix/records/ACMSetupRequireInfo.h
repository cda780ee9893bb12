// A request for one kind of information on a setup (kinds below).
// Fixed body of 200 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSetupRequireInfo : public ACMFixedMsg<200>
{
  public:
    ACMSetupRequireInfo();
    ACMSetupRequireInfo(const ACMSetupRequireInfo&) = default;
    ACMSetupRequireInfo& operator=(const ACMSetupRequireInfo&) = default;
    ~ACMSetupRequireInfo() override;

    // Kinds of information.
    enum : int32_t { kCommInfo = 1, kPrinterRec = 2, kCutterRec = 4, kICCProfiles = 16, kICCInfo = 32 };

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(SetupName, 4, 192)
    VX_MSG_I32(InfoKind, 196)

    static const ACMLayout kLayout;
};
