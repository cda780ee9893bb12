// ICC information of a setup (sent empty by the production server).
// Fixed body of 1264 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSetupICCINFO : public ACMFixedMsg<1264>
{
  public:
    ACMSetupICCINFO();
    ACMSetupICCINFO(const ACMSetupICCINFO&) = default;
    ACMSetupICCINFO& operator=(const ACMSetupICCINFO&) = default;
    ~ACMSetupICCINFO() override;

    VX_MSG_I32(Version, 0)

    static const ACMLayout kLayout;
};
