// An interactive cutter command: three numbers handed to the cutter unchanged.
// Fixed body of 148 bytes.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMCutterInteractive : public ACMFixedMsg<148>
{
  public:
    ACMCutterInteractive();
    ACMCutterInteractive(const ACMCutterInteractive&) = default;
    ACMCutterInteractive& operator=(const ACMCutterInteractive&) = default;
    ~ACMCutterInteractive() override;

    VX_MSG_F64(Value1, 0)
    VX_MSG_F64(Value2, 8)
    VX_MSG_I32(Command, 16)
    VX_MSG_TEXT(SetupName, 20, 128)

    static const ACMLayout kLayout;
};
