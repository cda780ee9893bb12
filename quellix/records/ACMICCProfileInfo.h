// Profile information; carried by the link, neither sent nor read by the production server.
// Fixed body of 1388 bytes.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMICCProfileInfo : public ACMFixedMsg<1388>
{
  public:
    ACMICCProfileInfo();
    ACMICCProfileInfo(const ACMICCProfileInfo&) = default;
    ACMICCProfileInfo& operator=(const ACMICCProfileInfo&) = default;
    ~ACMICCProfileInfo() override;

    static const ACMLayout kLayout;
};
