// The area a cutter is to show.
// Fixed body of 160 bytes.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMCutterShowMe : public ACMFixedMsg<160>
{
  public:
    ACMCutterShowMe();
    ACMCutterShowMe(const ACMCutterShowMe&) = default;
    ACMCutterShowMe& operator=(const ACMCutterShowMe&) = default;
    ~ACMCutterShowMe() override;

    VX_MSG_F64(Value1, 0)
    VX_MSG_F64(Value2, 8)
    VX_MSG_F64(Value3, 16)
    VX_MSG_F64(Value4, 24)
    VX_MSG_TEXT(SetupName, 32, 128)

    static const ACMLayout kLayout;
};
