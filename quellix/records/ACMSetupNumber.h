// "SetupNumber" and "ConfigureSetup": a selector and the answer.
// Fixed body of 12 bytes; version 1 at offset 0.
#pragma once

#include "quellix/records/ACMFixedMsg.h"

class ACMSetupNumber final : public ACMFixedMsg<12>
{
  public:
    ACMSetupNumber();
    ACMSetupNumber(const ACMSetupNumber&) = default;
    ACMSetupNumber& operator=(const ACMSetupNumber&) = default;
    ~ACMSetupNumber() override;

    // The body is three 32-bit numbers and nothing else: one check of the length, then the three
    // words copied, each reversed when the sender's byte order differs (no swap table to consult).
    int Save(const char* buffer, uint32_t& length, int swap) override;

    VX_MSG_I32(Version, 0)
    VX_MSG_I32(Selector, 4)
    VX_MSG_I32(Answer, 8)

    static const ACMLayout kLayout;
};
