// A request to show a setup's driver-options dialog.
// Fixed body of 588 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMShowDrvOpt : public ACMFixedMsg<588>
{
  public:
    ACMShowDrvOpt();
    ACMShowDrvOpt(const ACMShowDrvOpt&) = default;
    ACMShowDrvOpt& operator=(const ACMShowDrvOpt&) = default;
    ~ACMShowDrvOpt() override;

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(SetupName, 4, 64)
    VX_MSG_TEXT(OptionText, 68, 512)
    VX_MSG_I32(Value1, 580)
    VX_MSG_I32(Value2, 584)

    static const ACMLayout kLayout;
};
