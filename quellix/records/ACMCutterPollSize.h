// A poll-size request or answer: the two sizes.
// Fixed body of 144 bytes.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMCutterPollSize : public ACMFixedMsg<144>
{
  public:
    ACMCutterPollSize();
    ACMCutterPollSize(const ACMCutterPollSize&) = default;
    ACMCutterPollSize& operator=(const ACMCutterPollSize&) = default;
    ~ACMCutterPollSize() override;

    VX_MSG_F64(Value1, 0)
    VX_MSG_F64(Value2, 8)
    VX_MSG_TEXT(SetupName, 16, 128)

    static const ACMLayout kLayout;
};
