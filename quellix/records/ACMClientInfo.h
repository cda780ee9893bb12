// Client information (no identifier of its own).
// Fixed body of 140 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMClientInfo : public ACMFixedMsg<140>
{
  public:
    ACMClientInfo();
    ACMClientInfo(const ACMClientInfo&) = default;
    ACMClientInfo& operator=(const ACMClientInfo&) = default;
    ~ACMClientInfo() override;

    VX_MSG_I32(Version, 0)
    VX_MSG_TEXT(ClientText, 4, 128)
    VX_MSG_I32(Value1, 132)
    VX_MSG_I32(Value2, 136)

    static const ACMLayout kLayout;
};
