// A request for the jobs of one setup.
// Fixed body of 128 bytes.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMQueryForJobInfo : public ACMFixedMsg<128>
{
  public:
    ACMQueryForJobInfo();
    ACMQueryForJobInfo(const ACMQueryForJobInfo&) = default;
    ACMQueryForJobInfo& operator=(const ACMQueryForJobInfo&) = default;
    ~ACMQueryForJobInfo() override;

    VX_MSG_TEXT(SetupName, 0, 128)

    static const ACMLayout kLayout;
};
