// A setup change notice; "Open Properties" names the setup at offset 8.
// Fixed body of 332 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSetupChange : public ACMFixedMsg<332>
{
  public:
    ACMSetupChange();
    ACMSetupChange(const ACMSetupChange&) = default;
    ACMSetupChange& operator=(const ACMSetupChange&) = default;
    ~ACMSetupChange() override;

    VX_MSG_I32(Version, 0)
    VX_MSG_I32(Value1, 4)
    VX_MSG_TEXT(SetupName, 8, 320)
    VX_MSG_I32(Value2, 328)

    static const ACMLayout kLayout;
};
